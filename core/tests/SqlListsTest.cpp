#include "sql/SqlLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovelmere::core {
namespace {

using Texts = std::vector<std::string>;

TEST(SqlLists, IdListsAndLiterals)
{
    EXPECT_EQ(idLiteralList({3, -1, 42}), "3, -1, 42");
    EXPECT_EQ(idLiteralList({}), "");
    EXPECT_EQ(idInList({7, 8}), "id IN (7, 8)");
    EXPECT_EQ(idInList({}), std::nullopt);
    EXPECT_EQ(quoteTextLiteral("O'Brien's"), "'O''Brien''s'");
    EXPECT_EQ(quoteTextLiteral(""), "''");
}

TEST(SqlLists, ColumnBuildersKeepOrderAndCompareNamesExactly)
{
    const Texts columns = {"id", "image_id", "analyzed_image_id", "file_extension", "rating"};
    EXPECT_EQ(columnsExcept(columns, {"id", "image_id"}), (Texts{"analyzed_image_id", "file_extension", "rating"}));
    EXPECT_EQ(columnsExcept(columns, {"ID"}), columns);
    EXPECT_EQ(backupAssignments({"id", "file_extension", "rating"}),
              (Texts{"id = b.id", "file_extension = LOWER(b.file_extension)", "rating = b.rating"}));
    EXPECT_EQ(backupValues({"file_extension", "rating"}), (Texts{"LOWER(b.file_extension)", "b.rating"}));
    EXPECT_EQ(prefixedColumns({"label", "path"}, "k"), (Texts{"k.label", "k.path"}));
    EXPECT_EQ(assignmentsFromAlias({"focus_score"}), Texts{"focus_score = g.focus_score"});
    EXPECT_EQ(notDistinctFromAlias({"focus_score"}), Texts{"r.focus_score IS NOT DISTINCT FROM g.focus_score"});
    EXPECT_EQ(nullChecksExcept({"a", "b", "c"}, "b", "r."), (Texts{"r.a IS NULL", "r.c IS NULL"}));
}

TEST(SqlLists, IngestColumnListDropsEmptyItemsAndDirectoryPath)
{
    EXPECT_EQ(ingestColumnList("file_path,\n  file_size , directory_path,\u00a0rotation\u2003,\n,"),
              (Texts{"file_path", "file_size", "rotation"}));
    EXPECT_EQ(ingestColumnList(""), Texts{});
}

TEST(SqlLists, ValueBuilders)
{
    EXPECT_EQ(negativeLabelLiterals({"negative", "Negative", "film negative", "trip"}),
              (Texts{"'negative'", "'film negative'"}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(finiteScoreRows({{1, 0.1}, {2, nan}, {3, -inf}, {4, 0.5}}),
              (Texts{"(1, CAST('0.1' AS DOUBLE))", "(4, CAST('0.5' AS DOUBLE))"}));
    EXPECT_EQ(orderedIdRows({9, 4}), (Texts{"(9, 0)", "(4, 1)"}));
    EXPECT_EQ(scoresForIds({3, 1, 2}, {{1, 0.5}, {3, 0.25}}),
              (std::vector<std::pair<int64_t, double>>{{3, 0.25}, {1, 0.5}}));
}

TEST(SqlLists, ValidMemberGroupIdsLeaveOutBrokenMembers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<SimilarPhotoGroupMember> members = {
        {.imageId = 1, .groupId = 10, .representativeId = 1, .distanceToRepresentative = std::nullopt, .threshold = 0},
        {.imageId = 2, .groupId = 11, .representativeId = 2, .distanceToRepresentative = -0.1, .threshold = 0.3},
        {.imageId = 3, .groupId = 12, .representativeId = 3, .distanceToRepresentative = 0.2, .threshold = inf},
        {.imageId = 4, .groupId = 13, .representativeId = 0, .distanceToRepresentative = 0.2, .threshold = 0.3},
        {.imageId = 5, .groupId = 14, .representativeId = 5, .distanceToRepresentative = -0.0, .threshold = 0.3},
    };
    EXPECT_EQ(validMemberGroupIds(members), (std::vector<int64_t>{10, 14}));
}

TEST(SqlLists, UndatedStillPathsSkipVideosAndReadDates)
{
    struct Record {
        std::string filePath{};
        bool isVideo = false;
        std::optional<bool> captureDateWasRead{};
    };
    const std::vector<Record> records = {
        {"/a.jpg", false, std::nullopt}, {"/b.jpg", false, false}, {"/c.jpg", false, true}, {"/d.mov", true, false}};
    EXPECT_EQ(undatedStillPaths(records), (Texts{"/a.jpg", "/b.jpg"}));
}

}  // namespace
}  // namespace ovelmere::core
