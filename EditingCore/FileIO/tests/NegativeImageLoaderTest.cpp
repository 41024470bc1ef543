/*
 * Covers loading from the file on disk to the upright, linear-light image, together with the pools
 * that do the work and the choice of input for a conversion job. Most tests write a small picture
 * with known colours or noise, load it through the public functions, and compare size and pixels
 * with a reference decoded or reduced another way. Failures travel through the futures as loader
 * errors, whereas a quick preview reports its absence as an empty image. One pair of tests works
 * across two processes: the parent starts this program again as a child, and the child leaves
 * marker files that tell how its exit went.
 */
#include "EditingCore/FileIO/NegativeImageLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/files/CloudPlaceholderMark.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/imageio/testing/StillKindFixtures.h"
#include "platform/testing/ChildRun.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::editing {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Left half red, right half blue (sRGB 8-bit).
platform::RasterImage halves(int width, int height)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, platform::PixelType::uint8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel<uint8_t>(x, y);
            const bool left = x < width / 2;
            p[0] = left ? 255 : 0;
            p[2] = left ? 0 : 255;
            p[3] = 255;
        }
    return image;
}

void write(const platform::RasterImage& image, const fs::path& file, platform::ImageWriteOptions options)
{
    // The assertion returns from this helper alone, so after a failed write the calling test
    // continues and will also fail on the file it cannot load.
    const platform::ImageWriteStatus status = platform::writeImage(image, file, options);
    ASSERT_TRUE(status.ok()) << status.error;
}

bool isRed(const FloatImage& image, int x, int y)
{
    const Rgba p = image.at(x, y);
    // The limits leave room for JPEG losses and resampling and still tell the red half from the
    // blue one.
    return p.r > 0.8f && p.b < 0.05f;
}

// Takes the future by value because its result can be fetched once. Only loader errors become
// text; an exception of another type escapes and fails the test.
std::string errorText(std::future<SharedImage> future)
{
    try {
        future.get();
    } catch (const NegativeImageLoader::LoaderError& error) {
        return error.errorDescription();
    }
    return "no error";
}

TEST(NegativeImageLoader, KnowsItsFileTypesByLowerCasedExtension)
{
    using namespace NegativeImageLoader;
    // What counts is the text after the last dot, whatever its case: "archive.tar.gz" is judged by
    // "gz" and "raw.nef.txt" by "txt". TIFF is heavy without being RAW, so the two properties need
    // separate columns.
    struct Case { const char* name; bool supported; bool raw; bool heavy; };
    const Case cases[] = {
        {"IMG_0001.CR2", true, true, true},   {"img_0001.cr2", true, true, true}, {"photo.TIF", true, false, true},
        {"photo.PNG", true, false, false},    {"photo.heic", true, false, false}, {"scan.JPeG", true, false, false},
        {"no-extension", false, false, false}, {"archive.tar.gz", false, false, false}, {"raw.nef.txt", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasExtensionIn(c.name, supportedFileExtensions()), c.supported);
        EXPECT_EQ(isRaw(c.name), c.raw);
        EXPECT_EQ(hasExtensionIn(c.name, heavyDecodeExtensions()), c.heavy);
        EXPECT_EQ(suggestedInputSource(c.name), c.raw ? InputSource::cameraRaw : InputSource::rgbScan);
    }
    EXPECT_EQ(supportedFileExtensions().size(), 12u);
    EXPECT_EQ(rawFileExtensions().size(), 6u);
    EXPECT_EQ(heavyDecodeExtensions().size(), 8u);
}

TEST(NegativeImageLoader, SizesItsPoolsAndLabelsItsQueues)
{
    using namespace NegativeImageLoader;
    // The size is two less than the argument but not below four: 10 gives 8, while 6, 4 and 1 all
    // give 4.
    EXPECT_EQ(lightPoolSize(10), 8);
    EXPECT_EQ(lightPoolSize(6), 4);
    EXPECT_EQ(lightPoolSize(4), 4);
    EXPECT_EQ(lightPoolSize(1), 4);

    std::set<std::string> heavyLabels;
    // Twelve requests yield just three distinct labels, since the set drops repeats. The heavy
    // work is therefore spread over three queues that are used again, not over a new queue for
    // each request.
    for (int i = 0; i < 12; ++i)
        heavyLabels.insert(queue(true).label());
    EXPECT_EQ(heavyLabels.size(), 3u);
    for (const std::string& label : heavyLabels)
        EXPECT_NE(label.find("Vantelle.imageIO.heavy"), std::string::npos) << label;
    EXPECT_NE(queue(false).label().find("Vantelle.imageIO.light"), std::string::npos);
}

TEST(NegativeImageLoader, LoadsUprightImagesAtFullAndReducedSize)
{
    TempDir dir;
    // Orientation 6 means that the stored picture is shown after a quarter turn clockwise. The
    // stored 40 × 20 becomes 20 × 40, and its red left half becomes the top, so (10, 2) is red.
    write(halves(40, 20), dir / "rotated.jpg", {.format = platform::ImageFileFormat::jpeg, .orientation = 6});
    write(halves(120, 60), dir / "scan.tif", {.format = platform::ImageFileFormat::tiff});
    write(halves(120, 60), dir / "scan.png", {.format = platform::ImageFileFormat::png});

    const SharedImage upright = NegativeImageLoader::loadFullResolution(dir / "rotated.jpg").get();
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->width(), 20);
    EXPECT_EQ(upright->height(), 40);
    EXPECT_TRUE(isRed(*upright, 10, 2));

    // (redX, redY) lies in the red half of the upright result.
    struct Case { const char* name; int maxPixelSize; int width; int height; int redX; int redY; };
    // The edge limit applies to the upright size: 20 × 40 limited to 10 gives 5 × 10. A limit of
    // 500 leaves the 120 × 60 scan at its own size.
    const Case cases[] = {
        {"scan.tif", 30, 30, 15, 2, 7}, {"scan.png", 60, 60, 30, 2, 15}, {"scan.png", 500, 120, 60, 2, 30}, {"rotated.jpg", 10, 5, 10, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.maxPixelSize));
        const SharedImage image = NegativeImageLoader::loadDownsampled(dir / c.name, c.maxPixelSize).get();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_TRUE(isRed(*image, c.redX, c.redY));
    }

    // Linear light: sRGB 128 decodes to about 0.216.
    platform::RasterImage grey = platform::RasterImage::make(4, 4, platform::PixelType::uint8);
    // The fourth byte of a pixel is alpha and stays opaque; the three colour bytes get the same
    // middle value.
    for (size_t i = 0; i < grey.bytes.size(); ++i)
        grey.bytes[i] = i % 4 == 3 ? 255 : 128;
    write(grey, dir / "grey.png", {.format = platform::ImageFileFormat::png});
    const SharedImage linear = NegativeImageLoader::loadFullResolution(dir / "grey.png").get();
    ASSERT_TRUE(linear);
    EXPECT_NEAR(linear->at(2, 2).g, srgbDecode8(128), 1e-4f);
}

TEST(NegativeImageLoader, TheFullDecodeHoldsTheValuesOfTheDecodedRasterWidened)
{
    TempDir dir;
    // Opaque photos without a profile (read straight into the image), then kinds read another way.
    platform::RasterImage ramp = platform::RasterImage::make(37, 23, platform::PixelType::uint8);
    // The product wraps at 256, so neighbouring samples differ and a shifted or swapped pixel
    // would be noticed.
    for (size_t i = 0; i < ramp.bytes.size(); ++i)
        ramp.bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 7);
    write(ramp, dir / "turned.jpg", {.format = platform::ImageFileFormat::jpeg, .embedSrgbProfile = false, .orientation = 6});
    platform::RasterImage deep = platform::RasterImage::make(29, 13, platform::PixelType::uint16);
    auto* samples = reinterpret_cast<uint16_t*>(deep.bytes.data());
    // The buffer is counted in bytes and each sample takes two, hence the halved limit. These
    // values wrap at 65536 and use the low byte as well, so a decode cut down to eight bits would
    // not match.
    for (size_t i = 0; i < deep.bytes.size() / 2; ++i)
        samples[i] = i % 4 == 3 ? 65535 : static_cast<uint16_t>(i * 997);
    write(deep, dir / "deep.png", {.format = platform::ImageFileFormat::png, .embedSrgbProfile = false});
    write(ramp, dir / "profiled.jpg", {.format = platform::ImageFileFormat::jpeg});
    platform::RasterImage translucent = ramp;
    // The fourth byte is the alpha of the first pixel. One translucent pixel is enough to make the
    // picture count as not opaque.
    translucent.bytes[3] = 9;
    write(translucent, dir / "translucent.png", {.format = platform::ImageFileFormat::png, .embedSrgbProfile = false});

    for (const char* name : {"turned.jpg", "deep.png", "profiled.jpg", "translucent.png"}) {
        SCOPED_TRACE(name);
        // The reference goes through the general decoder with linear floats and
        // `integersAsDecoded`, then through `imageOf`, independently of how the loader chooses to
        // read the file.
        const platform::DecodeResult decoded = platform::decodeImage(
            dir / name, {.pixelType = platform::PixelType::float32, .encoding = platform::ColorEncoding::linearSrgb, .integersAsDecoded = true});
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        const SharedImage expected = NegativeImageLoader::imageOf(*decoded.image);
        const SharedImage loaded = NegativeImageLoader::loadFullResolution(dir / name).get();
        ASSERT_TRUE(loaded);
        // The sizes are asserted first because the comparison below reads as many values from the
        // expected image as the loaded one holds.
        ASSERT_EQ(loaded->width(), expected->width());
        ASSERT_EQ(loaded->height(), expected->height());
        // The comparison is exact, with no tolerance: a faster way of reading must not alter a
        // single value. The factors are widened before multiplying so that the count is not
        // computed in int.
        EXPECT_TRUE(std::equal(loaded->data(), loaded->data() + size_t(loaded->width()) * size_t(loaded->height()) * FloatImage::kChannels,
                               expected->data()));
    }
}

// The reduction made from the rows already decoded, band by band, holds exactly what reducing the
// whole decoded image gives; other photos and whole-factor sizes are left for the caller to reduce.
TEST(NegativeImageLoader, TheReductionMadeDuringTheFullDecodeHoldsTheValuesOfTheWholeImageReduction)
{
    TempDir dir;
    platform::RasterImage noise = platform::RasterImage::make(301, 517, platform::PixelType::uint8);
    // A fixed start value gives the same noise on each run, so a failure can be repeated.
    uint32_t state = 7;
    for (size_t i = 0; i < noise.bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. Alpha stays opaque so that the picture qualifies for the direct way of reading.
        noise.bytes[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);
    }
    write(noise, dir / "tall.jpg", {.format = platform::ImageFileFormat::jpeg, .embedSrgbProfile = false});
    write(noise, dir / "turned.jpg", {.format = platform::ImageFileFormat::jpeg, .embedSrgbProfile = false, .orientation = 6});
    write(noise, dir / "profiled.jpg", {.format = platform::ImageFileFormat::jpeg});
    // The size is chosen so that a limit of 258 is exactly half of 516, the whole-factor case.
    platform::RasterImage even = platform::RasterImage::make(300, 516, platform::PixelType::uint8);
    // The rows are one pixel shorter than in the source, so the noise shifts from row to row. That
    // does no harm, as no pixel of this picture is compared.
    std::copy_n(noise.bytes.begin(), even.bytes.size(), even.bytes.begin());
    write(even, dir / "even.jpg", {.format = platform::ImageFileFormat::jpeg, .embedSrgbProfile = false});

    for (const char* name : {"tall.jpg", "turned.jpg"}) {
        SCOPED_TRACE(name);
        // Reducing 517 to 333 is a factor of about 1.55, so output rows draw on fractions of
        // source rows, and band edges fall between them.
        const NegativeImageLoader::FullResolution loaded = NegativeImageLoader::loadFullResolution(dir / name, 333).get();
        ASSERT_TRUE(loaded.image && loaded.reduced);
        const SharedImage whole = NegativeImageLoader::loadFullResolution(dir / name).get();
        ASSERT_EQ(loaded.image->pixelCount(), whole->pixelCount());
        // Making the reduction along the way must leave the full image itself the same as in a
        // plain load.
        EXPECT_TRUE(std::equal(whole->data(), whole->data() + whole->pixelCount() * FloatImage::kChannels, loaded.image->data()));
        const SharedImage expected = NegativeImageLoader::downsampled(whole, 333).get();
        ASSERT_EQ(loaded.reduced->width(), expected->width());
        ASSERT_EQ(loaded.reduced->height(), expected->height());
        EXPECT_TRUE(std::equal(expected->data(), expected->data() + expected->pixelCount() * FloatImage::kChannels, loaded.reduced->data()));
    }
    const NegativeImageLoader::FullResolution profiled = NegativeImageLoader::loadFullResolution(dir / "profiled.jpg", 333).get();
    // An empty `reduced` is not a failure: the full image is there, and the caller has to make the
    // smaller one itself.
    EXPECT_TRUE(profiled.image && !profiled.reduced);
    const NegativeImageLoader::FullResolution halved = NegativeImageLoader::loadFullResolution(dir / "even.jpg", 258).get();
    EXPECT_TRUE(halved.image && !halved.reduced);
    const NegativeImageLoader::FullResolution within = NegativeImageLoader::loadFullResolution(dir / "tall.jpg", 600).get();
    // A limit of 600 exceeds the long edge of 517, so the reduced image is the full one, shared
    // and not copied.
    EXPECT_TRUE(within.image && within.reduced == within.image);
}

TEST(NegativeImageLoader, AQuickPreviewHasTheDownsampledSizeUprightAndOnlyJpegsGetOne)
{
    TempDir dir;
    // Stored 600 × 301 with orientation 6: upright 301 × 600. To 200: the decoder's 1/2 gives
    // 151 × 300 upright, reduced to the 100 × 200 that `downsampled` gives the full image.
    write(halves(600, 301), dir / "rotated.jpg", {.format = platform::ImageFileFormat::jpeg, .orientation = 6});
    write(halves(600, 301), dir / "scan.png", {.format = platform::ImageFileFormat::png});

    const NegativeImageLoader::QuickPreview quick = NegativeImageLoader::loadQuickPreview(dir / "rotated.jpg", 200).get();
    ASSERT_TRUE(quick.image);
    // The preview also reports the upright size of the full picture, 301 × 600, so a caller can
    // know it before the full decode is done.
    EXPECT_EQ(quick.fullWidth, 301);
    EXPECT_EQ(quick.fullHeight, 600);
    const SharedImage full = NegativeImageLoader::loadFullResolution(dir / "rotated.jpg").get();
    const SharedImage reference = NegativeImageLoader::downsampled(full, 200).get();
    ASSERT_EQ(quick.image->width(), reference->width());
    ASSERT_EQ(quick.image->height(), reference->height());
    EXPECT_TRUE(isRed(*quick.image, 50, 5));
    // The rows tested are 10, 50, 90, 130 and 170. Red meets blue near row 100, so the samples
    // keep clear of the edge, where the two ways of reducing may differ more than the tolerance
    // allows.
    for (int y = 10; y < reference->height(); y += 40) {
        const Rgba a = quick.image->at(50, y);
        const Rgba b = reference->at(50, y);
        EXPECT_NEAR(a.r, b.r, 0.03f) << y;
        EXPECT_NEAR(a.b, b.b, 0.03f) << y;
    }

    // A kind without a quick preview and a missing file both give an empty image and no exception,
    // so callers can ask without handling errors.
    EXPECT_FALSE(NegativeImageLoader::loadQuickPreview(dir / "scan.png", 200).get().image);
    EXPECT_FALSE(NegativeImageLoader::loadQuickPreview(dir / "missing.jpg", 200).get().image);
}

TEST(NegativeImageLoader, ManyLoadsAtOnceEachGetTheirOwnImage)
{
    TempDir dir;
    std::vector<std::pair<fs::path, int>> files;
    for (int i = 0; i < 8; ++i) {
        // The eight pictures written here have widths from 40 to 54 in steps of 2, so a result
        // delivered to the wrong one of their requests shows up in its width.
        const int width = 40 + 2 * i;
        const char* extension = i % 3 == 0 ? ".tif" : i % 3 == 1 ? ".png" : ".jpg";
        const platform::ImageFileFormat format = i % 3 == 0   ? platform::ImageFileFormat::tiff
                                                 : i % 3 == 1 ? platform::ImageFileFormat::png
                                                              : platform::ImageFileFormat::jpeg;
        files.emplace_back(dir / ("f" + std::to_string(i) + extension), width);
        write(halves(width, 20), files.back().first, {.format = format});
    }
    ASSERT_TRUE(testing::writeLinearDng(dir / "raw.dng", 50, 20));
    files.emplace_back(dir / "raw.dng", 50);

    std::vector<std::future<SharedImage>> loads;
    // All 27 loads are started before the first is awaited, so they compete for the pools. The
    // middle round takes the reducing route with a limit above all the widths, which leaves the
    // expected sizes unchanged.
    for (int round = 0; round < 3; ++round)
        for (const auto& [file, width] : files)
            loads.push_back(round == 1 ? NegativeImageLoader::loadDownsampled(file, 1000) : NegativeImageLoader::loadFullResolution(file));
    for (size_t i = 0; i < loads.size(); ++i) {
        const SharedImage image = loads[i].get();
        ASSERT_TRUE(image);
        // The loads were queued file by file in each round, so the remainder finds the file again:
        // load 10 of 9 files is file 1, with width 42.
        EXPECT_EQ(image->width(), files[i % files.size()].second) << files[i % files.size()].first;
        EXPECT_EQ(image->height(), 20);
    }
}

// This environment variable tells the child that it is one and names the folder for its markers.
// In an ordinary run it is unset.
constexpr const char* kExitTrialFolder = "OVELMERE_LOADER_EXIT_TRIAL";

// Runs once the exit has waited for the pools' running work: a load asked for now never starts.
void loadOnceTheExitBegan()
{
    const fs::path folder = std::getenv(kExitTrialFolder);
    std::future<SharedImage> load = NegativeImageLoader::loadFullResolution(folder / "photo.jpg");
    // The test framework can no longer report anything this late in the exit, so the outcome is
    // left as one of two files for the parent to find.
    ovelmere::testing::markHowItEnded(load, folder / "loaded after the exit began",
                                      folder / "refused after the exit began");
}

// The child of the trial below: ends the program while work runs on both pools.
TEST(NegativeImageLoaderExitTrialChild, EndsTheProgramWhileThePoolsWork)
{
    const char* folder = std::getenv(kExitTrialFolder);
    // Without this the test would end the whole test program in an ordinary run.
    if (!folder)
        GTEST_SKIP() << "runs only as the exit trial's child";
    std::atexit(loadOnceTheExitBegan);  // registered first, so it runs after the pools' wait
    std::vector<std::future<void>> started;
    for (const bool heavy : {false, true}) {
        // The promise is shared with the task, since the task goes on after this loop pass has
        // dropped its own pointer.
        auto begun = std::make_shared<std::promise<void>>();
        started.push_back(begun->get_future());
        NegativeImageLoader::runOnPool(heavy, [begun, done = fs::path(folder) / (heavy ? "heavy done" : "light done")] {
            begun->set_value();
            // The pause keeps the work running while the exit begins. The marker is written after
            // it, so an exit that did not wait would leave the file missing.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ovelmere::testing::markFile(done);
        });
    }
    // Waits until both tasks are really running. Work still waiting in a queue would not test that
    // the exit waits for what has begun.
    for (auto& begun : started)
        begun.wait();
    // Calling exit, not returning from the test, runs the registered exit handlers while the pools
    // are still busy.
    std::exit(0);
}

TEST(NegativeImageLoader, TheProgramEndsOnlyOnceThePoolsRunningWorkIsDoneAndStartsNoMore)
{
    TempDir dir;
    // The photo exists and can be decoded, so the child's late load is not refused merely for want
    // of a file.
    write(halves(40, 20), dir / "photo.jpg", {});
    const testing::ChildEnd end = testing::runThisProgramAsChild("NegativeImageLoaderExitTrialChild.*", kExitTrialFolder, dir.path().string());
    EXPECT_TRUE(end.exitedCleanly()) << end.describe();
    EXPECT_TRUE(fs::exists(dir / "light done"));
    EXPECT_TRUE(fs::exists(dir / "heavy done"));
    // Both the marker that must exist and the one that must not are checked. A handler that never
    // ran would otherwise pass as a refusal.
    EXPECT_TRUE(fs::exists(dir / "refused after the exit began"));
    EXPECT_FALSE(fs::exists(dir / "loaded after the exit began"));
}

TEST(NegativeImageLoader, DevelopsRawFilesUpright)
{
    TempDir dir;
    // The stored frame is 64 × 32 with orientation 6, so it has to come out as 32 × 64. The
    // upper-case extension also passes through the lookup by file type.
    ASSERT_TRUE(testing::writeLinearDng(dir / "frame.DNG", 64, 32, 6));
    const SharedImage full = NegativeImageLoader::loadFullResolution(dir / "frame.DNG").get();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), 32);
    EXPECT_EQ(full->height(), 64);
    EXPECT_GT(full->at(16, 3).r, 2 * full->at(16, 3).b);  // the stored left half is the upright top

    const SharedImage reduced = NegativeImageLoader::loadDownsampled(dir / "frame.DNG", 16).get();
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width(), 8);
    EXPECT_EQ(reduced->height(), 16);
}

TEST(NegativeImageLoader, ARawNamedFileTheRawDecoderRefusesStillLoads)
{
    TempDir dir;
    // A TIFF under a RAW extension: the name sends it to the RAW decoder first, and when that
    // refuses it the ordinary image reader takes over, for full and reduced loads alike.
    write(halves(64, 32), dir / "scan.dng", {.format = platform::ImageFileFormat::tiff});
    const SharedImage full = NegativeImageLoader::loadFullResolution(dir / "scan.dng").get();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width(), 64);
    EXPECT_EQ(full->height(), 32);
    const SharedImage reduced = NegativeImageLoader::loadDownsampled(dir / "scan.dng", 16).get();
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->width(), 16);
}

TEST(NegativeImageLoader, ReportsMissingEmptyAndDamagedFilesByName)
{
    TempDir dir;
    write(halves(200, 100), dir / "whole.jpg", {.format = platform::ImageFileFormat::jpeg, .orientation = 0});
    std::ifstream in(dir / "whole.jpg", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(dir / "empty.jpg");
    // Cutting the file in half keeps its header, so it is recognised as a JPEG and fails later,
    // while decoding. That is why its message says "decode" where the empty and text files say
    // "read".
    std::ofstream(dir / "damaged.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(dir / "text.png") << "not an image";

    struct Case { const char* name; const char* text; };
    const Case cases[] = {
        {"missing.jpg", "Cannot read missing.jpg"},
        {"empty.jpg", "Cannot read empty.jpg"},
        {"damaged.jpg", "Cannot decode damaged.jpg"},
        {"text.png", "Cannot read text.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorText(NegativeImageLoader::loadFullResolution(dir / c.name)), c.text);
        EXPECT_EQ(errorText(NegativeImageLoader::loadDownsampled(dir / c.name, 64)), c.text);
    }
    // A missing file with a RAW extension must give the same message, although it is routed to
    // another decoder.
    EXPECT_EQ(errorText(NegativeImageLoader::loadFullResolution(dir / "missing.nef")), "Cannot read missing.nef");
    // Only the file name appears in the text, not the folder it lies in.
    EXPECT_EQ(NegativeImageLoader::LoaderError(NegativeImageLoader::LoaderError::Kind::onlineOnly, "/a/IMG_1.HEIC").errorDescription(),
              "Online-only file not downloaded: IMG_1.HEIC");
}

TEST(NegativeImageLoader, RefusesAProvidersPlaceholderByNameBeforeReadingIt)
{
    TempDir dir;
    // Whole, decodable files: only the provider's mark can make the loader refuse them.
    write(halves(200, 100), dir / "IMG_2.jpg", {.format = platform::ImageFileFormat::jpeg, .orientation = 0});
    ASSERT_TRUE(testing::writeLinearDng(dir / "scan.dng", 32, 24));
    // Not all file systems store extended attributes. Without the mark there is nothing to refuse,
    // so the test is skipped, not failed.
    for (const char* name : {"IMG_2.jpg", "scan.dng"})
        if (::setxattr((dir / name).c_str(), platform::kProviderPlaceholderAttribute, "1", 1, 0) != 0)
            GTEST_SKIP() << "this file system keeps no user attributes";

    // One ordinary and one RAW-named file, because the two are read by different decoders and the
    // mark has to be noticed ahead of both.
    for (const char* name : {"IMG_2.jpg", "scan.dng"}) {
        SCOPED_TRACE(name);
        const std::string text = std::string("Online-only file not downloaded: ") + name;
        EXPECT_EQ(errorText(NegativeImageLoader::loadFullResolution(dir / name)), text);
        EXPECT_EQ(errorText(NegativeImageLoader::loadDownsampled(dir / name, 64)), text);
    }
    // The preview refuses the placeholder as well, but shows it as an empty image, in keeping with
    // its other refusals.
    EXPECT_FALSE(NegativeImageLoader::loadQuickPreview(dir / "IMG_2.jpg", 64).get().image);

    // Once downloaded (the mark gone) the same file loads.
    ::removexattr((dir / "IMG_2.jpg").c_str(), platform::kProviderPlaceholderAttribute);
    const SharedImage loaded = NegativeImageLoader::loadFullResolution(dir / "IMG_2.jpg").get();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width(), 200);
}

TEST(NegativeImageLoader, RefusesAHeaderClaimingAnImplausibleSizeWithoutTryingAnotherReader)
{
    TempDir dir;
    // These files carry a header with a huge size and are not pictures of that size, so the
    // refusal has to rest on the claim, before memory for the pixels is requested.
    testing::writeSizeClaimingPng(dir / "huge.png", 935820, 854554);
    testing::writeSizeClaimingJpeg(dir / "huge.jpg", 64250, 64250);
    testing::writeSizeClaimingDng(dir / "huge.dng", 30000, 30000);
    // Under the ceiling: only the RAW decoder's byte check refuses it, and the image
    // reader must not be tried on it afterwards.
    testing::writeSizeClaimingDng(dir / "dense.dng", 16000, 12000);
    // The last detail goes on with "more than its", which the others lack. It identifies the check
    // of the claimed size against the file's bytes, as opposed to the fixed ceiling.
    struct Case { const char* name; const char* detail; };
    const Case cases[] = {
        {"huge.png", "the image claims 935820 × 854554 pixels"},
        {"huge.jpg", "the image claims 64250 × 64250 pixels"},
        {"huge.dng", "the image claims 30000 × 30000 pixels"},
        {"dense.dng", "the image claims 16000 × 12000 pixels, more than its"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool full : {true, false}) {
            try {
                // Both branches fetch the result, because the error is stored in the future and is
                // thrown by `get`, not by the call that starts the load.
                full ? NegativeImageLoader::loadFullResolution(dir / c.name).get()
                     : NegativeImageLoader::loadDownsampled(dir / c.name, 64).get();
                ADD_FAILURE() << "loaded";
            } catch (const NegativeImageLoader::LoaderError& error) {
                EXPECT_EQ(error.errorDescription(), std::string("Cannot decode ") + c.name);
                // The user's message names just the file; the claimed size goes into the separate
                // detail. A second reader trying the file would replace that detail with its own,
                // so this also shows that none was tried.
                EXPECT_NE(error.detail().find(c.detail), std::string::npos) << error.detail();
            }
        }
    }
}

TEST(NegativeConversionJobInput, ChoosesTheFileForEachInputSource)
{
    // Three kinds of job: a JPEG with its RAW file, a RAW file standing alone as the source, and a
    // plain scan. The paths are never created, so the choice has to come from the job's fields and
    // the extensions.
    NegativeConversionJob pair;
    pair.sourceURL = "/r/IMG_1.jpg";
    pair.rawURL = fs::path("/r/IMG_1.CR3");
    NegativeConversionJob rawOnly;
    rawOnly.sourceURL = "/r/IMG_2.NEF";
    NegativeConversionJob scan;
    scan.sourceURL = "/r/scan.tif";

    struct Case { const char* name; const NegativeConversionJob* job; InputSource source; bool supported; const char* input; };
    // Automatic prefers the RAW file of a pair. A job that cannot offer the requested kind, such
    // as a RAW file asked for as a scan, is reported as unsupported.
    const Case cases[] = {
        {"pair automatic", &pair, InputSource::automatic, true, "/r/IMG_1.CR3"},
        {"pair raw", &pair, InputSource::cameraRaw, true, "/r/IMG_1.CR3"},
        {"pair scan", &pair, InputSource::rgbScan, true, "/r/IMG_1.jpg"},
        {"raw automatic", &rawOnly, InputSource::automatic, true, "/r/IMG_2.NEF"},
        {"raw raw", &rawOnly, InputSource::cameraRaw, true, "/r/IMG_2.NEF"},
        {"raw scan", &rawOnly, InputSource::rgbScan, false, "/r/IMG_2.NEF"},
        {"scan raw", &scan, InputSource::cameraRaw, false, "/r/scan.tif"},
        {"scan scan", &scan, InputSource::rgbScan, true, "/r/scan.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(supports(*c.job, c.source), c.supported);
        // A path comes back even for an unsupported source, namely the one file the job has, so a
        // caller has to ask `supports` to learn whether it fits the request.
        EXPECT_EQ(inputURL(*c.job, c.source), fs::path(c.input));
    }
}

}  // namespace
}  // namespace ovelmere::editing
