/*
 * Turns image files into shared linear-light float images on two pools of serial queues, and picks
 * which file of a conversion job to read. The load functions choose a pool, mostly by file
 * extension, and run a private decode function there. RAW extensions try the RAW decoder first and
 * fall back to the general one, and decoded rasters pass through toShared. Failures travel as
 * LoaderError through the future, while the quick preview answers with an empty result. A full
 * decode can also fill the float image directly while BandedReduction shrinks the finished rows on
 * its own threads. Pools, lookup tables and extension sets are process-wide and built on first
 * use.
 */
#include "EditingCore/FileIO/NegativeImageLoader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/FileIO/ImageDownsamplingAndRotation.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/Resample.h"
#include "platform/files/CloudPlaceholderMark.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"

namespace ovelmere::editing {

namespace NegativeImageLoader {

namespace {

// Each queue is serial, so this also bounds how many heavy decodes sent through the pool run at
// once.
constexpr int kHeavyPoolSize = 3;

// The text holds the file name alone, without its folder, because it becomes the user-facing
// what().
std::string describe(LoaderError::Kind kind, const std::filesystem::path& url)
{
    const std::string name = url.filename().string();
    switch (kind) {
    case LoaderError::Kind::onlineOnly: return "Online-only file not downloaded: " + name;
    case LoaderError::Kind::unreadable: return "Cannot read " + name;
    case LoaderError::Kind::decodeFailed: return "Cannot decode " + name;
    }
    // Reached only by a value outside the enum; every named kind has returned above.
    return name;
}

// The lock guards the counter and the filling of both vectors. Queues are held by pointer, so the
// references queue() hands out stay valid after the lock is released.
struct Pools {
    std::mutex lock;
    int64_t counter = 0;
    std::vector<std::unique_ptr<platform::SerialQueue>> heavy;
    std::vector<std::unique_ptr<platform::SerialQueue>> light;
};

Pools& pools()
{
    // Never destroyed: queues may still be running work while static objects are torn down.
    static Pools* instance = new Pools();
    return *instance;
}

// Appends to the pool, so it must run once per pool and with Pools::lock held, as queue() does.
void buildPool(std::vector<std::unique_ptr<platform::SerialQueue>>& pool, int size, const char* role)
{
    for (int index = 0; index < size; ++index)
        pool.push_back(makeImageWorkQueue(std::string(EngineResources::queueLabelPrefix) + ".imageIO." + role + std::to_string(index),
                                          std::string("imageIO.") + role + std::to_string(index)));
}

// What each stored 8- or 16-bit sRGB value is in linear light (alpha: `value / maximum`).
struct LinearTables {
    std::vector<float> colour;
    std::vector<float> alpha;
};

// The first call builds both tables, whichever type it asks for; later calls share them read-only
// across threads. Any type but uint8 gets the 65536-entry table, so only integer types belong
// here.
const LinearTables& linearTables(platform::PixelType type)
{
    // Level 128 of 256 gives alpha 128 / 255, about 0.502, and colour about 0.216, the linear
    // value of that sRGB level.
    static const auto make = [](int levels) {
        LinearTables tables{std::vector<float>(size_t(levels)), std::vector<float>(size_t(levels))};
        const float maximum = static_cast<float>(levels - 1);
        for (int level = 0; level < levels; ++level) {
            tables.alpha[size_t(level)] = static_cast<float>(level) / maximum;
            tables.colour[size_t(level)] = platform::srgbToLinear(tables.alpha[size_t(level)]);
        }
        return tables;
    };
    static const LinearTables eight = make(256);
    static const LinearTables sixteen = make(65536);
    return type == platform::PixelType::uint8 ? eight : sixteen;
}

// Widens rows begin to end - 1. Sample must match the raster's pixel type, because the bytes are
// reinterpreted and each sample serves directly as a table index. Input and output share one
// index, so both hold tightly packed four-channel rows, and callers with separate row ranges never
// write the same float.
template <typename Sample>
void widenRows(const platform::RasterImage& decoded, const LinearTables& tables, FloatImage& image, int begin, int end)
{
    const size_t first = size_t(begin) * size_t(decoded.width) * FloatImage::kChannels;
    const size_t last = size_t(end) * size_t(decoded.width) * FloatImage::kChannels;
    const auto* in = reinterpret_cast<const Sample*>(decoded.bytes.data());
    float* out = image.data();
    for (size_t index = first; index < last; index += FloatImage::kChannels) {
        out[index] = tables.colour[in[index]];
        out[index + 1] = tables.colour[in[index + 1]];
        out[index + 2] = tables.colour[in[index + 2]];
        out[index + 3] = tables.alpha[in[index + 3]];
    }
}

// The engine's image of a decoded raster, converted or copied on all cores.
SharedImage toShared(const platform::RasterImage& decoded)
{
    const bool integerSrgb = decoded.pixelType != platform::PixelType::float32 && decoded.encoding == platform::ColorEncoding::srgb;
    const bool linearFloat = decoded.pixelType == platform::PixelType::float32 && decoded.encoding == platform::ColorEncoding::linearSrgb;
    // Any other mix of type and encoding is first converted to linear float; the nested call then
    // takes the copying branch below.
    if (!integerSrgb && !linearFloat)
        return toShared(platform::convertPixels(decoded, platform::PixelType::float32, platform::ColorEncoding::linearSrgb));
    auto image = std::make_shared<FloatImage>(FloatImage::uninitialized(decoded.width, decoded.height));
    // An image without pixels must leave here: a width of 0 would make rowFloats 0, and the
    // division below would divide by it.
    if (image->empty())
        return image;
    const size_t rowFloats = size_t(decoded.width) * FloatImage::kChannels;
    if (linearFloat) {
        // Counts the whole rows the buffer really holds. At 100 pixels wide a row takes 1600
        // bytes, so 15000 bytes give 9 rows; for a height of 10 the last row is filled with zeros
        // instead of being read past the end.
        const size_t available = decoded.bytes.size() / (rowFloats * sizeof(float));
        const int rows = static_cast<int>(std::min(available, size_t(decoded.height)));
        parallelRows(decoded.height, [&](int begin, int end) {
            // A band can lie wholly before the last available row, across it or beyond it. With 9
            // rows available, band 8 to 10 copies 1 row and a band starting at 10 copies none.
            const int copied = std::clamp(rows - begin, 0, end - begin);
            std::memcpy(image->data() + size_t(begin) * rowFloats, decoded.bytes.data() + size_t(begin) * rowFloats * sizeof(float),
                        size_t(copied) * rowFloats * sizeof(float));
            // The image was allocated uninitialized, so rows without source data must be written
            // too.
            std::fill(image->data() + size_t(begin + copied) * rowFloats, image->data() + size_t(end) * rowFloats, 0.0f);
        });
        return image;
    }
    const LinearTables& tables = linearTables(decoded.pixelType);
    parallelRows(decoded.height, [&](int begin, int end) {
        if (decoded.pixelType == platform::PixelType::uint8)
            widenRows<uint8_t>(decoded, tables, *image, begin, end);
        else
            widenRows<uint16_t>(decoded, tables, *image, begin, end);
    });
    return image;
}

// Damaged content and implausible sizes count as decode failures; every other failure is reported
// as unreadable. The decoder's own text goes into the detail, not into what().
LoaderError errorFor(const platform::DecodeResult& result, const std::filesystem::path& file)
{
    const bool recognised = result.failure == platform::DecodeFailure::decodeFailed ||
                            result.failure == platform::DecodeFailure::implausibleSize;
    const LoaderError::Kind kind = recognised ? LoaderError::Kind::decodeFailed : LoaderError::Kind::unreadable;
    return LoaderError(kind, file, result.error);
}

// A RAW whose header claims an implausible size is refused outright: the image reader
// would otherwise be tried on the same file as a fallback.
void refuseImplausible(const platform::DecodeResult& developed, const std::filesystem::path& file)
{
    // Other failures return normally, which lets the caller go on to the general decoder.
    if (developed.failure == platform::DecodeFailure::implausibleSize)
        throw errorFor(developed, file);
}

// Integer images without a profile to apply are widened here, on all cores.
const platform::DecodeOptions kLinearFloat{.pixelType = platform::PixelType::float32,
                                           .encoding = platform::ColorEncoding::linearSrgb,
                                           .integersAsDecoded = true};

// A RAW file is developed at full size and then reduced, while the general decoder is handed the
// edge limit and reduces for itself. When RAW development fails, the error thrown is the one from
// the general decoder's attempt.
SharedImage decodeDownsampled(const std::filesystem::path& file, int maxPixelSize)
{
    checkReadable(file);
    // The thumbnail maximum of 0 or less is no size at all; ask for the smallest image.
    const int edge = std::max(maxPixelSize, 1);
    if (isRaw(file)) {
        platform::DecodeResult developed = platform::decodeRaw(file, platform::PixelType::float32, platform::ColorEncoding::linearSrgb);
        refuseImplausible(developed, file);
        if (developed.ok()) {
            const platform::RasterImage& full = *developed.image;
            const int longEdge = std::max(full.width, full.height);
            // Never enlarges: an edge at or beyond the long side gives the full image.
            if (edge >= longEdge)
                return toShared(full);
            // 6000 x 4000 with an edge of 1500 has a scale of 0.25 and gives 1500 x 1000. The
            // lower bound of 1 matters for very thin images: a side of 1 would round to 0 at that
            // scale.
            const double scale = static_cast<double>(edge) / longEdge;
            const int width = std::max(1, static_cast<int>(std::lround(full.width * scale)));
            const int height = std::max(1, static_cast<int>(std::lround(full.height * scale)));
            return toShared(platform::resizeLanczos(full, width, height));
        }
    }
    platform::DecodeOptions options = kLinearFloat;
    options.maxPixelSize = edge;
    const platform::DecodeResult result = platform::decodeImage(file, options);
    if (!result.ok())
        throw errorFor(result, file);
    return toShared(*result.image);
}

// Reads the header for the full size, works out the final size, lets the decoder shrink while
// loading, and then corrects what is left. Files it does not take and failed decodes give an empty
// preview instead of a LoaderError.
QuickPreview decodeQuickPreview(const std::filesystem::path& file, int maxPixelSize)
{
    static const auto* jpegExtensions = new std::set<std::string>{"jpg", "jpeg"};  // never destroyed: see below
    // The order matters: the placeholder mark is tested before anything opens the file, since
    // reading a placeholder would start a download.
    if (!hasExtensionIn(file, *jpegExtensions) || platform::hasProviderPlaceholderMark(file) || ::access(file.c_str(), R_OK) != 0)
        return {};
    const platform::ImageInfoResult header = platform::readImageInfo(file);
    if (!header.info)
        return {};
    // Upright sides are used because the decoded image is compared with this target below.
    const PixelSize full{header.info->uprightWidth(), header.info->uprightHeight()};
    const PixelSize target = downsampledSize(full, std::max(maxPixelSize, 1));
    platform::DecodeOptions options = kLinearFloat;
    options.maxPixelSize = std::max(target.width, target.height);
    options.shrinkOnLoadOnly = true;
    // A small decode beside the full one, which wants the processors.
    options.workerThreads = 1;
    const platform::DecodeResult result = platform::decodeImage(file, options);
    if (!result.ok())
        return {};
    SharedImage image = toShared(*result.image);
    // Shrinking on load lands only on coarse steps. For 6000 x 4000 and an edge of 1000 the target
    // is 1000 x 666, while a quarter-size decode gives 1500 x 1000, so an area reduction does the
    // rest.
    if (image->width() != target.width || image->height() != target.height)
        image = std::make_shared<FloatImage>(resized(*image, target.width, target.height, ResampleFilter::area));
    return {.image = std::move(image), .fullWidth = full.width, .fullHeight = full.height};
}

// The reduction of an image to a smaller size while the image is being written from the top:
// workers take output rows in order, each band once the source rows under it are complete.
class BandedReduction {
public:
    // Keeps a reference to the source, whose pixels may still be unwritten; the source must
    // outlive this object.
    BandedReduction(const FloatImage& source, int width, int height)
        : m_source(source), m_reduction(source.width(), source.height(), width, height)
    {
        // Without an applicable reduction m_out stays null and no thread starts, which started()
        // reports as false.
        if (!m_reduction.applies())
            return;
        // Must exist before the first thread starts, because work() reads m_out without the lock.
        m_out = std::make_shared<FloatImage>(FloatImage::uninitialized(width, height));
        // hardware_concurrency may return 0, hence the 1. Half the processors are used, within 1
        // to 8: 12 give 6 workers, 32 give 8, and 1 gives 1.
        const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = std::clamp(processors / 2, 1u, 8u);
        try {
            for (unsigned index = 0; index < workers; ++index)
                m_workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            finish(false);  // no threads to be had: the caller reduces the finished image
            // Released only after finish has joined the threads that did start, since they write
            // through it.
            m_out.reset();
        }
    }
    BandedReduction(const BandedReduction&) = delete;
    BandedReduction& operator=(const BandedReduction&) = delete;
    // Destroying a std::thread that is still joinable would end the process. After an earlier
    // finish this is harmless: the threads are already joined and the result has been handed out.
    ~BandedReduction() { finish(false); }

    bool started() const { return m_out != nullptr; }
    // Takes the number of complete rows counted from the top. If workers wait for 40 and 72 rows,
    // m_awaited is 40: a call with 32 wakes nobody, and a call with 40 wakes both, after which the
    // second records 72 and sleeps again.
    void rowsWritten(int rows)
    {
        {
            std::lock_guard lock(m_lock);
            m_sourceRows = rows;
            if (rows < m_awaited)
                return;  // no waiting worker has its rows yet
            // Cleared because each woken worker that still has to wait records its need again.
            m_awaited = std::numeric_limits<int>::max();
        }
        m_changed.notify_all();
    }
    // The reduced image once every source row is written (`complete`); otherwise, or when a worker
    // ran out of memory, the workers stop and nothing is given.
    SharedImage finish(bool complete)
    {
        if (!complete) {
            {
                std::lock_guard lock(m_lock);
                m_abandoned = true;
            }
            m_changed.notify_all();
        } else {
            // Reporting the full height releases every waiting worker, so the joins below wait for
            // the remaining bands to be reduced.
            rowsWritten(m_source.height());
        }
        for (std::thread& worker : m_workers)
            if (worker.joinable())
                worker.join();
        // m_abandoned is read after the joins, so running out of memory in the very last band
        // still withholds the incomplete image.
        std::lock_guard lock(m_lock);
        return complete && !m_abandoned ? m_out : nullptr;
    }

private:
    static constexpr int kRowsPerTake = 8;

    void work()
    {
        for (;;) {
            // The atomic step gives each band to exactly one worker. For 20 output rows the bands
            // start at 0, 8 and 16, the last one 4 rows high; the next worker draws 24 and ends.
            const int begin = m_nextRow.fetch_add(kRowsPerTake);
            if (begin >= m_out->height())
                return;
            const int end = std::min(begin + kRowsPerTake, m_out->height());
            const int needed = m_reduction.sourceRowsFor(end);
            {
                // Seeing the row count under the lock also makes the pixels written before
                // rowsWritten visible to this thread.
                std::unique_lock lock(m_lock);
                m_changed.wait(lock, [&] {
                    // Recorded under the lock before each sleep, so rowsWritten cannot overlook
                    // this worker. A worker whose rows are already there lowers it too, which
                    // costs at most an extra wake-up.
                    m_awaited = std::min(m_awaited, needed);
                    return m_abandoned || m_sourceRows >= needed;
                });
                if (m_abandoned)
                    return;
            }
            // Runs outside the lock so that bands are reduced in parallel. The catch is needed
            // because an exception leaving a thread function ends the process.
            try {
                m_reduction.reduceRows(m_source, *m_out, begin, end);
            } catch (const std::bad_alloc&) {
                std::lock_guard lock(m_lock);
                m_abandoned = true;  // the caller reduces the finished image instead
                // Workers asleep in the wait must wake to see the flag, or the joins in finish
                // would wait for them.
                m_changed.notify_all();
                return;
            }
        }
    }

    const FloatImage& m_source;
    AreaReduction m_reduction;
    std::shared_ptr<FloatImage> m_out;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Complete source rows from the top; guarded by m_lock, as are m_awaited and m_abandoned.
    int m_sourceRows = 0;
    int m_awaited = std::numeric_limits<int>::max();  // the fewest rows a waiting worker needs
    bool m_abandoned = false;
    std::atomic<int> m_nextRow{0};
    // Declared last, so every member the threads use is initialised before the constructor starts
    // them.
    std::vector<std::thread> m_workers;
};

// A reducedLongEdge of 0 or less asks for no reduction. For RAW files, and for photos that take
// the ordinary decode at the end, `reduced` stays null even when an edge is given.
FullResolution decodeFullResolution(const std::filesystem::path& file, int reducedLongEdge)
{
    if (isRaw(file)) {
        checkReadable(file);
        platform::DecodeResult developed = platform::decodeRaw(file, platform::PixelType::float32, platform::ColorEncoding::linearSrgb);
        refuseImplausible(developed, file);
        if (developed.ok())
            return {.image = toShared(*developed.image)};
    }
    checkReadable(file);
    // An opaque photo without a profile is widened by libvips's workers while it decodes, straight
    // into the engine's image: the values toShared gives, without the integer image in between.
    // Its reduction, when asked for, is made from the rows already written while the rest decodes.
    std::shared_ptr<FloatImage> straight;
    // Declared after `straight`, so it is destroyed first on every way out, exceptions included:
    // its workers are joined before their source image can be freed.
    std::optional<BandedReduction> reduction;
    // Captures the optional by reference because it is still empty here; the allocation callback
    // below fills it once the size is known.
    const std::function<void(int)> tellReduction = [&reduction](int rows) {
        if (reduction && reduction->started())
            reduction->rowsWritten(rows);
    };
    const platform::LevelDecodeOutcome outcome = platform::decodeOpaqueThroughLevels(
        file, linearTables(platform::PixelType::uint8).colour, linearTables(platform::PixelType::uint16).colour,
        [&](int width, int height) -> float* {
            if (width < 1 || height < 1)
                return nullptr;
            straight = std::make_shared<FloatImage>(FloatImage::uninitialized(width, height));
            const PixelSize target = downsampledSize({width, height}, reducedLongEdge);
            // When the target equals the full size the optional stays empty, which is read below
            // as already small enough: 3000 x 2000 with an edge of 4000 needs no reduction.
            if (reducedLongEdge > 0 && target != PixelSize{width, height})
                reduction.emplace(*straight, target.width, target.height);
            return straight->data();
        },
        reducedLongEdge > 0 ? tellReduction : std::function<void(int)>());
    if (outcome == platform::LevelDecodeOutcome::decoded) {
        FullResolution decoded{.image = straight};
        // Three outcomes: no reduction object means the full image serves as both, a started one
        // is completed, and one that could not start leaves `reduced` null for the caller to make.
        if (reducedLongEdge > 0 && !reduction)
            decoded.reduced = straight;  // already within the edge
        else if (reduction && reduction->started())
            decoded.reduced = reduction->finish(true);
        return decoded;
    }
    // The reduction goes first, since its workers may still be reading `straight`. Both are
    // dropped before the second decode, so the partial image does not take up memory beside the
    // new one.
    reduction.reset();
    straight.reset();
    // Other photos; a failed straight decode is read again here for the cause it reports.
    const platform::DecodeResult result = platform::decodeImage(file, kLinearFloat);
    if (!result.ok())
        throw errorFor(result, file);
    return {.image = toShared(*result.image)};
}

}  // namespace

// The base class is initialised first, so describe reads url before it is moved into m_url.
LoaderError::LoaderError(Kind kind, std::filesystem::path url, std::string detail)
    : std::runtime_error(describe(kind, url)), m_kind(kind), m_url(std::move(url)), m_detail(std::move(detail))
{
}

// 16 processors give 14 queues; 6 or fewer give 4. The cast comes before the subtraction so that 1
// - 2 is -1 and not a huge unsigned number.
int lightPoolSize(unsigned activeProcessors)
{
    return std::max(4, static_cast<int>(activeProcessors) - 2);
}

platform::SerialQueue& queue(bool heavy)
{
    Pools& shared = pools();
    std::lock_guard lock(shared.lock);
    // The addition is done unsigned because signed overflow is undefined.
    shared.counter = static_cast<int64_t>(static_cast<uint64_t>(shared.counter) + 1);  // wraps, never traps
    auto& pool = heavy ? shared.heavy : shared.light;
    // Each pool is built by the first call that needs it, under the lock, so two threads cannot
    // both fill it.
    if (pool.empty()) {
        if (heavy)
            buildPool(pool, kHeavyPoolSize, "heavy");
        else
            buildPool(pool, lightPoolSize(std::max(1u, std::thread::hardware_concurrency())), "light");
    }
    const int64_t size = static_cast<int64_t>(pool.size());
    // Once the counter has wrapped, it and its remainder are negative. With 3 queues, -7 % 3 is
    // -1, and adding 3 gives index 2.
    const int64_t index = ((shared.counter % size) + size) % size;
    return *pool[static_cast<size_t>(index)];
}

// The extension sets are never destroyed: a decode on the loader's pools may still ask for one
// while the program exits, after the statics made since it started are gone.
const std::set<std::string>& rawFileExtensions()
{
    static const auto* extensions = new std::set<std::string>{"nef", "dng", "cr2", "cr3", "arw", "raf"};
    return *extensions;
}

const std::set<std::string>& supportedFileExtensions()
{
    static const auto* extensions = new std::set<std::string>{"jpg", "jpeg", "tif", "tiff", "png", "heic",
                                                              "nef", "dng", "cr2", "cr3", "arw", "raf"};
    return *extensions;
}

const std::set<std::string>& heavyDecodeExtensions()
{
    static const auto* extensions =
        new std::set<std::string>{"nef", "dng", "cr2", "cr3", "arw", "raf", "tif", "tiff"};
    return *extensions;
}

// Works on the file name alone, so a dot in a folder name does not count. "Roll.01.NEF" gives
// "nef", ".jpg" gives "jpg", and "scan." gives an empty text.
std::string lowercaseExtension(const std::filesystem::path& file)
{
    const std::string name = file.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    // The unsigned char parameter matters: passing a negative char to tolower is undefined.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool hasExtensionIn(const std::filesystem::path& file, const std::set<std::string>& extensions)
{
    const std::string extension = lowercaseExtension(file);
    return !extension.empty() && extensions.count(extension) > 0;
}

void checkReadable(const std::filesystem::path& file)
{
    // A placeholder is refused before anything reads it: a read would start the provider's download.
    if (platform::hasProviderPlaceholderMark(file))
        throw LoaderError(LoaderError::Kind::onlineOnly, file);
    if (::access(file.c_str(), R_OK) != 0) {
        // Saved at once, because later library calls may overwrite errno.
        const int error = errno;
        throw LoaderError(LoaderError::Kind::unreadable, file, std::strerror(error));
    }
}

std::future<SharedImage> loadDownsampled(std::filesystem::path file, int maxPixelSize)
{
    // Worked out before the lambda moves `file` away; the loadFullResolution functions keep the
    // same order.
    const bool heavy = hasExtensionIn(file, heavyDecodeExtensions());
    return runOnPool(heavy, [file = std::move(file), maxPixelSize] { return decodeDownsampled(file, maxPixelSize); });
}

std::future<QuickPreview> loadQuickPreview(std::filesystem::path file, int maxPixelSize)
{
    // Runs on the light pool, so it does not queue behind RAW and TIFF decodes.
    return runOnPool(false, [file = std::move(file), maxPixelSize] { return decodeQuickPreview(file, maxPixelSize); });
}

std::future<SharedImage> loadFullResolution(std::filesystem::path file)
{
    const bool heavy = hasExtensionIn(file, heavyDecodeExtensions());
    return runOnPool(heavy, [file = std::move(file)] { return decodeFullResolution(file, 0).image; });
}

std::future<FullResolution> loadFullResolution(std::filesystem::path file, int reducedLongEdge)
{
    const bool heavy = hasExtensionIn(file, heavyDecodeExtensions());
    return runOnPool(heavy, [file = std::move(file), reducedLongEdge] { return decodeFullResolution(file, reducedLongEdge); });
}

// Blocks the caller, and LoaderError is thrown directly instead of through a future.
SharedImage readFullResolution(const std::filesystem::path& file)
{
    return decodeFullResolution(file, 0).image;
}

SharedImage imageOf(const platform::RasterImage& decoded)
{
    return toShared(decoded);
}

// Goes by the extension alone; the file is not opened and need not exist.
InputSource suggestedInputSource(const std::filesystem::path& file)
{
    return isRaw(file) ? InputSource::cameraRaw : InputSource::rgbScan;
}

}  // namespace NegativeImageLoader

// A job with a TIFF source and a RAW file set supports every input. With a RAW source, rgbScan is
// refused even if rawURL is set.
bool supports(const NegativeConversionJob& job, InputSource source)
{
    switch (source) {
    case InputSource::automatic: return true;
    case InputSource::cameraRaw: return job.rawURL.has_value() || NegativeImageLoader::isRaw(job.sourceURL);
    case InputSource::rgbScan: return !NegativeImageLoader::isRaw(job.sourceURL);
    }
    return false;
}

// Always names a file, even for an input the job does not support: cameraRaw without a rawURL
// gives the source whatever its type. Ask supports() first where that matters.
std::filesystem::path inputURL(const NegativeConversionJob& job, InputSource source)
{
    switch (source) {
    case InputSource::automatic:
    case InputSource::cameraRaw: return job.rawURL.value_or(job.sourceURL);
    case InputSource::rgbScan:
        // A source that is itself RAW is no scan, so the choice is then the same as for cameraRaw.
        if (!NegativeImageLoader::isRaw(job.sourceURL))
            return job.sourceURL;
        return job.rawURL.value_or(job.sourceURL);
    }
    return job.sourceURL;
}

}  // namespace ovelmere::editing
