// The stack reads for a page of photos give the answers of the plain whole-table statements
// that define them: RAW partners in and out of the stack's folder, members missing from
// `images`, stacks of another version under the same number, stems and folders left empty,
// asked ids repeated or unknown, and RAW partners looked up in several statements.
#include "similar_photos/SimilarPhotoStackReads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "AnalysisCatalogueFixture.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {
namespace {

// Builds the expected answers with straightforward SQL over whole tables and compares them, as
// text, with what the stack reads return. plainMembers and plainSummaries produce the expected
// text, membersText and summariesText write the reads' results in the same format, and
// expectPlainAnswers pairs them up over several versions and both hide flags. The tests fill the
// fixture's catalogue through addPhoto, stack and exec before asking.
constexpr const char* kRawPartner =
    "(COALESCE(i.image_kind, '') = 'raw' AND EXISTS ( SELECT 1 FROM images j WHERE j.image_kind IN ('jpeg', 'heif') "
    "AND j.file_stem = i.file_stem AND j.directory_path = i.directory_path ))";

// The members read as one statement over the whole tables, with its fallbacks.
std::string plainMembers(Connection& c, const std::vector<int64_t>& ids, const std::string& version, bool hide)
{
    // Each asked id as a stack of itself at rank 0, in asked order with repeats kept: ids 7 and 7
    // give "7/7/7/0 7/7/7/0 ".
    const auto own = [&] {
        std::string text;
        for (int64_t id : ids)
            text += std::to_string(id) + "/" + std::to_string(id) + "/" + std::to_string(id) + "/0 ";
        return text;
    };
    if (ids.empty())
        return "";
    if (version.empty())
        return own();
    // The LEFT JOIN keeps members with no images row: their kind reads as not RAW, so they stay.
    // The image_id comparison keeps a partnered RAW when it is the photo asked about.
    const std::string filter =
        hide ? std::string(" LEFT JOIN images i ON i.id = gm.image_id WHERE (gm.image_id = rm.image_id OR NOT ") +
                   kRawPartner + ")"
             : "";
    // Asked ids are first looked up in images, so unknown ones drop out here. UNION, not UNION
    // ALL, lists a stack once when two of its photos are asked. Sorting uses the stored rank while
    // the output raises negatives to 0, so rank -1 comes first in its group and prints as 0.
    Expected<Rows> rows = c.query(
        "WITH requested AS (SELECT id AS image_id FROM images WHERE " + *idInList(ids) +
            "), requested_membership AS (SELECT r.image_id, m.group_id FROM requested r LEFT JOIN "
            "similar_photo_group_member m ON m.image_id = r.image_id AND m.algorithm_version = ?1), expanded AS "
            "(SELECT gm.image_id, gm.group_id, gm.representative_id, gm.member_rank FROM requested_membership rm JOIN "
            "similar_photo_group_member gm ON gm.group_id = rm.group_id AND gm.algorithm_version = ?1" +
            filter +
            " UNION SELECT rm.image_id, rm.image_id AS group_id, rm.image_id AS representative_id, 0 AS member_rank "
            "FROM requested_membership rm WHERE rm.group_id IS NULL) SELECT image_id, group_id, representative_id, "
            "GREATEST(member_rank, 0) FROM expanded ORDER BY group_id, member_rank, image_id",
        {version});
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::string text;
    while (rows.ok() && rows->next())
        text += std::to_string(*rows->row().get<int64_t>(0)) + "/" + std::to_string(*rows->row().get<int64_t>(1)) +
                "/" + std::to_string(*rows->row().get<int64_t>(2)) + "/" +
                std::to_string(*rows->row().get<int64_t>(3)) + " ";
    // The fallback applies to the whole list: it fires when no asked id yields a row, as for
    // {9000}, but one known photo in the list leaves the unknown ones unanswered.
    return text.empty() ? own() : text;
}

// The summaries read as one statement over the whole tables, by asked photo.
std::string plainSummaries(Connection& c, const std::vector<int64_t>& ids, const std::string& version, bool hide)
{
    // Unlike the members, summaries have no fallback: a blank version or empty list gives nothing.
    if (ids.empty() || version.empty())
        return "";
    const std::string filter =
        hide ? std::string(" WHERE (gm.image_id = rm.image_id OR NOT ") + kRawPartner + ")" : "";
    // The inner joins leave out asked photos in no stack, and members without an images row count
    // in neither number. The logical count takes files of one folder and stem as one photo; a
    // missing stem falls back to the id, so two stemless files do not merge.
    Expected<Rows> rows = c.query(
        "WITH requested AS (SELECT id AS image_id FROM images WHERE " + *idInList(ids) +
            "), requested_membership AS (SELECT r.image_id, m.group_id FROM requested r JOIN "
            "similar_photo_group_member m ON m.image_id = r.image_id AND m.algorithm_version = ?1) SELECT "
            "rm.image_id, rm.group_id, COUNT(DISTINCT ( COALESCE(i.directory_path, '') || '/' || "
            "COALESCE(i.file_stem, CAST(i.id AS VARCHAR)) )) AS logical_count, COUNT(*) AS physical_count FROM "
            "requested_membership rm JOIN similar_photo_group_member gm ON gm.group_id = rm.group_id AND "
            "gm.algorithm_version = ?1 JOIN images i ON i.id = gm.image_id" +
            filter + " GROUP BY rm.image_id, rm.group_id ORDER BY rm.image_id",
        {version});
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::string text;
    while (rows.ok() && rows->next())
        text += std::to_string(*rows->row().get<int64_t>(0)) + "@" + std::to_string(*rows->row().get<int64_t>(1)) +
                ":" + std::to_string(*rows->row().get<int64_t>(2)) + "/" +
                std::to_string(*rows->row().get<int64_t>(3)) + " ";
    return text;
}

std::string membersText(const std::vector<SimilarPhotoStackMember>& members)
{
    std::string text;
    for (const SimilarPhotoStackMember& m : members)
        text += std::to_string(m.imageId) + "/" + std::to_string(m.groupId) + "/" +
                std::to_string(m.representativeId) + "/" + std::to_string(m.memberRank) + " ";
    return text;
}

// Sorts a copy because the order in which the reads return summaries is not compared, whereas
// membersText keeps the order given, making it part of the check.
std::string summariesText(std::vector<SimilarPhotoStackSummary> summaries)
{
    std::sort(summaries.begin(), summaries.end(),
              [](const SimilarPhotoStackSummary& a, const SimilarPhotoStackSummary& b) { return a.imageId < b.imageId; });
    std::string text;
    for (const SimilarPhotoStackSummary& s : summaries)
        text += std::to_string(s.imageId) + "@" + std::to_string(s.groupId) + ":" + std::to_string(s.logicalCount) +
                "/" + std::to_string(s.physicalCount) + " ";
    return text;
}

class StackReads : public testing::AnalysisCatalogue {
protected:
    // The first photo is the representative, and the group number may differ from it. Without
    // ranks the position is the rank; given ranks must have at least as many entries as photos.
    void stack(const std::vector<int64_t>& photos, int64_t group, const std::string& version,
               std::vector<int64_t> ranks = {})
    {
        for (size_t n = 0; n < photos.size(); ++n)
            exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
                 "distance_to_representative, algorithm_version, threshold, origin) VALUES (?, ?, ?, ?, 0.1, ?, 0.3, 2)",
                 {photos[n], group, photos.front(), ranks.empty() ? static_cast<int64_t>(n) : ranks[n], version});
    }

    // Both reads against the plain statements, for every flag and version.
    void expectPlainAnswers(const std::vector<int64_t>& ids)
    {
        // v6 has no rows in either test and the empty version takes the fallbacks. " v5 " reaches
        // the reads untrimmed while the plain statements get "v5", so equal answers show that the
        // reads trim.
        for (const std::string version : {"v4", " v5 ", "v6", ""})
            for (bool hide : {false, true}) {
                const std::string trimmed = version == " v5 " ? "v5" : version;
                withDb([&](Connection& c) {
                    EXPECT_EQ(membersText(similarPhotoStackMembersForIds(c, ids, version, hide)),
                              plainMembers(c, ids, trimmed, hide))
                        << "members of " << idLiteralList(ids) << " in '" << version << "', hide " << hide;
                    EXPECT_EQ(summariesText(similarPhotoStackSummariesForIds(c, ids, version, hide)),
                              plainSummaries(c, ids, trimmed, hide))
                        << "summaries of " << idLiteralList(ids) << " in '" << version << "', hide " << hide;
                    return 0;
                });
            }
    }
};

TEST_F(StackReads, AnswerAsThePlainStatementsForMixedStacksAndOddRows)
{
    const int64_t raw1 = addPhoto("/a/IMG_1.cr2");
    const int64_t jpg1 = addPhoto("/a/IMG_1.jpg");
    const int64_t jpg2 = addPhoto("/a/IMG_2.jpg");
    const int64_t raw3 = addPhoto("/a/IMG_3.cr2");  // no partner
    const int64_t raw4 = addPhoto("/a/IMG_4.cr2");
    addPhoto("/a/IMG_4.heic");                       // partner of raw4, in no stack
    const int64_t raw5 = addPhoto("/b/IMG_5.cr2");   // its JPEG is in another folder
    addPhoto("/a/IMG_5.jpg");
    const int64_t jpgB1 = addPhoto("/b/IMG_1.jpg");  // same stem as raw1, other folder
    const int64_t noStem = addPhoto("/c/IMG_6.jpg");
    const int64_t noFolder = addPhoto("/c/IMG_7.jpg");
    const int64_t sameStemA = addPhoto("/c/IMG_8.jpg");
    const int64_t sameStemB = addPhoto("/c/IMG_8.JPG");
    const int64_t alone = addPhoto("/d/IMG_9.jpg");
    const int64_t rawStemless = addPhoto("/d/IMG_10.cr2");
    exec("UPDATE images SET file_stem = NULL WHERE id IN (?, ?)", {noStem, rawStemless});
    exec("UPDATE images SET directory_path = NULL WHERE id = ?", {noFolder});
    const int64_t missing = 9000;

    stack({jpg1, raw1, jpg2}, jpg1, "v4");                      // mixed, made by hand
    stack({raw3, raw4, raw5, rawStemless}, raw3, "v4");          // RAWs, some partnered
    stack({noStem, noFolder, missing, sameStemA, sameStemB}, 77, "v4", {2, -1, 0, 5, 1});
    stack({jpgB1, alone}, jpg1, "v5");                          // same number, other version

    // Includes ids no photo has; 1 << 40 does not fit in 32 bits, so an id cut to that width would
    // come back as 0.
    const std::vector<int64_t> all{raw1, jpg1, jpg2, raw3, raw4, raw5, jpgB1, noStem, noFolder, sameStemA,
                                   sameStemB, alone, rawStemless, missing, 123456789, int64_t{1} << 40, -5};
    for (int64_t id : all)
        expectPlainAnswers({id});
    expectPlainAnswers(all);
    expectPlainAnswers({jpg1, jpg1, raw1, missing, missing});
    std::vector<int64_t> longList;  // long enough to be read through a scratch table
    for (size_t n = 0; n < 1500; ++n)
        longList.push_back(all[n % all.size()]);
    expectPlainAnswers(longList);
    // A fixed seed gives the same lists on each run. Sizes run from 1 to 8 and ids are drawn with
    // replacement, so repeats can occur.
    std::mt19937_64 random(11);
    for (int round = 0; round < 12; ++round) {
        std::vector<int64_t> ids;
        const size_t size = 1 + random() % 8;
        for (size_t n = 0; n < size; ++n)
            ids.push_back(all[random() % all.size()]);
        expectPlainAnswers(ids);
    }

    // A few answers spelt out, so the plain statements are not the only witness.
    withDb([&](Connection& c) {
        const auto at = [](int64_t image, int64_t group, int64_t rep, int rank) {
            return std::to_string(image) + "/" + std::to_string(group) + "/" + std::to_string(rep) + "/" +
                   std::to_string(rank) + " ";
        };
        // raw4, rank 1, is hidden because of its HEIC, though that file is in no stack. raw5 stays
        // since its JPEG lies in another folder. The ranks left are 0, 2 and 3, not renumbered.
        EXPECT_EQ(membersText(similarPhotoStackMembersForIds(c, {raw3}, "v4", true)),
                  at(raw3, raw3, raw3, 0) + at(raw5, raw3, raw3, 2) + at(rawStemless, raw3, raw3, 3));
        EXPECT_EQ(membersText(similarPhotoStackMembersForIds(c, {noStem}, "v4", false)),
                  at(noFolder, 77, noStem, 0) + at(missing, 77, noStem, 0) + at(sameStemB, 77, noStem, 1) +
                      at(noStem, 77, noStem, 2) + at(sameStemA, 77, noStem, 5));
        // Folder and stem keys are /c/ with noStem's id, /IMG_7 and /c/IMG_8 twice: three logical
        // photos, four files. The missing member is not counted, and alone has no v4 stack and so
        // no summary.
        EXPECT_EQ(summariesText(similarPhotoStackSummariesForIds(c, {noStem, alone}, "v4", false)),
                  std::to_string(noStem) + "@77:3/4 ");
        return 0;
    });
}

TEST_F(StackReads, PartnersBeyondOneStatementAreAllFound)
{
    // 1,200 RAW+JPEG pairs of their own stems, one pair a folder, the RAWs in one stack.
    exec("INSERT INTO images (file_path, file_size, file_name, file_extension, file_stem, image_kind, directory_path, "
         "created_timestamp, modified_timestamp, is_video) SELECT '/p/' || (i // 2) || '/IMG_' || (i // 2) || CASE WHEN "
         "i % 2 = 0 THEN '.cr2' ELSE '.jpg' END, 1, 'x', 'x', 'IMG_' || (i // 2), CASE WHEN i % 2 = 0 THEN 'raw' ELSE "
         "'jpeg' END, '/p/' || (i // 2), 0, 0, FALSE FROM range(2400) t(i)");
    const std::vector<int64_t> raws = ids("SELECT id FROM images WHERE image_kind = 'raw' ORDER BY id");
    // Fatal, because front(), back() and raws[600] below need the rows to exist.
    ASSERT_EQ(raws.size(), 1200u);
    // Ranks follow the ids from 0, so the last of 1,200 RAWs gets 1199.
    exec("INSERT INTO similar_photo_group_member (image_id, group_id, representative_id, member_rank, "
         "distance_to_representative, algorithm_version, threshold, origin) SELECT id, ?1, ?1, "
         "ROW_NUMBER() OVER (ORDER BY id) - 1, 0.1, 'v4', 0.3, 2 FROM images WHERE image_kind = 'raw'",
         {raws.front()});
    const int64_t last = raws.back();
    withDb([&](Connection& c) {
        // The other 1,199 RAWs have partners and must be hidden; a lookup that stopped after one
        // batch would leave extra members here.
        EXPECT_EQ(membersText(similarPhotoStackMembersForIds(c, {last}, "v4", true)),
                  std::to_string(last) + "/" + std::to_string(raws.front()) + "/" + std::to_string(raws.front()) +
                      "/1199 ");
        EXPECT_EQ(summariesText(similarPhotoStackSummariesForIds(c, {last}, "v4", true)),
                  std::to_string(last) + "@" + std::to_string(raws.front()) + ":1/1 ");
        return 0;
    });
    expectPlainAnswers({last, raws[600]});
}

}  // namespace
}  // namespace ovelmere::core
