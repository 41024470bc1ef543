/*
 * Converts pictures between pixel types and between the sRGB and linear encodings, and from
 * embedded RGB profiles to either of these through lcms. Pictures with a profile take a transform
 * from a small shared cache and run it row by row; those without one go through convertPixels,
 * which uses lookup tables for integer samples and the transfer curves directly for float ones.
 * Both routes split the rows into bands over several threads, and each band writes only its own
 * rows.
 */
#include "platform/imageio/ColorManagement.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <lcms2.h>

namespace ovelmere::platform {

namespace {

// unique_ptr does not call its deleter for null, so a profile that failed to open is never passed
// to lcms for closing.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(static_cast<cmsHPROFILE>(profile)); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// A shared_ptr<void> cannot know how to free an lcms handle, so this goes with it when the pointer
// is made.
struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform)); }
};

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

void setDescription(cmsHPROFILE profile, const char* text)
{
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    // cmsWriteTag stores a copy of the text in the profile, so the original is freed here.
    cmsMLUfree(description);
}

ProfileHandle makeSrgbProfile()
{
    ProfileHandle profile(cmsCreate_sRGBProfile());
    if (profile)
        setDescription(profile.get(), kSrgbProfileDescription);
    return profile;
}

ProfileHandle makeLinearSrgbProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    // One curve of gamma 1.0 serves all three channels. The profile keeps its own copies, so the
    // curve is freed once, after the profile is made.
    cmsToneCurve* curves[3] = {linear, linear, linear};
    ProfileHandle profile(cmsCreateRGBProfile(&kD65, &kSrgbPrimaries, curves));
    cmsFreeToneCurve(linear);
    return profile;
}

cmsUInt32Number lcmsFormat(PixelType type)
{
    // These formats describe three colours and one extra channel. lcms does not convert the extra
    // one; it is carried over only when the transform asks for alpha to be copied.
    switch (type) {
    case PixelType::uint8: return TYPE_RGBA_8;
    case PixelType::uint16: return TYPE_RGBA_16;
    case PixelType::float32: return TYPE_RGBA_FLT;
    }
    return TYPE_RGBA_8;
}

float channelToFloat(const RasterImage& image, size_t index)
{
    // The index counts channels, not bytes: channel 5 is the green of the second pixel for every
    // pixel type.
    switch (image.pixelType) {
    case PixelType::uint8: return image.bytes[index] / 255.0f;
    case PixelType::uint16: return reinterpret_cast<const uint16_t*>(image.bytes.data())[index] / 65535.0f;
    case PixelType::float32: return reinterpret_cast<const float*>(image.bytes.data())[index];
    }
    return 0.0f;
}

void storeChannel(RasterImage& image, size_t index, float value)
{
    switch (image.pixelType) {
    case PixelType::uint8:
        // Integer types clamp before rounding, so 1.2 becomes 255 and 0.5 becomes 127.5 and then
        // 128. Float output below keeps values outside 0 to 1.
        image.bytes[index] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
        return;
    case PixelType::uint16:
        reinterpret_cast<uint16_t*>(image.bytes.data())[index] =
            static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
        return;
    case PixelType::float32:
        reinterpret_cast<float*>(image.bytes.data())[index] = value;
        return;
    }
}

// Runs body(begin, end) over bands of [0, rows) on all cores; small images on the calling thread.
template <typename Body>
void forRowBands(int rows, const Body& body)
{
    constexpr int kRowsPerThread = 128;
    // A second thread starts at 256 rows. hardware_concurrency may return 0, and the inner max
    // then keeps the upper bound of the clamp from falling below its lower bound.
    const int threads = std::clamp(rows / kRowsPerThread, 1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    if (threads == 1) {
        body(0, rows);
        return;
    }
    // The jthreads join when this vector goes out of scope, so the function returns only once
    // every band is done. That is also why the workers may hold body by reference.
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    // Neighbouring bands share the same rounded boundary, so no row is missed or done twice: 1000
    // rows on 7 threads start at 0, 142, 285, 428, 571, 714 and 857. The 64-bit product avoids
    // overflow.
    const auto bandStart = [rows, threads](int band) { return static_cast<int>(static_cast<int64_t>(rows) * band / threads); };
    for (int band = 1; band < threads; ++band)
        workers.emplace_back([&body, begin = bandStart(band), end = bandStart(band + 1)] { body(begin, end); });
    // The calling thread takes the first band itself, which is why one worker fewer is started.
    body(0, bandStart(1));
}

// What each stored channel value of an integer image reads as, once converted to `target`:
// colour channels through the transfer curve when the encodings differ, alpha as it stands.
struct ChannelTables {
    std::vector<float> colour;
    std::vector<float> alpha;
};

ChannelTables channelTables(const RasterImage& image, ColorEncoding target)
{
    // One entry for each value a sample can hold, so that any sample can index the tables without
    // a range check. Callers pass integer images only.
    const size_t levels = image.pixelType == PixelType::uint8 ? 256 : 65536;
    const float maximum = image.pixelType == PixelType::uint8 ? 255.0f : 65535.0f;
    ChannelTables tables{std::vector<float>(levels), std::vector<float>(levels)};
    for (size_t level = 0; level < levels; ++level) {
        const float value = static_cast<float>(level) / maximum;
        tables.alpha[level] = value;
        tables.colour[level] = image.encoding == target ? value
                               : target == ColorEncoding::linearSrgb ? srgbToLinear(value)
                                                                     : linearToSrgb(value);
    }
    return tables;
}

// The stored code of each input level for an integer output, as storeChannel rounds it.
template <typename Code>
struct CodeTables {
    std::vector<Code> colour;
    std::vector<Code> alpha;
};

template <typename Code>
CodeTables<Code> codeTables(const ChannelTables& tables)
{
    const float maximum = sizeof(Code) == 1 ? 255.0f : 65535.0f;
    // Clamping and rounding happen once per level here instead of once per sample. For 16-bit
    // input and 8-bit output, level 32768 reads as 0.500008, scales to 127.502 and is stored as
    // 128.
    const auto code = [maximum](float value) { return static_cast<Code>(std::lround(std::clamp(value, 0.0f, 1.0f) * maximum)); };
    CodeTables<Code> codes{std::vector<Code>(tables.colour.size()), std::vector<Code>(tables.alpha.size())};
    for (size_t level = 0; level < tables.colour.size(); ++level) {
        codes.colour[level] = code(tables.colour[level]);
        codes.alpha[level] = code(tables.alpha[level]);
    }
    return codes;
}

template <typename Sample, typename Code>
void codeIntegerRows(const RasterImage& image, const CodeTables<Code>& codes, RasterImage& output, int begin, int end)
{
    // Sample must match the image's pixel type, because the tables were sized by it: 16-bit
    // samples would run past the end of tables with 256 levels.
    const auto* in = reinterpret_cast<const Sample*>(image.bytes.data());
    auto* out = reinterpret_cast<Code*>(output.bytes.data());
    // Both bounds are multiples of four, so each step of the loop starts on a red sample and the
    // fourth is the alpha.
    const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(image.width) * RasterImage::channels;
    const size_t last = static_cast<size_t>(end) * static_cast<size_t>(image.width) * RasterImage::channels;
    static_assert(RasterImage::channels == 4);
    for (size_t index = first; index < last; index += 4) {
        out[index] = codes.colour[in[index]];
        out[index + 1] = codes.colour[in[index + 1]];
        out[index + 2] = codes.colour[in[index + 2]];
        out[index + 3] = codes.alpha[in[index + 3]];
    }
}

// Integer samples to integer codes through the tables, on all cores.
template <typename Code>
void codeIntegerImage(const RasterImage& image, const ChannelTables& tables, RasterImage& output)
{
    const CodeTables<Code> codes = codeTables<Code>(tables);
    forRowBands(image.height, [&](int begin, int end) {
        if (image.pixelType == PixelType::uint8)
            codeIntegerRows<uint8_t>(image, codes, output, begin, end);
        else
            codeIntegerRows<uint16_t>(image, codes, output, begin, end);
    });
}

template <typename Sample>
void convertIntegerRows(const RasterImage& image, const ChannelTables& tables, RasterImage& output, int begin, int end)
{
    const auto* in = reinterpret_cast<const Sample*>(image.bytes.data());
    const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(image.width) * RasterImage::channels;
    const size_t last = static_cast<size_t>(end) * static_cast<size_t>(image.width) * RasterImage::channels;
    for (size_t index = first; index < last; ++index) {
        const bool alpha = index % RasterImage::channels == 3;
        // This path serves float output, where there are no integer codes to prepare: the table
        // value is stored as it stands.
        storeChannel(output, index, (alpha ? tables.alpha : tables.colour)[in[index]]);
    }
}

}  // namespace

const std::vector<uint8_t>& srgbIccProfile()
{
    static std::once_flag once;
    static std::vector<uint8_t> bytes;
    // The profile is serialized once, on first use, and later callers share the bytes. A failure
    // leaves them empty, and since the flag is then spent it is not tried again.
    std::call_once(once, [] {
        ProfileHandle profile = makeSrgbProfile();
        cmsUInt32Number size = 0;
        // With a null buffer lcms only reports the size needed; the second call below fills the
        // buffer.
        if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0)
            return;
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
            bytes.clear();
    });
    return bytes;
}

float srgbToLinear(float value)
{
    // The curve is applied to the magnitude and the sign put back, so negative values from
    // wide-gamut colours survive: 0.5 gives about 0.214 and -0.5 about -0.214. Without this, pow
    // would get a negative base for large negative values and return NaN.
    const float magnitude = std::fabs(value);
    const float linear = magnitude <= 0.04045f ? magnitude / 12.92f : std::pow((magnitude + 0.055f) / 1.055f, 2.4f);
    return std::copysign(linear, value);
}

float linearToSrgb(float value)
{
    // The inverse of srgbToLinear, with the same treatment of signs. The threshold is the other
    // curve's seen from this side: 0.04045 / 12.92 is about 0.0031308.
    const float magnitude = std::fabs(value);
    const float encoded = magnitude <= 0.0031308f ? magnitude * 12.92f : 1.055f * std::pow(magnitude, 1.0f / 2.4f) - 0.055f;
    return std::copysign(encoded, value);
}

namespace {

cmsUInt32Number lcmsPackedRgbFormat(PixelType type)
{
    // Three samples a pixel with no extra channel, unlike lcmsFormat.
    switch (type) {
    case PixelType::uint8: return TYPE_RGB_8;
    case PixelType::uint16: return TYPE_RGB_16;
    case PixelType::float32: return TYPE_RGB_FLT;
    }
    return TYPE_RGB_8;
}

struct MadeTransform {
    std::shared_ptr<void> transform{};  // null on failure
    std::string error{};
};

MadeTransform makeTransform(std::span<const uint8_t> sourceProfile, cmsUInt32Number inFormat, ColorEncoding target,
                            cmsUInt32Number outFormat, cmsUInt32Number flags)
{
    ProfileHandle source(cmsOpenProfileFromMem(sourceProfile.data(), static_cast<cmsUInt32Number>(sourceProfile.size())));
    if (!source)
        return {.error = "the embedded colour profile cannot be read"};
    // The input formats used here are all RGB, so a CMYK or grey profile is turned away with its
    // own message before lcms is asked for a transform.
    if (cmsGetColorSpace(source.get()) != cmsSigRgbData)
        return {.error = "the embedded colour profile is not an RGB profile"};
    ProfileHandle destination = target == ColorEncoding::srgb ? makeSrgbProfile() : makeLinearSrgbProfile();
    if (!destination)
        return {.error = "the sRGB colour profile cannot be made"};
    // Without the one-pixel cache, the only state a transform changes, a transform can be used
    // by any number of threads at once.
    cmsHTRANSFORM transform = cmsCreateTransform(source.get(), inFormat, destination.get(), outFormat, INTENT_PERCEPTUAL,
                                                 flags | cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NOCACHE);
    if (!transform)
        return {.error = "the embedded colour profile cannot be converted to sRGB"};
    // The transform does not need its profiles once it is made, so both handles may close on
    // return.
    return {.transform = std::shared_ptr<void>(transform, TransformDeleter{})};
}

// The last few transforms made from embedded profiles. A library's photos share a handful of
// profiles, and making a transform takes about as long as converting an 800-pixel picture.
class TransformCache {
public:
    MadeTransform transform(std::span<const uint8_t> sourceProfile, cmsUInt32Number inFormat, ColorEncoding target,
                            cmsUInt32Number outFormat, cmsUInt32Number flags)
    {
        {
            const std::lock_guard hold(m_lock);
            const auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
                // A transform is fixed to its formats, flags and target as well as its profile, so
                // all must match. The profile is compared byte by byte, so there are no hash
                // collisions to consider.
                return entry.inFormat == inFormat && entry.outFormat == outFormat && entry.flags == flags &&
                       entry.target == target && std::ranges::equal(entry.profile, sourceProfile);
            });
            if (found != m_entries.end()) {
                // Moves the hit to the front and keeps the order of the rest: with A, B, C and a
                // hit on C the list becomes C, A, B. The last entry is thus the one unused for
                // longest.
                std::rotate(m_entries.begin(), found, found + 1);
                return {.transform = m_entries.front().transform};
            }
        }
        // Made outside the lock: two threads meeting a new profile at once each make one.
        MadeTransform made = makeTransform(sourceProfile, inFormat, target, outFormat, flags);
        // Failures are not kept, so an unreadable profile is tried again each time it is met.
        if (!made.transform)
            return made;
        const std::lock_guard hold(m_lock);
        // The list is not searched again, so two threads that missed together each add an entry.
        // The duplicate does no harm beyond its place, and it ages out like any other.
        m_entries.insert(m_entries.begin(), Entry{.profile = {sourceProfile.begin(), sourceProfile.end()},
                                                  .inFormat = inFormat,
                                                  .outFormat = outFormat,
                                                  .flags = flags,
                                                  .target = target,
                                                  .transform = made.transform});
        if (m_entries.size() > kKept)
            m_entries.pop_back();
        return made;
    }

private:
    static constexpr size_t kKept = 8;
    struct Entry {
        std::vector<uint8_t> profile;
        cmsUInt32Number inFormat = 0;
        cmsUInt32Number outFormat = 0;
        cmsUInt32Number flags = 0;
        ColorEncoding target = ColorEncoding::srgb;
        std::shared_ptr<void> transform;
    };
    std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// Decodes convert on many threads until the process ends: never destroyed.
TransformCache& transformCache()
{
    static TransformCache* const cache = new TransformCache;
    return *cache;
}

void makeRowOpaque(RasterImage& image, int y)
{
    // Packed RGB has no alpha to copy and lcms leaves the fourth output channel untouched, so
    // convertPackedRgbToSrgb fills it with the type's full value here.
    switch (image.pixelType) {
    case PixelType::uint8:
        for (int x = 0; x < image.width; ++x)
            image.pixel<uint8_t>(x, y)[3] = 0xff;
        return;
    case PixelType::uint16:
        for (int x = 0; x < image.width; ++x)
            image.pixel<uint16_t>(x, y)[3] = 0xffff;
        return;
    case PixelType::float32:
        for (int x = 0; x < image.width; ++x)
            image.pixel<float>(x, y)[3] = 1.0f;
        return;
    }
}

}  // namespace

ColorStatus convertToSrgb(const RasterImage& image, std::span<const uint8_t> sourceProfile, ColorEncoding target,
                          PixelType outputType, RasterImage& output)
{
    // Without a profile the samples are taken as sRGB, whatever encoding the image carries. The
    // label is changed on a copy because the input is const.
    if (sourceProfile.empty()) {
        RasterImage asSrgb = image;
        asSrgb.encoding = ColorEncoding::srgb;
        output = convertPixels(asSrgb, outputType, target);
        return {};
    }
    const MadeTransform made = transformCache().transform(sourceProfile, lcmsFormat(image.pixelType), target,
                                                          lcmsFormat(outputType), cmsFLAGS_COPY_ALPHA);
    if (!made.transform)
        return {made.error};
    // The result is built apart and moved into output only at the end, so a failure leaves output
    // as it was, and output may be the same object as image.
    RasterImage converted = RasterImage::make(image.width, image.height, outputType, target);
    forRowBands(image.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            // One row per call, placed by each image's own row size. The threads share a single
            // transform, which works because it was made without its cache.
            cmsDoTransform(made.transform.get(), image.bytes.data() + static_cast<size_t>(y) * image.rowBytes(),
                           converted.bytes.data() + static_cast<size_t>(y) * converted.rowBytes(),
                           static_cast<cmsUInt32Number>(image.width));
        }
    });
    output = std::move(converted);
    return {};
}

ColorStatus convertPackedRgbToSrgb(std::span<const uint8_t> packedRgb, int width, int height, PixelType type,
                                   std::span<const uint8_t> sourceProfile, ColorEncoding target, PixelType outputType,
                                   RasterImage& output)
{
    // A negative width would turn into a huge size_t, so it is raised to 0 here and then refused
    // by the check below. Rows are taken as packed without padding: 800 pixels of three one-byte
    // samples make 2400 bytes.
    const size_t rowBytes = RasterImage::bytesPerChannel(type) * 3 * static_cast<size_t>(std::max(width, 0));
    // Unlike convertToSrgb, an empty profile is an error here, not a sign to assume sRGB.
    if (sourceProfile.empty() || width <= 0 || height <= 0 || packedRgb.size() < rowBytes * static_cast<size_t>(height))
        return {"the picture or its colour profile is missing"};
    // lcms reads three samples a pixel through its own short path, which RGBA input does not take.
    const MadeTransform made =
        transformCache().transform(sourceProfile, lcmsPackedRgbFormat(type), target, lcmsFormat(outputType), 0);
    if (!made.transform)
        return {made.error};
    RasterImage converted = RasterImage::make(width, height, outputType, target);
    forRowBands(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            makeRowOpaque(converted, y);
            cmsDoTransform(made.transform.get(), packedRgb.data() + static_cast<size_t>(y) * rowBytes,
                           converted.bytes.data() + static_cast<size_t>(y) * converted.rowBytes(),
                           static_cast<cmsUInt32Number>(width));
        }
    });
    output = std::move(converted);
    return {};
}

RgbProfileMatch matchRgbProfileToSrgb(std::span<const uint8_t> profile)
{
    if (profile.empty())
        return RgbProfileMatch::unusable;
    // Float in and out keeps integer rounding out of the comparison.
    const MadeTransform made = transformCache().transform(profile, TYPE_RGB_FLT, ColorEncoding::srgb, TYPE_RGB_FLT, 0);
    if (!made.transform)
        return RgbProfileMatch::unusable;
    constexpr int kSteps = 10;
    std::vector<float> grid;
    // Eleven steps a channel give 11 * 11 * 11 = 1331 colours, or 3993 floats.
    grid.reserve((kSteps + 1) * (kSteps + 1) * (kSteps + 1) * 3);
    for (int red = 0; red <= kSteps; ++red)
        for (int green = 0; green <= kSteps; ++green)
            for (int blue = 0; blue <= kSteps; ++blue)
                grid.insert(grid.end(), {static_cast<float>(red) / kSteps, static_cast<float>(green) / kSteps,
                                         static_cast<float>(blue) / kSteps});
    std::vector<float> converted(grid.size());
    cmsDoTransform(made.transform.get(), grid.data(), converted.data(), static_cast<cmsUInt32Number>(grid.size() / 3));
    // Half of one 8-bit step, about 0.002: a profile this close to sRGB moves no channel of the
    // sampled colours further than that.
    constexpr float kTolerance = 0.5f / 255.0f;
    // Written as a negated "within tolerance" so that a NaN, which fails every comparison, counts
    // as a mismatch.
    for (size_t index = 0; index < grid.size(); ++index)
        if (!(std::fabs(converted[index] - grid[index]) <= kTolerance))
            return RgbProfileMatch::other;
    return RgbProfileMatch::srgb;
}

RasterImage convertPixels(RasterImage&& image, PixelType outputType, ColorEncoding target)
{
    // With nothing to convert, the pixel buffer is handed on without a copy. Otherwise the const
    // overload does the work, and as_const makes that choice plain.
    if (image.pixelType == outputType && image.encoding == target)
        return std::move(image);
    return convertPixels(std::as_const(image), outputType, target);
}

RasterImage convertPixels(const RasterImage& image, PixelType outputType, ColorEncoding target)
{
    if (image.pixelType == outputType && image.encoding == target)
        return image;
    RasterImage output = RasterImage::make(image.width, image.height, outputType, target);
    // An integer sample has at most 65536 values, so each is worked out once in a table. Float
    // samples have no such limit and go through the curve one by one below.
    if (image.pixelType != PixelType::float32) {
        const ChannelTables tables = channelTables(image, target);
        if (outputType == PixelType::uint8) {
            codeIntegerImage<uint8_t>(image, tables, output);
            return output;
        }
        if (outputType == PixelType::uint16) {
            codeIntegerImage<uint16_t>(image, tables, output);
            return output;
        }
        forRowBands(image.height, [&](int begin, int end) {
            if (image.pixelType == PixelType::uint8)
                convertIntegerRows<uint8_t>(image, tables, output, begin, end);
            else
                convertIntegerRows<uint16_t>(image, tables, output, begin, end);
        });
        return output;
    }
    forRowBands(image.height, [&](int begin, int end) {
        const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(image.width) * RasterImage::channels;
        const size_t last = static_cast<size_t>(end) * static_cast<size_t>(image.width) * RasterImage::channels;
        for (size_t index = first; index < last; ++index) {
            float value = channelToFloat(image, index);
            const bool alpha = index % RasterImage::channels == 3;
            // Alpha has no transfer curve, so it changes pixel type only, and colours skip the
            // curve too when the encodings already agree.
            if (!alpha && image.encoding != target)
                value = target == ColorEncoding::linearSrgb ? srgbToLinear(value) : linearToSrgb(value);
            storeChannel(output, index, value);
        }
    });
    return output;
}

}  // namespace ovelmere::platform
