/*
 * Carries out the browse view's commands on photo ids: catalogue edits, copies, ZIP archives,
 * resized exports, culling and the collection and keyword sheets. A command usually widens the ids
 * to what the collapsed rows stand for, reads the records where it needs them, and then writes
 * through the core or hands over to one of the view's action routes. Copy and ZIP can also run
 * here when their route is absent. Each command is a coroutine and the view may be destroyed while
 * it waits, so a QPointer is tested before the view is used again.
 */
#include "app/browse/view/BrowseCommands.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <QMessageBox>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/view/BrowseView.h"
#include "app/collections/CatalogueCurationLease.h"
#include "app/collections/CollectionStore.h"
#include "app/collections/KeywordStore.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ResizedPhotoSources.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryMenuCounts.h"
#include "app/infrastructure/files/DestinationFolderChoice.h"
#include "app/operationlog/logviewer/FileManagerReveal.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::browsecommands {

namespace {


// The ids with their stacks and RAW+JPEG partners, in first-seen order.
QCoro::Task<std::vector<int64_t>> widened(BrowseView* view, std::vector<int64_t> ids, bool wholeStacks)
{
    // Stacks are widened before pairs, so the partners of the added stack members come in too. If
    // the view closes during the first wait, the ids gathered so far are returned and the caller
    // can still act on them.
    QPointer<BrowseView> guard(view);
    if (wholeStacks)
        ids = co_await widenToWholeStacks(view, std::move(ids));
    if (!guard)
        co_return ids;
    // With pairs collapsed one row stands for two files, so an edit has to reach the hidden one as
    // well.
    if (view->collapsesRawJpegPairs() && !ids.empty()) {
        auto pairing = expandedGroupIDs(std::move(ids), view->chunkObserver());
        ids = co_await pairing;
    }
    co_return ids;
}

// The records a copy or ZIP takes through the copy resolver: the ids as shown, the photos on top
// of collapsed stacks with their members, then (pairs shown as one) the hidden RAW+JPEG
// partners; whole stacks or the photos on top; with "JPEG only" a photo whose files include no
// JPEG or HEIF file is left out and counted. A copy reads the records in chunks, a ZIP at once.
QCoro::Task<GalleryCopyResolution> resolveCopyRecords(BrowseView* view, std::vector<int64_t> ordered, bool wholeStacks,
                                                      bool jpegOnly, bool singleFetch)
{
    QPointer<BrowseView> guard(view);
    // Passing the ids through a set drops repeats but also loses their order, which
    // orderedSelection is asked to give back.
    ordered = view->orderedSelection(std::set<int64_t>(ordered.begin(), ordered.end()));
    const bool rawCollapse = view->collapsesRawJpegPairs();
    // Collects the ids that may stand for a closed stack. If photo 3 is shown inside an expanded
    // stack and photo 5 tops a closed one, only 5 is listed and 3 counts as a single photo. The
    // list stays empty when the view does not collapse similar photos, and the stack lookup is
    // then skipped.
    std::vector<int64_t> topPhotos;
    if (view->collapsesSimilarPhotos())
        for (const int64_t id : ordered) {
            const std::optional<int64_t> group = view->expandedGroupOf(id);
            if (!group || !view->isStackExpanded(*group))
                topPhotos.push_back(id);
        }
    std::map<int64_t, std::vector<int64_t>> stackMap;
    if (!topPhotos.empty()) {
        auto listing = similarStackMembers(topPhotos, rawCollapse, view->chunkObserver());
        const std::vector<coreapi::SimilarPhotoStackMember> members = co_await listing;
        if (!guard)
            co_return GalleryCopyResolution{};
        // Each pair is image id first, group id second. Both are int64_t, so the compiler would
        // not notice a swap.
        std::vector<std::pair<int64_t, int64_t>> pairs;
        for (const coreapi::SimilarPhotoStackMember& member : members)
            pairs.emplace_back(member.imageId, member.groupId);
        stackMap = CopySelectionResolver::stackMembersByID(pairs, topPhotos);
    }
    std::vector<int64_t> candidates = CopySelectionResolver::candidateIDs(ordered, topPhotos, stackMap);
    if (rawCollapse && !candidates.empty()) {
        auto pairing = expandedGroupIDs(candidates, view->chunkObserver());
        std::vector<int64_t> withPartners = co_await pairing;
        if (!guard)
            co_return GalleryCopyResolution{};
        // An empty answer leaves the candidates as they were instead of turning the copy into an
        // empty one.
        if (!withPartners.empty())
            candidates = std::move(withPartners);
    }
    std::vector<coreapi::ImageRecord> records;
    if (!candidates.empty()) {
        if (singleFetch) {
            auto reading = coreapi::getImagesForIds(candidates);
            records = co_await reading;
        } else {
            auto reading = imageRecords(candidates, kCoreIdChunk, false, view->chunkObserver());
            records = co_await reading;
        }
        if (!guard)
            co_return GalleryCopyResolution{};
    }
    // selectedRecords can stay empty because the candidates were built from the selection as well
    // as from stack members and partners, so the records read for them are all passed as
    // partnerRecords.
    const CopySelectionResolver::Resolved resolved = CopySelectionResolver::resolve(
        {.selectedIDs = ordered,
         .stackRepresentatives = topPhotos,
         .stackMembers = stackMap,
         .partnerIDs = candidates,
         .selectedRecords = {},
         .partnerRecords = pairRecords(records)},
        {.includePartners = rawCollapse, .jpegOnly = jpegOnly}, isJpegOrHeifKind);
    // jpegOnly goes into both resolver steps, and the two have to get the same value. This second
    // step also yields the number of photos skipped for it.
    const CopySelectionResolver::CopyIDs chosen = CopySelectionResolver::copyIDs(
        resolved,
        wholeStacks ? CopySelectionResolver::StackScope::wholeStacks : CopySelectionResolver::StackScope::topPhotosOnly,
        jpegOnly);
    const std::set<int64_t> taken(chosen.ids.begin(), chosen.ids.end());
    GalleryCopyResolution resolution{.rawOnlySkipped = static_cast<int>(chosen.skippedForJpegOnly)};
    // Keeps the order in which the records were read, not the order of chosen.ids. The records are
    // moved out here, so the resolver must be finished with them by now.
    for (coreapi::ImageRecord& record : records)
        if (taken.contains(record.id))
            resolution.records.push_back(std::move(record));
    co_return resolution;
}

// Decides by extension alone, taking the path's extension when the record has none. For a path
// ending in "clip.MOV" the fallback gives ".MOV", then "MOV", then "mov", which is in the set. The
// dot is stripped only from the path's extension, so a stored one is expected without it.
bool isCullingExcludedVideo(const coreapi::ImageRecord& record)
{
    static const std::set<std::string> videos{"mov", "mp4", "m4v", "mxf"};
    std::string extension = record.fileExtension.value_or("");
    if (extension.empty()) {
        extension = std::filesystem::path(record.filePath).extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
    }
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return videos.contains(extension);
}

// After a catalogue edit the shown page is read again, with the selection kept, so the next edit
// acts on the same photos; the caller's curation claim is held until the page has loaded.
QCoro::Task<void> reloadAfterEdit(QPointer<BrowseView> view)
{
    // A view closed during the write has no page left to reload; the edit itself is already done.
    if (!view)
        co_return;
    co_await view->reloadCurrentPage();
}

// The application's chooser, else the plain folder panel.
std::optional<std::filesystem::path> chooseFolderFor(BrowseView* view, const GalleryActionRoutes* routes,
                                                     const QString& message, const QString& prompt,
                                                     std::optional<std::filesystem::path> start)
{
    // The view's window is the parent, so the dialog belongs to the whole window and not to the
    // view inside it.
    if (routes && routes->chooseFolder)
        return routes->chooseFolder(view->window(), message, prompt, std::move(start));
    return chooseFolderPath(view->window(), message, prompt, std::move(start));
}

std::optional<std::filesystem::path> chooseCopyFolder(BrowseView* view, const GalleryActionRoutes* routes,
                                                      std::optional<std::filesystem::path> start)
{
    return chooseFolderFor(view, routes, QStringLiteral("Select a destination folder to copy photos to"),
                           QStringLiteral("Copy Here"), std::move(start));
}

// The still photos of `ids` for a resized copy; none, once the user has been told, when there are none.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> resizableRecordsOf(BrowseView* view, std::vector<int64_t> ids)
{
    // An empty optional means "stop", whether the view has closed or there was nothing to export.
    // Callers need no message of their own, because the second case has already been shown to the
    // user.
    QPointer<BrowseView> guard(view);
    std::vector<coreapi::ImageRecord> records = co_await stillRecordsForResizedExport(view, std::move(ids));
    if (!guard)
        co_return std::nullopt;
    if (records.empty()) {
        presentNoStillPhotosAlert(view);
        co_return std::nullopt;
    }
    co_return records;
}

// Copies the planned groups on a worker, with the tab's copy strip showing the progress.
QCoro::Task<std::pair<int, int>> copyRecordsInPlace(BrowseView* view, std::vector<coreapi::ImageRecord> records,
                                                    std::filesystem::path folder, CopyPlanner::CopyMode mode)
{
    // The preference is read here, before the worker starts, so the worker never touches the view
    // or its preferences.
    const bool organizeByDate = view->preferences().boolValue("copyOrganizeByDate");
    BrowseJobProgress& job = view->copyProgress();
    QPointer<BrowseJobProgress> guard(&job);
    // The total has to be taken before the next statement moves the records into the worker, which
    // leaves this list without them.
    job.start(static_cast<int>(records.size()));
    // The worker owns its captures by value, so the planning and copying go on even if the view
    // closes meanwhile.
    auto copying = QtConcurrent::run([records = std::move(records), folder, organizeByDate, mode,
                                      progress = job.workerProgress()] {
        const CopyPlanner::Plan plan = CopyPlanner::planNow(records, folder, organizeByDate, mode);
        const CopyService::Counts counts = CopyService::copyGroupsNow(plan.groups, folder, progress);
        return std::pair<int, int>{counts.copied, counts.failed};
    });
    const std::pair<int, int> counts = co_await copying;
    // The progress object may have gone during the copy. The counts of copied and failed files are
    // returned either way.
    if (guard)
        guard->finish();
    co_return counts;
}

}  // namespace

// Adds the other members of each closed stack behind the given ids. If 3 and 5 are given, 3 sits
// in an expanded stack and 5 tops a closed one with 8, the result is 3, 5, 8. The early returns
// hand the ids back unchanged, repeats included. The view is not used after the wait, so a caller
// that goes on using it has to test its own guard.
QCoro::Task<std::vector<int64_t>> widenToWholeStacks(BrowseView* view, std::vector<int64_t> ids)
{
    if (!view->collapsesSimilarPhotos() || ids.empty())
        co_return ids;
    // A photo shown as a member of an expanded stack stands for itself; any other brings in its stack.
    std::vector<int64_t> resolving;
    for (const int64_t id : ids) {
        const std::optional<int64_t> group = view->expandedGroupOf(id);
        if (!group || !view->isStackExpanded(*group))
            resolving.push_back(id);
    }
    if (resolving.empty())
        co_return ids;
    auto listing = similarStackMembers(std::move(resolving), view->collapsesRawJpegPairs(), view->chunkObserver());
    const std::vector<coreapi::SimilarPhotoStackMember> members = co_await listing;
    if (members.empty())
        co_return ids;
    // One set serves both loops, so the given ids keep their places at the front and a member that
    // was also selected is not added again.
    std::set<int64_t> seen;
    std::vector<int64_t> widened;
    for (const int64_t id : ids)
        if (seen.insert(id).second)
            widened.push_back(id);
    for (const coreapi::SimilarPhotoStackMember& member : members)
        if (seen.insert(member.imageId).second)
            widened.push_back(member.imageId);
    co_return widened;
}

// Takes the curation claim before the first wait and drops the edit without a message when the
// claim is refused. The claim is released only after the reload, so an edit that needs the same
// claim cannot start between the write and the refreshed page.
QCoro::Task<void> setFlag(BrowseView* view, std::optional<std::string> flag, std::vector<int64_t> ids)
{
    if (ids.empty())
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = view->curationLease().claim();
    if (!claim)
        co_return;
    // Guards the reload only. If the view closes while the ids are being widened, the flag is
    // still written for the ids gathered by then.
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> targets = co_await widened(view, std::move(ids), true);
    auto writing = coreapi::updateFlagForIds(std::move(targets), flag);
    co_await writing;
    co_await reloadAfterEdit(guard);
    claim->release();
}

// Follows the same order as setFlag: claim, widen, write, reload, release. An empty optional is
// passed on to the core as it is.
QCoro::Task<void> setColorLabel(BrowseView* view, std::optional<std::string> label, std::vector<int64_t> ids)
{
    if (ids.empty())
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = view->curationLease().claim();
    if (!claim)
        co_return;
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> targets = co_await widened(view, std::move(ids), true);
    auto writing = coreapi::updateColorLabelForIds(std::move(targets), label);
    co_await writing;
    co_await reloadAfterEdit(guard);
    claim->release();
}

// Follows the same order as setFlag, with the rating limited on its way to the core.
QCoro::Task<void> setRating(BrowseView* view, uint32_t rating, std::vector<int64_t> ids)
{
    if (ids.empty())
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = view->curationLease().claim();
    if (!claim)
        co_return;
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> targets = co_await widened(view, std::move(ids), true);
    // Values above 5 are stored as 5, so 7 becomes 5, while 0 to 5 pass unchanged.
    auto writing = coreapi::updateRatingForIds(std::move(targets), std::min<uint32_t>(rating, 5));
    co_await writing;
    co_await reloadAfterEdit(guard);
    claim->release();
}

// Makes one stack of the chosen photos, with the photo shown first as its top. Fewer than two ids
// end the command before a claim is taken. Unlike the flag, label and rating edits, nothing is
// written once the view has closed during the widening.
QCoro::Task<void> createStack(BrowseView* view, std::set<int64_t> ids)
{
    if (ids.size() < 2)
        co_return;
    std::optional<CatalogueCurationLease::Claim> claim = view->curationLease().claim();
    if (!claim)
        co_return;
    QPointer<BrowseView> guard(view);
    std::optional<int64_t> top;
    // Walks the records in display order, so the top is the chosen photo nearest the start of the
    // page and not the one with the lowest id.
    for (const coreapi::ImageRecord& record : view->displayedRecords())
        if (ids.contains(record.id)) {
            top = record.id;
            break;
        }
    // None of the ids is among the displayed records; the set is sorted, so this takes the lowest
    // id.
    if (!top)
        top = *ids.begin();
    // Photos already in closed stacks bring their fellow members along, so joining two such stacks
    // merges them whole.
    std::vector<int64_t> members = co_await widenToWholeStacks(view, std::vector<int64_t>(ids.begin(), ids.end()));
    if (guard && guard->collapsesRawJpegPairs()) {
        auto pairing = expandedGroupIDs(members, guard->chunkObserver());
        std::vector<int64_t> paired = co_await pairing;
        if (!paired.empty())
            members = std::move(paired);
    }
    std::set<int64_t> seen;
    // Keeps the first appearance of each id. The set is captured by reference, so copies of the
    // predicate made inside the algorithm still share it.
    std::erase_if(members, [&seen](int64_t id) { return !seen.insert(id).second; });
    bool changed = false;
    // The size is tested again because pairing and the removal of repeats may have changed the
    // list.
    if (guard && members.size() >= 2) {
        SimilarStackFileTypeSplitter checker(SimilarStackFileTypeSplitter::coreServices());
        const bool stackable = co_await checker.selectionHasStackableFileType(members);
        if (!stackable) {
            // The file type check was another wait, so the alert needs a fresh test of the guard.
            if (guard)
                SimilarStackFileTypeSplitter::presentNothingToStackAlert(guard);
        } else {
            // Moves the top to the front, because the loop below makes whatever stands first the
            // representative. If the list no longer holds the top, its first member takes that
            // role.
            if (std::find(members.begin(), members.end(), *top) != members.end()) {
                std::erase(members, *top);
                members.insert(members.begin(), *top);
            }
            // The front photo's id serves as both group id and representative id. With members 4,
            // 7, 9 and 9 as the top, the order becomes 9, 4, 7, the ranks are 0, 1, 2 and each
            // entry has group 9. Only rank 0 gets a distance; the photos were grouped by hand, so
            // the others have no measured one.
            std::vector<coreapi::SimilarPhotoGroupMember> group;
            for (size_t rank = 0; rank < members.size(); ++rank) {
                coreapi::SimilarPhotoGroupMember member;
                member.imageId = members[rank];
                member.groupId = members.front();
                member.representativeId = members.front();
                member.memberRank = static_cast<uint32_t>(rank);
                if (rank == 0)
                    member.distanceToRepresentative = 0.0;
                member.threshold = 0.0;
                group.push_back(member);
            }
            auto writing = coreapi::replaceSimilarPhotoGroupsForIds(members, group, kSimilarGroupingIdentifier);
            changed = co_await writing != 0;
        }
    }
    // When nothing was written, the expansions, the selection and the page stay as they are.
    // Otherwise both are cleared before the reload, since they describe the stacks as they were.
    if (changed && guard) {
        guard->clearStackExpansions();
        guard->clearSelection();
        co_await guard->reloadCurrentPage();
    }
    claim->release();
}

// Returns the copied and failed counts. The pair 0, 0 also stands for an empty selection and for a
// view that closed before the copy began, so it does not prove that a copy ran.
QCoro::Task<std::pair<int, int>> copyToFolder(BrowseView* view, std::vector<int64_t> ids, std::filesystem::path folder,
                                              bool wholeStacks, bool jpegOnly)
{
    if (ids.empty())
        co_return std::pair{0, 0};
    QPointer<BrowseView> guard(view);
    GalleryCopyResolution resolution = co_await resolveCopyRecords(view, std::move(ids), wholeStacks, jpegOnly, false);
    if (!guard)
        co_return std::pair{0, 0};
    co_return co_await copyRecordsInPlace(view, std::move(resolution.records), std::move(folder),
                                          CopyPlanner::CopyMode::withoutDuplicates);
}

// Does its work only through the application's route, so the route is looked up before the records
// are read and a view without one costs no read.
QCoro::Task<void> materialize(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> targets = co_await widened(view, std::move(ids), true);
    if (!guard || !guard->actionRoutes() || !guard->actionRoutes()->materialize)
        co_return;
    auto reading = imageRecords(std::move(targets), kCoreIdChunk, false, guard->chunkObserver());
    std::vector<coreapi::ImageRecord> records = co_await reading;
    // The routes are fetched anew, since the view or its routes may have changed while the records
    // were read.
    if (!guard || !guard->actionRoutes() || !guard->actionRoutes()->materialize)
        co_return;
    auto running = guard->actionRoutes()->materialize(std::move(records));
    co_await running;
}

QCoro::Task<void> copySelection(BrowseView* view, std::vector<int64_t> ids, BrowseCopyChoice choice)
{
    if (ids.empty())
        co_return;
    // The copy service says "Preparing copy…" from here until the run is handed over or given up.
    struct Preparing {
        // Set in the constructor and called again in the destructor, which pairs each true with a
        // false on every way out of the coroutine, early returns included.
        std::function<void(bool)> tell;
        explicit Preparing(std::function<void(bool)> route)
            : tell(std::move(route))
        {
            if (tell)
                tell(true);
        }
        ~Preparing()
        {
            if (tell)
                tell(false);
        }
    };
    // Holds its own copy of the function, so the closing call does not go through the view, which
    // may be gone by then.
    const Preparing preparing(view->actionRoutes() ? view->actionRoutes()->copyPreparing : std::function<void(bool)>{});
    QPointer<BrowseView> guard(view);
    GalleryCopyResolution resolution =
        co_await resolveCopyRecords(view, std::move(ids), choice.wholeStacks, choice.jpegOnly, false);
    if (!guard)
        co_return;
    // Ends before a folder is asked for, for example when "JPEG only" left out every chosen photo.
    if (resolution.records.empty())
        co_return;
    const GalleryActionRoutes* routes = view->actionRoutes();
    const std::optional<std::filesystem::path> defaultDestination =
        routes && routes->defaultDestination ? routes->defaultDestination() : std::nullopt;
    // With toDefaultDestination set and no default available the result is empty, and the command
    // ends without opening a panel. Otherwise the default is only the folder where the panel
    // starts.
    const std::optional<std::filesystem::path> destination =
        choice.toDefaultDestination ? defaultDestination : chooseCopyFolder(view, routes, defaultDestination);
    // The guard is tested again because the view may close while the folder panel is open.
    if (!destination || !guard)
        co_return;
    // An empty function means there is no condition to test. Only a copy that also imports depends
    // on the curation lease.
    const std::function<bool()> mayStart =
        choice.andImport ? copyAndImportMayStart(&view->curationLease()) : std::function<bool()>{};
    if (!routes || !routes->copy) {
        // Without a route the copy runs in this file, so the lease has to be tested here, after
        // the folder is chosen and just before the files are written.
        if (mayStart && !mayStart())
            co_return;
        co_await copyRecordsInPlace(view, std::move(resolution.records), *destination,
                                    choice.withDuplicates ? CopyPlanner::CopyMode::withDuplicates
                                                          : CopyPlanner::CopyMode::withoutDuplicates);
        co_return;
    }
    // The route asks the download questions, plans, leaves the skip note and only then tests the lease.
    GalleryCopyRequest request{.records = std::move(resolution.records),
                               .destination = *destination,
                               .withDuplicates = choice.withDuplicates,
                               .copyAndImport = choice.andImport,
                               .organizeByDate = organizeByDateReader(view->preferences()),
                               .rawOnlySkipped = resolution.rawOnlySkipped,
                               .mayStart = mayStart};
    co_await routes->copy(std::move(request));
}

// Starts culling for the widened ids. The records are read only to find the paths for the access
// prompt; the scope is built from the ids, so videos are left out of the prompt but not out of the
// scope.
QCoro::Task<void> cullSelection(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> targets = co_await widened(view, std::move(ids), true);
    if (!guard)
        co_return;
    auto reading = imageRecords(targets, kCoreIdChunk, false, view->chunkObserver());
    const std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!guard)
        co_return;
    const GalleryActionRoutes* routes = view->actionRoutes();
    if (routes && routes->promptForMissingAccess) {
        std::vector<std::string> paths;
        for (const coreapi::ImageRecord& record : records)
            if (!isCullingExcludedVideo(record))
                paths.push_back(record.filePath);
        co_await routes->promptForMissingAccess(std::move(paths));
        if (!guard)
            co_return;
        // The prompt was a wait, so the routes are fetched from the view again instead of using
        // the earlier pointer.
        routes = view->actionRoutes();
    }
    const std::optional<GallerySelectionScope> scope = analysisScopeForSelection(targets);
    if (scope && routes && routes->startCulling)
        routes->startCulling(*scope);
}

// Needs no records: the widened ids alone make up the scope. Without a scope or a route nothing
// starts.
QCoro::Task<void> detectNegativesInSelection(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> targets = co_await widened(view, std::move(ids), true);
    if (!guard)
        co_return;
    const GalleryActionRoutes* routes = view->actionRoutes();
    const std::optional<GallerySelectionScope> scope = analysisScopeForSelection(targets);
    if (scope && routes && routes->startNegativeDetection)
        routes->startNegativeDetection(*scope);
}

// Hands the still photos to the application's sheet, which is given no folder or preset here.
// Without that route the command ends after reading the records.
QCoro::Task<void> copyResizedCustom(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await resizableRecordsOf(view, std::move(ids));
    if (!guard || !records)
        co_return;
    const GalleryActionRoutes* routes = view->actionRoutes();
    if (routes && routes->presentResizedCustomSheet)
        routes->presentResizedCustomSheet(std::move(*records));
}

// exec() runs its own event loop and returns when the user closes the box, so other events are
// handled while the caller stands still here.
void presentNoStillPhotosAlert(QWidget* parent)
{
    QMessageBox alert(QMessageBox::Information, QStringLiteral("No Still Photos to Export"),
                      QStringLiteral("No Still Photos to Export"), QMessageBox::Ok, parent);
    alert.setInformativeText(QStringLiteral("Copy Resized exports still photos only \u2014 video files are not resized."));
    alert.setAccessibleName(alert.text());
    alert.exec();
}

// Finds the photos for a resized export in one of two ways. With the visible-only preference the
// given ids are taken as they are; otherwise whole stacks come in and RAW+JPEG pairs are reduced
// to one file. Videos are dropped in both cases, so the result may be empty.
QCoro::Task<std::vector<coreapi::ImageRecord>> stillRecordsForResizedExport(BrowseView* view, std::vector<int64_t> ids)
{
    // The preference, the observer and the chosen ids are all taken before the first wait. The
    // view is not used after it, so this function needs no guard.
    const bool visibleOnly = view->preferences().boolValue("resizedExportVisibleOnly");
    const IdChunkObserver observe = view->chunkObserver();
    const std::set<int64_t> chosen(ids.begin(), ids.end());
    if (!visibleOnly)
        ids = co_await widenToWholeStacks(view, std::move(ids));
    auto reading = imageRecords(std::move(ids), kCoreIdChunk, false, observe);
    std::vector<coreapi::ImageRecord> records = co_await reading;
    std::erase_if(records, [](const auto& record) { return isResizeExcludedVideo(record.filePath); });
    if (visibleOnly)
        co_return records;
    // A RAW+JPEG pair is one photo: the half the user chose wins, else the JPEG.
    std::set<std::string> preferring;
    // Only ids the user chose count as a preference, not those added by the widening. If the RAW
    // half of a pair was chosen and its JPEG was not, only the RAW path is listed and the RAW file
    // is the one exported.
    for (const coreapi::ImageRecord& record : records)
        if (chosen.contains(record.id))
            preferring.insert(record.filePath);
    co_return ResizedPhotoSources::collapsingRawJpegPairs(records, preferring);
}

// Reads the records before asking for a folder, so a selection of videos alone gets its alert and
// no folder panel.
QCoro::Task<void> copyResizedChosen(BrowseView* view, std::vector<int64_t> ids, ResizedExportPreset preset)
{
    QPointer<BrowseView> guard(view);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await resizableRecordsOf(view, std::move(ids));
    if (!guard || !records)
        co_return;
    // The application's chooser opens in the default destination and remembers the folder it gives.
    const GalleryActionRoutes* routes = view->actionRoutes();
    const std::optional<std::filesystem::path> start =
        routes && routes->defaultDestination ? routes->defaultDestination() : std::nullopt;
    const std::optional<std::filesystem::path> folder =
        chooseFolderFor(view, routes, QStringLiteral("Select a destination folder for the resized copies"),
                        QStringLiteral("Export Here"), start);
    if (!folder || !guard)
        co_return;
    co_await copyResized(view, std::move(*records), preset, std::move(*folder));
}

// Uses the view only before the wait, so it takes no guard. Without the resized route nothing is
// exported, as there is no fallback in this file.
QCoro::Task<void> copyResized(BrowseView* view, std::vector<coreapi::ImageRecord> records, ResizedExportPreset preset,
                              std::filesystem::path folder)
{
    const GalleryActionRoutes* routes = view->actionRoutes();
    if (!routes || !routes->resized)
        co_return;
    // Every preset other than small is exported as medium, so a new preset needs a case of its own
    // here.
    const GalleryResizedPreset gallery =
        preset == ResizedExportPreset::small ? GalleryResizedPreset::small : GalleryResizedPreset::medium;
    auto exporting = routes->resized(std::move(records), resizedPresetSettings(gallery), std::move(folder));
    co_await std::move(exporting);
}

// Resolves the records in a single read, then writes the archive with the view's ZIP progress. An
// empty result is returned for no ids and for a view that closed during the resolving.
QCoro::Task<PhotoZipResult> zipToArchive(BrowseView* view, std::vector<int64_t> ids, std::filesystem::path archive,
                                         bool wholeStacks, bool jpegOnly)
{
    if (ids.empty())
        co_return PhotoZipResult{};
    // Read before the first wait, so the folder layout follows the preference as it was when the
    // command began.
    const bool organizeByDate = view->preferences().boolValue("copyOrganizeByDate");
    QPointer<BrowseView> alive(view);
    GalleryCopyResolution resolution = co_await resolveCopyRecords(view, std::move(ids), wholeStacks, jpegOnly, true);
    if (!alive)
        co_return PhotoZipResult{};
    std::vector<coreapi::ImageRecord> records = std::move(resolution.records);
    // A second guard is needed for the progress object: the archive is written during another
    // wait, and finish() may only be called if the object still exists.
    BrowseJobProgress& job = view->zipProgress();
    QPointer<BrowseJobProgress> guard(&job);
    job.start(static_cast<int>(records.size()));
    auto zipping = writeLoggedPhotoZip(view->operationLog(), std::move(records), archive, organizeByDate,
                                       job.workerProgress());
    const PhotoZipResult result = co_await std::move(zipping);
    if (guard)
        guard->finish();
    co_return result;
}

// Resolves the records first, so the archive name is asked for only when there is something to put
// in it. Without a route for choosing the archive the command ends.
QCoro::Task<void> zipSelection(BrowseView* view, std::vector<int64_t> ids, bool wholeStacks, bool jpegOnly)
{
    if (ids.empty())
        co_return;
    QPointer<BrowseView> guard(view);
    // The next line moves the ids away, and the fallback at the end needs them again.
    const std::vector<int64_t> chosen = ids;
    GalleryCopyResolution resolution = co_await resolveCopyRecords(view, std::move(ids), wholeStacks, jpegOnly, true);
    if (!guard)
        co_return;
    if (resolution.records.empty())
        co_return;
    const GalleryActionRoutes* routes = view->actionRoutes();
    if (!routes || !routes->chooseArchive)
        co_return;
    std::optional<std::filesystem::path> archive = routes->chooseArchive(view, QStringLiteral("Ovelmere Export.zip"));
    if (!archive || !guard)
        co_return;
    // Choosing the archive may have taken a while, so the routes are looked up again before one is
    // used.
    routes = view->actionRoutes();
    if (routes && routes->zip) {
        auto zipping = routes->zip(std::move(resolution.records), std::move(*archive),
                                   organizeByDateReader(view->preferences()), resolution.rawOnlySkipped);
        co_await std::move(zipping);
        co_return;
    }
    // The fallback starts from the ids and resolves them a second time, because zipToArchive takes
    // ids and not records. The archive therefore holds what the catalogue gives at that moment.
    co_await zipToArchive(view, chosen, std::move(*archive), wholeStacks, jpegOnly);
}

// Works on the given ids without widening them, so hidden stack members and RAW+JPEG partners are
// not added to the files shown.
QCoro::Task<void> revealSelection(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    auto reading = imageRecords(ids, kCoreIdChunk, false, view->chunkObserver());
    std::vector<coreapi::ImageRecord> records = co_await reading;
    if (!guard)
        co_return;
    std::vector<std::string> paths;
    // A photo library's originals are shown as the copies the application hands out, as the gallery does.
    if (const GalleryActionRoutes* routes = view->actionRoutes(); routes && routes->editableFiles) {
        auto preparing = routes->editableFiles(std::move(records));
        paths = co_await std::move(preparing);
    } else {
        for (const coreapi::ImageRecord& record : records)
            paths.push_back(record.filePath);
    }
    // Preparing the files was another wait, so the view is tested once more; with no paths the
    // file manager is not called.
    if (paths.empty() || !guard)
        co_return;
    co_await revealInFileManager(std::move(paths));
}

// Widens to whole stacks only. RAW+JPEG partners are not added here; the store is told through its
// second argument whether pairs are shown as one.
QCoro::Task<void> presentCollectionSheet(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> widenedIds = co_await widenToWholeStacks(view, std::move(ids));
    if (guard && guard->collectionStore())
        guard->collectionStore()->present(std::move(widenedIds), guard->collapsesRawJpegPairs());
}

// Works like presentCollectionSheet, with the keyword store as the receiver.
QCoro::Task<void> presentKeywordSheet(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    std::vector<int64_t> widenedIds = co_await widenToWholeStacks(view, std::move(ids));
    if (guard && guard->keywordStore())
        guard->keywordStore()->present(std::move(widenedIds), guard->collapsesRawJpegPairs());
}

// Takes the photos, with their whole stacks, out of every collection chosen in the view. The pair
// setting goes to the store instead of being applied to the ids here.
QCoro::Task<void> removeFromChosenCollections(BrowseView* view, std::vector<int64_t> ids)
{
    QPointer<BrowseView> guard(view);
    // A copy taken before the wait, so a different choice of collections made meanwhile does not
    // change where the photos are removed from.
    const std::vector<std::string> labels = view->collectionLabels();
    if (labels.empty() || ids.empty())
        co_return;  // nothing to leave: the selection and the page stay as they are
    std::vector<int64_t> widenedIds = co_await widenToWholeStacks(view, std::move(ids));
    if (!guard || !guard->collectionStore())
        co_return;
    QPointer<CollectionStore> store(guard->collectionStore());
    auto removing = store->removeFromCollections(std::move(widenedIds), labels, guard->collapsesRawJpegPairs());
    co_await removing;
    // The view is told only after the removal has finished, so what it does next starts from the
    // changed collections.
    if (guard)
        guard->afterCatalogueCommand();
}

}  // namespace ovelmere::browsecommands
