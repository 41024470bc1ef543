/*
 * Exercises the threaded HEVC decoder through the program's own entry points and through libheif
 * directly. Synthetic pictures are encoded to HEIF files in a temporary directory, then decoded
 * and judged in one of three ways: against expected levels within an error bound, byte for byte
 * against the libde265 decoder, or, once damaged, by whether the outcome is an orderly error or a
 * picture of the right size. libheif picks decoders from a process-wide registry, so the tests
 * that compare decoders by id first make sure the program's own is registered.
 */
#include "platform/imageio/HevcDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/VipsRuntime.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

using testing::TempDir;

// Smooth ramps in each channel and a sharp diagonal edge: colour faults shift the ramps, plane
// faults tear the edge. Tall enough for many rows of coding blocks, which the workers share.
// `grain` adds a fixed pattern of that many levels, which makes the coded picture large.
RasterImage ramps(int width, int height, int grain = 0)
{
    RasterImage image = RasterImage::make(width, height, PixelType::uint8);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel<uint8_t>(x, y);
            const bool above = int64_t(x) * height > int64_t(y) * width;
            int noise = 0;
            if (grain > 0) {
                state = state * 1664525u + 1013904223u;
                // The top byte of the state is reduced to the range -grain to grain: with grain 6
                // it is taken modulo 13, giving 0 to 12, then shifted to -6 to 6. The same value
                // goes to all three colours, so grain changes brightness more than hue.
                noise = static_cast<int>(state >> 24) % (2 * grain + 1) - grain;
            }
            // The ramps run from 20 to 235, so grain of up to 20 levels never reaches the clamp.
            // Both sides must be at least 2, since width - 1 and height - 1 divide.
            p[0] = static_cast<uint8_t>(std::clamp(x * 215 / (width - 1) + 20 + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(y * 215 / (height - 1) + 20 + noise, 0, 255));
            // Needs no clamp for grain up to 40, as 40 and 200 then stay inside a byte.
            p[2] = static_cast<uint8_t>((above ? 200 : 40) + noise);
            p[3] = 255;
        }
    }
    return image;
}

struct Difference {
    double mean = 0;  // over every channel of every pixel
    int worst = 0;    // away from the diagonal edge, which chroma subsampling smears
};

Difference difference(const RasterImage& want, const RasterImage& got)
{
    // Reads both pictures as 8-bit at the first one's coordinates, so the caller must have checked
    // that the sizes match. Alpha is left out of both figures.
    Difference found;
    double total = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            // Distance from the diagonal in whole rows. At 1024 × 640, x = 512 and y = 300 give
            // (327680 - 307200) / 1024 = 20 rows, well clear of it. Pixels within 4 rows count
            // towards the mean only, since smeared chroma there would swamp the worst error. The
            // products are 64-bit so that large pictures do not overflow.
            const int across = static_cast<int>(std::abs(int64_t(x) * want.height - int64_t(y) * want.width) / want.width);
            for (int c = 0; c < 3; ++c) {
                const int error = std::abs(int(want.pixel<uint8_t>(x, y)[c]) - int(got.pixel<uint8_t>(x, y)[c]));
                total += error;
                if (across > 4)
                    found.worst = std::max(found.worst, error);
            }
        }
    }
    found.mean = total / (3.0 * want.width * want.height);
    return found;
}

std::vector<uint8_t> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HevcDecoder, IsTheDecoderLibheifPicksOnceTheImageCodeHasStarted)
{
    // Started as the program loads, the image code has registered the decoder by itself.
    ASSERT_TRUE(ensureVipsStarted());
    const heif_decoder_descriptor* decoders[8] = {};
    const int count = heif_get_decoder_descriptors(heif_compression_HEVC, decoders, 8);
    ASSERT_GE(count, 1);
    // Listed highest priority first: the one libheif decodes HEVC pictures with.
    EXPECT_STREQ(heif_decoder_descriptor_get_id_name(decoders[0]), kThreadedHevcDecoderId);
    // Registering again after start-up must still report success, since other tests here call it
    // without knowing whether it has already run.
    EXPECT_TRUE(registerThreadedHevcDecoder());
    EXPECT_GE(hevcDecodeThreads(), 1);
    EXPECT_LE(hevcDecodeThreads(), 8);
}

TEST(HevcDecoder, DecodesPicturesToTheirColoursAndEdges)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int quality;  // below 90 the writer codes chroma at half size (4:2:0)
        int grain;
        size_t leastCodedBytes;  // over two workers' worth, so that several share the picture
        double meanError;
        int worstError;
    };
    // The bounds loosen with what the coding loses: first lower quality and halved chroma, then
    // grain, which lossy coding does not keep exactly. The last case must reach 786432 bytes, so a
    // picture that codes too small to be shared out fails the test instead of passing it on one
    // worker.
    const Case cases[] = {
        {"full chroma", 1024, 640, 92, 0, 0, 2.0, 24},
        {"half chroma, odd size", 1023, 641, 80, 0, 0, 2.5, 32},
        {"grainy, on several workers", 2048, 1536, 92, 6, 3 * 256 * 1024, 4.0, 40},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RasterImage source = ramps(c.width, c.height, c.grain);
        const auto file = dir / (std::string(c.name) + ".heic");
        const ImageWriteStatus written = writeImage(source, file, {.format = ImageFileFormat::heif, .quality = c.quality});
        ASSERT_TRUE(written.ok()) << written.error;
        EXPECT_GE(std::filesystem::file_size(file), c.leastCodedBytes);
        const DecodeResult decoded = decodeImage(file);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        // Fatal checks, because difference() indexes the decoded picture with the source's
        // coordinates.
        ASSERT_EQ(decoded.image->width, source.width);
        ASSERT_EQ(decoded.image->height, source.height);
        const Difference found = difference(source, *decoded.image);
        EXPECT_LT(found.mean, c.meanError);
        EXPECT_LE(found.worst, c.worstError);
    }
}

using HeifImage = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

struct Decoded {
    HeifImage image{nullptr, heif_image_release};
    int lumaBits = 0;  // as the file declares it
};

// The file's primary picture as libheif gives it in `colorspace` and `chroma`, through the
// decoder `decoderId` names (its highest-priority one when null).
Decoded decodedWith(const std::filesystem::path& file, const char* decoderId, heif_colorspace colorspace,
                    heif_chroma chroma)
{
    Decoded decoded;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    // Checked with EXPECT because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that has a result. A failed decode leaves the image null, and the callers
    // look for that.
    EXPECT_EQ(heif_context_read_from_file(context.get(), file.c_str(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return decoded;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> ownedHandle(handle, heif_image_handle_release);
    decoded.lumaBits = heif_image_handle_get_luma_bits_per_pixel(handle);
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    options->decoder_id = decoderId;
    heif_image* image = nullptr;
    const heif_error error = heif_decode_image(handle, &image, colorspace, chroma, options.get());
    EXPECT_EQ(error.code, heif_error_Ok) << (decoderId ? decoderId : "default") << ": " << error.message;
    // The result takes ownership of the picture; the options, handle and context are released as
    // the function returns.
    decoded.image.reset(image);
    return decoded;
}

// The rows of one plane, `pixelBytes` a pixel, without the stride's padding.
std::vector<uint8_t> planeBytes(const heif_image* image, heif_channel channel, int pixelBytes)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, channel, &stride);
    std::vector<uint8_t> bytes;
    if (!plane)
        return bytes;
    // The width is asked per channel, because subsampled chroma planes are narrower: a 384-pixel
    // picture at two bytes a sample has 768-byte luma rows and, in 4:2:0, 384-byte chroma rows.
    // The stride may be longer and can differ between decoders, so comparing whole strides would
    // compare padding.
    const size_t rowBytes = static_cast<size_t>(heif_image_get_width(image, channel)) * static_cast<size_t>(pixelBytes);
    for (int y = 0; y < heif_image_get_height(image, channel); ++y)
        bytes.insert(bytes.end(), plane + static_cast<size_t>(y) * stride, plane + static_cast<size_t>(y) * stride + rowBytes);
    return bytes;
}

// The picture as libheif gives it in 8-bit RGB, through the decoder `decoderId` names.
std::vector<uint8_t> decodedRgb(const std::filesystem::path& file, const char* decoderId)
{
    const Decoded decoded = decodedWith(file, decoderId, heif_colorspace_RGB, heif_chroma_interleaved_RGB);
    return decoded.image ? planeBytes(decoded.image.get(), heif_channel_interleaved, 3) : std::vector<uint8_t>{};
}

// HEVC decoding is exact: the program's decoder must give libheif's own decoder's pixels to the
// level, whatever the chroma, the size or the number of workers.
TEST(HevcDecoder, GivesLibheifsOwnDecodersPixelsExactly)
{
    ASSERT_TRUE(registerThreadedHevcDecoder());
    struct Case {
        const char* name;
        int width;
        int height;
        int quality;
        int grain;
    };
    const Case cases[] = {
        {"full chroma", 640, 480, 92, 0},
        {"half chroma, odd size", 1023, 641, 80, 3},
        {"grainy, on several workers", 2048, 1536, 92, 6},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".heic");
        ASSERT_TRUE(writeImage(ramps(c.width, c.height, c.grain), file,
                               {.format = ImageFileFormat::heif, .quality = c.quality})
                        .ok());
        const std::vector<uint8_t> own = decodedRgb(file, "libde265");
        const std::vector<uint8_t> ours = decodedRgb(file, kThreadedHevcDecoderId);
        // Two failed decodes would both give empty vectors and compare equal, so the reference
        // must first have its full size: 640 × 480 × 3 = 921600 bytes for the first case.
        ASSERT_EQ(own.size(), static_cast<size_t>(c.width) * c.height * 3);
        EXPECT_TRUE(own == ours);
        EXPECT_TRUE(decodedRgb(file, nullptr) == ours) << "libheif's choice is the program's decoder";
    }
}

// Ten-bit samples are two bytes each: the program's decoder gives libheif's own decoder's.
TEST(HevcDecoder, GivesTenBitPicturesExactly)
{
    ASSERT_TRUE(registerThreadedHevcDecoder());
    constexpr int width = 384;
    constexpr int height = 256;
    TempDir dir;
    const auto file = dir / "ten-bit.heic";
    {
        // Built with libheif directly to fix the depth at ten bits. The block ends before decoding
        // starts, so the encoding objects are released and only the file is carried over.
        std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
        heif_encoder* encoder = nullptr;
        ASSERT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code, heif_error_Ok);
        std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> ownedEncoder(encoder, heif_encoder_release);
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image);
        std::unique_ptr<heif_image, decltype(&heif_image_release)> ownedImage(image, heif_image_release);
        heif_image_add_plane(image, heif_channel_interleaved, width, height, 10);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Samples are little-endian pairs, six bytes a pixel: at x = 200 red is 200 *
                    // 1023 / 383 = 534, or 0x216, stored as 0x16 then 0x02. Red and green span 0
                    // to 1023, so the two bits beyond eight are in use.
                    const int level = c == 0 ? x * 1023 / (width - 1) : c == 1 ? y * 1023 / (height - 1) : (x + y) % 1024;
                    plane[y * stride + (x * 3 + c) * 2] = static_cast<uint8_t>(level & 0xff);
                    plane[y * stride + (x * 3 + c) * 2 + 1] = static_cast<uint8_t>(level >> 8);
                }
        ASSERT_EQ(heif_context_encode_image(context.get(), image, encoder, nullptr, nullptr).code, heif_error_Ok);
        ASSERT_EQ(heif_context_write_to_file(context.get(), file.c_str()).code, heif_error_Ok);
    }
    std::vector<uint8_t> decoded[2];
    const char* decoders[2] = {"libde265", kThreadedHevcDecoderId};
    for (int which = 0; which < 2; ++which) {
        // Asking for YCbCr keeps a conversion to RGB out of the comparison. The planes are joined
        // in one fixed order, 196608 + 49152 + 49152 bytes for each decoder.
        const Decoded picture = decodedWith(file, decoders[which], heif_colorspace_YCbCr, heif_chroma_420);
        // If the encoder had fallen back to eight bits, equal planes would prove nothing about
        // two-byte samples.
        EXPECT_EQ(picture.lumaBits, 10);
        ASSERT_TRUE(picture.image) << decoders[which];
        for (heif_channel channel : {heif_channel_Y, heif_channel_Cb, heif_channel_Cr}) {
            EXPECT_EQ(heif_image_get_bits_per_pixel_range(picture.image.get(), channel), 10);
            const std::vector<uint8_t> bytes = planeBytes(picture.image.get(), channel, 2);
            ASSERT_FALSE(bytes.empty());
            decoded[which].insert(decoded[which].end(), bytes.begin(), bytes.end());
        }
    }
    ASSERT_FALSE(decoded[0].empty());
    EXPECT_TRUE(decoded[0] == decoded[1]);
}

// A grey ramp (0-255 across) whose coded stream says limited range, with no colour box in the
// file. The writer codes each grey level as itself, so a decoder that passes the stream's
// description on expands level v to (v - 16) * 255 / 219; one that drops it leaves v.
std::filesystem::path writtenAsLimitedRange(const std::filesystem::path& file, int width, int height)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code, heif_error_Ok);
    // The empty path tells the caller that there is no encoder; going on would hand null to
    // libheif.
    if (!encoder)
        return {};
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> ownedEncoder(encoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder, 95);
    // These settings label the stream and do not rescale the samples, which is what lets label and
    // content disagree. Grey has neutral chroma, so the matrix has no effect on it and the range
    // alone decides the result.
    for (const auto& [name, value] : {std::pair{"x265:range", "limited"}, std::pair{"x265:colormatrix", "bt709"},
                                      std::pair{"x265:colorprim", "bt709"}}) {
        EXPECT_EQ(heif_encoder_set_parameter_string(encoder, name, value).code, heif_error_Ok) << name;
    }
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> ownedImage(image, heif_image_release);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::fill_n(plane + y * stride + x * 3, 3, static_cast<uint8_t>(x * 255 / (width - 1)));
    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    // Keeps libheif from adding an nclx colour box, which could otherwise supply the range in the
    // stream's place.
    options->macOS_compatibility_workaround_no_nclx_profile = 1;
    EXPECT_EQ(heif_context_encode_image(context.get(), image, encoder, options.get(), nullptr).code, heif_error_Ok);
    EXPECT_EQ(heif_context_write_to_file(context.get(), file.c_str()).code, heif_error_Ok);
    return file;
}

TEST(HevcDecoder, CarriesTheStreamsColourDescription)
{
    TempDir dir;
    constexpr int width = 512;
    constexpr int height = 128;
    const auto file = writtenAsLimitedRange(dir / "limited.heic", width, height);
    ASSERT_FALSE(file.empty());

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    ASSERT_EQ(heif_context_read_from_file(context.get(), file.c_str(), nullptr).code, heif_error_Ok);
    heif_image_handle* handle = nullptr;
    ASSERT_EQ(heif_context_get_primary_image_handle(context.get(), &handle).code, heif_error_Ok);
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> ownedHandle(handle, heif_image_handle_release);
    heif_color_profile_nclx* boxed = nullptr;
    // With a box present, the right colours could come from it and say nothing about the stream,
    // so the test goes on only if asking for one fails.
    ASSERT_NE(heif_image_handle_get_nclx_color_profile(handle, &boxed).code, heif_error_Ok) << "the file has a colour box";

    const DecodeResult decoded = decodeImage(file);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    int worst = 0;
    // These levels lie between 16 and 235, where the expansion does not clip. Expanded and
    // unexpanded levels cross near 113, so the ends do the telling: x = 48 has level 23, which
    // expands to 8, and x = 398 has 198, which expands to 212. A dropped range would be about 15
    // off there, against the 3 allowed.
    for (int x = 48; x < width * 200 / 255; x += 7) {  // levels 24 to 200
        const int level = x * 255 / (width - 1);
        const int expanded = static_cast<int>(std::lround((level - 16) * 255.0 / 219.0));
        worst = std::max(worst, std::abs(int(decoded.image->pixel<uint8_t>(x, height / 2)[1]) - expanded));
    }
    EXPECT_LE(worst, 3);
}

// Where box `type` begins in a HEIF file's top level, or npos.
size_t topLevelBox(const std::vector<uint8_t>& bytes, const char* type)
{
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        // A box starts with a four-byte big-endian size that counts its own header, then a
        // four-byte type, so 00 00 00 18 puts the next box 24 bytes on.
        const size_t size = (size_t(bytes[at]) << 24) | (size_t(bytes[at + 1]) << 16) | (size_t(bytes[at + 2]) << 8) |
                            size_t(bytes[at + 3]);
        if (std::equal(type, type + 4, bytes.begin() + static_cast<long>(at + 4)))
            return at;
        // Size 0 (up to the end of the file) and size 1 (a 64-bit size follows) give no plain step
        // to the next box, and stepping by 0 would never end. The type is compared first, so a box
        // with such a size is still found.
        if (size < 8)
            return std::string::npos;
        at += size;
    }
    return std::string::npos;
}

// A damaged picture is an error or a picture of its size, never a crash or a hang; one whose
// coded picture is all gone is an error. The grainy picture is decoded by several workers, whose
// rows wait on each other: damage in one row must not leave the others waiting.
TEST(HevcDecoder, DamagedPicturesFailOrDecodeWithoutHarm)
{
    struct Source {
        const char* name;
        int width;
        int height;
        int grain;
        size_t leastCodedBytes;
    };
    const Source sources[] = {
        {"one worker", 512, 384, 0, 0},
        {"several workers", 1600, 1200, 6, 2 * 256 * 1024},
    };
    TempDir dir;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        const auto file = dir / (std::string(source.name) + ".heic");
        ASSERT_TRUE(writeImage(ramps(source.width, source.height, source.grain), file,
                               {.format = ImageFileFormat::heif, .quality = 92})
                        .ok());
        const std::vector<uint8_t> whole = readBytes(file);
        ASSERT_GE(whole.size(), source.leastCodedBytes);
        const size_t mdat = topLevelBox(whole, "mdat");
        ASSERT_NE(mdat, std::string::npos);
        ASSERT_GT(whole.size(), mdat + 2000);

        struct Damage {
            std::string name;
            std::vector<uint8_t> bytes;
            // Set only where no coded data is left; elsewhere a partial picture is as good an
            // outcome as an error.
            bool mustFail;
        };
        std::vector<Damage> damages;
        damages.push_back({"cut short", {whole.begin(), whole.begin() + static_cast<long>(whole.size() * 3 / 4)}, false});
        // Scrambled at several places, each in rows that others wait on.
        for (const size_t at : {size_t{1000}, (whole.size() - mdat) / 3, (whole.size() - mdat) * 2 / 3}) {
            std::vector<uint8_t> scrambled = whole;
            // Offsets count from the start of the box, and the smallest is a third of more than
            // 2000 bytes, so the 8-byte header is left alone. The multiplier is odd, so the filler
            // runs through all 256 byte values, the same ones on each run.
            for (size_t i = mdat + at; i < std::min(whole.size(), mdat + at + 600); ++i)
                scrambled[i] = static_cast<uint8_t>(i * 37);
            damages.push_back({"scrambled at " + std::to_string(at), scrambled, false});
        }
        std::vector<uint8_t> zeroedEnd = whole;
        std::fill(zeroedEnd.end() - static_cast<long>((whole.size() - mdat) / 3), zeroedEnd.end(), uint8_t{0});
        damages.push_back({"zeroed at its end", zeroedEnd, false});
        std::vector<uint8_t> emptied = whole;
        // The 8-byte header stays, so the box is still found with its size and only what follows
        // it is blank.
        std::fill(emptied.begin() + static_cast<long>(mdat + 8), emptied.end(), uint8_t{0});
        damages.push_back({"coded picture all zeros", emptied, true});
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            const DecodeResult decoded = decodeImageData(damage.bytes);
            if (damage.mustFail) {
                EXPECT_FALSE(decoded.ok());
            }
            // A damaged picture may lose content but not its size, and an error must state its
            // kind.
            if (decoded.ok()) {
                EXPECT_EQ(decoded.image->width, source.width);
                EXPECT_EQ(decoded.image->height, source.height);
            } else {
                EXPECT_NE(decoded.failure, DecodeFailure::none);
            }
        }
    }
}

}  // namespace
}  // namespace ovelmere::platform
