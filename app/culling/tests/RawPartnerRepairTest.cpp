/*
 * Checks how RAW photos receive the analysis results of their JPEG partners: how ids are cut into
 * groups, and how a repair run reacts to a stop request or a refused listing. The fixture fills a
 * catalogue with pairs, `repair` runs the code with scripted stop answers, and `stillToRepair`
 * asks the catalogue itself what is left. The runs in the stop test build on each other: each
 * finds the catalogue as the one before left it.
 */
#include "app/culling/RawPartnerRepair.h"

#include <numeric>

#include <gtest/gtest.h>

#include "app/culling/FocusRunRecords.h"
#include "app/culling/tests/CullingTestCatalogue.h"

using namespace ovelmere;

namespace {

// RAW photos whose JPEG partners were analysed before the RAWs were catalogued: each needs its
// partner's result copied.
class RawPartnerRepairTest : public ovelmere::testing::CullingCatalogueFixture {
protected:
    void addPairs(int count)
    {
        std::vector<ovelmere::testing::TestPhotoFile> jpegs;
        for (int i = 0; i < count; ++i)
            jpegs.push_back({.name = "P" + std::to_string(i) + ".jpg"});
        markFocusComplete(addPhotos(jpegs), kFocusAlgorithmVersion);
        std::vector<coreapi::ImageMetadata> raws;
        for (int i = 0; i < count; ++i) {
            coreapi::ImageMetadata raw;
            // No partner id is passed; the pair is recognised from the files, P0.raf going with
            // P0.jpg.
            raw.fileName = "P" + std::to_string(i) + ".raf";
            raw.filePath = (m_folders.root() / "roll" / raw.fileName).string();
            raw.fileExtension = "raf";
            raw.fileSize = 1000;
            raw.createdTimestamp = 1700000000;
            raw.modifiedTimestamp = 1700000000;
            raws.push_back(raw);
        }
        auto ingesting = coreapi::ingestMetadataWithResult(std::move(raws));
        ASSERT_EQ(QCoro::waitFor(ingesting).insertedCount, size_t(count));
    }

    static size_t stillToRepair()
    {
        // The step and version match those `repair` uses by default, so the count falls only once
        // results have really been copied, whatever the outcome claims.
        auto listing = coreapi::rawPartnerRepairStep(coreapi::RawPartnerAnalysisStep::culling, kFocusAlgorithmVersion);
        const coreapi::RawPartnerRepairCandidates left = QCoro::waitFor(listing);
        EXPECT_TRUE(left.ok);
        return left.rawIds.size();
    }

    // A repair whose stop check answers `answers` in turn (then false), counting its questions.
    static RawPartnerRepairOutcome repair(std::vector<bool> answers, int& asked,
                                          std::string version = kFocusAlgorithmVersion)
    {
        asked = 0;
        std::function<bool()> shouldStop = [answers, &asked] {
            // The index rises with each question, even past the end of the script, so `asked`
            // holds the full count when the repair returns.
            const size_t at = size_t(asked++);
            return at < answers.size() && answers[at];
        };
        auto repairing =
            RawPartnerRepair::repairRawPartners(coreapi::RawPartnerAnalysisStep::culling, std::move(version), shouldStop);
        return QCoro::waitFor(repairing);
    }
};

}  // namespace

TEST(RawPartnerRepair, GroupsHoldAtMost500IdsFromAtMost16Blocks)
{
    // 1200 neighbouring ids stay under the block limit, so only the id limit cuts them.
    std::vector<int64_t> oneBlock(1200);
    std::iota(oneBlock.begin(), oneBlock.end(), 0);
    std::vector<size_t> sizes;
    for (const auto& group : RawPartnerRepair::groups(oneBlock))
        sizes.push_back(group.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 200}));

    std::vector<int64_t> ownBlocks;
    // Ids 2048 apart fall into a block each, so the block limit cuts long before 500 ids are
    // reached.
    for (int64_t i = 0; i < 40; ++i)
        ownBlocks.push_back(1 + i * 2048);
    sizes.clear();
    for (const auto& group : RawPartnerRepair::groups(ownBlocks))
        sizes.push_back(group.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{16, 16, 8}));

    std::vector<int64_t> alternating;
    // The ids jump between two distant ranges at every step: 0, 100001, 2, 100003. A block already
    // in the group must not count again, or the group would end after 16 ids instead of 500.
    for (int64_t i = 0; i < 700; ++i)
        alternating.push_back(i % 2 == 0 ? i : 100000 + i);
    sizes.clear();
    for (const auto& group : RawPartnerRepair::groups(alternating))
        sizes.push_back(group.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{500, 200}));
    EXPECT_TRUE(RawPartnerRepair::groups({}).empty());
}

// A stop before the first group repairs nothing; one asked at the end still reports the group
// already repaired; with nothing left to repair only the final check is asked.
TEST_F(RawPartnerRepairTest, StopsBetweenGroupsAndReportsWhatWasRepaired)
{
    addPairs(3);
    ASSERT_EQ(stillToRepair(), 3U);
    int asked = 0;

    RawPartnerRepairOutcome outcome = repair({true}, asked);
    EXPECT_EQ(outcome.repaired, 0);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stillToRepair(), 3U);

    // The first answer lets the single group of three through and the second answers the final
    // check, so `stopped` can be true although nothing was left undone.
    outcome = repair({false, true}, asked);
    EXPECT_EQ(outcome.repaired, 3);
    EXPECT_TRUE(outcome.stopped) << "the final check's answer";
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(stillToRepair(), 0U);

    outcome = repair({}, asked);
    EXPECT_EQ(outcome.repaired, 0);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(asked, 1) << "no group, only the final check";

    // A listing the catalogue refuses carries its reason and stops nothing.
    outcome = repair({}, asked, " ");
    EXPECT_EQ(outcome.repaired, 0);
    EXPECT_FALSE(outcome.stopped);
    ASSERT_TRUE(outcome.failure);
    EXPECT_FALSE(outcome.failure->empty());
    // The listing fails before there are groups, so not even the final check is asked.
    EXPECT_EQ(asked, 0);
}
