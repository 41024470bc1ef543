/*
 * Tests reading help pictures from disk and keeping them in a cache with a byte limit. The reading
 * tests write small files with a known size and resolution, then check the pixels and the size in
 * points. The cache tests replace the reader with FakeReader, so an image can cost a chosen number
 * of bytes or fail, and its calls can be counted. Loads finish in the background, so results are
 * awaited through the event loop.
 */
#include "app/help/HelpImageCache.h"
#include "app/help/HelpTopicLoader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImageWriter>

#include "app/help/tests/HelpTestSupport.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::help;
using namespace ovelmere::help::testing;

namespace {

constexpr int64_t kMiB = 1024 * 1024;

// Uses EXPECT for the save because ASSERT works only in functions that return void. A failed save
// is reported and the path is returned all the same.
QString writeImage(const ovelmere::testing::TempDir& dir, const char* name, int width, int height, double dpi,
                   const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(90, 120, 200));
    // Resolution is stored as whole dots per metre: 96 dpi is 3779.53 and becomes 3780. The sizes
    // read back are therefore slightly off, and the tests compare them with a tolerance.
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    const QString path = qpath(dir / name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// `path` without its pHYs chunk: a PNG that declares no resolution.
void dropResolutionChunk(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype type = bytes.indexOf("pHYs");
    // The chunk's four length bytes stand before its type, so the type cannot begin earlier than
    // offset 4; a missing chunk gives -1 and fails here too.
    ASSERT_GE(type, 4);
    // A PNG chunk is length (4), type (4), data (9 for pHYs) and checksum (4), so 21 bytes go.
    // Leaving any of them would break the chunks that follow.
    bytes.remove(type - 4, 4 + 4 + 9 + 4);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A reader whose images cost a chosen number of bytes, counting its calls.
struct FakeReader {
    // Shared with the reader function, so the test can read the count after the cache has taken
    // the function, and the counter lives as long as either needs it.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    HelpImageCache::Reader reader(int64_t bytes, bool fail = false)
    {
        return [calls = calls, bytes, fail](const QString&) -> std::optional<HelpImage> {
            ++*calls;
            if (fail)
                return std::nullopt;
            // Four bytes a pixel and 1024 rows: 100 MiB gives a width of 25600, and 25600 × 1024 ×
            // 4 is 104,857,600 bytes. Sizes below 4096 bytes would give a width of zero.
            return HelpImage{QImage(int(bytes / 4 / 1024), 1024, QImage::Format_ARGB32), {}};
        };
    }
};

void loadAndWait(HelpImageCache& cache, const QString& path)
{
    cache.load(path);
    // The pointer is null until a result is held. A failed read yields a pointer to an empty
    // optional, so this wait ends for failures as well.
    ASSERT_TRUE(waitUntil([&] { return cache.image(path) != nullptr; }));
}

}  // namespace

TEST(HelpImageCache, ReadsLargeImagesAtMost1440PixelsWide)
{
    ensureApplication();
    ovelmere::testing::TempDir dir;
    const QString big = writeImage(dir, "big.jpg", 4000, 3000, 72, "JPEG");
    const auto read = HelpImageCache::readHelpImage(big);
    ASSERT_TRUE(read);
    // The scale is 1440 / 4000 = 0.36, and 3000 × 0.36 = 1080. The size in points still comes from
    // the original pixels, so scaling does not change how large the picture is shown.
    EXPECT_EQ(read->image.width(), 1440);
    EXPECT_EQ(read->image.height(), 1080);
    EXPECT_NEAR(read->pointSize.width(), 4000, 1) << "72 dpi: one point per pixel of the original";
    EXPECT_NEAR(read->pointSize.height(), 3000, 1);
    // 1440 × 1080 pixels at four bytes each.
    EXPECT_EQ(HelpImageCache::byteCost(read->image), 6'220'800);

    const QString small = writeImage(dir, "small.png", 1200, 800, 144, "PNG");
    const auto smallRead = HelpImageCache::readHelpImage(small);
    ASSERT_TRUE(smallRead);
    EXPECT_EQ(smallRead->image.size(), QSize(1200, 800)) << "smaller images are not scaled";
    // At 144 dpi two pixels make a point, so 1200 pixels are 600 points.
    EXPECT_NEAR(smallRead->pointSize.width(), 600, 0.5);

    ovelmere::help::testing::writeText(dir / "broken.png", "not an image");
    EXPECT_FALSE(HelpImageCache::readHelpImage(qpath(dir / "broken.png")));
}

// Qt fills an undeclared resolution with the screen's (usually 96 DPI): a file that declares that
// same value keeps it, and only a file that declares none is read at 72.
TEST(HelpImageCache, SizesImagesByTheResolutionTheFileDeclares)
{
    ensureApplication();
    ovelmere::testing::TempDir dir;
    struct Case {
        const char* name;
        const char* format;
        double dpi;
        bool declared;
        QSizeF points;
    };
    // Points are pixels × 72 / dpi: 120 × 72 / 96 = 90, and 120 × 72 / 144 = 60. With no declared
    // resolution 72 applies and 120 pixels stay 120 points.
    const Case cases[] = {
        {"96.png", "PNG", 96, true, {90, 60}},
        {"none.png", "PNG", 96, false, {120, 80}},
        {"96.jpg", "JPEG", 96, true, {90, 60}},
        {"144.png", "PNG", 144, true, {60, 40}},
    };
    for (const Case& c : cases) {
        const QString path = writeImage(dir, c.name, 120, 80, c.dpi, c.format);
        if (!c.declared)
            dropResolutionChunk(path);
        const auto read = HelpImageCache::readHelpImage(path);
        ASSERT_TRUE(read) << c.name;
        EXPECT_EQ(read->image.size(), QSize(120, 80)) << c.name;
        EXPECT_NEAR(read->pointSize.width(), c.points.width(), 0.05) << c.name;
        EXPECT_NEAR(read->pointSize.height(), c.points.height(), 0.05) << c.name;
    }

    // A camera's JPEG, whose JFIF segment gives only the aspect ratio, declares 144 DPI in its Exif block.
    ovelmere::testing::FixtureTags tags;
    tags.resolution[0] = 144;
    const std::filesystem::path exif = dir / "exif-144.jpg";
    ovelmere::testing::writeJpegFixture(exif, 120, 80, &tags);
    const auto read = HelpImageCache::readHelpImage(QString::fromStdString(exif.string()));
    ASSERT_TRUE(read);
    EXPECT_NEAR(read->pointSize.width(), 60, 0.05);
    EXPECT_NEAR(read->pointSize.height(), 40, 0.05);
}

TEST(HelpImageCache, MaximumPixelSizeFollowsTheDisplayedWidth)
{
    struct Case {
        int width, height;
        bool transposed;
        int maximum;
    };
    // The result limits the longer side so that the displayed width is at most 1440. For 3000 ×
    // 4000 upright the factor is 0.48 and the height becomes 1920; when transposed, 4000 is the
    // width and the limit is 1440. Small images keep their own size, and unusable dimensions give
    // 2880.
    const Case cases[] = {
        {4000, 3000, false, 1440},
        {3000, 4000, true, 1440},
        {3000, 4000, false, 1920},
        {1200, 800, false, 1200},
        {0, 800, false, 2880},
        {2'000'000, 10, false, 2880},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpImageCache::maximumPixelSize(c.width, c.height, c.transposed), c.maximum);
    // A resolution that is zero, negative or absent counts as 72.
    EXPECT_EQ(HelpImageCache::dotsPerInch(0.0), 72);
    EXPECT_EQ(HelpImageCache::dotsPerInch(-3.0), 72);
    EXPECT_EQ(HelpImageCache::dotsPerInch(std::nullopt), 72);
    EXPECT_EQ(HelpImageCache::dotsPerInch(300.0), 300);
}

TEST(HelpImageCache, EvictsLeastRecentlyUsedButNeverPinnedImages)
{
    ensureApplication();
    HelpImageCache cache;
    FakeReader fake;
    // At 100 MiB each, two images fit within the limit and a third forces one out, which the steps
    // below rely on.
    cache.setReader(fake.reader(100 * kMiB));
    loadAndWait(cache, "a");
    loadAndWait(cache, "b");
    loadAndWait(cache, "c");
    EXPECT_EQ(cache.image("a"), nullptr) << "the least recently used one goes";
    EXPECT_NE(cache.image("b"), nullptr);
    EXPECT_NE(cache.image("c"), nullptr);
    EXPECT_EQ(cache.totalBytes(), 200 * kMiB);

    const HelpImageCache::Pin pin = cache.pin("b");
    cache.load("c");  // touches c: b is now the least recently used
    loadAndWait(cache, "d");
    EXPECT_NE(cache.image("b"), nullptr) << "pinned";
    EXPECT_EQ(cache.image("c"), nullptr);
    // From oldest to newest the cache now holds d and b, so loading e drops d, and loading f then
    // drops b.
    cache.unpin(pin);  // touches b
    loadAndWait(cache, "e");
    EXPECT_EQ(cache.image("d"), nullptr);
    loadAndWait(cache, "f");
    EXPECT_EQ(cache.image("b"), nullptr) << "unpinned, it is a candidate again";
    EXPECT_NE(cache.image("e"), nullptr);
}

TEST(HelpImageCache, LoadsOnceAndNeverRetriesAFailedRead)
{
    ensureApplication();
    HelpImageCache cache;
    FakeReader fake;
    cache.setReader(fake.reader(0, true));
    // The second call comes while the first may still be running and must not start another read.
    // The call after the failure finds the stored empty result.
    cache.load("x");
    cache.load("x");
    ASSERT_TRUE(waitUntil([&] { return cache.image("x") != nullptr; }));
    EXPECT_FALSE(cache.image("x")->has_value());
    cache.load("x");
    QApplication::processEvents();
    EXPECT_EQ(*fake.calls, 1);
}

TEST(HelpImageCache, ResetRefusesLoadsAndDropsLateResults)
{
    ensureApplication();
    HelpImageCache cache;
    FakeReader fake;
    cache.setReader(fake.reader(kMiB));
    // Taken before the reset so that it belongs to the old generation when it is released further
    // down.
    const HelpImageCache::Pin oldPin = cache.pin("p");
    cache.load("late");
    cache.reset();
    // Both steps are needed: the worker must finish, and then the queued events must run.
    // Otherwise the null below could just mean that the result has not arrived yet.
    helpContentQueue().waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(cache.image("late"), nullptr) << "a read finishing after the reset is dropped";
    // After a reset, loads are turned away until startGeneration is called.
    cache.load("refused");
    EXPECT_FALSE(cache.isInFlight("refused"));

    cache.startGeneration();
    cache.unpin(oldPin);  // from another generation: ignored
    loadAndWait(cache, "fresh");
    EXPECT_TRUE(cache.image("fresh")->has_value());
}
