#include <string>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

using namespace ovelmere::coreapi;

namespace {

class CoreApiEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "CoreApiEndToEndTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
};

}  // namespace

TEST_F(CoreApiEndToEnd, SplitsAndClassifiesFileNames)
{
    EXPECT_EQ(parseFilename("IMG_0412.cr3"),
              (ParsedFilename{.stem = "IMG_0412", .extensionLower = "cr3", .kind = ImageKind::raw}));
    EXPECT_EQ(parseFilename("photo.tar.gz"),
              (ParsedFilename{.stem = "photo.tar", .extensionLower = "gz", .kind = ImageKind::other}));
    EXPECT_EQ(parseFilename("README"),
              (ParsedFilename{.stem = "README", .extensionLower = "metype", .kind = ImageKind::other}));

    struct Case { const char* extension; ImageKind kind; };
    const Case cases[] = {
        {"JPG", ImageKind::jpeg}, {"Jpeg", ImageKind::jpeg}, {"HEIC", ImageKind::heif}, {"dng", ImageKind::dng},
        {"tif", ImageKind::tiff}, {"TIFF", ImageKind::tiff}, {"jpe", ImageKind::other}, {"webp", ImageKind::other},
        {"", ImageKind::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(classifyImageKind(c.extension), c.kind);
    }
    EXPECT_EQ(getJpegExtensions(), (std::vector<std::string>{"jpg", "jpeg"}));
    EXPECT_EQ(getRawExtensions(), (std::vector<std::string>{"nef", "cr2", "cr3", "arw", "raf", "rw2", "orf"}));
}

TEST_F(CoreApiEndToEnd, ReportsTheCoresFailureRecords)
{
    auto counters = dumpFailureCounters();
    const DroppedRowReport report = QCoro::waitFor(counters);
    EXPECT_EQ(report.siteNames.size(), report.siteCounts.size());
    EXPECT_EQ(report.totalDropped, 0u) << "nothing failed in this process";
    EXPECT_EQ(catalogueQueryErrorCount(), 0u);
    EXPECT_EQ(catalogueLastQueryError(), std::nullopt);
}
