// The similar-photo stack operations on a real catalogue: stacks made from a selection and
// the older stacks they repair, one file type per stack, hand-made stacks kept from the
// automatic writers, the split step walked to its end, fault and not-open answers.
#include "similar_photos/SimilarPhotoGroupOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "platform/log/testing/LogLines.h"
#include "runtime/CoreRuntime.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

SimilarPhotoGroupMember member(int64_t image, int64_t group, uint32_t rank, std::optional<double> distance = 0.25)
{
    return {.imageId = image, .groupId = group, .representativeId = group, .memberRank = rank,
            .distanceToRepresentative = distance, .threshold = 0.3};
}

std::string summaryText(const std::vector<SimilarPhotoStackSummary>& summaries)
{
    std::string text;
    for (const SimilarPhotoStackSummary& s : summaries)
        text += std::to_string(s.imageId) + "@" + std::to_string(s.groupId) + ":" + std::to_string(s.logicalCount) +
                "/" + std::to_string(s.physicalCount) + " ";
    return text;
}

// Runs before any test of this program opens a catalogue.
TEST(SimilarStackOperationsClosed, AnswerTheirNotOpenValues)
{
    const std::string notOpen = "Catalogue not initialized\n";
    const std::vector<SimilarPhotoGroupMember> members{member(1, 1, 0), member(2, 1, 1)};

    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({}, members, "v4"), 0u);
    EXPECT_EQ(upsertSimilarPhotoGroupsForIdsCheckedOperation({1, 2}, members, "v4").success, false);
    EXPECT_TRUE(awaitStrict(similarPhotoStackSummariesForIdsJob(coreRuntime().workers(), {}, "v4", false)).empty());
    EXPECT_EQ(platform::testing::takeLogLines(), "") << "answered without a line";

    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsOperation(members, "v4"), 0u);
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({1, 2}, members, "v4"), 0u);
    EXPECT_EQ(upsertSimilarPhotoGroupsForIdsOperation({1, 2}, members, "v4"), 0u);
    const std::vector<SimilarPhotoStackMember> own = similarPhotoStackMembersForIdsOperation({3, 1, 3}, "v4", true);
    EXPECT_TRUE(awaitStrict(similarPhotoStackSummariesForIdsJob(coreRuntime().workers(), {1}, "v4", false)).empty());
    EXPECT_EQ(platform::testing::takeLogLines(), notOpen + notOpen + notOpen + notOpen + notOpen);
    ASSERT_EQ(own.size(), 3u);
    for (size_t i = 0; i < own.size(); ++i) {
        const int64_t id = std::vector<int64_t>{3, 1, 3}[i];
        EXPECT_EQ(own[i].imageId, id);
        EXPECT_EQ(own[i].groupId, id);
        EXPECT_EQ(own[i].representativeId, id);
        EXPECT_EQ(own[i].memberRank, 0u);
    }

    const SimilarStackFileTypeSplitStep step = similarStackFileTypeSplitStepOperation(5);
    EXPECT_FALSE(step.ok);
    EXPECT_EQ(step.message, "Catalogue not initialized");
    EXPECT_EQ(step.splitGroups + step.keptPhotos + step.unstackedPhotos + step.remainingGroups, 0u);
    EXPECT_EQ(droppedRowReport().totalDropped, 0u) << "a closed catalogue is not a failure";
}

class SimilarStackOperations : public testing::AnalysisCatalogue {
protected:
    void storeRows(const std::vector<SimilarPhotoGroupMember>& members, int origin, const std::string& version = "v4")
    {
        for (const SimilarPhotoGroupMember& m : members)
            exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                 "distance_to_representative, algorithm_version, threshold, origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {m.imageId, m.groupId, m.representativeId, int64_t{m.memberRank}, m.distanceToRepresentative, version,
                  m.threshold, origin});
    }

    // "image>group/representative rank origin version" per stored row, by image id.
    std::string stored()
    {
        return value<std::string>(
            "SELECT COALESCE(string_agg(image_id || '>' || group_id || '/' || representative_id || ' r' || member_rank || "
            "' o' || COALESCE(CAST(origin AS VARCHAR), '-') || ' ' || algorithm_version, '; ' ORDER BY image_id), '') "
            "FROM similar_photo_group_member");
    }

    static std::string row(int64_t image, int64_t group, int64_t rank, int origin, const std::string& version)
    {
        return std::to_string(image) + ">" + std::to_string(group) + "/" + std::to_string(group) + " r" +
               std::to_string(rank) + " o" + std::to_string(origin) + " " + version;
    }

    static std::string rows(const std::vector<std::string>& parts)
    {
        std::string joined;
        for (const std::string& part : parts)
            joined += (joined.empty() ? "" : "; ") + part;
        return joined;
    }
};

TEST_F(SimilarStackOperations, ASelectionStackReplacesItsMembershipsAndRepairsOlderStacks)
{
    const int64_t a = addPhoto("/p/a.jpg");
    const int64_t b = addPhoto("/p/b.jpg");
    const int64_t x = addPhoto("/p/x.jpg");
    const int64_t y = addPhoto("/p/y.jpg");
    const int64_t e = addPhoto("/p/e.jpg");
    const int64_t z = addPhoto("/p/z.jpg");
    const int64_t gone = addPhoto("/p/gone.jpg");
    const int64_t h = addPhoto("/q/h.jpg");
    const int64_t i = addPhoto("/q/i.jpg");
    // Keyed by the selected a, with a photo no longer catalogued; keyed by the selected e;
    // and a stack the selection does not touch.
    storeRows({member(a, a, 0), member(x, a, 1), member(y, a, 2), member(gone, a, 3)}, 2);
    storeRows({member(e, e, 0), member(z, e, 1)}, 2);
    storeRows({member(h, h, 0), member(i, h, 1)}, 2, "v3");
    exec("DELETE FROM images WHERE id = ?", {gone});

    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({a, b, e}, {member(a, a, 0), member(b, a, 1), member(e, a, 2)},
                                                       " hand\t"),
              3u);
    // a's old stack goes on under its smallest remaining photo; e's old stack, down to z
    // alone, is dissolved; the row of the uncatalogued photo is gone.
    EXPECT_EQ(stored(), rows({row(a, a, 0, 1, "hand"), row(b, a, 1, 1, "hand"), row(x, x, 1, 2, "v4"),
                              row(y, x, 2, 2, "v4"), row(e, a, 2, 1, "hand"), row(h, h, 0, 2, "v3"),
                              row(i, h, 1, 2, "v3")}));

    // The new stack as the views read it, through the operations.
    const std::vector<SimilarPhotoStackMember> members = similarPhotoStackMembersForIdsOperation({b, z}, "hand", false);
    std::vector<int64_t> listed;
    for (const SimilarPhotoStackMember& m : members)
        listed.push_back(m.imageId);
    EXPECT_EQ(listed, (std::vector<int64_t>{a, b, e, z}));
    EXPECT_EQ(
        summaryText(awaitStrict(similarPhotoStackSummariesForIdsJob(coreRuntime().workers(), {b, z}, "hand", false))),
        std::to_string(b) + "@" + std::to_string(a) + ":3/3 ");
}

TEST_F(SimilarStackOperations, SelectionStacksHoldOneFileType)
{
    const int64_t rawA = addPhoto("/t/a.cr2");
    const int64_t jpegA = addPhoto("/t/a.jpg");
    const int64_t jpegB = addPhoto("/t/b.jpg");
    const int64_t rawC = addPhoto("/t/c.cr2");
    storeRows({member(rawA, rawA, 0), member(rawC, rawA, 1)}, 2);
    const std::string before = stored();

    // One RAW and one JPEG: no file type has two photos, so nothing changes.
    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({rawA, jpegA}, {member(jpegA, jpegA, 0), member(rawA, jpegA, 1)},
                                                       "hand"),
              0u);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "replace_similar_photo_groups: no file type in the selection has two photos; nothing changed (one file "
              "type per stack)\n");
    EXPECT_EQ(stored(), before);

    // Two JPEGs and a RAW: the JPEGs are stacked; the RAW, proposed but left out by the
    // rule, keeps the stack it was in.
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation(
                  {jpegA, rawA, jpegB}, {member(jpegA, jpegA, 0), member(rawA, jpegA, 1), member(jpegB, jpegA, 2)},
                  "hand"),
              2u);
    EXPECT_EQ(stored(), rows({row(rawA, rawA, 0, 2, "v4"), row(jpegA, jpegA, 0, 1, "hand"),
                              row(jpegB, jpegA, 1, 1, "hand"), row(rawC, rawA, 1, 2, "v4")}));
}

TEST_F(SimilarStackOperations, InvalidMembersAndBlankVersionsWriteNothing)
{
    const int64_t p = addPhoto("/v/p.jpg");
    const int64_t q = addPhoto("/v/q.jpg");
    const int64_t s = addPhoto("/v/s.jpg");
    const int64_t t = addPhoto("/v/t.jpg");
    storeRows({member(p, p, 0), member(q, p, 1), member(s, p, 2)}, 2);

    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({p, q}, {member(p, p, 0), member(q, p, 1)}, " \t"), 0u);
    EXPECT_EQ(platform::testing::takeLogLines(), "replace_similar_photo_groups: empty algorithm version\n");
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM similar_photo_group_member"), 3);

    // A NaN distance and a negative threshold are skipped; the rest is written.
    SimilarPhotoGroupMember nanDistance = member(s, p, 2, std::nan(""));
    SimilarPhotoGroupMember negativeThreshold = member(t, p, 3);
    negativeThreshold.threshold = -1;
    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation(
                  {p, q, s, t}, {member(p, p, 0), member(q, p, 1), nanDistance, negativeThreshold}, "hand"),
              2u);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "replace_similar_photo_groups: skipped invalid member image_id=" + std::to_string(s) +
                  "\nreplace_similar_photo_groups: skipped invalid member image_id=" + std::to_string(t) + "\n");
    EXPECT_EQ(stored(), rows({row(p, p, 0, 1, "hand"), row(q, p, 1, 1, "hand")}));

    // A proposal of invalid members only takes the selection out of its stacks.
    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({p}, {member(p, 0, 0)}, "hand"), 0u);
    (void)platform::testing::takeLogLines();
    EXPECT_EQ(stored(), "") << "q was left alone in its stack, so the stack is dissolved";
}

TEST_F(SimilarStackOperations, AFailedSelectionWriteLeavesEveryStackAsItWas)
{
    const int64_t a = addPhoto("/x/a.jpg");
    const int64_t b = addPhoto("/x/b.jpg");
    const int64_t c = addPhoto("/x/c.jpg");
    const int64_t d = addPhoto("/x/d.jpg");
    const int64_t outside = addPhoto("/x/o.jpg");
    const int64_t partner = addPhoto("/x/p.jpg");
    storeRows({member(a, a, 0), member(b, a, 1), member(c, a, 2)}, 2);
    storeRows({member(outside, outside, 0), member(partner, outside, 1)}, 2);
    const std::string before = stored();

    // The proposal names a photo outside the selection that is already stacked: its insert
    // fails after the selection's stacks were already repaired, and all of it is undone.
    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsForIdsOperation({a, d}, {member(d, d, 0), member(a, d, 1), member(outside, d, 2)},
                                                       "hand"),
              0u);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_EQ(lines.rfind("replace_similar_photo_groups: insert image_id=" + std::to_string(outside) + " failed: ", 0),
              0u)
        << lines;
    EXPECT_EQ(stored(), before);
}

TEST_F(SimilarStackOperations, HandMadeStacksSurviveTheAutomaticWriters)
{
    const int64_t m1 = addPhoto("/k/m1.jpg");
    const int64_t m2 = addPhoto("/k/m2.jpg");
    const int64_t n1 = addPhoto("/k/n1.jpg");
    const int64_t n2 = addPhoto("/k/n2.jpg");
    const int64_t o1 = addPhoto("/k/o1.jpg");
    const int64_t o2 = addPhoto("/k/o2.jpg");
    ASSERT_EQ(replaceSimilarPhotoGroupsForIdsOperation({m1, m2}, {member(m1, m1, 0), member(m2, m1, 1)}, "v4"), 2u);
    storeRows({member(o1, o1, 0), member(o2, o1, 1)}, 2);
    const std::string handMade = rows({row(m1, m1, 0, 1, "v4"), row(m2, m1, 1, 1, "v4")});

    // The full pass rewrites the version's automatic stacks and keeps the hand-made one.
    EXPECT_EQ(replaceSimilarPhotoGroupsOperation({member(n1, n1, 0), member(n2, n1, 1)}, "v4"), 2u);
    EXPECT_EQ(stored(), rows({handMade, row(n1, n1, 0, 2, "v4"), row(n2, n1, 1, 2, "v4")}));

    // Writes that name a hand-made photo or stack number are refused whole.
    platform::testing::startLogLines();
    EXPECT_EQ(replaceSimilarPhotoGroupsOperation({member(n1, n1, 0), member(m2, n1, 1)}, "v4"), 0u);
    EXPECT_EQ(upsertSimilarPhotoGroupsForIdsOperation({n1, n2}, {member(n1, m1, 0), member(n2, m1, 1)}, "v4"), 0u);
    EXPECT_FALSE(upsertSimilarPhotoGroupsForIdsCheckedOperation({m1}, {member(m1, n1, 0)}, "v4").success);
    const std::string lines = platform::testing::takeLogLines();
    EXPECT_NE(lines.find("replace_similar_photo_groups: refused the unit over anchors"), std::string::npos) << lines;
    EXPECT_NE(lines.find("upsert_similar_photo_groups_for_ids: refused the unit over anchors"), std::string::npos);
    EXPECT_EQ(stored(), rows({handMade, row(n1, n1, 0, 2, "v4"), row(n2, n1, 1, 2, "v4")}));

    // An upsert clear of them is written; the checked form answers its count.
    const SimilarPhotoWriteResult checked =
        upsertSimilarPhotoGroupsForIdsCheckedOperation({n1, n2, o1}, {member(n2, n2, 0), member(o1, n2, 1)}, "v4");
    EXPECT_TRUE(checked.success);
    EXPECT_EQ(checked.written, 2u);
    EXPECT_EQ(stored(), rows({handMade, row(n2, n2, 0, 2, "v4"), row(o1, n2, 1, 2, "v4")}));

    // As in the writer it checks, an invalid member is skipped, noted and not counted.
    platform::testing::startLogLines();
    const SimilarPhotoWriteResult skipping = upsertSimilarPhotoGroupsForIdsCheckedOperation(
        {n1, n2, o1}, {member(n2, n2, 0), member(o1, n2, 1), member(n1, 0, 2)}, "v4");
    EXPECT_TRUE(skipping.success);
    EXPECT_EQ(skipping.written, 2u);
    EXPECT_EQ(platform::testing::takeLogLines(),
              "upsert_similar_photo_groups_for_ids: skipped invalid member image_id=" + std::to_string(n1) + "\n");
}

TEST_F(SimilarStackOperations, TheSplitStepWalksMixedStacksToTheEnd)
{
    for (int s = 0; s < 3; ++s) {
        const std::string stem = "/w/s" + std::to_string(s);
        const int64_t first = addPhoto(stem + "a.jpg");
        const int64_t second = addPhoto(stem + "b.jpg");
        const int64_t raw = addPhoto(stem + "c.nef");
        storeRows({member(first, first, 0), member(raw, first, 1), member(second, first, 2)}, 2);
    }
    const SimilarStackFileTypeSplitStep census = similarStackFileTypeSplitStepOperation(0);
    EXPECT_TRUE(census.ok);
    EXPECT_EQ(census.splitGroups, 0u);
    EXPECT_EQ(census.remainingGroups, 3u);

    std::vector<uint64_t> remaining;
    for (int call = 0; call < 5; ++call) {
        const SimilarStackFileTypeSplitStep step = similarStackFileTypeSplitStepOperation(1);
        ASSERT_TRUE(step.ok) << step.message.value_or("");
        EXPECT_EQ(step.splitGroups, 1u);
        EXPECT_EQ(step.keptPhotos, 2u);
        EXPECT_EQ(step.unstackedPhotos, 1u);
        remaining.push_back(step.remainingGroups);
        if (step.remainingGroups == 0)
            break;
    }
    EXPECT_EQ(remaining, (std::vector<uint64_t>{2, 1, 0}));
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM similar_photo_group_member m JOIN images i ON i.id = m.image_id "
                             "WHERE i.image_kind = 'raw'"),
              0);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(DISTINCT group_id) FROM similar_photo_group_member"), 3);
}

TEST_F(SimilarStackOperations, GuardedFormsCountFaultsAndLeaveTheCatalogueAsItWas)
{
    const int64_t a = addPhoto("/f/a.jpg");
    const std::string writeKey = "upsert_similar_photo_groups_for_ids_checked.panic.query_failed";
    const std::string splitKey = "similar_stack_file_type_split_step.panic.query_failed";
    const uint64_t writeFaults = failureCount(writeKey);
    const uint64_t splitFaults = failureCount(splitKey);

    platform::testing::startLogLines();
    const SimilarPhotoWriteResult write = guardSimilarPhotoWrite([&](Connection& connection) -> SimilarPhotoWriteResult {
        (void)connection.execute("BEGIN TRANSACTION;");
        (void)connection.run("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, "
                             "member_rank, algorithm_version, threshold, origin) VALUES (?, ?, ?, 0, 'v4', 0.3, 2)",
                             {a, a, a});
        throw std::runtime_error("fault in the middle of a write");
    });
    const std::string writeLines = platform::testing::takeLogLines();
    EXPECT_FALSE(write.success);
    EXPECT_EQ(write.written, 0u);
    EXPECT_EQ(writeLines, writeKey + ": a panic was caught at the FFI boundary: fault in the middle of a write\n");
    EXPECT_EQ(failureCount(writeKey), writeFaults + 1);

    // The next operation recovers the lock and rolls the half-done write back.
    platform::testing::startLogLines();
    const SimilarStackFileTypeSplitStep next = similarStackFileTypeSplitStepOperation(1);
    EXPECT_NE(platform::testing::takeLogLines().find("lock_catalogue: recovered the catalogue lock"),
              std::string::npos);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM similar_photo_group_member"), 0);

    platform::testing::startLogLines();
    const SimilarStackFileTypeSplitStep split = guardSimilarStackSplit(
        [](Connection&) -> SimilarStackFileTypeSplitStep { throw std::runtime_error("fault in a split"); });
    (void)platform::testing::takeLogLines();
    EXPECT_FALSE(split.ok);
    EXPECT_EQ(split.message, "Ovelmere hit an internal error and could not separate the similar-photo stacks that mix "
                             "file types. (fault in a split)");
    EXPECT_EQ(split.splitGroups + split.keptPhotos + split.unstackedPhotos + split.remainingGroups, 0u);
    EXPECT_EQ(failureCount(splitKey), splitFaults + 1);
    platform::testing::startLogLines();
    EXPECT_EQ(similarPhotoStackMembersForIdsOperation({a}, "v4", false).size(), 1u);
    EXPECT_NE(platform::testing::takeLogLines().find("lock_catalogue: recovered the catalogue lock"),
              std::string::npos);
}

TEST_F(SimilarStackOperations, StackReadsHideRawPartnersWhenAsked)
{
    const int64_t raw = addPhoto("/r/IMG_1.cr2");
    const int64_t jpeg = addPhoto("/r/IMG_1.jpg");
    const int64_t other = addPhoto("/r/IMG_2.jpg");
    const int64_t alone = addPhoto("/r/IMG_3.jpg");
    storeRows({member(jpeg, jpeg, 0), member(raw, jpeg, 1), member(other, jpeg, 2)}, 1);

    const auto listed = [&](int64_t asked, bool hide) {
        std::vector<int64_t> ids;
        for (const SimilarPhotoStackMember& m : similarPhotoStackMembersForIdsOperation({asked}, "v4", hide))
            ids.push_back(m.imageId);
        return ids;
    };
    EXPECT_EQ(listed(jpeg, true), (std::vector<int64_t>{jpeg, other}));
    EXPECT_EQ(listed(raw, true), (std::vector<int64_t>{jpeg, raw, other}));
    EXPECT_EQ(listed(jpeg, false), (std::vector<int64_t>{jpeg, raw, other}));
    EXPECT_EQ(listed(alone, true), (std::vector<int64_t>{alone}));

    const std::string pair = std::to_string(jpeg) + "@" + std::to_string(jpeg);
    EXPECT_EQ(summaryText(awaitStrict(
                  similarPhotoStackSummariesForIdsJob(coreRuntime().workers(), {jpeg, alone}, "v4", false))),
              pair + ":2/3 ");
    EXPECT_EQ(summaryText(
                  awaitStrict(similarPhotoStackSummariesForIdsJob(coreRuntime().workers(), {jpeg, alone}, "v4", true))),
              pair + ":2/2 ");
}

}  // namespace
}  // namespace ovelmere::core
