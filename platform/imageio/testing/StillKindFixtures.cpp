/*
 * Writes small image files for tests along two paths. WebP, GIF and AVIF are encoded by libvips
 * from a generated gradient, while BMP and PSD are assembled byte by byte from the same sample
 * formula. The size-claiming writers either build a PNG around a false header or have another
 * fixture writer produce a real file, then overwrite its size fields in place and leave the pixel
 * data as it was. Errors from a libvips save are rethrown as std::runtime_error.
 */
#include "platform/imageio/testing/StillKindFixtures.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include <libheif/heif.h>
#include <vips/vips8>

#include "platform/imageio/VipsRuntime.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"

namespace ovelmere::testing {
namespace {

// The value depends on position and channel alone, so each writer yields the same picture whatever
// order it visits the samples in. Sums past 255 wrap: x = 40, y = 0, channel 0 gives 280, stored
// as 24.
uint8_t sample(int x, int y, int channel)
{
    return static_cast<uint8_t>((x * 7 + y * 3 + channel * 50) & 0xFF);
}

vips::VImage gradientImage(int width, int height)
{
    if (!platform::ensureVipsStarted())
        throw std::runtime_error("libvips could not start");
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                pixels.push_back(sample(x, y, c));
    // Copied, so the image does not outlive `pixels`.
    return vips::VImage::new_from_memory(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

// Callers catch std::runtime_error, not libvips' own exception type, so VError is translated here
// and the path added to its text.
template <typename Save>
void save(const std::filesystem::path& path, Save saveTo)
{
    try {
        saveTo(path.c_str());
    } catch (const vips::VError& error) {
        throw std::runtime_error("cannot write " + path.string() + ": " + error.what());
    }
}

// Most significant byte first, as PNG and PSD store numbers: 258 in 2 bytes becomes 1, 2. Bits
// above the requested byte count are dropped.
void putBig(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putLittle(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The bit-reflected CRC-32 that PNG chunks carry, starting from all ones and inverted at the end.
uint32_t crc32(const uint8_t* data, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0 minus the low bit is either zero or all ones, so the polynomial is applied just when a
        // set bit is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    putBig(out, data.size(), 4);
    // The CRC covers the type and the data but not the length, so its start is noted after the
    // length is written.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig(out, crc32(out.data() + start, out.size() - start), 4);
}

// Rewrites the image size tags of a little-endian TIFF's first directory.
void claimFirstDirectorySize(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes = readFixtureBytes(path);
    auto little = [&](size_t at, int count) {
        uint32_t value = 0;
        // Goes from the highest byte down, so the first byte in the file ends up lowest. Reads
        // past the end throw, through at().
        for (int i = count - 1; i >= 0; --i)
            value = (value << 8) | bytes.at(at + i);
        return value;
    };
    if (bytes.size() < 8 || bytes[0] != 'I')
        throw std::runtime_error("the TIFF is not little-endian");
    const size_t directory = little(4, 4);
    const uint32_t entries = little(directory, 2);
    int patched = 0;
    for (uint32_t index = 0; index < entries; ++index) {
        // A directory is a 2-byte count followed by 12-byte entries: tag (2), type (2), value
        // count (4), value (4). With the directory at 8, entry 1 starts at 22.
        const size_t entry = directory + 2 + 12 * static_cast<size_t>(index);
        const uint32_t tag = little(entry, 2);
        if (tag != 256 && tag != 257)
            continue;
        const uint32_t value = tag == 256 ? width : height;
        // The type has to change together with the value: a 16-bit SHORT stops at 65535, while
        // LONG fills all four value bytes. The entry keeps its length, so no offset in the file
        // moves.
        bytes.at(entry + 2) = 4;  // LONG, so that any size fits
        bytes.at(entry + 3) = 0;
        for (int i = 0; i < 4; ++i)
            bytes.at(entry + 8 + i) = static_cast<uint8_t>(value >> (8 * i));
        ++patched;
    }
    // Both width (256) and height (257) must have been found; otherwise nothing is written back
    // and the file stays as it was.
    if (patched != 2)
        throw std::runtime_error("the TIFF has no image size tags");
    writeFixtureBytes(path, bytes);
}

}  // namespace

void writeWebpFixture(const std::filesystem::path& path, int width, int height)
{
    const vips::VImage image = gradientImage(width, height);
    save(path, [&](const char* file) { image.webpsave(file, vips::VImage::option()->set("Q", 90)); });
}

void writeGifFixture(const std::filesystem::path& path, int width, int height)
{
    const vips::VImage image = gradientImage(width, height);
    save(path, [&](const char* file) { image.gifsave(file); });
}

bool writeAvifFixture(const std::filesystem::path& path, int width, int height)
{
    // Asked before anything is encoded, so a false result leaves no file behind and lets a test
    // skip.
    if (!heif_have_encoder_for_format(heif_compression_AV1))
        return false;
    const vips::VImage image = gradientImage(width, height);
    save(path, [&](const char* file) {
        image.heifsave(file, vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1));
    });
    return true;
}

void writeBmpFixture(const std::filesystem::path& path, int width, int height)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
    const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t pixelBytes = rowBytes * height;
    std::vector<uint8_t> out{'B', 'M'};
    // The whole file's size: a 14-byte file header, the 40-byte info header, then the pixels.
    putLittle(out, 54 + pixelBytes, 4);
    putLittle(out, 0, 4);
    putLittle(out, 54, 4);  // where the pixels start
    putLittle(out, 40, 4);  // the info header
    putLittle(out, width, 4);
    putLittle(out, height, 4);  // positive: rows bottom-up
    putLittle(out, 1, 2);
    putLittle(out, 24, 2);
    putLittle(out, 0, 4);  // uncompressed
    putLittle(out, pixelBytes, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 0, 4);
    putLittle(out, 0, 4);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            for (int c = 2; c >= 0; --c)  // BGR
                out.push_back(sample(x, y, c));
        out.resize(out.size() + rowBytes - static_cast<size_t>(width) * 3, 0);
    }
    writeFixtureBytes(path, out);
}

void writePsdFixture(const std::filesystem::path& path, int width, int height)
{
    std::vector<uint8_t> out{'8', 'B', 'P', 'S'};
    putBig(out, 1, 2);  // version
    out.resize(out.size() + 6, 0);
    putBig(out, 3, 2);  // channels
    putBig(out, height, 4);
    putBig(out, width, 4);
    putBig(out, 8, 2);  // bits per channel
    putBig(out, 3, 2);  // RGB
    putBig(out, 0, 4);  // colour mode data
    putBig(out, 0, 4);  // image resources
    putBig(out, 0, 4);  // layers and masks
    putBig(out, 0, 2);  // the composite, uncompressed, one plane per channel
    // Planar order, with the whole red plane before green and blue, unlike the interleaved rows of
    // the BMP.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(sample(x, y, c));
    writeFixtureBytes(path, out);
}

void writeSizeClaimingPng(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBig(header, width, 4);
    putBig(header, height, 4);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
    putChunk(out, "IHDR", header);
    // A zlib stream holding one stored block of 27 zero bytes: the start of the first row.
    std::vector<uint8_t> stream{0x78, 0x01, 0x01, 27, 0, static_cast<uint8_t>(~27), 0xFF};
    stream.resize(stream.size() + 27, 0);
    // Adler-32 keeps two sums: the low one starts at 1 and zero bytes leave it there, while the
    // high one adds it once per byte, reaching 27.
    putBig(stream, (uint32_t{27} << 16) | 1, 4);  // Adler-32 of 27 zero bytes
    putChunk(out, "IDAT", stream);
    putChunk(out, "IEND", {});
    writeFixtureBytes(path, out);
}

void writeSizeClaimingJpeg(const std::filesystem::path& path, uint16_t width, uint16_t height)
{
    writeJpegFixture(path, 64, 48, nullptr);
    std::vector<uint8_t> bytes = readFixtureBytes(path);
    // Looks for the baseline frame marker, past the two-byte start of image. After the marker come
    // a 2-byte length and a precision byte, so height sits at offset 5 and width at 7, high byte
    // first.
    for (size_t at = 2; at + 9 < bytes.size(); ++at) {
        if (bytes[at] != 0xFF || bytes[at + 1] != 0xC0)
            continue;
        bytes[at + 5] = static_cast<uint8_t>(height >> 8);
        bytes[at + 6] = static_cast<uint8_t>(height);
        bytes[at + 7] = static_cast<uint8_t>(width >> 8);
        bytes[at + 8] = static_cast<uint8_t>(width);
        writeFixtureBytes(path, bytes);
        return;
    }
    throw std::runtime_error("the JPEG has no baseline frame header");
}

void writeSizeClaimingDng(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    writeDngFixture(path, 64, 48, nullptr);
    claimFirstDirectorySize(path, width, height);
}

void writePreviewClaimingDng(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    // The first directory of this file describes the preview, so the patch below leaves the main
    // image's size alone.
    if (!writeLinearDng(path, 64, 32, 1, 16))
        throw std::runtime_error("cannot write " + path.string());
    claimFirstDirectorySize(path, width, height);
}

}  // namespace ovelmere::testing
