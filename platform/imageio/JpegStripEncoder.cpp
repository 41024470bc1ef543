/*
 * Encodes an image as one baseline JPEG by cutting it into horizontal strips, compressing the
 * strips on several threads and joining their entropy-coded data with restart markers. Workers
 * claim strip numbers from an atomic counter, encode each strip as a small JPEG in memory and
 * leave it in a shared table under a mutex. The calling thread takes the strips in image order,
 * strips off their headers and end markers, and hands the remaining bytes to a callback that fills
 * a file or a vector. The joined data decodes only because all strips share the same tables and
 * sampling, and each begins on an MCU row boundary. The header readers work on the same segment
 * walk and can also be used on JPEGs from elsewhere.
 */
#include "platform/imageio/JpegStripEncoder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <jpeglib.h>

namespace ovelmere::platform {

namespace {

constexpr uint8_t kMarker = 0xff;
constexpr uint8_t kStartOfImage = 0xd8;
constexpr uint8_t kEndOfImage = 0xd9;
constexpr uint8_t kBaselineFrame = 0xc0;
constexpr uint8_t kStartOfScan = 0xda;
constexpr uint8_t kRestartInterval = 0xdd;
constexpr uint8_t kFirstRestart = 0xd0;
constexpr uint8_t kComment = 0xfe;
constexpr size_t kLargestInterval = 65535;
// A multiple of both MCU heights, 8 and 16, so each chunk but a strip's last fills whole MCU rows.
constexpr int kChunkRows = 16;       // rows made and encoded at a time, a cache-sized piece of a strip
constexpr int kStripsPerThread = 4;  // several strips a thread, so a slow core holds up little
constexpr int kSmallestStripRows = 32;

bool isMetadataMarker(uint8_t marker) { return (marker >= 0xe0 && marker <= 0xef) || marker == kComment; }

size_t bigEndian16(std::span<const uint8_t> bytes, size_t at) { return static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1]; }

// The offset and full length of each segment (marker, length, body) from `at`, until `visit`
// answers false or the bytes end; false when a segment is malformed.
template <typename Visit>
bool walkSegments(std::span<const uint8_t> bytes, size_t at, Visit visit)
{
    while (at < bytes.size()) {
        if (at + 4 > bytes.size() || bytes[at] != kMarker)
            return false;
        // The length field counts its own two bytes but not the marker's two, so a field below 2
        // (a length below 4) is malformed.
        const size_t length = 2 + bigEndian16(bytes, at + 2);
        if (length < 4 || at + length > bytes.size())
            return false;
        if (!visit(bytes[at + 1], at, length))
            return true;
        at += length;
    }
    return true;
}

// The offset of the first segment with `marker` in `frame`, if any.
std::optional<size_t> findSegment(std::span<const uint8_t> frame, uint8_t marker)
{
    std::optional<size_t> found;
    // The walk's own result is ignored: a segment found before a malformed one still counts. Only
    // the first match is kept, since the walk stops there.
    walkSegments(frame, 0, [&](uint8_t each, size_t at, size_t) {
        if (each == marker)
            found = at;
        return !found;
    });
    return found;
}

struct JpegFailure {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default one ends the process. The jump
// lands in encodeStrip, which frees the compressor and answers false.
void failJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

void ignoreJpegMessage(j_common_ptr) {}

// A libjpeg destination that appends to a vector.
struct VectorDestination {
    jpeg_destination_mgr manager;  // first, as above
    std::vector<uint8_t>* bytes;
};

constexpr size_t kFirstOutputBlock = 1 << 16;

void startVector(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    // Growing to the capacity uses what the caller reserved without reallocating; an unreserved
    // vector starts at 64 KiB. The size is the writable space during the encode, not the bytes
    // produced, until endVector trims it.
    destination->bytes->resize(std::max(destination->bytes->capacity(), kFirstOutputBlock));
    destination->manager.next_output_byte = destination->bytes->data();
    destination->manager.free_in_buffer = destination->bytes->size();
}

// libjpeg calls this when the whole buffer is full, so the vector's size is the number of bytes
// used. Doubling 65536 gives 131072, with writing resumed at offset 65536. The pointer must be
// taken after the resize, which may move the data.
boolean growVector(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    const size_t used = destination->bytes->size();
    destination->bytes->resize(used * 2);
    destination->manager.next_output_byte = destination->bytes->data() + used;
    destination->manager.free_in_buffer = destination->bytes->size() - used;
    return TRUE;
}

void endVector(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->bytes->resize(destination->bytes->size() - destination->manager.free_in_buffer);
}

// Rows [top, top + rows) of the image as a JPEG of their own, into `out`. `pixels` holds
// kChunkRows rows of the image and `rowPointers` as many pointers.
bool encodeStrip(int width, int top, int rows, const PixelAreaSource& source, const JpegStripSettings& settings,
                 std::vector<uint8_t>& pixels, std::vector<JSAMPROW>& rowPointers, std::vector<uint8_t>& out)
{
    const size_t stride = static_cast<size_t>(width) * 4;
    jpeg_compress_struct info{};
    JpegFailure failure{};
    VectorDestination destination{{}, &out};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = failJpeg;
    failure.manager.output_message = ignoreJpegMessage;
    // Errors raised by libjpeg after this point come back here. `info` was zero-initialised, so
    // destroying it is harmless even if creation itself failed.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    destination.manager.init_destination = startVector;
    destination.manager.empty_output_buffer = growVector;
    destination.manager.term_destination = endVector;
    info.dest = &destination.manager;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(rows);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    // Luma at 2x2 against chroma at 1x1 gives 16x16 MCUs, and all at 1x1 gives 8x8. encodeInStrips
    // computes its MCU side from the same setting, and the two must agree or the restart interval
    // would be wrong.
    for (int component = 0; component < info.num_components; ++component) {
        const int factor = settings.fullChroma || component > 0 ? 1 : 2;
        info.comp_info[component].h_samp_factor = factor;
        info.comp_info[component].v_samp_factor = factor;
    }
    // The caller's metadata takes the place of a JFIF header in the joined file.
    info.write_JFIF_header = FALSE;
    // Optimised Huffman tables would differ from strip to strip, yet the joined file carries only
    // the first strip's. The standard tables keep all strips decodable with that one header.
    info.optimize_coding = FALSE;
    jpeg_start_compress(&info, TRUE);
    for (int done = 0; done < rows;) {
        const int chunk = std::min(kChunkRows, rows - done);
        source(0, top + done, width, chunk, pixels.data(), stride);
        for (int row = 0; row < chunk; ++row)
            rowPointers[static_cast<size_t>(row)] = pixels.data() + static_cast<size_t>(row) * stride;
        int written = 0;
        while (written < chunk)
            written += static_cast<int>(jpeg_write_scanlines(&info, rowPointers.data() + written, static_cast<JDIMENSION>(chunk - written)));
        done += chunk;
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The offset where the entropy-coded data of a one-scan JPEG made by encodeStrip starts, and
// whether it ends in EOI.
std::optional<size_t> entropyStart(std::span<const uint8_t> jpeg)
{
    const std::optional<JpegHead> head = readJpegHead(jpeg);
    if (!head || jpeg.size() < 4 || jpeg[jpeg.size() - 2] != kMarker || jpeg[jpeg.size() - 1] != kEndOfImage)
        return std::nullopt;
    // The two bytes are the start-of-image marker; metadata and frame follow it without a gap, and
    // the frame ends with the scan header.
    const size_t start = 2 + head->metadata.size() + head->frame.size();
    // Leaves room for the two-byte end marker, so the length encodeInStrips computes from this
    // offset cannot go below zero.
    return start <= jpeg.size() - 2 ? std::optional<size_t>(start) : std::nullopt;
}

// The first strip's frame stated for the whole image: the full height in its frame header and,
// with several strips, a restart after each strip's MCUs.
std::optional<std::vector<uint8_t>> wholeImageFrame(std::span<const uint8_t> stripFrame, int height, size_t restartInterval)
{
    std::vector<uint8_t> frame(stripFrame.begin(), stripFrame.end());
    const std::optional<size_t> header = findSegment(frame, kBaselineFrame);
    const std::optional<size_t> scan = findSegment(frame, kStartOfScan);
    if (!header || !scan || *header + 9 > frame.size())
        return std::nullopt;
    // The height follows the marker, the length and the precision byte, at offsets 5 and 6, high
    // byte first: 3000 is stored as 0x0b, 0xb8. The change keeps the length, so the scan offset
    // found above still holds.
    frame[*header + 5] = static_cast<uint8_t>(height >> 8);
    frame[*header + 6] = static_cast<uint8_t>(height & 0xff);
    // The interval segment goes just before the scan header. Its length field is 4, and an
    // interval of 1500 MCUs is stored as 0x05, 0xdc.
    if (restartInterval > 0) {
        const uint8_t interval[] = {kMarker, kRestartInterval, 0, 4, static_cast<uint8_t>(restartInterval >> 8),
                                    static_cast<uint8_t>(restartInterval & 0xff)};
        frame.insert(frame.begin() + static_cast<std::ptrdiff_t>(*scan), std::begin(interval), std::end(interval));
    }
    return frame;
}

// A worker fills an entry under the lock. `done` is set for a failed strip too, so the thread
// waiting for it wakes and sees `ok` false.
struct MadeStrip {
    std::vector<uint8_t> bytes;
    bool done = false;
    bool ok = false;
};

}  // namespace

// Splits a JPEG's head in two: the leading application and comment segments, then everything from
// the first other segment through the scan header. Metadata segments that come later stay in the
// frame part.
std::optional<JpegHead> readJpegHead(std::span<const uint8_t> jpeg)
{
    if (jpeg.size() < 4 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage)
        return std::nullopt;
    // Zero can stand for "not found" because the segments begin at offset 2.
    size_t frameStart = 0;
    size_t scanEnd = 0;
    const bool wellFormed = walkSegments(jpeg, 2, [&](uint8_t marker, size_t at, size_t length) {
        if (frameStart == 0 && !isMetadataMarker(marker))
            frameStart = at;
        if (marker == kStartOfScan)
            scanEnd = at + length;
        // The walk must end at the scan header, as the entropy-coded data after it is not made of
        // segments.
        return scanEnd == 0;
    });
    if (!wellFormed || scanEnd == 0)
        return std::nullopt;
    return JpegHead{{jpeg.begin() + 2, jpeg.begin() + static_cast<std::ptrdiff_t>(frameStart)},
                    {jpeg.begin() + static_cast<std::ptrdiff_t>(frameStart), jpeg.begin() + static_cast<std::ptrdiff_t>(scanEnd)}};
}

// True for chroma at full resolution, false for chroma halved both ways, and nothing for frames
// encodeStrip would not produce, such as greyscale or chroma halved only across.
std::optional<bool> jpegFrameFullChroma(std::span<const uint8_t> frame)
{
    const std::optional<size_t> header = findSegment(frame, kBaselineFrame);
    if (!header || *header + 10 + 9 > frame.size() || frame[*header + 9] != 3)
        return std::nullopt;
    // The component entries start 10 bytes into the segment, three bytes each, with the sampling
    // factors in the second: component 1's are at offset 14. The high half is horizontal, the low
    // half vertical.
    const auto sampling = [&](int component) { return frame[*header + 10 + static_cast<size_t>(component) * 3 + 1]; };
    if (sampling(1) != 0x11 || sampling(2) != 0x11)
        return std::nullopt;
    if (sampling(0) == 0x11)
        return true;
    if (sampling(0) == 0x22)
        return false;
    return std::nullopt;
}

// Runs a 16x16 image through encodeStrip, so the sample has the tables and sampling that real
// strips get with these settings. Empty when the encode fails.
std::vector<uint8_t> encodeJpegSample(const JpegStripSettings& settings)
{
    constexpr int side = 16;
    std::vector<uint8_t> pixels(static_cast<size_t>(kChunkRows) * side * 4, 0);
    std::vector<JSAMPROW> rowPointers(kChunkRows);
    std::vector<uint8_t> out;
    // Writes nothing: the buffer is already zeroed, which is black.
    const PixelAreaSource black = [](int, int, int, int, uint8_t*, size_t) {};
    if (!encodeStrip(side, 0, side, black, settings, pixels, rowPointers, out))
        return {};
    return out;
}

namespace {

// The upper bound also keeps the height within the two bytes wholeImageFrame writes. An empty
// `source` is refused as well, before a worker could call it.
bool encodable(int width, int height, const PixelAreaSource& source)
{
    return width >= 1 && height >= 1 && width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION && source;
}

constexpr const char* kNotEncodable = "the image is too large or empty for a JPEG";

// The whole file of writeJpegInStrips handed to `keep` piece by piece in order; `keep` answers
// false when a piece could not be kept, which ends the encode with `keepFailure`.
std::string encodeInStrips(int width, int height, const PixelAreaSource& source, std::span<const uint8_t> metadata,
                           const JpegStripSettings& settings, const std::function<bool(std::span<const uint8_t>)>& keep,
                           const char* keepFailure)
{
    // Must come before the arithmetic below, where a width of 0 would lead to a division by zero.
    if (!encodable(width, height, source))
        return kNotEncodable;
    const int mcuSide = settings.fullChroma ? 8 : 16;
    const size_t mcusPerRow = static_cast<size_t>((width + mcuSide - 1) / mcuSide);
    const int mcuRows = (height + mcuSide - 1) / mcuSide;
    // hardware_concurrency may answer 0 when the count is unknown.
    const int threads = settings.workerThreads > 0 ? settings.workerThreads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The restart interval counts the MCUs of a strip and cannot pass 65535.
    const int mostMcuRows = static_cast<int>(std::max<size_t>(1, kLargestInterval / mcusPerRow));
    // For 4000x3000 with halved chroma and 8 threads, there are 250 MCUs in a row and 188 MCU
    // rows. Spread over 32 strips that rounds up to 6 MCU rows, or 96 pixel rows, giving 32
    // strips, the last with 24 rows. The limit here would be 262 MCU rows.
    const int wantedMcuRows = std::max((mcuRows + threads * kStripsPerThread - 1) / (threads * kStripsPerThread),
                                       kSmallestStripRows / mcuSide);
    const int stripMcuRows = std::min(wantedMcuRows, mostMcuRows);
    const int stripRows = stripMcuRows * mcuSide;
    const int strips = (height + stripRows - 1) / stripRows;

    // Sized before the workers start and not resized afterwards, so they can store into it by
    // index.
    std::vector<MadeStrip> made(static_cast<size_t>(strips));
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    // Each worker keeps its own scratch buffers and takes the lowest unclaimed strip, so strips
    // finish roughly in the order they are needed. `stop` is looked at between strips; one already
    // begun runs to its end.
    const auto work = [&] {
        std::vector<uint8_t> pixels(static_cast<size_t>(kChunkRows) * static_cast<size_t>(width) * 4);
        std::vector<JSAMPROW> rowPointers(kChunkRows);
        for (int strip = next++; strip < strips && !stop; strip = next++) {
            const int top = strip * stripRows;
            std::vector<uint8_t> bytes;
            bytes.reserve(static_cast<size_t>(width) * static_cast<size_t>(std::min(stripRows, height - top)));
            const bool ok = encodeStrip(width, top, std::min(stripRows, height - top), source, settings, pixels, rowPointers, bytes);
            {
                const std::lock_guard<std::mutex> guard(lock);
                made[static_cast<size_t>(strip)] = {std::move(bytes), true, ok};
            }
            ready.notify_all();
        }
    };

    std::string error;
    {
        // Declared in an inner scope so the threads are joined before the strip table, the lock
        // and the counters they refer to are destroyed.
        std::vector<std::jthread> workers;
        try {
            for (int worker = 0; worker < std::min(threads, strips); ++worker)
                workers.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads: the ones started share the strips, or this one makes them all.
        }
        if (workers.empty())
            work();
        // Does nothing once an error is set, so the first failure is the one reported and no later
        // piece is kept.
        const auto put = [&](std::span<const uint8_t> bytes) {
            if (error.empty() && !keep(bytes))
                error = keepFailure;
        };
        for (size_t strip = 0; strip < made.size() && error.empty(); ++strip) {
            std::vector<uint8_t> bytes;
            {
                std::unique_lock<std::mutex> guard(lock);
                ready.wait(guard, [&] { return made[strip].done; });
                if (!made[strip].ok)
                    error = "a strip could not be encoded";
                // Moving the bytes out frees each strip's memory once it has been handed on.
                bytes = std::move(made[strip].bytes);
            }
            const std::optional<size_t> start = error.empty() ? entropyStart(bytes) : std::nullopt;
            if (error.empty() && !start)
                error = "a strip was not a JPEG of one scan";
            if (!error.empty())
                break;
            if (strip == 0) {
                const std::optional<JpegHead> head = readJpegHead(bytes);
                // With several strips the interval is the MCU count of a full strip. A shorter
                // last strip is fine, as the scan simply ends before the interval does.
                const size_t interval = strips > 1 ? mcusPerRow * static_cast<size_t>(stripMcuRows) : 0;
                // `head` needs no check: entropyStart has already read it successfully from the
                // same bytes.
                const std::optional<std::vector<uint8_t>> frame = wholeImageFrame(head->frame, height, interval);
                if (!frame) {
                    error = "a strip had no baseline frame";
                    break;
                }
                const uint8_t start[] = {kMarker, kStartOfImage};
                put(start);
                put(metadata);
                put(*frame);
            }
            // Keeps only the entropy-coded data, without the header and the end marker. It can be
            // joined as it is because the encoder pads its last byte, and each strip's DC
            // prediction starts from zero, just as a decoder resets it after a restart marker.
            put(std::span<const uint8_t>(bytes).subspan(*start, bytes.size() - 2 - *start));
            // Restart markers must cycle through eight codes: strip 0 is followed by 0xd0, strip 7
            // by 0xd7 and strip 8 by 0xd0 again. The last strip gets none.
            const uint8_t restart[] = {kMarker, static_cast<uint8_t>(kFirstRestart + strip % 8)};
            if (strip + 1 < made.size())
                put(restart);
        }
        const uint8_t end[] = {kMarker, kEndOfImage};
        put(end);
        // Set before the scope ends and joins the workers; after an error they would otherwise
        // encode all the remaining strips first.
        stop = true;
    }
    return error;
}

}  // namespace

std::string writeJpegInStrips(int width, int height, const PixelAreaSource& source, std::span<const uint8_t> metadata,
                              const JpegStripSettings& settings, const std::filesystem::path& file)
{
    // Checked before opening, so a refused image does not truncate an existing file.
    if (!encodable(width, height, source))
        return kNotEncodable;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return "the file could not be created";
    std::string error = encodeInStrips(width, height, source, metadata, settings, [out](std::span<const uint8_t> bytes) {
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    }, "the file could not be written");
    // Closing flushes buffered bytes and can be the first call to notice a failed write. An
    // earlier error is kept in preference.
    if (std::fclose(out) != 0 && error.empty())
        error = "the file could not be written";
    return error;
}

std::string encodeJpegInStrips(int width, int height, const PixelAreaSource& source, std::span<const uint8_t> metadata,
                               const JpegStripSettings& settings, std::vector<uint8_t>& file)
{
    file.clear();
    // The clamp keeps a negative size, which encodeInStrips refuses afterwards, from becoming an
    // enormous reservation.
    file.reserve(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)));  // about Q 100's size
    // This callback answers true each time, so the empty failure text, which would read as
    // success, is never returned.
    return encodeInStrips(width, height, source, metadata, settings, [&file](std::span<const uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        return true;
    }, "");
}

}  // namespace ovelmere::platform
