// Path relocation on a real catalogue file: whole-folder boundaries, collisions, other tables.
#include "ingest/PathRelocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/MetadataIngest.h"
#include "platform/log/testing/LogLines.h"

namespace ovelmere::core {
namespace {

// Each test starts from five photo rows placed around the prefix "/Volumes/A/Photos": two inside
// that folder, one in each of two sibling folders whose names begin the same way, and one photo
// whose whole path equals the prefix. The unreadable_file and removed_image_tombstone rows lie
// under the prefix too, so a relocation that reaches past images shows up.
class PathRelocation : public testing::IngestCatalogue {
protected:
    void SetUp() override
    {
        const IngestMetadataResult added = ingestMetadataWithResultImpl(
            db(), {photo("/Volumes/A/Photos/2020/x.jpg"), photo("/Volumes/A/Photos/y.jpg"),
                   photo("/Volumes/A/Photos2/y.jpg"), photo("/Volumes/A/Photos Backup/z.jpg"),
                   photo("/Volumes/A/Photos")});
        // A fatal failure in SetUp skips the test body, so no test compares counts against a
        // half-filled catalogue.
        ASSERT_EQ(added.insertedCount, 5u);
        exec("INSERT INTO unreadable_file VALUES ('/Volumes/A/Photos/bad.jpg', 1, 1, 1, 1, 'x')");
        tombstone("/Volumes/A/Photos/gone.jpg", 1, std::nullopt, true, 1, std::nullopt, std::nullopt, 0);
    }

    std::vector<std::string> pathsAndFolders()
    {
        // Joining directory_path into the string makes a move that rewrites file_path but leaves
        // the folder stale fail the comparison.
        return texts("SELECT file_path || ' in ' || directory_path FROM images ORDER BY file_path");
    }
};

TEST_F(PathRelocation, MovesTheFolderOnItsWholeNameBoundaryOnly)
{
    const RelocateResult result = relocateFilePathPrefixImpl(db(), "/Volumes/A/Photos", "/Volumes/B/Archive");

    EXPECT_TRUE(result.ok);
    // All five paths begin with the source text, but a row moves only where a slash follows it:
    // 2020/x.jpg and y.jpg, hence 2.
    EXPECT_EQ(result.updated, 2u);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(pathsAndFolders(), (std::vector<std::string>{
                                     "/Volumes/A/Photos in /Volumes/A",
                                     "/Volumes/A/Photos Backup/z.jpg in /Volumes/A/Photos Backup",
                                     "/Volumes/A/Photos2/y.jpg in /Volumes/A/Photos2",
                                     "/Volumes/B/Archive/2020/x.jpg in /Volumes/B/Archive/2020",
                                     "/Volumes/B/Archive/y.jpg in /Volumes/B/Archive",
                                 }));
    // Only images changes.
    EXPECT_EQ(text("SELECT file_path FROM unreadable_file"), "/Volumes/A/Photos/bad.jpg");
    EXPECT_EQ(text("SELECT file_path FROM removed_image_tombstone"), "/Volumes/A/Photos/gone.jpg");
}

TEST_F(PathRelocation, AnswersWithoutChangesWhereNothingMoves)
{
    const std::vector<std::string> before = pathsAndFolders();
    struct Case { const char* name; const char* source; const char* destination; bool ok; const char* message; };
    // Finding nothing to move is a success with zero updates, while an empty prefix is refused.
    // The source is not normalized: with a trailing slash it matches nothing, although two photos
    // lie in that folder.
    const Case cases[] = {
        {"no photo under the source", "/Volumes/C", "/Volumes/D", true, ""},
        {"trailing slash", "/Volumes/A/Photos/", "/Volumes/D", true, ""},
        {"equal prefixes", "/Volumes/A/Photos", "/Volumes/A/Photos", true, ""},
        {"empty source", "", "/Volumes/D", false, "Empty source or destination prefix"},
        {"empty destination", "/Volumes/A/Photos", "", false, "Empty source or destination prefix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RelocateResult result = relocateFilePathPrefixImpl(db(), c.source, c.destination);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.updated, 0u);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(pathsAndFolders(), before);
    }
}

TEST_F(PathRelocation, ACollisionMovesNothing)
{
    // This photo already holds the path that /Volumes/A/Photos/y.jpg would be rewritten to. The
    // target of 2020/x.jpg is free, yet it has to stay as well.
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/Volumes/B/Archive/y.jpg")}).insertedCount, 1u);
    const std::vector<std::string> before = pathsAndFolders();
    platform::testing::startLogLines();

    const RelocateResult result = relocateFilePathPrefixImpl(db(), "/Volumes/A/Photos", "/Volumes/B/Archive");

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.updated, 0u);
    // With position 0, rfind can match only at the start, so this tests the fixed beginning and
    // leaves the cause after it open.
    EXPECT_EQ(result.message.rfind("rewrite failed (possible path collision): ", 0), 0u) << result.message;
    const std::string cause = result.message.substr(std::string("rewrite failed (possible path collision): ").size());
    EXPECT_EQ(platform::testing::takeLogLines().rfind("relocate_file_path_prefix: update failed: " + cause, 0), 0u)
        << "the log names the failed update and its cause";
    EXPECT_EQ(pathsAndFolders(), before);
    // The connection is usable again: the transaction was rolled back.
    EXPECT_TRUE(relocateFilePathPrefixImpl(db(), "/Volumes/A/Photos2", "/Volumes/E").ok);
}

TEST_F(PathRelocation, PrefixesAreDataNotSql)
{
    // Pasted into the statement text, the quote would end the literal and the rest would run as
    // SQL. The count below also needs images to exist still.
    const RelocateResult result = relocateFilePathPrefixImpl(db(), "/Volumes/A/Photos", "/Volumes/it's '; DROP TABLE images; --");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.updated, 2u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM images WHERE starts_with(file_path, ?)", {"/Volumes/it's '; DROP"}), 2);
}

TEST(PathRelocationOperation, AnswersNotInitializedWithoutACatalogue)
{
    // No fixture opens a catalogue here. This form takes no connection, unlike the Impl form
    // above, and reports the missing catalogue in its result.
    const RelocateResult result = relocateFilePathPrefix("/a", "/b");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Catalogue not initialized");
}

}  // namespace
}  // namespace ovelmere::core
