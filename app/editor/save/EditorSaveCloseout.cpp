/*
 * Finishes a save whose photo is already written: it clears the stored edits of the replaced
 * pixels, runs the catalogue step, removes old thumbnails and builds the new one, in that order.
 * Between these steps it checks again that the destination is still the proved file, since every
 * await gives the file time to change, and a mismatch stops the work still to come. Failures are
 * gathered as issues in the result, and several of them let later steps go on. The analysis id is
 * set only at the very end, once the new thumbnail has passed the last check.
 */
#include "app/editor/save/EditorSaveCloseout.h"

#include <algorithm>
#include <filesystem>

#include "app/editor/save/EditorSaveCloseoutChecks.h"
#include "app/editor/save/EditorSaveTypes.h"
#include "app/editor/stores/EditorPersonLabelStore.h"
#include "app/editor/stores/EditorRecipeStore.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

namespace fs = std::filesystem;

std::string fileName(const std::string& path)
{
    return fs::path(path).filename().string();
}

// `paths` with those of `more` it does not hold yet.
std::vector<std::string> joined(std::vector<std::string> paths, const std::vector<std::string>& more)
{
    // Order is kept and each new path is added once: {a, b} joined with {b, c, c} gives {a, b, c}.
    for (const std::string& path : more)
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    return paths;
}

// Why the saved photo's thumbnail was not made again, as the save reports it.
std::string thumbnailRebuildIssue(ThumbnailBuildOutcome outcome)
{
    switch (outcome) {
    case ThumbnailBuildOutcome::cachedAlready:
        return "The old thumbnail unexpectedly reappeared during save closeout, so Ovelmere left thumbnail and analysis "
               "recovery pending instead of trusting it.";
    case ThumbnailBuildOutcome::cloudSkip:
        return "The saved photo unexpectedly appeared to be online only, so its thumbnail was not rebuilt.";
    case ThumbnailBuildOutcome::openFailed: return "The saved photo could not be opened to rebuild its thumbnail.";
    case ThumbnailBuildOutcome::writeFailed: return "The saved photo's replacement thumbnail could not be finalized and verified.";
    case ThumbnailBuildOutcome::cancelled: return "Thumbnail rebuilding was interrupted after the photo was saved.";
    // These share the decoding sentence below. `built` is listed only to complete the switch, as
    // the caller asks only about other outcomes.
    case ThumbnailBuildOutcome::decodeFailed:
    case ThumbnailBuildOutcome::setAside:
    case ThumbnailBuildOutcome::needsFullDecode:
    case ThumbnailBuildOutcome::built: break;
    }
    return "The saved photo could not be decoded to rebuild its thumbnail.";
}

}  // namespace

// Returns nothing when no entry is left, and otherwise the reason as text. It blocks on the disk,
// so the closeout runs it on the metadata queue.
std::optional<std::string> removeCachedThumbnail(const std::string& path)
{
    const fs::path cache = ThumbnailCacheBuilder::cacheURL(path);
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // entry to remove.
    if (!fs::exists(fs::symlink_status(cache, error)))
        return std::nullopt;
    // remove returns false without an error when the entry vanished after the test above, which is
    // as good as removing it.
    if (fs::remove(cache, error) || !error)
        return std::nullopt;
    const std::string text = error.message();
    return text.empty() ? "The cache entry could not be removed." : text;
}

// Unlike removeCachedThumbnail it reports nothing; the closeout uses it where it already has an
// issue to report.
void discardCachedThumbnail(const std::string& path)
{
    std::error_code ignored;
    fs::remove(ThumbnailCacheBuilder::cacheURL(path), ignored);
}

QCoro::Task<EditorSaveCloseoutResult> runEditorSaveCloseout(EditorSaveCloseoutRequest request,
                                                            EditorSaveCloseoutServices services)
{
    EditorSaveCloseoutResult result;
    std::vector<std::string> cleanupPaths{request.destination};
    // A refresh also cleans the catalogue's spelling of the path. With destination "/p/A.jpg" and
    // catalogue path "/p/a.jpg", a refresh cleans both and an insert only the first; equal
    // spellings are cleaned once.
    if (request.cataloguePath && !request.insert)
        cleanupPaths = joined(std::move(cleanupPaths), {*request.cataloguePath});
    EditorSaveRecoveryJournal* journal = services.journal;
    const QUuid recordID = request.recordID;
    // The destination is still the proved file, under every path of `paths` too.
    const auto stillSaved = [journal, recordID](std::vector<std::string> paths) {
        // The lambda is no coroutine itself: it hands on the checker's task, and each call passes
        // its own copy of the list.
        return EditorSaveCloseoutChecks::verifyDestinationPaths(journal, recordID, std::move(paths));
    };

    // Checked before anything is deleted, because the stored edits cleared below cannot be brought
    // back by this code.
    if (!co_await stillSaved(cleanupPaths)) {
        result.workspaceCleanupSucceeded = false;
        result.issues.push_back("The saved destination changed before closeout began. No workspace, catalog, thumbnail, or "
                                "analysis closeout was attempted.");
        co_return result;
    }
    // Every cleanup path forgets the stored edit and person labels of the pixels the save
    // replaced; a failure is reported and the loop goes on.
    for (const std::string& path : cleanupPaths) {
        if (services.recipes) {
            // Despite its name, `removed` holds a value when the removal failed. A store that is
            // null is skipped and does not count as a failure.
            const EditorRecipeStoreOutcome removed = co_await services.recipes->removeRecipe(path);
            if (removed) {
                result.workspaceCleanupSucceeded = false;
                result.issues.push_back("The old editor recipe for " + fileName(path) + " could not be cleared: " +
                                        removed->description());
            }
        }
        if (services.personLabels) {
            const std::optional<EditorPersonLabelStoreFailure> removed = co_await services.personLabels->removeLabels(path);
            if (removed) {
                result.workspaceCleanupSucceeded = false;
                result.issues.push_back("The old mask person labels for " + fileName(path) + " could not be cleared: " +
                                        removed->description());
            }
        }
    }
    // A mismatch here marks the cleanup as failed even if every removal above succeeded.
    if (!co_await stillSaved(cleanupPaths)) {
        result.workspaceCleanupSucceeded = false;
        result.issues.push_back("The saved destination changed during workspace cleanup. Catalog, thumbnail, and analysis "
                                "closeout remain pending.");
        co_return result;
    }
    killForTrialIfAsked("closeout");

    // cleanupPaths stays as it is for the thumbnails; pathKeys is the wider list to verify and
    // takes in the catalogue path for an insert too.
    std::vector<std::string> pathKeys = cleanupPaths;
    bool refreshedExistingRow = false;
    if (request.cataloguePath) {
        pathKeys = joined(std::move(pathKeys), {*request.cataloguePath});
        if (!co_await stillSaved(pathKeys)) {
            result.issues.push_back("The saved destination no longer matches the catalog path. Catalog refresh was not attempted.");
            co_return result;
        }
        // Starts out as a failure, so a closeout without a catalogue service reports an issue
        // instead of passing as catalogued.
        EditorSaveCatalogueOutcome catalogued{.issue = "The catalog did not complete the requested update."};
        if (services.catalogue) {
            auto cataloguing = services.catalogue(*request.cataloguePath, request.proof, request.insert);
            catalogued = co_await std::move(cataloguing);
        }
        if (catalogued.issue)
            result.issues.push_back(*catalogued.issue);
        if (catalogued.vectorCleanupWarning)
            result.issues.push_back(*catalogued.vectorCleanupWarning);
        // An issue and an id can come together, when the row was not read back. Without an id the
        // closeout still goes on to remove the old thumbnails.
        if (catalogued.imageID) {  // the catalogue took the photo
            if (!co_await stillSaved(pathKeys)) {
                result.issues.push_back("The saved destination changed while its catalog record was being refreshed. Thumbnail "
                                        "and analysis closeout remain pending.");
                co_return result;
            }
            result.catalogueRecord = catalogued.record;
            refreshedExistingRow = catalogued.refreshed;
        }
    }

    // Thumbnails: the old ones go; a new one is made only for a known row whose analysis the
    // save still owes, and trusted only while the destination is still the saved file.
    const std::optional<coreapi::ImageRecord> record = result.catalogueRecord;
    // thumbnailPaths lists what to remove, thumbnailKeys what to verify. For an insert with
    // destination D, catalogue path C and record path R, they are {D, R} and {D, C, R}.
    std::vector<std::string> thumbnailPaths = cleanupPaths;
    if (record)
        thumbnailPaths = joined(std::move(thumbnailPaths), {record->filePath});
    const std::vector<std::string> thumbnailKeys = joined(pathKeys, thumbnailPaths);
    if (!co_await stillSaved(thumbnailKeys)) {
        result.issues.push_back("The saved destination changed before thumbnail invalidation. Thumbnail and analysis closeout "
                                "remain pending.");
        co_return result;
    }
    bool allOldThumbnailsRemoved = true;
    // One failure does not end the loop, but it rules out the rebuild below.
    for (const std::string& path : thumbnailPaths) {
        const auto remove = [path] { return removeCachedThumbnail(path); };
        const std::optional<std::string> failure = co_await runOnBlockingMetadataQueue(remove);
        if (failure) {
            allOldThumbnailsRemoved = false;
            result.issues.push_back("The old thumbnail for " + fileName(path) + " could not be removed: " + *failure);
        }
    }
    // A refreshed row's search vector describes the old thumbnail until the photo is indexed again.
    const bool staleMarksOwed = refreshedExistingRow && record;
    if (staleMarksOwed) {
        auto marking = search::recordSearchVectorStaleness({record->id}, "editor save", search::StaleMarkMoment::beforeThumbnailWrite);
        co_await std::move(marking);
    }
    // No rebuild without a row, without debt or with an old thumbnail left over. Only a save
    // without a catalogue path can succeed here: it has no row to build for, so removing the old
    // thumbnails completes it.
    if (!record || !request.hasPostSaveDebt || !allOldThumbnailsRemoved) {
        result.pixelCloseoutSucceeded = !record && !request.cataloguePath && allOldThumbnailsRemoved && !thumbnailPaths.empty();
        if (!thumbnailPaths.empty() && (!record || allOldThumbnailsRemoved) && services.thumbnailCacheDidChange)
            services.thumbnailCacheDidChange();
        co_return result;
    }
    // The removals and the staleness mark were awaited since the last check, and the build must
    // read the saved file.
    if (!co_await stillSaved(thumbnailKeys)) {
        result.issues.push_back("The saved destination changed before thumbnail rebuilding. Thumbnail and analysis closeout "
                                "remain pending.");
        co_return result;
    }
    const auto build = [row = *record] { return makeThumbnail(row, {.force = true, .verifyByDecoding = true}); };
    auto building = runOnBuildLane(build);
    const ThumbnailBuildOutcome built = co_await std::move(building);
    // Made before the outcome is examined, so a failed build gets its second mark too.
    if (staleMarksOwed) {
        auto marking = search::recordSearchVectorStaleness({record->id}, "editor save", search::StaleMarkMoment::afterThumbnailWrite);
        co_await std::move(marking);
    }
    if (built != ThumbnailBuildOutcome::built) {
        result.issues.push_back(thumbnailRebuildIssue(built));
        // Views are told even though the build failed, because the old thumbnails are already
        // gone.
        if (services.thumbnailCacheDidChange)
            services.thumbnailCacheDidChange();
        co_return result;
    }
    // The build read the file over some time, so its thumbnail counts only if the destination
    // still matches afterwards.
    if (co_await stillSaved(thumbnailKeys)) {
        result.pixelCloseoutSucceeded = true;
        // The preference names no photo, so the request has to say whether this save may clear it.
        if (request.mayClearThumbnailBuildDebt && services.preferences)
            services.preferences->setBool("thumbnailBuildInProgress", false);
        result.postSaveAnalysisImageID = record->id;
    } else {
        // A thumbnail made from a file that is no longer the saved one must not survive.
        for (const std::string& path : thumbnailPaths) {
            const auto discard = [path] { discardCachedThumbnail(path); };
            co_await runOnBlockingMetadataQueue(discard);
        }
        result.issues.push_back("The saved destination changed while its thumbnail was being rebuilt. The untrusted thumbnail "
                                "was removed and analysis remains pending.");
    }
    // Reached whether the new thumbnail was kept or discarded, as the cache changed in both cases.
    if (services.thumbnailCacheDidChange)
        services.thumbnailCacheDidChange();
    co_return result;
}

}  // namespace ovelmere
