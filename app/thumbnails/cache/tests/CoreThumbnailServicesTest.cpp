/*
 * Ingests 5,001 photos into a fresh catalogue in a temporary folder and checks that the read of
 * all records can be stopped between pages, that it then hands back what it had read, and that ids
 * rise strictly.
 */
#include "app/thumbnails/cache/CoreThumbnailServices.h"

#include <gtest/gtest.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/testing/CoreApplication.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {

TEST(CoreThumbnailCatalogue, ThePlainReadStopsBetweenPagesWithTheRecordsReadSoFar)
{
    testing::ensureCoreApplication();
    testing::IsolatedUserFolders folders;
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((folders.root() / "catalogue.db").string())));
    std::vector<coreapi::ImageMetadata> photos(5'001);  // two pages of 5,000
    for (size_t i = 0; i < photos.size(); ++i) {
        photos[i].fileName = "photo" + std::to_string(i) + ".jpg";
        photos[i].filePath = (folders.root() / photos[i].fileName).string();
        photos[i].fileExtension = "jpg";
        photos[i].fileSize = 10;
    }
    ASSERT_EQ(QCoro::waitFor(coreapi::ingestMetadata(photos)), 5'001u);

    struct Case {
        const char* name;
        int pagesBeforeStop;  // the stop is seen when asked before the page after these
        size_t records;
    };
    const Case cases[] = {
        {"stopped before the first page", 0, 0},
        {"stopped after the first page", 1, 5'000},
        {"never stopped", 99, 5'001},
    };
    CoreThumbnailCatalogue catalogue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The callback counts its own calls and answers true once it has already been asked
        // pagesBeforeStop times. With 1 it says false before the first page and true before the
        // second, so 5,000 records come back; with 99 the pages run out first and all 5,001 do.
        int asked = 0;
        const std::vector<coreapi::ImageRecord> records =
            QCoro::waitFor(catalogue.loadAllImageRecords([&] { return asked++ >= c.pagesBeforeStop; }));
        ASSERT_EQ(records.size(), c.records);
        for (size_t i = 1; i < records.size(); ++i)
            ASSERT_LT(records[i - 1].id, records[i].id);
    }
    EXPECT_EQ(QCoro::waitFor(catalogue.loadAllImageRecords()).size(), 5'001u) << "a running application reads all";
}

}  // namespace ovelmere
