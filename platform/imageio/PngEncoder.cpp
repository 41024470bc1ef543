/*
 * Builds a complete PNG in memory from 8-bit RGBA pixels and, on request, writes those bytes to
 * disk. Rows are laid out with their filter bytes and compressed in one call, and the file grows
 * by appending chunks to one vector. openChunk leaves a gap for the length that closeChunk fills
 * once the data is there, so a chunk must be closed before the next is opened. An unusable image
 * or failed compression gives an empty vector, never a partial PNG. Only the compressors outlive a
 * call, and they are kept per thread.
 */
#include "platform/imageio/PngEncoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <libdeflate.h>

namespace ovelmere::platform {

namespace {

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr double kMillimetresPerInch = 25.4;
constexpr size_t kLargestChunk = size_t{1} << 30;
constexpr double kLargestNumber = 2147483647;  // PNG's four-byte numbers stop at 2^31 - 1

// PNG numbers have their most significant byte first: 1000 is appended as 00 00 03 E8.
void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    out.insert(out.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// Ends the chunk opened at `headerStart`, whose data runs from its header to the end of `out`:
// fills in its length and appends its CRC (over its type and data).
void closeChunk(std::vector<uint8_t>& out, size_t headerStart)
{
    // The header is four length bytes and four type bytes. The length counts the data alone, while
    // the CRC also covers the type.
    const size_t dataStart = headerStart + 8;
    const auto length = static_cast<uint32_t>(out.size() - dataStart);
    for (int i = 0; i < 4; ++i)
        out[headerStart + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    // The CRC is computed before putBigEndian grows `out`, so the pointer into the vector is still
    // valid when it is read.
    putBigEndian(out, libdeflate_crc32(0, out.data() + headerStart + 4, out.size() - headerStart - 4));
}

// Returns an offset, not a pointer, because appending the chunk's data may move the vector's
// storage. The array parameter admits only four-letter types, whose terminating zero is not
// copied.
size_t openChunk(std::vector<uint8_t>& out, const char (&type)[5])
{
    const size_t start = out.size();
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

struct CompressorRelease {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// One compressor per thread and level: it holds several hundred kilobytes of tables.
libdeflate_compressor* compressorFor(int level)
{
    // One slot for each level from 0 to 9, so the caller must keep `level` in that range. A
    // compressor cannot serve two threads at once, hence thread_local. A failed allocation leaves
    // the slot null and is tried again on the next call.
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorRelease>, 10> compressors;
    auto& compressor = compressors[static_cast<size_t>(level)];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(level));
    return compressor.get();
}

// The rows as PNG stores them before compression: a filter byte, then the samples.
std::vector<uint8_t> filteredRows(const RasterImage& image, bool keepAlpha, bool upFilter)
{
    const size_t channels = keepAlpha ? 4 : 3;
    const auto width = static_cast<size_t>(image.width);
    const size_t rowBytes = width * channels;
    std::vector<uint8_t> rows((rowBytes + 1) * static_cast<size_t>(image.height));
    // PNG takes the row above the first as zeros, so with the Up filter the first row is stored as
    // it is.
    std::vector<uint8_t> previous(rowBytes, 0);
    std::vector<uint8_t> current(rowBytes);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* source = image.bytes.data() + image.rowBytes() * static_cast<size_t>(y);
        if (keepAlpha) {
            std::memcpy(current.data(), source, rowBytes);
        } else {
            for (size_t x = 0; x < width; ++x)
                std::memcpy(&current[x * 3], &source[x * 4], 3);
        }
        uint8_t* out = rows.data() + (rowBytes + 1) * static_cast<size_t>(y);
        // Filter type 2 is Up, 0 is None.
        out[0] = upFilter ? 2 : 0;
        if (upFilter) {
            // The difference wraps modulo 256: 10 below 250 is stored as 16, and a decoder gets
            // 250 + 16 = 266, which is 10 again.
            for (size_t i = 0; i < rowBytes; ++i)
                out[1 + i] = static_cast<uint8_t>(current[i] - previous[i]);
            // Keeps the unfiltered row for the next difference; the buffer swapped into `current`
            // is fully overwritten in the next round.
            std::swap(previous, current);
        } else {
            std::memcpy(out + 1, current.data(), rowBytes);
        }
    }
    return rows;
}

}  // namespace

std::vector<uint8_t> encodePng8(const RasterImage& image, const PngSettings& settings)
{
    // The byte count is checked too, since filteredRows reads `height` full rows without further
    // bounds checks.
    if (image.empty() || image.pixelType != PixelType::uint8 ||
        image.bytes.size() < image.rowBytes() * static_cast<size_t>(image.height))
        return {};
    const std::vector<uint8_t> rows = filteredRows(image, settings.keepAlpha, settings.upFilter);
    libdeflate_compressor* compressor = compressorFor(std::clamp(settings.level, 0, 9));
    if (!compressor)
        return {};

    std::vector<uint8_t> png(kSignature.begin(), kSignature.end());
    size_t chunk = openChunk(png, "IHDR");
    putBigEndian(png, static_cast<uint32_t>(image.width));
    putBigEndian(png, static_cast<uint32_t>(image.height));
    // 8 bits a sample; RGBA (6) or RGB (2); deflate; filters chosen by row; no interlacing.
    png.insert(png.end(), {8, static_cast<uint8_t>(settings.keepAlpha ? 6 : 2), 0, 0, 0});
    closeChunk(png, chunk);

    // Pixels per metre, rounded from pixels per millimetre as the image library's encoder does.
    const auto perMetre = static_cast<uint32_t>(
        std::lrint(std::clamp(settings.pixelsPerInch / kMillimetresPerInch * 1000, 0.0, kLargestNumber)));
    // pHYs has to stand before the first IDAT. At 72 pixels per inch both numbers are 2835, from
    // 2834.65.
    chunk = openChunk(png, "pHYs");
    putBigEndian(png, perMetre);
    putBigEndian(png, perMetre);
    png.push_back(1);  // the unit is the metre
    closeChunk(png, chunk);

    // Sized for the worst case, so even rows that do not compress fit. PNG needs the zlib wrapper,
    // not bare deflate data.
    std::vector<uint8_t> stream(libdeflate_zlib_compress_bound(compressor, rows.size()));
    const size_t compressed = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), stream.data(), stream.size());
    if (compressed == 0)
        return {};
    // A chunk's length may not pass 2^31 - 1 bytes: a larger stream is split over several.
    for (size_t at = 0; at < compressed; at += kLargestChunk) {
        // Decoders join the data of consecutive IDAT chunks, so the cut may fall anywhere in the
        // stream.
        chunk = openChunk(png, "IDAT");
        png.insert(png.end(), stream.begin() + static_cast<long>(at),
                   stream.begin() + static_cast<long>(std::min(compressed, at + kLargestChunk)));
        closeChunk(png, chunk);
    }

    // IEND has no data: its length is 0 and its CRC covers the type alone.
    closeChunk(png, openChunk(png, "IEND"));
    return png;
}

std::string writePng8(const RasterImage& image, const PngSettings& settings, const std::filesystem::path& file)
{
    const std::vector<uint8_t> png = encodePng8(image, settings);
    // Also reached for a wrong pixel type, a short pixel buffer or failed compression. The file
    // has not been opened yet, so an existing one keeps its contents.
    if (png.empty())
        return "the image to write is empty";
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return "the file could not be created: " + std::string(std::strerror(errno));
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (written < png.size()) {
        const ssize_t step = ::write(descriptor, png.data() + written, png.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            // The text is taken before close, which may change errno. A step of 0 counts as a
            // failure, or the loop might never end.
            const std::string reason = step < 0 ? std::strerror(errno) : "nothing was written";
            ::close(descriptor);
            return "the file could not be written: " + reason;
        }
        written += static_cast<size_t>(step);
    }
    // Some file systems report a failed write only at close.
    if (::close(descriptor) != 0)
        return "the file could not be written: " + std::string(std::strerror(errno));
    return {};
}

}  // namespace ovelmere::platform
