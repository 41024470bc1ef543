// Similar-photo candidates and stacks: one file type per stack, hand-made stacks untouched,
// on a real catalogue file.
#include "similar_photos/SimilarPhotoGroups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "similar_photos/SimilarPhotoCandidates.h"
#include "similar_photos/SimilarPhotoStackReads.h"
#include "similar_photos/SimilarStackSplit.h"

namespace ovelmere::core {
namespace {

// Exercises how stacks are written, cut by file type, read back and used to pick candidates, on a
// catalogue filled per test. member builds one member record, storeRaw inserts such records
// directly, and stored and row give the table and the expected rows in one text format. Tests that
// need a mixed or hand-made stack use storeRaw, since replaceSimilarPhotoGroups cuts mixed stacks
// as it writes. Calls into the stack code run inside withDb, which supplies the connection and
// hands back the result.
class SimilarStacks : public testing::AnalysisCatalogue {
protected:
    static SimilarPhotoGroupMember member(int64_t image, int64_t group, uint32_t rank,
                                          std::optional<double> distance = 0.5)
    {
        return {.imageId = image, .groupId = group, .representativeId = group, .memberRank = rank,
                .distanceToRepresentative = distance, .threshold = 0.3};
    }
    // "image:group:rep:rank:distance" per stored row, by image id.
    std::string stored()
    {
        // A NULL distance prints as '-', because joining NULL with || would make the whole row
        // NULL and string_agg would skip it. The outer COALESCE covers an empty table, where
        // string_agg gives NULL.
        return value<std::string>(
            "SELECT COALESCE(string_agg(image_id || ':' || group_id || ':' || representative_id || ':' || member_rank "
            "|| ':' || COALESCE(CAST(distance_to_representative AS VARCHAR), '-'), ' ' ORDER BY image_id), '') FROM "
            "similar_photo_group_member");
    }
    std::string row(int64_t image, int64_t group, int64_t rep, int64_t rank, const std::string& distance)
    {
        return std::to_string(image) + ":" + std::to_string(group) + ":" + std::to_string(rep) + ":" +
               std::to_string(rank) + ":" + distance;
    }
    // Inserts the rows as given, without going through the split or the member checks. Origin 2 is
    // the default; tests that need a hand-made stack pass 1.
    void storeRaw(const std::vector<SimilarPhotoGroupMember>& members, int origin = 2, const std::string& version = "v4")
    {
        for (const auto& m : members)
            exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                 "distance_to_representative, algorithm_version, threshold, origin) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {m.imageId, m.groupId, m.representativeId, int64_t{m.memberRank}, m.distanceToRepresentative, version,
                  m.threshold, origin});
    }
};

TEST_F(SimilarStacks, WrittenStacksHoldOneFileTypeEach)
{
    const int64_t j1 = addPhoto("/s/a.jpg");
    const int64_t j2 = addPhoto("/s/b.jpg");
    const int64_t r1 = addPhoto("/s/a.cr2");
    const int64_t j3 = addPhoto("/s/c.jpg");
    const int64_t j4 = addPhoto("/s/d.jpg");
    // Added before r3, so r2 has the smaller id; that makes it number and representative of the
    // RAW part even though r3 has the better rank.
    const int64_t r2 = addPhoto("/s/c.cr2");
    const int64_t r3 = addPhoto("/s/d.cr2");

    // Stack 1: two JPEGs and a RAW: the RAW leaves. Stack 2: two JPEGs and two RAWs.
    const uint64_t written = withDb([&](Connection& c) {
        return replaceSimilarPhotoGroups(c,
                                         {member(j1, j1, 0, 0.0), member(j2, j1, 1), member(r1, j1, 2),
                                          member(j3, j3, 0, 0.0), member(r3, j3, 1, 0.2), member(j4, j3, 2),
                                          member(r2, j3, 3, 0.4)},
                                         "  v4 ");
    });
    EXPECT_EQ(written, 6u);
    // Stack 1 leaves j1 and j2. In stack 2 the ranks close up within each part: j4 goes from 2 to
    // 1, and r3 and r2 from 1 and 3 to 0 and 1. r2 as representative gets distance 0.0, while r3's
    // 0.2 was measured to j3 and is dropped. Six of the seven members remain.
    EXPECT_EQ(stored(), row(j1, j1, j1, 0, "0.0") + " " + row(j2, j1, j1, 1, "0.5") + " " + row(j3, j3, j3, 0, "0.0") +
                            " " + row(j4, j3, j3, 1, "0.5") + " " + row(r2, r2, r2, 1, "0.0") + " " +
                            row(r3, r2, r2, 0, "-"));
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM (SELECT group_id FROM similar_photo_group_member m JOIN images i ON "
                             "i.id = m.image_id GROUP BY group_id HAVING COUNT(DISTINCT i.image_kind) > 1)"),
              0);
    EXPECT_EQ(value<std::string>("SELECT DISTINCT algorithm_version FROM similar_photo_group_member"), "v4");
}

TEST_F(SimilarStacks, TheListPassCutsMixedStacksAndLeavesUnknownKindsAlone)
{
    const int64_t j1 = addPhoto("/l/a.jpg");
    const int64_t r1 = addPhoto("/l/a.nef");
    const int64_t j2 = addPhoto("/l/b.jpg");
    const int64_t r2 = addPhoto("/l/b.nef");
    const int64_t unknown = addPhoto("/l/c.jpg");
    exec("UPDATE images SET image_kind = NULL WHERE id = ?", {unknown});
    SimilarPhotoGroupMember badThreshold = member(j2, j2, 1);
    // NaN makes every ordered comparison false, so a check such as threshold < 0 alone would let
    // this member through.
    badThreshold.threshold = std::nan("");

    Expected<std::vector<SimilarPhotoGroupMember>> kept = withDb([&](Connection& c) {
        return keepOneFileType(c, {member(j1, j1, 0), member(r1, j1, 1), member(r2, r2, 0), member(unknown, r2, 1),
                                   member(j2, r2, 2), badThreshold});
    });
    ASSERT_TRUE(kept.ok()) << kept.error();
    // The JPEG+RAW pair is cut into two single parts, both gone; the stack with an unknown
    // kind stays whole; the invalid member passes untouched.
    ASSERT_EQ(kept->size(), 4u);
    EXPECT_EQ((*kept)[0].imageId, r2);
    EXPECT_EQ((*kept)[1].imageId, unknown);
    EXPECT_EQ((*kept)[2].imageId, j2);
    // The last two entries are both photo j2; rank 1 shows this is the invalid member, as j2 has
    // rank 2 in the uncut stack.
    EXPECT_EQ((*kept)[3].memberRank, 1u);
}

TEST_F(SimilarStacks, StoredMixedStacksAreSplitStepByStepWithFreeNumbers)
{
    std::vector<int64_t> jpegs;
    std::vector<int64_t> raws;
    for (int i = 0; i < 10; ++i) {
        jpegs.push_back(addPhoto("/m/j" + std::to_string(i) + ".jpg"));
        raws.push_back(addPhoto("/m/r" + std::to_string(i) + ".arw"));
    }
    // Five mixed stacks, each two JPEGs and two RAWs; another stack already uses the first
    // RAW of stack 0 as its number.
    for (int s = 0; s < 5; ++s) {
        const int64_t rep = jpegs[2 * s];
        storeRaw({member(jpegs[2 * s], rep, 0), member(jpegs[2 * s + 1], rep, 1), member(raws[2 * s], rep, 2),
                  member(raws[2 * s + 1], rep, 3)});
    }
    const int64_t extra = addPhoto("/m/x.png");
    const int64_t extra2 = addPhoto("/m/y.png");
    storeRaw({member(extra, raws[0], 0), member(extra2, raws[0], 1)});

    // A limit of 0 splits nothing and just counts the mixed stacks; the PNG stack holds one type
    // and is not among the five.
    SimilarStackFileTypeSplitStep none = withDb([](Connection& c) { return similarStackFileTypeSplitStep(c, 0); });
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.remainingGroups, 5u);

    SimilarStackFileTypeSplitStep first = withDb([](Connection& c) { return similarStackFileTypeSplitStep(c, 3); });
    ASSERT_TRUE(first.ok) << first.message.value_or("");
    EXPECT_EQ(first.splitGroups, 3u);
    // Three stacks of four photos; both parts of each hold two, so no photo is left alone and
    // unstacked.
    EXPECT_EQ(first.keptPhotos, 12u);
    EXPECT_EQ(first.unstackedPhotos, 0u);
    EXPECT_EQ(first.remainingGroups, 2u);
    // Stack 0's RAW part: its smallest id is taken, so the next free id of the part numbers
    // it, while the representative stays the smallest id.
    EXPECT_EQ(value<int64_t>("SELECT group_id FROM similar_photo_group_member WHERE image_id = ?", {raws[0]}), raws[1]);
    EXPECT_EQ(value<int64_t>("SELECT representative_id FROM similar_photo_group_member WHERE image_id = ?", {raws[1]}),
              raws[0]);
    // raws[0] was stored with 0.5 to the JPEG representative and now represents its own part, so
    // its distance becomes 0.0.
    EXPECT_EQ(value<double>("SELECT distance_to_representative FROM similar_photo_group_member WHERE image_id = ?",
                            {raws[0]}),
              0.0);

    SimilarStackFileTypeSplitStep second = withDb([](Connection& c) { return similarStackFileTypeSplitStep(c, 3); });
    EXPECT_EQ(second.splitGroups, 2u);
    EXPECT_EQ(second.remainingGroups, 0u);
    // Grouping includes the version because stacks of different versions may share a number. GROUP
    // BY ALL groups by the two plain columns selected.
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM (SELECT algorithm_version, group_id FROM similar_photo_group_member "
                             "m JOIN images i ON i.id = m.image_id GROUP BY ALL HAVING COUNT(DISTINCT i.image_kind) > 1)"),
              0);
    EXPECT_EQ(withDb([](Connection& c) { return splitMixedStacks(c, std::vector<int64_t>{}, 0); }).value(),
              StackSplitCounts{});
}

TEST_F(SimilarStacks, HandMadeStacksRefuseOverlappingWritesAndSkipCandidates)
{
    const int64_t a = addPhoto("/h/a.jpg");
    const int64_t b = addPhoto("/h/b.jpg");
    const int64_t c = addPhoto("/h/c.jpg");
    const int64_t d = addPhoto("/h/d.jpg");
    storeRaw({member(a, a, 0), member(b, a, 1)}, 1);
    storeRaw({member(c, c, 0), member(d, c, 1)}, 2, "v3");

    // One hand-made photo, a, refuses the whole write: c is not stored under v4 either, and the
    // count of four below shows that no row was added or lost.
    EXPECT_EQ(withDb([&](Connection& conn) {
                  return replaceSimilarPhotoGroups(conn, {member(c, c, 0), member(a, c, 1)}, "v4");
              }),
              0u);
    EXPECT_EQ(withDb([&](Connection& conn) { return replaceSimilarPhotoGroups(conn, {member(c, c, 0)}, "   "); }), 0u);
    EXPECT_EQ(value<int64_t>("SELECT COUNT(*) FROM similar_photo_group_member"), 4);

    // The upsert skips an invalid member, in its checked form too, and counts a photo named
    // twice twice, writing the later one.
    SimilarPhotoGroupMember negative = member(d, c, 1);
    negative.threshold = -1;
    Expected<uint64_t> upserted = withDb([&](Connection& conn) {
        return upsertSimilarPhotoGroupsForIds(conn, {c, d}, {member(c, c, 0), member(d, c, 1), member(d, c, 5), negative},
                                              "v3");
    });
    ASSERT_TRUE(upserted.ok());
    // c once and d twice make 3; the member with threshold -1 adds nothing. The later d overwrites
    // the earlier, hence rank 5 below.
    EXPECT_EQ(*upserted, 3u);
    EXPECT_EQ(value<int64_t>("SELECT member_rank FROM similar_photo_group_member WHERE image_id = ?", {d}), 5);

    // Gives all four photos the same finished analysis, so stack membership alone decides: a and
    // b, hand-made, drop out, while c and d stay although they are in a stack of origin 2.
    exec("UPDATE images SET focus_analysis_status = 'complete', focus_algorithm_version = 'f1'");
    const std::vector<SimilarPhotoCandidate> candidates =
        withDb([](Connection& conn) { return tolerantCandidates(readSimilarPhotoCandidates(conn, "f1", std::nullopt, false)); });
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].id, c);
    EXPECT_EQ(candidates[1].id, d);
}

TEST_F(SimilarStacks, CandidateOrderAndMissingNeighbourhood)
{
    std::vector<int64_t> ordered;
    const int64_t noFolder = addPhoto("nofolder.jpg");
    const int64_t late = addPhoto("/a/late.jpg");
    const int64_t early = addPhoto("/a/early.jpg");
    const int64_t b = addPhoto("/b/x.jpg");
    const int64_t c = addPhoto("/c/x.jpg");
    const int64_t video = addPhoto("/a/v.mov", true);
    exec("UPDATE images SET focus_analysis_status = 'complete', focus_algorithm_version = 'f1', is_video = FALSE "
         "WHERE id <> ?",
         {video});
    exec("UPDATE images SET created_timestamp = 5 WHERE id = ?", {late});
    exec("UPDATE images SET directory_path = NULL WHERE id = ?", {noFolder});
    exec("UPDATE images SET focus_algorithm_version = 'f0' WHERE id = ?", {c});
    // late was added before early yet follows it in /a, with its creation time set to 5. A NULL
    // folder sorts last, although noFolder was added first. c is missing because its analysis
    // version is f0.
    const std::vector<int64_t> expected{early, late, b, noFolder};

    SimilarPhotoCandidatesResult all =
        withDb([](Connection& conn) { return checkedCandidates(readSimilarPhotoCandidates(conn, "f1", std::nullopt, true)); });
    ASSERT_TRUE(all.success);
    std::vector<int64_t> got;
    for (const auto& candidate : all.candidates)
        got.push_back(candidate.id);
    EXPECT_EQ(got, expected);
    // An empty id list selects no photo, whereas nullopt above means no restriction by id.
    EXPECT_TRUE(withDb([](Connection& conn) {
                    return readSimilarPhotoCandidates(conn, "f1", std::vector<int64_t>{}, true);
                })->empty());

    // Leaves b as the one candidate without an fp1 print; c also gets a row but is not a
    // candidate.
    exec("INSERT INTO similar_photo_featureprint (image_id, algorithm_version, source_stamp, featureprint_blob) SELECT id, 'fp1', 's', ''::BLOB "
         "FROM images WHERE id <> ?",
         {b});
    const auto neighbourhood = [&](uint32_t radius) {
        std::vector<int64_t> out;
        for (const auto& candidate : withDb([&](Connection& conn) {
                 return tolerantCandidates(readSimilarPhotoMissingNeighborhood(conn, "f1", "fp1", radius, false));
             }))
            out.push_back(candidate.id);
        return out;
    };
    // b is at position 2 of the expected order, counted from 0, and the radius counts positions
    // across folders. Radius 1 gives positions 1 to 3, and 5 stops at both ends, giving all four.
    EXPECT_EQ(neighbourhood(0), std::vector<int64_t>{b});
    EXPECT_EQ(neighbourhood(1), (std::vector<int64_t>{late, b, noFolder}));
    EXPECT_EQ(neighbourhood(5), expected);
}

TEST_F(SimilarStacks, StackReadsExpandMembersAndCountLogicalPhotos)
{
    const int64_t raw = addPhoto("/r/IMG_1.cr2");
    const int64_t jpeg = addPhoto("/r/IMG_1.jpg");
    const int64_t other = addPhoto("/r/IMG_2.jpg");
    const int64_t alone = addPhoto("/r/IMG_3.jpg");
    // A stack mixing kinds can only be stored by hand; the reads take it as it is.
    storeRaw({member(jpeg, jpeg, 0), member(raw, jpeg, 1), member(other, jpeg, 2)}, 1, "A");
    const auto members = [&](std::vector<int64_t> ids, const std::string& version, bool hide) {
        std::vector<std::string> out;
        for (const SimilarPhotoStackMember& m :
             withDb([&](Connection& c) { return similarPhotoStackMembersForIds(c, ids, version, hide); }))
            out.push_back(std::to_string(m.imageId) + "/" + std::to_string(m.groupId) + "/" + std::to_string(m.memberRank));
        return out;
    };
    const auto at = [](int64_t image, int64_t group, int rank) {
        return std::to_string(image) + "/" + std::to_string(group) + "/" + std::to_string(rank);
    };
    EXPECT_EQ(members({alone}, "A", false), std::vector<std::string>{at(alone, alone, 0)});
    // An id found in images is answered once even if asked twice; the blank version below echoes
    // the list, repeats included.
    EXPECT_EQ(members({alone, alone}, "A", false), std::vector<std::string>{at(alone, alone, 0)});
    EXPECT_EQ(members({alone, alone}, "  ", false), (std::vector<std::string>{at(alone, alone, 0), at(alone, alone, 0)}));
    EXPECT_EQ(members({jpeg}, "B", false), std::vector<std::string>{at(jpeg, jpeg, 0)});
    // The RAW is hidden by its JPEG partner and the remaining ranks 0 and 2 keep their gap; asking
    // for the RAW itself, below, brings it back.
    EXPECT_EQ(members({jpeg}, " A ", true), (std::vector<std::string>{at(jpeg, jpeg, 0), at(other, jpeg, 2)}));
    EXPECT_EQ(members({raw}, "A", true),
              (std::vector<std::string>{at(jpeg, jpeg, 0), at(raw, jpeg, 1), at(other, jpeg, 2)}));
    EXPECT_EQ(members({9999}, "A", false), std::vector<std::string>{at(9999, 9999, 0)});

    const auto summary = [&](bool hide) {
        const std::vector<SimilarPhotoStackSummary> read = withDb(
            [&](Connection& c) { return similarPhotoStackSummariesForIds(c, {jpeg, alone}, "A", hide); });
        EXPECT_EQ(read.size(), 1u);
        // The size check above does not end the test, so an empty result must not be indexed.
        return read.empty() ? std::string() : std::to_string(read[0].logicalCount) + "/" + std::to_string(read[0].physicalCount);
    };
    // IMG_1 as RAW and JPEG counts as one logical photo, IMG_2 as the second, from three files.
    // Hiding the RAW lowers the files to 2 and leaves the logical count at 2.
    EXPECT_EQ(summary(false), "2/3");
    EXPECT_EQ(summary(true), "2/2");
}

}  // namespace
}  // namespace ovelmere::core
