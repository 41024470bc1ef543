// The import run after a completed asset pass: cleanup, thumbnail lift, keywords, albums and the finish.
#include <algorithm>
#include <iostream>
#include <limits>
#include <set>

#include "app/applephotos/ApplePhotosRunState.h"
#include "app/cloud/CloudPromptWording.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {

namespace {

// Upper bound on the ids passed to one catalogue write and its check.
constexpr size_t kSliceSize = 2000;

// Cuts the ids into consecutive runs in their given order: 4500 ids give slices of 2000, 2000 and
// 500. An empty list gives no slices, so a caller's loop does nothing.
std::vector<std::vector<int64_t>> slicesOf(const std::vector<int64_t>& ids)
{
    std::vector<std::vector<int64_t>> slices;
    for (size_t start = 0; start < ids.size(); start += kSliceSize)
        slices.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kSliceSize)));
    return slices;
}

// Writes one label for the ids in slices, each slice checked by the core; answers whether all were verified.
QCoro::Task<bool> writeVerifiedSlices(ApplePhotosImportCatalogue catalogue, std::vector<int64_t> ids,
                                      std::string label, coreapi::LibraryAssignmentKind kind)
{
    // Built apart from the co_await expressions: GCC 12 cannot lower a braced list inside one.
    const std::vector<std::string> labels(1, label);
    // Starts true, so an empty id list counts as verified.
    bool verified = true;
    for (std::vector<int64_t>& slice : slicesOf(ids)) {
        if (kind == coreapi::LibraryAssignmentKind::keywordPath)
            co_await catalogue.assignKeywordForIds(slice, labels);
        else
            co_await catalogue.addCollectionLabelsForIds(slice, labels);
        // The check follows the write of the same slice, and it is the last use of the slice,
        // which is why it can be moved here. A failed check does not end the loop: the remaining
        // slices are still written.
        const auto check = co_await catalogue.verifyLibraryAssignments(std::move(slice), labels, kind);
        verified = verified && check.verified;
    }
    co_return verified;
}

// Clamps a signed counter to zero before the cast, since -1 would otherwise wrap to the largest
// unsigned value in the operation log.
uint64_t nonNegative(int64_t value)
{
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

}  // namespace

// Runs after importAssets has answered true and works from the maps that pass filled, above all
// pathToImageID. The coordinator can be destroyed during any suspension, so it is tested again
// before each use after a co_await, and the run then ends quietly. The shared state is taken by
// value to stay alive across those suspensions.
QCoro::Task<void> finishApplePhotosImport(std::shared_ptr<ApplePhotosRunState> state)
{
    // Copied rather than referenced, so both stay usable across suspensions even if the
    // coordinator goes away.
    const ApplePhotosImportCatalogue catalogue = state->coordinator->catalogue();
    const ApplePhotosImportFollowUps followUps = state->coordinator->followUps();

    // Without a cleanup the shared-album records stay, and the run is not settled.
    bool cleanupSettled = false;
    if (followUps.removeSharedAlbumRecords)
        cleanupSettled = co_await followUps.removeSharedAlbumRecords(state->library, state->coordinator.data(),
                                                                     state->runId);
    // With no lift function this stays at its defaults: no warning below fires, and its readFail
    // of 0 does not block the receipt.
    ApplePhotosLiftSummary lift;
    if (followUps.liftThumbnails && state->coordinator)
        lift = co_await followUps.liftThumbnails(state->library, state->assetsByExternalID,
                                                 state->arguments.options.skipsOnlineOnlyPreviews,
                                                 state->coordinator.data());
    if (!state->coordinator)
        co_return;
    state->coordinator->recordLiftSummary(lift);
    if (lift.packageIssue)
        co_await appendRunEvent(state, "warning", "preview_package_unavailable", *lift.packageIssue);
    if (state->arguments.options.skipsOnlineOnlyPreviews && lift.onlineOnly >= 1)
        co_await appendRunEvent(state, "warning", "preview_online_only",
                                cloudPreviewOutcomeLine(lift.onlineOnly, false, true));
    // These failures do not stop the run, but they make the saved receipt ineligible further down.
    if (lift.readFail >= 1)
        co_await appendRunEvent(state, "warning", "derivative_read_failures",
                                std::to_string(lift.readFail) + " Apple derivative" + (lift.readFail == 1 ? "" : "s")
                                    + " failed to read during the thumbnail lift; those thumbnails build from local "
                                      "originals where present.");

    // Gathers every keyword and album check. A library with neither leaves it true, so having no
    // links does not count against the receipt.
    bool allVerified = true;
    // The link queries read the library database: off the main thread, like the asset pass.
    auto readingKeywords = runOnBlockingMetadataQueue([reader = state->reader] {
        return reader ? reader->keywordLinks() : std::vector<RawAppleKeywordLink>{};
    });
    const std::vector<RawAppleKeywordLink> keywordLinks = co_await std::move(readingKeywords);
    if (!state->coordinator)
        co_return;
    if (!keywordLinks.empty() && state->coordinator) {
        std::map<std::string, std::vector<int64_t>> groups;
        // A link whose path has no catalogue id is dropped. That covers assets that were refused
        // or whose chunk was rolled back, because neither reaches pathToImageID.
        for (const RawAppleKeywordLink& link : keywordLinks)
            if (const auto found = state->pathToImageID.find(link.filePath); found != state->pathToImageID.end())
                groups[link.keyword].push_back(found->second);
        int64_t assignments = 0;
        for (const auto& [keyword, ids] : groups)
            assignments += static_cast<int64_t>(ids.size());
        state->coordinator->beginPhase(ApplePhotosImportPhase::importingKeywords, assignments);
        int64_t done = 0;
        for (const auto& [keyword, ids] : groups) {
            // Slicing here as well lets progress move after each slice: 4500 ids report 2000, 4000
            // and 4500. Each piece is already small enough that writeVerifiedSlices handles it as
            // one slice.
            for (std::vector<int64_t>& slice : slicesOf(ids)) {
                const auto size = static_cast<int64_t>(slice.size());
                // The co_await must stay on the left of the &&. With allVerified first, one failed
                // check would short-circuit the expression and the later slices would never be
                // written.
                allVerified = co_await writeVerifiedSlices(catalogue, std::move(slice), keyword,
                                                           coreapi::LibraryAssignmentKind::keywordPath)
                    && allVerified;
                done += size;
                if (!state->coordinator)
                    co_return;
                state->coordinator->setProcessed(done);
            }
        }
        std::cout << "[applePhotos] keywords: " << groups.size() << " keyword(s), " << assignments
                  << " assignment(s)" << std::endl;
    }

    auto readingAlbums = runOnBlockingMetadataQueue([reader = state->reader] {
        return reader ? reader->albumLinks() : std::vector<RawAppleAlbumLink>{};
    });
    const std::vector<RawAppleAlbumLink> albumLinks = co_await std::move(readingAlbums);
    if (!state->coordinator)
        co_return;
    if (!albumLinks.empty() && state->coordinator) {
        // Sets, unlike the keyword lists above, so a photo linked twice under one label counts as
        // one membership.
        std::map<std::string, std::set<int64_t>> groups;
        for (const RawAppleAlbumLink& link : albumLinks)
            if (const auto found = state->pathToImageID.find(link.filePath); found != state->pathToImageID.end())
                groups[link.label].insert(found->second);
        int64_t memberships = 0;
        for (const auto& [label, ids] : groups)
            memberships += static_cast<int64_t>(ids.size());
        state->coordinator->beginPhase(ApplePhotosImportPhase::importingAlbums, memberships);
        int64_t done = 0;
        for (const auto& [label, idSet] : groups) {
            const std::vector<int64_t> ids(idSet.begin(), idSet.end());
            // Each album label is written twice for the same ids, first as a keyword path and then
            // as a collection label. Both writes stand left of the && so that they run whatever
            // came before.
            allVerified = co_await writeVerifiedSlices(catalogue, ids, label,
                                                       coreapi::LibraryAssignmentKind::keywordPath)
                && allVerified;
            allVerified = co_await writeVerifiedSlices(catalogue, ids, label,
                                                       coreapi::LibraryAssignmentKind::collection)
                && allVerified;
            // Counted once per photo although two labels were written, to match the total given to
            // beginPhase.
            done += static_cast<int64_t>(ids.size());
            if (!state->coordinator)
                co_return;
            state->coordinator->setProcessed(done);
        }
        std::cout << "[applePhotos] albums: " << groups.size() << " album/folder label(s), " << memberships
                  << " membership(s)" << std::endl;
    }

    const std::string summary =
        applePhotosRunSummary(state->insertedTotal, state->updatedTotal, state->localTotal, state->cloudOnlyTotal,
                              state->videoTotal, state->rolledBackTotal);
    if (state->runId && state->coordinator) {
        const auto finish = catalogue.finishOperationLog;
        // Any rolled-back record logs the run as failed, although the code goes on to
        // finishImport. The rolled-back count is unsigned, so it is capped at the largest signed
        // 64-bit value.
        co_await finish(*state->runId, state->rolledBackTotal > 0 ? "failed" : "completed",
                        nonNegative(state->eligibleCount), nonNegative(state->insertedTotal + state->updatedTotal), 0,
                        std::min<uint64_t>(state->rolledBackTotal, std::numeric_limits<int64_t>::max()), summary);
    }
    if (!state->coordinator)
        co_return;
    state->coordinator->setRolledBackRecords(state->rolledBackTotal);
    // One miss is enough to refuse the receipt. Refused assets are not in processedAssets, so 98
    // processed of 100 eligible is not eligible; rolled-back ones are counted there, hence the
    // separate test on rolledBackTotal.
    const bool eligible = cleanupSettled && state->identitiesComplete && allVerified && state->rolledBackTotal == 0
        && lift.readFail == 0 && state->processedAssets == state->eligibleCount && state->reader
        && !state->reader->hadReadFailure();
    // Stays empty when sources were not asked for, which differs from an empty list, meaning they
    // were asked for and no photo had an id.
    std::optional<std::vector<ScanLibraryThumbnailSource>> sources;
    if (state->arguments.options.recordsThumbnailSources) {
        sources.emplace();
        for (const auto& [path, id] : state->pathToImageID)
            sources->push_back(ApplePhotosImportCoordinator::thumbnailSource(id, path, state->thumbnailAssetsByPath));
    }
    state->coordinator->setSavedReceipt(eligible, std::move(sources));
    std::set<std::string> directories;
    // Reduces the photos to their distinct parent folders: two files in /a/b give the single entry
    // /a/b. Nothing is filtered here by whether the folder lies inside a photo library.
    for (const auto& [path, id] : state->pathToImageID)
        directories.insert(std::filesystem::path(path).parent_path().string());
    auto finishing = state->coordinator->finishImport(std::move(directories));
    co_await std::move(finishing);
}

}  // namespace ovelmere
