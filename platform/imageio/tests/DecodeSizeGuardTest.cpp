/*
 * Checks that image headers claiming implausible sizes are refused before pixel memory is taken.
 * The first two tests cover the parts: the size rule itself, and the choice of bound from format
 * name and bytes. The last one writes files with false sizes, sends them through the still, RAW
 * and preview decoders, and finally looks at the process's peak memory.
 */
#include "platform/imageio/DecodeSizeGuard.h"

#include <sys/resource.h>

#include <functional>

#include <gtest/gtest.h>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/imageio/testing/StillKindFixtures.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Each limit is tested on both sides, the last accepted size and the first refused one. A null
// `refusal` means the size must be accepted; otherwise it is a part of the expected message.
TEST(DecodeSizeGuard, RefusesPastTheCeilingOrPastWhatTheBytesCanCode)
{
    using B = EncodedPixelBound;
    struct Case { int64_t width; int64_t height; int64_t bytes; B bound; const char* refusal; };
    const Case cases[] = {
        {32768, 16384, 1 << 30, B::none, nullptr},  // exactly the ceiling
        {32768, 16385, 1 << 30, B::none, "more than the 536870912 an image may have here"},
        {int64_t{1} << 31, 1, 1 << 30, B::none, "more than the 536870912"},
        {20000, 20000, 10, B::none, nullptr},        // a GIF's canvas needs no bytes
        {95 * 8256, 1, 95, B::deflate, nullptr},     // 1-bit rows at deflate's 1032:1
        {95 * 8256 + 1, 1, 95, B::deflate, "more than its 95 bytes can hold"},
        {1000 * 512, 1, 1000, B::huffmanJpeg, nullptr},  // a bit per 8 × 8 block
        {1000 * 512 + 1, 1, 1000, B::huffmanJpeg, "more than its 1000 bytes can hold"},
        {4000, 3000, 23438, B::cameraRaw, nullptr},
        {4000, 3000, 23437, B::cameraRaw, "bytes can hold"},
        {0, 10, 100, B::none, "claims no pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " × " + std::to_string(c.height));
        const std::optional<std::string> refusal = implausibleImageSize(c.width, c.height, c.bytes, c.bound);
        if (!c.refusal) {
            EXPECT_EQ(refusal, std::nullopt);
            continue;
        }
        // Stops the test here when there is no refusal, since the next line dereferences it.
        ASSERT_TRUE(refusal);
        EXPECT_TRUE(contains(*refusal, c.refusal)) << *refusal;
    }
}

TEST(DecodeSizeGuard, BoundsAJpegByItsEntropyCoder)
{
    testing::TempDir dir;
    testing::writeJpegFixture(dir / "small.jpg", 64, 48, nullptr);
    std::vector<uint8_t> bytes = testing::readFixtureBytes(dir / "small.jpg");
    MemoryPropertyInput huffman(bytes);
    EXPECT_EQ(encodedPixelBound("jpeg", huffman), EncodedPixelBound::huffmanJpeg);
    // The same JPEG bytes under other format names: for these two the name decides, not the
    // content.
    EXPECT_EQ(encodedPixelBound("png", huffman), EncodedPixelBound::deflate);
    EXPECT_EQ(encodedPixelBound("gif", huffman), EncodedPixelBound::none);

    // Only the marker's second byte changes, from baseline Huffman to arithmetic coding, which can
    // spend less than a bit per block, so the Huffman bound no longer applies.
    for (size_t at = 2; at + 1 < bytes.size(); ++at) {
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {
            bytes[at + 1] = 0xC9;  // the same frame, arithmetic-coded
            break;
        }
    }
    MemoryPropertyInput arithmetic(bytes);
    EXPECT_EQ(encodedPixelBound("jpeg", arithmetic), EncodedPixelBound::none);
}

// One file to write and the message it must provoke. `name` serves as both file name and trace
// label, and `refusal` need only be part of the error.
struct Claim {
    const char* name;
    std::function<void(const fs::path&)> write;
    const char* refusal;
    int width;  // as the header states it
    int height;
};

TEST(DecodeSizeGuard, EveryDecoderRefusesAnAbsurdHeaderBeforeAllocatingIt)
{
    const Claim stills[] = {
        {"huge.png", [](const fs::path& p) { testing::writeSizeClaimingPng(p, 935820, 854554); },
         "the image claims 935820 × 854554 pixels, more than the 536870912 an image may have here", 935820, 854554},
        {"huge.jpg", [](const fs::path& p) { testing::writeSizeClaimingJpeg(p, 64250, 64250); },
         "the image claims 64250 × 64250 pixels, more than the 536870912", 64250, 64250},
        // Below the ceiling, but far more than the file's bytes can code.
        {"dense.png", [](const fs::path& p) { testing::writeSizeClaimingPng(p, 20000, 20000); },
         "the image claims 20000 × 20000 pixels, more than its 95 bytes can hold", 20000, 20000},
        {"dense.jpg", [](const fs::path& p) { testing::writeSizeClaimingJpeg(p, 20000, 20000); },
         "bytes can hold", 20000, 20000},
    };
    testing::TempDir dir;
    for (const Claim& claim : stills) {
        SCOPED_TRACE(claim.name);
        const fs::path file = dir / claim.name;
        claim.write(file);
        const std::vector<uint8_t> bytes = testing::readFixtureBytes(file);
        if (std::string(claim.name) == "huge.png") {
            // Pins the size that the "95 bytes" message for dense.png relies on, as both PNGs
            // differ only in their claimed dimensions.
            EXPECT_EQ(bytes.size(), 95u);
        }

        // Covers file and memory input, reduced output and float output. Asking for 256 pixels
        // must not get round the check, which concerns the claimed size and not the size returned.
        const DecodeResult attempts[] = {
            decodeImage(file),
            decodeImage(file, {.maxPixelSize = 256}),
            decodeImage(file, {.pixelType = PixelType::float32, .encoding = ColorEncoding::linearSrgb}),
            decodeImageData(bytes),
            decodeImageData(bytes, {.maxPixelSize = 256}),
        };
        for (const DecodeResult& attempt : attempts) {
            EXPECT_FALSE(attempt.ok());
            EXPECT_EQ(attempt.failure, DecodeFailure::implausibleSize);
            EXPECT_TRUE(contains(attempt.error, claim.refusal)) << attempt.error;
        }
        // Reading the header is no decode: the size stays what the file states.
        const ImageInfoResult info = readImageInfo(file);
        ASSERT_TRUE(info.info) << info.error;
        EXPECT_EQ(info.info->width, claim.width);
        EXPECT_EQ(info.info->height, claim.height);
    }

    // RAW files go through decodeRaw. 16000 × 12000 is 192000000 pixels, below the ceiling, so
    // dense.dng has to be caught by its byte count.
    const Claim raws[] = {
        {"huge.dng", [](const fs::path& p) { testing::writeSizeClaimingDng(p, 30000, 30000); },
         "the image claims 30000 × 30000 pixels, more than the 536870912", 30000, 30000},
        {"dense.dng", [](const fs::path& p) { testing::writeSizeClaimingDng(p, 16000, 12000); },
         "the image claims 16000 × 12000 pixels, more than its", 16000, 12000},
    };
    for (const Claim& claim : raws) {
        SCOPED_TRACE(claim.name);
        claim.write(dir / claim.name);
        const DecodeResult developed = decodeRaw(dir / claim.name, PixelType::float32, ColorEncoding::linearSrgb);
        EXPECT_EQ(developed.failure, DecodeFailure::implausibleSize) << developed.error;
        EXPECT_TRUE(contains(developed.error, claim.refusal)) << developed.error;
    }

    // 800000000 pixels, over the ceiling. The error must name the preview, so that it isn't taken
    // for the main image.
    testing::writePreviewClaimingDng(dir / "preview.dng", 40000, 20000);
    const EmbeddedPreviewResult preview = rawEmbeddedPreview(dir / "preview.dng");
    EXPECT_FALSE(preview.preview);
    EXPECT_TRUE(contains(preview.error, "the embedded preview: the image claims 40000 × 20000 pixels")) << preview.error;

    // Any of the claims above, allocated, would have taken gigabytes.
    rusage usage{};
    // The peak never falls during a process's life, so one reading at the end covers all the
    // attempts, along with whatever ran earlier in the same process. Linux reports it in KiB,
    // making the limit 256 MiB.
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident set in KiB";
}

}  // namespace
}  // namespace ovelmere::platform
