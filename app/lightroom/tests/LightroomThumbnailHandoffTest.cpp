/*
 * Follows an import from its end to the moment its records are passed on for thumbnails. The
 * coordinator is real, while World stands in for the catalogue, the folder permissions, the user's
 * answer and the thumbnail builder. The ids written by the import are read back in chunks, records
 * in folders without access lead to a prompt, and chosen records are removed and verified before
 * the rest are handed over. A scope shared by these steps must still be live for the work to go
 * on. Harness runs this sequence, and the tests vary one part of World at a time.
 */
#include "app/lightroom/LightroomThumbnailHandoff.h"

#include <map>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/infrastructure/queues/PollingWriterAdmission.h"
#include "app/lightroom/LightroomImportCoordinator.h"

namespace ovelmere {
namespace {

// Qt allows one application object per process, so an existing one is reused. Qt keeps referring
// to argc and argv for as long as the application lives, which is why they are static and not
// locals.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "LightroomThumbnailHandoffTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Wraps a value in a task that has nothing to wait for, so the fakes can answer at once through
// the asynchronous interface.
template <class T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

QCoro::Task<void> done()
{
    co_return;
}

// A catalogue of records by id, the grants, the user's answer and what the builder saw.
struct World {
    std::map<int64_t, std::string> catalogue;
    std::vector<std::string> granted;
    // The folders the fake prompt returns for removal; left empty, the user has chosen to remove
    // nothing.
    std::vector<std::string> removalChoice;
    // Shared by several fakes: a handover, a failure or, on request, the prompt sets it to false,
    // and the coordinator reads it through isImportedScopeLive.
    bool scopeLive = true;
    bool scopeEndsDuringPrompt = false;
    std::optional<size_t> shortChunk;       // this read call returns one record fewer
    std::optional<coreapi::FilePathsResult> verification;  // instead of the catalogue's answer

    // From here on the fields record what the coordinator did. The optional ones tell "never
    // called" apart from "called with an empty value".
    std::vector<size_t> readSizes;
    std::vector<std::vector<int64_t>> removals;
    int prompts = 0;
    std::vector<std::string> cacheRemoved;
    std::vector<OperationLogEvent> events;
    std::optional<std::vector<int64_t>> handedOver;
    std::optional<std::string> failure;
    std::vector<int64_t> progress;
    std::optional<std::string> clearedKind;
    std::set<std::string> folderTimes;

    // Nearly all the lambdas hold a pointer to this World, so it must stay in place for as long as
    // the coordinator can call them.
    LightroomPostImportServices services()
    {
        return {
            .getImagesForIds = [this](std::vector<int64_t> ids) {
                readSizes.push_back(ids.size());
                std::vector<coreapi::ImageRecord> records;
                // Ids missing from the catalogue are skipped, so the answer can be shorter than
                // the request, as after a removal.
                for (int64_t id : ids)
                    if (const auto found = catalogue.find(id); found != catalogue.end())
                        records.push_back({.id = id, .filePath = found->second});
                // The size was appended above, so readSizes.size() is the number of this call
                // counted from 1: shortChunk = 2 shortens the second chunk. An unset shortChunk
                // never matches.
                if (shortChunk == readSizes.size())
                    records.pop_back();
                return ready(std::move(records));
            },
            .removeImagesByIds = [this](std::vector<int64_t> ids) {
                removals.push_back(ids);
                for (int64_t id : ids)
                    catalogue.erase(id);
                // Reports the number of ids asked for, whether or not they were in the catalogue.
                return ready(uint64_t{ids.size()});
            },
            .filterUncataloguedPaths = [this](std::vector<std::string> paths) {
                // A fixed answer replaces the catalogue's, which lets a test claim that records
                // remain although the fake removal has erased them. Otherwise the paths no longer
                // found in the catalogue are returned, so a removed record counts as verified.
                if (verification)
                    return ready(*verification);
                coreapi::FilePathsResult result{.ok = true};
                for (const std::string& path : paths)
                    if (std::none_of(catalogue.begin(), catalogue.end(), [&](const auto& row) { return row.second == path; }))
                        result.paths.push_back(path);
                return ready(result);
            },
            .isCovered = [this](const std::string& path) {
                // The added slash keeps a grant on /Volumes/Old from covering /Volumes/OldDisk.
                return std::any_of(granted.begin(), granted.end(),
                                   [&](const std::string& root) { return path.starts_with(root + "/"); });
            },
            .requestAccessOrRemoval = [this](std::vector<std::string>) {
                ++prompts;
                // The scope ends before the answer is returned, so the coordinator receives a
                // choice it may no longer act on.
                if (scopeEndsDuringPrompt)
                    scopeLive = false;
                return removalChoice;
            },
            .removeCachedThumbnails = [this](std::vector<std::string> paths) {
                cacheRemoved.insert(cacheRemoved.end(), paths.begin(), paths.end());
                return done();
            },
            .appendEvents = [this](std::optional<int64_t>, std::vector<OperationLogEvent> appended) {
                events.insert(events.end(), appended.begin(), appended.end());
                return done();
            },
            .prepareImportedScope = [](int64_t) { return QUuid::createUuid(); },
            .isImportedScopeLive = [this](const QUuid&) { return scopeLive; },
            .reportImportedScopeProgress = [this](const QUuid&, int64_t completed) { progress.push_back(completed); },
            .handOverImportedRecords = [this](std::vector<coreapi::ImageRecord> records, const QUuid&) {
                // emplace comes before the loop so that handing over zero records still leaves a
                // value behind.
                handedOver.emplace();
                for (const coreapi::ImageRecord& record : records)
                    handedOver->push_back(record.id);
                scopeLive = false;
            },
            .failImportedRecordResolution = [this](std::string message) {
                failure = std::move(message);
                scopeLive = false;
            },
            .recordFolderTimes = [this](std::set<std::string> directories) {
                folderTimes = std::move(directories);
                return done();
            },
            .clearInterruptionNotice = [this](const std::string& kind) { clearedKind = kind; },
        };
    }
};

struct Harness {
    Harness() { ensureApplication(); }
    // Members are built in the order they are declared, and the coordinator's initialiser uses
    // writers, so writers has to come first.
    PollingWriterAdmission writers;
    LightroomImportCoordinator coordinator{writers, [](LightroomImportRequest) {}};
    World world;

    // An import that wrote these records, finished through the coordinator.
    void finishImport(bool identitiesComplete = true)
    {
        coordinator.setPostImportServices(world.services());
        std::vector<int64_t> ids;
        for (const auto& [id, path] : world.catalogue)
            ids.push_back(id);
        // The first number is the count of rows written. With identitiesComplete false it is one
        // more than the ids given: an empty catalogue reports 1 row and 0 ids.
        coordinator.recordPostImportIdentities(ids.size() + (identitiesComplete ? 0 : 1), 0, ids);
        coordinator.setOperationLogRunId(4);
        QCoro::waitFor(coordinator.finishCompletedRun({"/Volumes/Old"}));
        // Work may continue after the awaited finish returns, so queued events are run before a
        // test looks at World.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    std::vector<std::string> reasons() const
    {
        std::vector<std::string> codes;
        for (const OperationLogEvent& event : world.events)
            codes.push_back(event.reasonCode);
        return codes;
    }
};

TEST(LightroomThumbnailHandoff, RecordsInGrantedFoldersAreHandedOverAfterTheFinish)
{
    Harness h;
    // 1234 records need two full chunks of 500 and one of 234. Progress is cumulative, hence 500,
    // 1000 and 1234 below.
    for (int64_t id = 1; id <= 1234; ++id)
        h.world.catalogue[id] = "/photos/" + std::to_string(id) + ".jpg";
    h.world.granted = {"/photos"};
    h.finishImport();
    EXPECT_EQ(h.coordinator.phase().kind, LightroomImportPhaseKind::done);
    EXPECT_EQ(h.world.clearedKind, "lr_import");
    EXPECT_EQ(h.world.folderTimes, (std::set<std::string>{"/Volumes/Old"}));
    EXPECT_EQ(h.world.readSizes, (std::vector<size_t>{500, 500, 234}));
    EXPECT_EQ(h.world.progress, (std::vector<int64_t>{500, 1000, 1234}));
    EXPECT_EQ(h.world.prompts, 0);
    ASSERT_TRUE(h.world.handedOver);
    EXPECT_EQ(h.world.handedOver->size(), 1234u);
    EXPECT_TRUE(h.world.events.empty());
    EXPECT_FALSE(h.coordinator.isPreparingPostImport());
    EXPECT_FALSE(h.coordinator.isPerformingPostImportWork());
}

TEST(LightroomThumbnailHandoff, AnIncompleteIdentityListOrReadBackStopsWithoutThumbnails)
{
    {
        Harness h;
        h.finishImport(false);  // no ids at all, and one row unidentified
        // The mismatch between rows and ids is found before any record is read.
        EXPECT_TRUE(h.world.readSizes.empty());
        EXPECT_EQ(h.world.failure, lightroomhandoff::kIdentityListNotice);
        // ASSERT and not EXPECT, because the next lines index into events and need one to be
        // there.
        ASSERT_EQ(h.reasons(), (std::vector<std::string>{"lr_thumbnail_scope_incomplete"}));
        EXPECT_EQ(h.world.events[0].message, lightroomhandoff::kIdentityListEvent);
        EXPECT_EQ(h.world.events[0].severity, OperationLogSeverity::error);
        EXPECT_FALSE(h.world.handedOver);
        EXPECT_FALSE(h.coordinator.isPreparingPostImport());
    }
    {
        Harness h;
        for (int64_t id = 1; id <= 1234; ++id)
            h.world.catalogue[id] = "/photos/" + std::to_string(id) + ".jpg";
        // The second call returns 499 records for 500 ids. One missing record is enough to stop
        // the whole handoff; the complete first chunk is not passed on.
        h.world.shortChunk = 2;
        h.finishImport();
        EXPECT_EQ(h.world.readSizes, (std::vector<size_t>{500, 500}));  // the third call is never made
        EXPECT_EQ(h.world.failure, lightroomhandoff::kReadBackNotice);
        ASSERT_EQ(h.reasons(), (std::vector<std::string>{"lr_thumbnail_scope_incomplete"}));
        EXPECT_EQ(h.world.events[0].message, lightroomhandoff::kReadBackEvent);
        EXPECT_FALSE(h.world.handedOver);
    }
}

TEST(LightroomThumbnailHandoff, RemovesOnlyUncoveredRecordsUnderTheChosenFolder)
{
    Harness h;
    // With /Volumes/Old chosen, records 1, 2 and 3 are removed. Record 4 is not covered by a grant
    // either, but lies in another folder and stays. Record 5 is below the chosen folder but in a
    // granted subfolder, so it stays too. The handover therefore gets 4, 5 and 6.
    h.world.catalogue = {{1, "/Volumes/Old/a.jpg"},     {2, "/Volumes/Old/b.jpg"},
                         {3, "/Volumes/Old/sub/c.jpg"}, {4, "/Volumes/OldDisk/a.jpg"},
                         {5, "/Volumes/Old/kept/d.jpg"}, {6, "/photos/e.jpg"}};
    h.world.granted = {"/Volumes/Old/kept", "/photos"};
    h.world.removalChoice = {"/Volumes/Old"};
    h.finishImport();
    EXPECT_EQ(h.world.prompts, 1);
    EXPECT_EQ(h.world.removals, (std::vector<std::vector<int64_t>>{{1, 2, 3}}));
    ASSERT_EQ(h.reasons(), (std::vector<std::string>{"root_skipped_records_removed"}));
    EXPECT_EQ(h.world.events[0].filePath, "/Volumes/Old");
    EXPECT_EQ(h.world.events[0].message, "Access was declined; 3 imported records in this batch were removed at your "
                                         "direction.");
    EXPECT_EQ(h.world.cacheRemoved,
              (std::vector<std::string>{"/Volumes/Old/a.jpg", "/Volumes/Old/b.jpg", "/Volumes/Old/sub/c.jpg"}));
    EXPECT_EQ(h.world.handedOver, (std::vector<int64_t>{4, 5, 6}));
    EXPECT_EQ(lightroomhandoff::recordsRemovedEvent(1),
              "Access was declined; 1 imported record in this batch were removed at your direction.");
}

TEST(LightroomThumbnailHandoff, AnUnverifiedRemovalKeepsThumbnailsAndStops)
{
    struct Case {
        coreapi::FilePathsResult verification;
        std::vector<std::string> cacheRemoved;
        std::string reason;
        std::string message;
        std::string notice;
    };
    // In the first case verification itself fails, so nothing is known to be gone and no cached
    // thumbnail is pruned. In the second, a.jpg and b.jpg are confirmed gone, /elsewhere.jpg is
    // ignored because it was not selected, and c.jpg is not mentioned: 3 selected less 2 verified
    // leaves the 1 in the message.
    const std::vector<Case> cases{
        {{.ok = false}, {}, "root_skipped_cache_cleanup_skipped",
         "Cached thumbnails were retained because removal could not be verified: no reason given.",
         lightroomhandoff::kVerificationNotice},
        {{.ok = true, .paths = {"/Volumes/Old/a.jpg", "/elsewhere.jpg", "/Volumes/Old/b.jpg"}},
         {"/Volumes/Old/a.jpg", "/Volumes/Old/b.jpg"}, "root_skipped_removal_incomplete",
         "1 imported records selected for removal remain in the catalog. Only verified removed records had their cached "
         "thumbnails pruned; the thumbnail handoff was stopped.",
         "1 imported Lightroom records selected for removal are still in the catalog. Thumbnail work stopped. Review "
         "Logging before retrying."},
    };
    for (const Case& c : cases) {
        Harness h;
        h.world.catalogue = {{1, "/Volumes/Old/a.jpg"}, {2, "/Volumes/Old/b.jpg"}, {3, "/Volumes/Old/c.jpg"}};
        // The root folder as the choice takes in all three records, although it already ends in
        // the slash that other folders need added.
        h.world.removalChoice = {"/"};
        h.world.verification = c.verification;
        h.finishImport();
        EXPECT_EQ(h.world.removals, (std::vector<std::vector<int64_t>>{{1, 2, 3}})) << c.reason;
        EXPECT_EQ(h.world.cacheRemoved, c.cacheRemoved) << c.reason;
        // The removal is logged before it is verified, so the outcome of the verification is the
        // second event.
        ASSERT_EQ(h.reasons(), (std::vector<std::string>{"root_skipped_records_removed", c.reason}));
        EXPECT_EQ(h.world.events[1].message, c.message);
        EXPECT_EQ(h.world.events[1].filePath, "/");
        EXPECT_EQ(h.world.failure, c.notice);
        EXPECT_FALSE(h.world.handedOver) << c.reason;
    }
}

TEST(LightroomThumbnailHandoff, AScopeThatEndedDuringThePromptRemovesNothing)
{
    Harness h;
    h.world.catalogue = {{1, "/Volumes/Old/a.jpg"}};
    h.world.removalChoice = {"/Volumes/Old"};
    h.world.scopeEndsDuringPrompt = true;
    h.finishImport();
    // The scope is checked again once the prompt has returned and before anything is deleted; the
    // user's choice alone does not start a removal.
    EXPECT_TRUE(h.world.removals.empty());
    EXPECT_EQ(h.reasons(), (std::vector<std::string>{"root_skipped_removal_not_started"}));
    EXPECT_FALSE(h.world.handedOver);
    EXPECT_FALSE(h.coordinator.isPreparingPostImport());
}

TEST(LightroomThumbnailHandoff, AnOrchestratedImportAwaitsItsFolderTimesAndHandsNothingOn)
{
    Harness h;
    // No folder is granted, so an ordinary finish would prompt for this record. Zero prompts and
    // zero reads below show that the handoff was skipped and not merely quiet.
    h.world.catalogue = {{1, "/Volumes/Old/a.jpg"}};
    h.coordinator.setOrchestrated(true);
    std::vector<LightroomImportPhaseKind> phaseAtSignals;
    // Records the phase at the moment of the signal: it is emitted once, while the phase is still
    // idle, and done follows later. A listener must not expect to see done.
    QObject::connect(&h.coordinator, &LightroomImportCoordinator::lightroomImportDidComplete,
                     [&] { phaseAtSignals.push_back(h.coordinator.phase().kind); });
    h.finishImport();
    EXPECT_EQ(phaseAtSignals, (std::vector<LightroomImportPhaseKind>{LightroomImportPhaseKind::idle}));
    EXPECT_EQ(h.coordinator.phase().kind, LightroomImportPhaseKind::done);
    EXPECT_EQ(h.world.folderTimes, (std::set<std::string>{"/Volumes/Old"}));
    EXPECT_EQ(h.world.prompts, 0);
    EXPECT_TRUE(h.world.readSizes.empty());
    EXPECT_FALSE(h.world.handedOver);
}

TEST(LightroomThumbnailHandoff, AFailedRunHandsOnWhatItWrote)
{
    Harness h;
    h.world.catalogue = {{7, "/photos/a.jpg"}};
    h.world.granted = {"/photos"};
    h.coordinator.setPostImportServices(h.world.services());
    h.coordinator.recordPostImportIdentities(1, 0, {7});
    // failRun is not awaited here, so the event loop below gives the handoff its chance to run.
    // The record written before the failure is still handed over, but the interruption notice is
    // not cleared.
    h.coordinator.failRun("disk full");
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(h.coordinator.phase().kind, LightroomImportPhaseKind::failed);
    EXPECT_EQ(h.world.handedOver, (std::vector<int64_t>{7}));
    EXPECT_FALSE(h.world.clearedKind);
}

}  // namespace
}  // namespace ovelmere
