// Which rows an analysis result of a photo is written to, on a real catalogue file.
#include "lib/FocusWritebackTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IngestCatalogueFixture.h"
#include "lib/MetadataIngest.h"

namespace ovelmere::core {
namespace {

using FocusWritebackTargets = testing::IngestCatalogue;

TEST_F(FocusWritebackTargets, OnlyThePrimaryPartnerCarriesItsResultToTheRaws)
{
    ASSERT_EQ(ingestMetadataWithResultImpl(db(), {photo("/g/A.heic"), photo("/g/A.jpg"), photo("/g/A.JPEG"),
                                                  photo("/g/A.cr2"), photo("/g/A.nef"), photo("/g/B.cr2"),
                                                  photo("/h/A.cr2"), photo("/g/solo.png")})
                  .insertedCount,
              8u);
    const auto id = [&](const std::string& path) {
        return count("SELECT id FROM images WHERE file_path = ?", {path});
    };
    const auto sorted = [](std::vector<int64_t> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    struct Case { const char* source; std::vector<const char*> targets; };
    const Case cases[] = {
        {"/g/A.JPEG", {"/g/A.JPEG", "/g/A.cr2", "/g/A.nef"}},  // "/g/A.JPEG" sorts before "/g/A.jpg"
        {"/g/A.jpg", {"/g/A.jpg"}},
        {"/g/A.heic", {"/g/A.heic"}},
        {"/g/A.cr2", {"/g/A.cr2"}},
        {"/g/solo.png", {"/g/solo.png"}},
    };
    FolderRowsCache cache;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<int64_t> expected;
        for (const char* path : c.targets)
            expected.push_back(id(path));
        Expected<std::vector<int64_t>> targets = focusAnalysisWritebackTargetIds(db(), id(c.source), cache);
        ASSERT_TRUE(targets.ok()) << targets.error();
        EXPECT_EQ(*targets, sorted(expected));
    }
    Expected<std::vector<int64_t>> missing = focusAnalysisWritebackTargetIds(db(), 999, cache);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("found no catalogue row for source_image_id=999"), std::string::npos);
}

}  // namespace
}  // namespace ovelmere::core
