// Which rows an analysis result of a photo is written to, on a real catalogue file.
#include "focus_analysis/FocusWritebackTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "ingest/MetadataIngest.h"

namespace ovelmere::core {
namespace {

using FocusWritebackTargets = testing::IngestCatalogue;

// Asks for each source's targets twice, once alone through a cache and once in a batch, and holds
// both answers to the same list.
TEST_F(FocusWritebackTargets, OnlyThePrimaryPartnerCarriesItsResultToTheRaws)
{
    // Three partners share the stem A in /g, which forces the choice of one. /g/B.cr2 has another
    // stem and /h/A.cr2 another folder, so neither appears among the targets below.
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/g/A.heic"), photo("/g/A.jpg"), photo("/g/A.JPEG"),
                                                  photo("/g/A.cr2"), photo("/g/A.nef"), photo("/g/B.cr2"),
                                                  photo("/h/A.cr2"), photo("/g/solo.png")})
                  .insertedCount,
              8u);
    // `count` serves here to read a single integer, the id of the row.
    const auto id = [&](const std::string& path) {
        return count("SELECT id FROM images WHERE file_path = ?", {path});
    };
    // Works on a copy. Only the expected lists pass through it, so the functions under test must
    // answer in ascending id order themselves.
    const auto sorted = [](std::vector<int64_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // A source is among its own targets in each case, also when it carries nothing to a RAW.
    struct Case { const char* source; std::vector<const char*> targets; };
    const Case cases[] = {
        {"/g/A.JPEG", {"/g/A.JPEG", "/g/A.cr2", "/g/A.nef"}},  // "/g/A.JPEG" sorts before "/g/A.jpg"
        {"/g/A.jpg", {"/g/A.jpg"}},
        {"/g/A.heic", {"/g/A.heic"}},
        {"/g/A.cr2", {"/g/A.cr2"}},
        {"/g/solo.png", {"/g/solo.png"}},
    };
    // A photo without kind or stem in the folder belongs to no group and spoils no read.
    ASSERT_TRUE(db().run("INSERT INTO images (file_path, file_size, file_name, directory_path, created_timestamp, "
                         "modified_timestamp) VALUES ('/g/unknown', 1, 'unknown', '/g', 0, 0)")
                    .ok());
    // One cache goes through all the single lookups, so what one case leaves in it must not
    // mislead the next.
    FolderRowsCache cache;
    std::vector<int64_t> sources;
    for (const Case& c : cases)
        sources.push_back(id(c.source));
    // No row has this id. The batch must give it an error of its own while the other sources still
    // get their targets.
    sources.push_back(999);
    const std::map<int64_t, Expected<std::vector<int64_t>>> batch = focusAnalysisWritebackTargetsForSources(db(), sources);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<int64_t> expected;
        for (const char* path : c.targets)
            expected.push_back(id(path));
        Expected<std::vector<int64_t>> targets = focusAnalysisWritebackTargetIds(db(), id(c.source), cache);
        ASSERT_TRUE(targets.ok()) << targets.error();
        EXPECT_EQ(*targets, sorted(expected));
        // at() throws when the key is absent, so a source dropped from the batch fails the test.
        const Expected<std::vector<int64_t>>& batched = batch.at(id(c.source));
        ASSERT_TRUE(batched.ok()) << batched.error();
        EXPECT_EQ(*batched, sorted(expected));
    }
    Expected<std::vector<int64_t>> missing = focusAnalysisWritebackTargetIds(db(), 999, cache);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("found no catalogue row for source_image_id=999"), std::string::npos);
    ASSERT_FALSE(batch.at(999).ok());
    // Both ways of asking must report the missing row in the same words.
    EXPECT_EQ(batch.at(999).error(), missing.error());
}

}  // namespace
}  // namespace ovelmere::core
