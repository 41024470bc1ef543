/*
 * Builds a worklist for three drives through the store and checks the records and totals rebuilt
 * from it. A folder is seeded, claimed, given its staged files and then sealed with the drive's
 * record as JSON text, or blocked with a reason. The rebuild joins that stored record with what
 * was staged, and starts from the form's empty record for a drive that has none. The last part
 * stores a record the form refuses, so it must come after the successful rebuild.
 */
#include "app/savedscan/SavedDiscoverySummary.h"

#include <limits>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;
using Store = ScanWorklistStore;

namespace {

std::string text(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

// Three drives of one saved scan: one looked through with more cloud placeholders than the
// record may list, one never seeded, one with a folder that could not be read.
TEST(SavedDiscoverySummary, RebuildsEachDrivesRecordFromTheWorklist)
{
    // Static because QCoreApplication refers to `argc` and `argv` for its whole life.
    static int argc = 1;
    static char name[] = "SavedDiscoverySummaryTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ovelmere::testing::TempDir folder;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folder / "catalogue.db").string())));
    const coreapi::CatalogueIncarnationResult pair = QCoro::waitFor(coreapi::catalogueIncarnation());
    ScanWorklistCore core = ScanWorklistCore::live();
    // A fixed figure equal to the reserve keeps the real disk's free space out of the test.
    core.availableBytes = [] { return std::optional<uint64_t>(Store::kCatalogueReserveBytes); };
    const std::vector<WholeMachineDiscoveryRoot> roots = {
        {.rootPath = "/r", .displayName = "Archive", .kindLabel = "External"},
        {.rootPath = "/s", .displayName = "Spare", .kindLabel = "Internal"},
        {.rootPath = "/t", .displayName = "Card", .kindLabel = "Removable"},
    };
    auto created = Store::create(core, pair.incarnation, pair.fileIdentity, roots, "JOB-D", {}, {}, {});
    ASSERT_TRUE(created.value) << created.failure->description();
    const Store& store = *created.value;
    // Two drives each store this maximum less 5 as their batch count, so a plain sum would
    // overflow.
    constexpr int64_t top = std::numeric_limits<int64_t>::max();

    // "/r": 199,990 sightings already listed, 30 placeholder files and one local file staged.
    QJsonArray listed;
    // With the 30 placeholders staged below this makes 200,020 sightings, 20 more than the record
    // may list; only ten of the staged ones still fit.
    for (int i = 0; i < 199'990; ++i)
        listed.append(QJsonObject{{"path", QString("/r/old/%1.jpg").arg(i)}, {"logicalSizeBytes", 1}});
    // Carries the marks of a stopped run. The drive's only folder is sealed afterwards, so the
    // rebuilt record must show none of them.
    const QJsonObject stored{{"rootPath", "/r"}, {"cancelled", true}, {"stoppedByUser", true},
                             {"checkpointIncompleteReason", "Stopped."}, {"batchesEmitted", qint64(top - 5)},
                             {"largestBatchFiles", 31}, {"elapsedSeconds", 2.5}, {"placeholderSightings", listed}};
    // The store's writing calls return a failure or nothing, so ASSERT_FALSE here means the call
    // succeeded.
    ASSERT_FALSE(store.seedDirectories("/r", {{"/r", 0}}));
    auto directory = store.claim("/r");
    // Two checks: the claim itself worked, and it handed out a directory.
    ASSERT_TRUE(directory.value && *directory.value);
    std::vector<WholeMachineCandidate> files;
    for (int i = 0; i < 30; ++i)
        files.push_back({.path = "/r/p" + std::to_string(i) + ".heic", .extensionLowered = "heic",
                         .logicalSizeBytes = 9, .placeholderClass = WholeMachineCandidate::PlaceholderClass::placeholder});
    files.push_back({.path = "/r/local.jpg", .extensionLowered = "jpg"});
    ASSERT_FALSE(store.stage(**directory.value, files, {}));
    ASSERT_FALSE(store.seal(**directory.value, std::nullopt, text(stored)));

    // "/t": sealed with a near-full batch count and the one placeholder its walk listed of the
    // two it staged; its one child folder was blocked.
    ASSERT_FALSE(store.seedDirectories("/t", {{"/t", 0}}));
    auto card = store.claim("/t");
    ASSERT_TRUE(card.value && *card.value);
    const auto cloudOnly = WholeMachineCandidate::PlaceholderClass::placeholder;
    ASSERT_FALSE(store.stage(**card.value,
                             {{.path = "/t/c.heic", .extensionLowered = "heic", .placeholderClass = cloudOnly},
                              {.path = "/t/d.heic", .extensionLowered = "heic", .placeholderClass = cloudOnly}},
                             {{"/t/x", 1}}));
    const QJsonArray walkListed{QJsonObject{{"path", "/t/c.heic"}, {"logicalSizeBytes", 0}}};
    ASSERT_FALSE(store.seal(**card.value, std::nullopt,
                            text({{"batchesEmitted", qint64(top - 5)}, {"largestBatchFiles", 7}, {"elapsedSeconds", 1.0},
                                  {"placeholderSightings", walkListed}})));
    // "/t" is sealed by now, so this claim hands out the child folder staged with it, "/t/x".
    auto child = store.claim("/t");
    ASSERT_TRUE(child.value && *child.value);
    ASSERT_FALSE(store.block(**child.value, "Permission denied"));

    // The record's owner refuses a negative file count.
    const SavedDiscoverySummary::RecordForm form{
        .emptyRecord = {{"rootPath", ""}, {"kindLabel", "Unknown"}, {"batchesEmitted", 0}},
        .check = [](const QJsonObject& record) -> std::optional<Store::Failure> {
            // A record without `filesSeen` reads as 0 and passes, which is why the records stored
            // so far are accepted.
            if (record.value("filesSeen").toInteger() >= 0)
                return std::nullopt;
            return Store::Failure{.kind = Store::Failure::Kind::invalid, .message = "Negative."};
        }};
    const auto rebuilt = SavedDiscoverySummary::savedDiscoveryResult(store, false, form);
    ASSERT_TRUE(rebuilt.value) << rebuilt.failure->description();
    ASSERT_EQ(rebuilt.value->roots.size(), 3u);

    const QJsonObject& r = rebuilt.value->roots[0];
    // 199,990 listed plus 10 of the 30 staged reach the cap, and the truncated flag tells that
    // some were left out.
    EXPECT_EQ(r.value("placeholderSightings").toArray().size(), 200'000);
    EXPECT_TRUE(r.value("placeholderSightingsTruncated").toBool());
    EXPECT_FALSE(r.value("cancelled").toBool());
    EXPECT_FALSE(r.contains("checkpointIncompleteReason"));
    EXPECT_FALSE(r.contains("stoppedByUser"));
    EXPECT_EQ(r.value("displayName").toString(), "Archive");

    // Never seeded, so nothing was stored: the record is the empty one with the drive's path and
    // label filled in, and it must say that the drive is incomplete.
    const QJsonObject& s = rebuilt.value->roots[1];
    EXPECT_EQ(s.value("rootPath").toString(), "/s");
    EXPECT_EQ(s.value("kindLabel").toString(), "Internal");
    EXPECT_EQ(s.value("checkpointIncompleteReason").toString(),
              "Some folders on this drive have not been looked through yet.");

    // No folder is left to claim here, but the blocked one was never looked through, so the drive
    // still counts as incomplete.
    const QJsonObject& t = rebuilt.value->roots[2];
    EXPECT_EQ(t.value("checkpointIncompleteReason").toString(),
              "Some folders on this drive have not been looked through yet.");
    // The walk listed c.heic, and both c.heic and d.heic were staged. Listed sightings come first
    // and staged ones are added by path, so d.heic stands at index 1.
    const QJsonArray cards = t.value("placeholderSightings").toArray();
    ASSERT_EQ(cards.size(), 2) << "a placeholder the walk listed is not listed again";
    EXPECT_EQ(cards.at(1).toObject().value("path").toString(), "/t/d.heic");
    const QJsonObject blocked = t.value("blockedDirectories").toObject();
    EXPECT_EQ(blocked.value("count").toInteger(), 1);
    EXPECT_EQ(blocked.value("samples").toArray().at(0).toObject().value("reason").toString(), "Permission denied");

    // Twice the maximum less 5 does not fit in 64 bits, so the total stops at the maximum instead
    // of wrapping to a negative number.
    EXPECT_EQ(rebuilt.value->batchesEmitted, top) << "saturates";
    // The larger of 31 and 7, not their sum.
    EXPECT_EQ(rebuilt.value->largestBatchFiles, 31);
    // 2.5 from "/r" plus 1.0 from "/t"; "/s" has no stored time to add.
    EXPECT_DOUBLE_EQ(rebuilt.value->overallElapsedSeconds, 3.5);

    // A stored record its owner refuses ends the rebuild.
    ASSERT_FALSE(store.seedDirectories("/s", {{"/s", 0}}));
    auto spare = store.claim("/s");
    ASSERT_TRUE(spare.value && *spare.value);
    // Sealing accepts the negative count; the form's check refuses it only when the record is read
    // back.
    ASSERT_FALSE(store.seal(**spare.value, std::nullopt, text({{"filesSeen", -1}})));
    EXPECT_EQ(SavedDiscoverySummary::metrics(store, "/s", form).failure->description(), "Negative.");
    // One refused drive fails the whole result, although the other two could still be rebuilt.
    EXPECT_EQ(SavedDiscoverySummary::savedDiscoveryResult(store, false, form).failure->description(), "Negative.");
}
