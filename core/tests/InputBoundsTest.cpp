// The bounds on callers' texts: the refusals themselves, and operations that refuse
// over-long input at once, before any statement is planned.
#include "boundary/InputBounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OperationBodyRunner.h"
#include "boundary/CoreOperationBodies.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

using boundary::keywordPathRefusal;
using boundary::keywordSegmentsRefusal;
using boundary::KeywordNames;
using boundary::pathRefusal;
using testing::bodyValue;

TEST(InputBounds, RefusesPathsPastTheFileSystemLimit)
{
    EXPECT_EQ(pathRefusal(std::string(4095, 'a'), "The folder path"), std::nullopt);
    EXPECT_EQ(pathRefusal(std::string(4096, 'a'), "The folder path"),
              "The folder path is 4096 bytes long; a path can be at most 4095 bytes.");
}

TEST(InputBounds, RefusesKeywordPathsTooDeepTooLongOrWithoutAName)
{
    const std::string sep(1, '\x1f');
    struct Case { std::vector<std::string> segments; std::optional<std::string> refusal; };
    const Case cases[] = {
        {{"Places", "France", "Paris"}, std::nullopt},
        {std::vector<std::string>(64, "a"), std::nullopt},
        {std::vector<std::string>(65, "a"), "The keyword path has 65 levels; a keyword path can have at most 64."},
        {{"Places", std::string(1025, 'x')},
         "Level 2 of the keyword path is 1025 bytes long; a keyword name can be at most 1024 bytes."},
        {{"Places", " \t\xE3\x80\x80"},  // ideographic space
         "Level 2 of the keyword path is empty or only white space; a keyword needs a name."},
        {{""}, "Level 1 of the keyword path is empty or only white space; a keyword needs a name."},
        {{"a" + sep + "b"}, "Level 1 of the keyword path holds the keyword separator (U+001F), which a name cannot hold."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segments.empty() ? "" : c.segments.back().substr(0, 20));
        EXPECT_EQ(keywordSegmentsRefusal(c.segments), c.refusal);
    }
    // Left to the store, only the sizes are bounded.
    EXPECT_EQ(keywordSegmentsRefusal({"", "a" + sep + "b"}, KeywordNames::leftToStore), std::nullopt);
    EXPECT_EQ(keywordSegmentsRefusal({"Places", std::string(1025, 'x')}, KeywordNames::leftToStore),
              "Level 2 of the keyword path is 1025 bytes long; a keyword name can be at most 1024 bytes.");
    EXPECT_EQ(keywordPathRefusal("Places" + sep + "France"), std::nullopt);
    EXPECT_EQ(keywordPathRefusal("Places" + sep + "  "),
              "Level 2 of the keyword path is empty or only white space; a keyword needs a name.");
    // Counted before splitting: a million separators are refused without a million strings.
    EXPECT_EQ(keywordPathRefusal(std::string(1'000'000, '\x1f')),
              "The keyword path has 1000001 levels; a keyword path can have at most 64.");
}

TEST(InputBounds, RefusesNamesPastTheirBound)
{
    EXPECT_EQ(boundary::nameRefusal(std::string(1024, 'n'), "The collection name"), std::nullopt);
    EXPECT_EQ(boundary::nameRefusal(std::string(1025, 'n'), "The collection name"),
              "The collection name is 1025 bytes long; a name can be at most 1024 bytes.");
}

TEST(InputBounds, OperationsRefuseOverLongInputAtOnceWithTheirMessage)
{
    platform::testing::startLogLines();
    // No catalogue is open: an answer other than the bound's shows that nothing else ran.
    const api::RelocateResult relocated =
        bodyValue(api::bodies::relocate_file_path_prefix(std::string(1 << 20, '\''), "/Volumes/B"));
    EXPECT_FALSE(relocated.ok);
    EXPECT_EQ(relocated.message, "The old folder path is 1048576 bytes long; a path can be at most 4095 bytes.");

    std::vector<std::string> deep;
    for (int i = 0; i < 16000; ++i)
        deep.push_back("level " + std::to_string(i));
    EXPECT_EQ(bodyValue(api::bodies::assign_keyword_for_ids({1, 2}, deep)), 0u);
    // Names without a name go on to the store function, which says so in its own words.
    EXPECT_EQ(bodyValue(api::bodies::reparent_keyword({"Places"}, {"  "})), 0u);
    EXPECT_EQ(bodyValue(api::bodies::assign_keyword_for_ids({1}, {"Places", ""})), 0u);
    EXPECT_EQ(bodyValue(api::bodies::remove_keyword_for_ids({1}, "")), 0u);
    EXPECT_EQ(bodyValue(api::bodies::rename_keyword({"Places"}, std::string(2000, 'x'))), 0u);
    // A label with no name is the operation's own refusal, not a path level's.
    EXPECT_EQ(bodyValue(api::bodies::rename_keyword({"Places"}, "   ")), 0u);
    EXPECT_EQ(bodyValue(api::bodies::remove_images_for_filters(std::string(5000, '/'), "")), 0);
    EXPECT_EQ(bodyValue(api::bodies::add_collection_labels_for_ids({1}, {"Trips", std::string(1 << 20, '\'')})), 0u);
    EXPECT_EQ(bodyValue(api::bodies::save_query(std::string(5000, 'q'), {}, {})), std::nullopt);
    const api::PersonClusterAcceptResult person =
        bodyValue(api::bodies::assign_face_observations_to_person({1}, std::string(2000, 'p')));
    EXPECT_EQ(person.status, "invalid");
    EXPECT_EQ(person.message, "The person name is 2000 bytes long; a name can be at most 1024 bytes.");

    const std::string logged = platform::testing::takeLogLines();
    for (const char* line :
         {"relocate_file_path_prefix: refused: The old folder path is 1048576 bytes long",
          "assign_keyword_for_ids: refused: The keyword path has 16000 levels; a keyword path can have at most 64.",
          "reparent_keyword: invalid segment\n", "assign_keyword_for_ids: empty or invalid segments\n",
          "remove_images_for_filters: refused: The folder path is 5000 bytes long",
          "add_collection_labels_for_ids: refused: The collection name is 1048576 bytes long",
          "save_query: refused: The saved query name is 5000 bytes long",
          "rename_keyword: refused: The new keyword label is 2000 bytes long; a name can be at most 1024 bytes.",
          "rename_keyword: invalid new label\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(logged.find(line), std::string::npos);
    }
    EXPECT_EQ(logged.find("remove_keyword_for_ids"), std::string::npos) << "an empty path removes nothing, silently";

    platform::testing::startLogLines();
    // A blank path among those to delete is skipped, not refused; a named one out of bounds refuses the call.
    EXPECT_EQ(bodyValue(api::bodies::delete_keyword_paths({"  ", "Trips"})), 0u);
    EXPECT_EQ(platform::testing::takeLogLines().find("delete_keyword_paths: refused"), std::string::npos);
    platform::testing::startLogLines();
    EXPECT_EQ(bodyValue(api::bodies::delete_keyword_paths({"", std::string(1 << 20, '\x1f')})), 0u);
    EXPECT_NE(platform::testing::takeLogLines().find("delete_keyword_paths: refused: The keyword path has"),
              std::string::npos);
}

}  // namespace
}  // namespace ovelmere::core
