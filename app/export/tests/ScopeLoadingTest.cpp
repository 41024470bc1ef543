#include "app/export/ScopeLoading.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "app/export/PagedScopeGathering.h"
#include "app/export/ResizedPhotoSources.h"
#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

namespace {

struct FakeCatalogue {
    int64_t photos = 0;
    std::vector<int64_t> counts{};  // answers in turn; the last repeats
    std::vector<int64_t> offsets{};
    int countCalls = 0;
    int64_t firstID = 1;

    ScopeCatalogue catalogue()
    {
        return {.page = [this](int64_t limit, int64_t offset, std::string, std::string,
                               bool) -> QCoro::Task<std::vector<coreapi::ImageRecord>> {
                    offsets.push_back(offset);
                    std::vector<coreapi::ImageRecord> page;
                    for (int64_t index = offset; index < std::min(photos, offset + limit); ++index) {
                        coreapi::ImageRecord record;
                        record.id = firstID + index;
                        record.filePath = "/p/" + std::to_string(record.id) + ".jpg";
                        page.push_back(record);
                    }
                    co_return page;
                },
                .count = [this](std::string, std::string, bool) -> QCoro::Task<int64_t> {
                    const size_t at = std::min<size_t>(static_cast<size_t>(countCalls++), counts.size() - 1);
                    co_return counts[at];
                }};
    }
};

ScopeLoadResult load(FakeCatalogue& fake)
{
    return QCoro::waitFor(loadStillRecordsForScope("/p", "", true, fake.catalogue()));
}

}  // namespace

TEST(ScopeLoading, ReadsPagesUntilAShortOneAndAsksTheCountAgainOnlyWhenNeeded)
{
    ovelmere::testing::ensureApplication();
    FakeCatalogue twelve{.photos = 12001, .counts = {12001}};
    ScopeLoadResult result = load(twelve);
    EXPECT_EQ(twelve.offsets, (std::vector<int64_t>{0, 5000, 10000}));
    EXPECT_EQ(result.records.size(), 12001u);
    EXPECT_EQ(result.expectedCount, 12001);
    EXPECT_FALSE(result.countUnavailable);

    FakeCatalogue exact{.photos = 5000, .counts = {5000}};
    load(exact);
    EXPECT_EQ(exact.offsets.size(), 2u) << "a full last page costs one more, empty read";

    FakeCatalogue empty{.photos = 0, .counts = {0}};
    result = load(empty);
    EXPECT_EQ(empty.countCalls, 1);
    EXPECT_EQ(result.expectedCount, 0);
    EXPECT_FALSE(result.countUnavailable);

    FakeCatalogue uncounted{.photos = 3, .counts = {0, 0}};
    result = load(uncounted);
    EXPECT_EQ(uncounted.countCalls, 2);
    EXPECT_TRUE(result.countUnavailable);
    EXPECT_EQ(result.distinctCount, 3);
}

TEST(ScopeLoading, TallyKeepsTheFirstReadAndRefusesShortScopes)
{
    ScopeTally tally;
    coreapi::ImageRecord shared;
    shared.id = 7;
    shared.filePath = "/first";
    ScopeLoadResult first{.records = {shared}, .expectedCount = 1, .distinctCount = 1, .countUnavailable = false};
    shared.filePath = "/second";
    ScopeLoadResult second{.records = {shared}, .expectedCount = 1, .distinctCount = 1, .countUnavailable = false};
    tally.add(first);
    tally.add(second);
    ASSERT_TRUE(tally.completeRecords());
    ASSERT_EQ(tally.completeRecords()->size(), 1u);
    EXPECT_EQ(tally.completeRecords()->front().filePath, "/first");
    tally.add({.records = {}, .expectedCount = 120, .distinctCount = 100, .countUnavailable = false});
    EXPECT_EQ(tally.missingCount, 20);
    EXPECT_FALSE(tally.completeRecords());
}

TEST(ScopeLoading, ShortfallMessages)
{
    EXPECT_EQ(scopeShortfallStopMessage(120, 100, 1, 0),
              "Stopped before starting: the catalog returned 100 of the 120 photos this selection holds (1 scope "
              "checked). Nothing was changed.");
    EXPECT_EQ(scopeShortfallStopMessage(0, 5, 3, 2),
              "Stopped before starting: the catalog returned 5 photos but the selection's count was unavailable (3 "
              "scopes checked; 2 scopes could not be counted). Nothing was changed.");
    EXPECT_EQ(scopeShortfallStopMessage(2000, 1000, 2, 1),
              "Stopped before starting: the catalog returned 1,000 of at least 2,000 photos this selection holds (2 "
              "scopes checked; 1 scope could not be counted). Nothing was changed.");
    EXPECT_EQ(scopeShortReadMessage(1, 0, ScopeLoadPurpose::copy),
              "It expected 1 photo and could only read 0. Nothing has been copied. Try again, and if it happens again "
              "check View ▸ Logging.");
    EXPECT_EQ(scopeUncountedReadMessage(2, ScopeLoadPurpose::materialize),
              "It read 2 photos but could not confirm how many the selection holds. Nothing has been downloaded. Try "
              "again, and if it happens again check View ▸ Logging.");
}

TEST(ResizedPhotoSources, KeepsOnePhotoOfEachRawJpegPair)
{
    auto records = [](std::vector<std::string> paths) {
        std::vector<coreapi::ImageRecord> list;
        for (const std::string& path : paths) {
            coreapi::ImageRecord record;
            record.filePath = path;
            list.push_back(record);
        }
        return list;
    };
    auto paths = [](const std::vector<coreapi::ImageRecord>& list) {
        std::vector<std::string> found;
        for (const auto& record : list)
            found.push_back(record.filePath);
        return found;
    };
    using ResizedPhotoSources::collapsingRawJpegPairs;
    EXPECT_EQ(paths(collapsingRawJpegPairs(records({"/a/IMG_1.CR2", "/a/IMG_1.JPG"}), {})),
              std::vector<std::string>{"/a/IMG_1.JPG"});
    EXPECT_EQ(paths(collapsingRawJpegPairs(records({"/a/IMG_1.CR2", "/a/IMG_1.JPG"}), {"/a/IMG_1.CR2"})),
              std::vector<std::string>{"/a/IMG_1.CR2"});
    EXPECT_EQ(paths(collapsingRawJpegPairs(records({"/a/img_1.cr2", "/a/IMG_1.jpg"}), {})),
              std::vector<std::string>{"/a/IMG_1.jpg"});
    EXPECT_EQ(paths(collapsingRawJpegPairs(records({"/a/IMG_1.CR2", "/b/IMG_1.JPG"}), {})),
              (std::vector<std::string>{"/a/IMG_1.CR2", "/b/IMG_1.JPG"}));
    EXPECT_EQ(paths(collapsingRawJpegPairs(records({"/a/IMG_2.CR2", "/a/IMG_2.JPG", "/a/IMG_2.HEIC"}), {})),
              std::vector<std::string>{"/a/IMG_2.JPG"});
    EXPECT_EQ(paths(collapsingRawJpegPairs(records({"/a/IMG_3.JPG", "/a/IMG_3.HEIC"}), {})),
              (std::vector<std::string>{"/a/IMG_3.JPG", "/a/IMG_3.HEIC"}));
}

TEST(ResizedPhotoSources, AShortScopeGivesNoRecords)
{
    ovelmere::testing::ensureApplication();
    ovelmere::testing::TempDir folder;
    platform::Preferences preferences(folder / "preferences.json");
    struct Fake {
        int64_t counted;
    } fake{120};
    ScopeCatalogue catalogue{
        .page = [](int64_t, int64_t offset, std::string, std::string, bool) -> QCoro::Task<std::vector<coreapi::ImageRecord>> {
            std::vector<coreapi::ImageRecord> page;
            for (int64_t index = 0; offset == 0 && index < 100; ++index) {
                coreapi::ImageRecord record;
                record.id = index + 1;
                page.push_back(record);
            }
            co_return page;
        },
        .count = [&fake](std::string, std::string, bool) -> QCoro::Task<int64_t> { co_return fake.counted; }};
    const ResizedPhotoSources::ScopeAnswer answer =
        QCoro::waitFor(ResizedPhotoSources::scopeRecords(preferences, {"/p"}, {}, catalogue));
    EXPECT_TRUE(answer.records.empty());
    ASSERT_TRUE(answer.shortfall);
    EXPECT_EQ(answer.shortfall->missingCount, 20);
}

// The application quits while a refused selection waits to be recorded: once the recorder has
// gone, the refusal records nothing more and shows no alert.
TEST(PagedScopeGathering, ARefusalWhoseRecorderHasGoneEndsQuietly)
{
    ovelmere::testing::ensureApplication();
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling{notifier, {}};
    auto recorder = std::make_unique<OperationLogRecorder>(notifier, admission, culling);
    PagedScopeAccumulator accumulator;
    accumulator.orderedIDs = {1, 2};
    accumulator.missingCount = 1;
    accumulator.scopesChecked = 1;
    ovelmere::testing::AlertAnswerer alerts({});
    admission.setOpen(false);
    auto reporting = reportSelectionShortfall(*recorder, nullptr, accumulator, ShortfallKind::copy);
    ASSERT_EQ(admission.waiterCount(), 1u) << "the refusal waits for admission";
    recorder.reset();
    admission.setOpen(true);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(reporting.isReady());
    EXPECT_TRUE(alerts.seen().empty()) << "the refusal went on past the gone recorder";
}
