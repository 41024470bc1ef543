#include "platform/imageio/ImageSource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vips/vips8>

#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/DecodeSizeGuard.h"
#include "platform/imageio/PropertyInput.h"
#include "platform/imageio/VipsRuntime.h"

namespace ovelmere::platform {

namespace {

using vips::VError;
using vips::VImage;

std::string takeVipsError()
{
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string loaderFormat(const char* loader)
{
    std::string name = loader ? loader : "";
    const std::string prefix = "VipsForeignLoad";
    if (name.rfind(prefix, 0) == 0)
        name = name.substr(prefix.size());
    for (const char* suffix : {"File", "Buffer", "Source"}) {
        const size_t length = std::strlen(suffix);
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0) {
            name.resize(name.size() - length);
            break;
        }
    }
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::vector<uint8_t> iccProfileOf(const VImage& image)
{
    if (image.get_typeof(VIPS_META_ICC_NAME) == 0)
        return {};
    size_t length = 0;
    const void* data = image.get_blob(VIPS_META_ICC_NAME, &length);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return {bytes, bytes + length};
}

// Any band layout and sample format to four bands of uchar, ushort or float.
VImage toRgba(VImage image)
{
    const VipsInterpretation interpretation = image.interpretation();
    if (interpretation == VIPS_INTERPRETATION_CMYK || interpretation == VIPS_INTERPRETATION_LAB ||
        interpretation == VIPS_INTERPRETATION_LABS || interpretation == VIPS_INTERPRETATION_XYZ)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);

    const VipsBandFormat format = image.format();
    if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT && format != VIPS_FORMAT_FLOAT)
        image = image.cast(format == VIPS_FORMAT_DOUBLE ? VIPS_FORMAT_FLOAT : VIPS_FORMAT_USHORT);

    const double opaque = image.format() == VIPS_FORMAT_UCHAR ? 255.0 : image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 1.0;
    const int bands = image.bands();
    VImage colour = bands <= 2 ? image.extract_band(0) : image.extract_band(0, VImage::option()->set("n", 3));
    if (bands <= 2)  // the vector form of bandjoin is static: it joins only the images it is given
        colour = VImage::bandjoin({colour, colour, colour});
    VImage alpha = bands == 2 ? image.extract_band(1) : bands >= 4 ? image.extract_band(3) : colour.extract_band(0).new_from_image(opaque);
    return colour.bandjoin(alpha.cast(colour.format()));
}

// Three or four bands of uchar, ushort or float in an RGB space: read as they are and widened to
// four bands by widenToRgba, which gives toRgba's very samples without its band operations (each
// builds a pipeline stage that copies every metadata field under libvips's process-wide locks).
bool widenedInPlace(const VImage& image)
{
    const VipsInterpretation interpretation = image.interpretation();
    const VipsBandFormat format = image.format();
    return image.coding() == VIPS_CODING_NONE && (image.bands() == 3 || image.bands() == 4) &&
           (format == VIPS_FORMAT_UCHAR || format == VIPS_FORMAT_USHORT || format == VIPS_FORMAT_FLOAT) &&
           interpretation != VIPS_INTERPRETATION_CMYK && interpretation != VIPS_INTERPRETATION_LAB &&
           interpretation != VIPS_INTERPRETATION_LABS && interpretation != VIPS_INTERPRETATION_XYZ;
}

// Spreads `pixels` samples of three channels at the start of `bytes` to four, the last one opaque,
// in place: from the last pixel back, each written where no earlier pixel's samples still lie.
template <typename Sample>
void widenToRgba(std::vector<uint8_t>& bytes, size_t pixels, Sample opaque)
{
    auto* samples = reinterpret_cast<Sample*>(bytes.data());
    for (size_t i = pixels; i-- > 0;) {
        std::memmove(samples + i * 4, samples + i * 3, 3 * sizeof(Sample));
        samples[i * 4 + 3] = opaque;
    }
}

PixelType pixelTypeOf(VipsBandFormat format)
{
    if (format == VIPS_FORMAT_USHORT)
        return PixelType::uint16;
    if (format == VIPS_FORMAT_FLOAT)
        return PixelType::float32;
    return PixelType::uint8;
}

DecodeResult finish(VImage image, const DecodeOptions& options)
{
    std::vector<uint8_t> profile = iccProfileOf(image);
    const bool linearLight = image.interpretation() == VIPS_INTERPRETATION_scRGB;
    const VipsInterpretation interpretation = image.interpretation();
    if (interpretation == VIPS_INTERPRETATION_CMYK || interpretation == VIPS_INTERPRETATION_LAB ||
        interpretation == VIPS_INTERPRETATION_LABS || interpretation == VIPS_INTERPRETATION_XYZ)
        profile.clear();  // vips converts these to sRGB itself below; the profile is not an RGB one
    const bool keepProfile = options.keepEmbeddedProfile && !linearLight && !profile.empty() &&
                             matchRgbProfileToSrgb(profile) != RgbProfileMatch::unusable;
    VImage rgba = widenedInPlace(image) ? image : toRgba(image);
    if (options.workerThreads > 0) {
        rgba = rgba.copy();  // the pipeline's other images are shared; the setting goes on a copy of its own
        rgba.set(VIPS_META_CONCURRENCY, options.workerThreads);
    }

    RasterImage raw = RasterImage::make(rgba.width(), rgba.height(), pixelTypeOf(rgba.format()),
                                        linearLight ? ColorEncoding::linearSrgb : ColorEncoding::srgb);
    // Decoded straight into the image's own buffer, without a second copy of the picture; three
    // bands fill its start and are then widened.
    rgba.write(VImage::new_from_memory(raw.bytes.data(), VIPS_IMAGE_SIZEOF_IMAGE(rgba.get_image()), rgba.width(),
                                       rgba.height(), rgba.bands(), rgba.format()));
    if (rgba.bands() == 3 && !linearLight && !profile.empty() && !keepProfile) {
        // Converted from the three bands as decoded: the conversion writes the RGBA picture.
        RasterImage output;
        const std::span<const uint8_t> packed(raw.bytes.data(), VIPS_IMAGE_SIZEOF_IMAGE(rgba.get_image()));
        if (convertPackedRgbToSrgb(packed, raw.width, raw.height, raw.pixelType, profile, options.encoding,
                                   options.pixelType, output)
                .ok())
            return {.image = std::move(output)};
    }
    if (rgba.bands() == 3) {
        const size_t pixels = static_cast<size_t>(raw.width) * static_cast<size_t>(raw.height);
        if (raw.pixelType == PixelType::uint8)
            widenToRgba<uint8_t>(raw.bytes, pixels, 255);
        else if (raw.pixelType == PixelType::uint16)
            widenToRgba<uint16_t>(raw.bytes, pixels, 65535);
        else
            widenToRgba<float>(raw.bytes, pixels, 1.0f);
    }

    if (keepProfile)
        return {.image = convertPixels(std::move(raw), options.pixelType, ColorEncoding::srgb), .iccProfile = std::move(profile)};
    const bool integerSrgb = !linearLight && raw.pixelType != PixelType::float32;
    if (options.integersAsDecoded && integerSrgb && profile.empty())
        return {.image = std::move(raw)};
    RasterImage output;
    ColorStatus status = linearLight ? ColorStatus{} : convertToSrgb(raw, profile, options.encoding, options.pixelType, output);
    if (options.integersAsDecoded && integerSrgb && !status.ok())
        return {.image = std::move(raw)};  // read as sRGB, as below
    if (linearLight || !status.ok()) {
        // An unusable embedded profile is not worth refusing the photo over: read it as sRGB.
        output = convertPixels(raw, options.pixelType, options.encoding);
    }
    return {.image = std::move(output)};
}

int orientationOf(const VImage& image)
{
    const int orientation = image.get_typeof(VIPS_META_ORIENTATION) ? image.get_int(VIPS_META_ORIENTATION) : 1;
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

VImage orient(VImage image, const DecodeOptions& options)
{
    return options.applyOrientation ? image.autorot() : image;
}

vips::VOption* thumbnailOptions(const DecodeOptions& options)
{
    return VImage::option()
        ->set("height", options.maxPixelSize)
        ->set("size", VIPS_SIZE_DOWN)
        ->set("no_rotate", !options.applyOrientation)
        ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

DecodeResult failedDecode(const VError& error)
{
    const std::string vipsText = takeVipsError();
    return {.failure = DecodeFailure::decodeFailed, .error = vipsText.empty() ? error.what() : vipsText};
}

// A file opened for its header: a regular file, not a link, read through its own descriptor.
class InspectedFile {
public:
    explicit InspectedFile(const std::filesystem::path& file)
    {
        m_descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (m_descriptor < 0) {
            m_error = std::strerror(errno);
            return;
        }
        struct stat status{};
        if (::fstat(m_descriptor, &status) != 0) {
            m_error = std::strerror(errno);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            m_error = "not a regular file";
            return;
        }
        m_input.emplace(m_descriptor, static_cast<int64_t>(status.st_size));
        // The image library opens files by name: through the descriptor's own entry it reads the
        // file checked here, whatever the path names by then. Without /proc it takes the path.
        m_name = file.string();
        const std::string own = "/proc/self/fd/" + std::to_string(m_descriptor);
        m_readPath = ::access(own.c_str(), R_OK) == 0 ? own : m_name;
        if (m_readPath != m_name)
            nameDescriptorEntry(m_readPath, m_name);
    }
    ~InspectedFile()
    {
        if (!m_readPath.empty() && m_readPath != m_name)
            forgetDescriptorEntry(m_readPath);
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    InspectedFile(const InspectedFile&) = delete;
    InspectedFile& operator=(const InspectedFile&) = delete;

    // Empty when the file could not be opened; then error() says why.
    DescriptorPropertyInput* input() { return m_input ? &*m_input : nullptr; }
    const std::string& error() const { return m_error; }
    // The name the image library opens, set once the file is open.
    const char* readPath() const { return m_readPath.c_str(); }
    // A failure of the image library, with the file's own name where it named the descriptor's.
    DecodeResult named(DecodeResult failure) const
    {
        failure.error = withFileNames(std::move(failure.error));
        return failure;
    }

private:
    int m_descriptor = -1;
    std::optional<DescriptorPropertyInput> m_input{};
    std::string m_error{};
    std::string m_name{};
    std::string m_readPath{};
};

// ImageMagick recognises far more than photos (vector drawings, scripts of drawing
// commands); only the formats the table of file kinds gives it may reach it.
bool loaderAllowed(const char* loader, PropertyInput& content)
{
    if (!loader || !std::string_view(loader).starts_with("VipsForeignLoadMagick"))
        return loader != nullptr;
    uint8_t head[4] = {};
    const size_t got = content.readAt(0, head, sizeof head);
    return (got >= 4 && std::memcmp(head, "8BPS", 4) == 0) || (got >= 2 && std::memcmp(head, "BM", 2) == 0);
}

bool endsWithEndOfImage(PropertyInput& content)
{
    uint8_t tail[2] = {};
    return content.size() >= 2 && content.readAt(content.size() - 2, tail, sizeof tail) == sizeof tail &&
           tail[0] == 0xFF && tail[1] == 0xD9;
}

// The header's claims, checked before `decode` allocates anything.
template <typename Decode>
DecodeResult decodeChecked(const VImage& header, const char* loader, PropertyInput& content, Decode decode,
                           const DecodeOptions& options)
{
    const EncodedPixelBound bound = encodedPixelBound(loaderFormat(loader), content);
    if (std::optional<std::string> reason = implausibleImageSize(header.width(), header.height(), content.size(), bound))
        return {.failure = DecodeFailure::implausibleSize, .error = std::move(*reason)};
    // With several workers libvips can miss the error of a cut-off JPEG, which then decodes with
    // its missing part filled in. A JPEG that does not end with its end-of-image marker (cut
    // off, or with data after it) decodes on one worker, where the error is always seen.
    if (options.workerThreads == 0 && loaderFormat(loader) == "jpeg" && !endsWithEndOfImage(content)) {
        DecodeOptions single = options;
        single.workerThreads = 1;
        return finish(decode(), single);
    }
    return finish(decode(), options);
}

// Maps each sample of `image` (8- or 16-bit, one or three bands) through `levels` into `memory`,
// four floats a pixel with alpha 1, on libvips's workers as they decode (no image in between),
// telling `rowsWritten`, when given, how many rows from the top are complete as they finish parts.
class LevelSink {
public:
    LevelSink(const VImage& image, std::span<const float> levels, float* memory, const std::function<void(int rows)>& rowsWritten)
        : m_width(image.width()), m_bands(image.bands()), m_levels(levels), m_memory(memory), m_rowsWritten(rowsWritten),
          m_filled(static_cast<size_t>(image.height()), 0)
    {
    }

    static void* start(VipsImage*, void* a, void*) { return a; }
    static int stop(void*, void*, void*) { return 0; }
    static int generate(VipsRegion* region, void*, void* a, void*, gboolean*)
    {
        auto* sink = static_cast<LevelSink*>(a);
        if (region->im->BandFmt == VIPS_FORMAT_UCHAR)
            sink->map<uint8_t>(region);
        else
            sink->map<uint16_t>(region);
        sink->filled(region->valid);
        return 0;
    }

private:
    template <typename Sample>
    void map(VipsRegion* region) const
    {
        const VipsRect& part = region->valid;
        const size_t rowFloats = static_cast<size_t>(m_width) * 4;
        const float* levels = m_levels.data();
        const int step = m_bands;
        const int green = m_bands == 3 ? 1 : 0;
        const int blue = m_bands == 3 ? 2 : 0;
        for (int y = part.top; y < part.top + part.height; ++y) {
            const auto* in = reinterpret_cast<const Sample*>(VIPS_REGION_ADDR(region, part.left, y));
            float* out = m_memory + static_cast<size_t>(y) * rowFloats + static_cast<size_t>(part.left) * 4;
            for (int x = 0; x < part.width; ++x, in += step, out += 4) {
                out[0] = levels[in[0]];
                out[1] = levels[in[green]];
                out[2] = levels[in[blue]];
                out[3] = 1.0f;
            }
        }
    }

    void filled(const VipsRect& part)
    {
        std::lock_guard lock(m_lock);
        for (int y = part.top; y < part.top + part.height; ++y)
            m_filled[static_cast<size_t>(y)] += part.width;
        const int before = m_complete;
        while (m_complete < static_cast<int>(m_filled.size()) && m_filled[static_cast<size_t>(m_complete)] == m_width)
            ++m_complete;
        if (m_complete != before && m_rowsWritten)
            m_rowsWritten(m_complete);
    }

    const int m_width;
    const int m_bands;
    const std::span<const float> m_levels;
    float* const m_memory;
    const std::function<void(int rows)>& m_rowsWritten;
    std::mutex m_lock;
    std::vector<int> m_filled;  // pixels written, per row
    int m_complete = 0;
};

DecodeResult unrecognised(const char* what)
{
    takeVipsError();
    return {.failure = DecodeFailure::unreadable, .error = std::string("no image reader recognises the ") + what};
}

}  // namespace

ImageInfoResult readImageInfo(const std::filesystem::path& file)
{
    if (!ensureVipsStarted())
        return {.failure = DecodeFailure::unreadable, .error = "the image library could not start"};
    InspectedFile inspected(file);
    if (!inspected.input())
        return {.failure = DecodeFailure::unreadable, .error = inspected.error()};
    const char* loader = vips_foreign_find_load(inspected.readPath());
    if (!loaderAllowed(loader, *inspected.input())) {
        const DecodeResult failure = unrecognised("file");
        return {.failure = failure.failure, .error = failure.error};
    }
    try {
        VImage image = VImage::new_from_file(inspected.readPath());
        ImageInfo info{.width = image.width(),
                       .height = image.height(),
                       .orientation = image.get_typeof(VIPS_META_ORIENTATION) ? image.get_int(VIPS_META_ORIENTATION) : 1,
                       .bitsPerSample = static_cast<int>(vips_format_sizeof(image.format()) * 8),
                       .hasAlpha = image.has_alpha(),
                       .hasIccProfile = image.get_typeof(VIPS_META_ICC_NAME) != 0,
                       .format = loaderFormat(loader)};
        if (info.orientation < 1 || info.orientation > 8)
            info.orientation = 1;
        return {.info = info};
    } catch (const VError& error) {
        const DecodeResult failure = inspected.named(failedDecode(error));
        return {.failure = failure.failure, .error = failure.error};
    }
}

DecodeResult decodeImage(const std::filesystem::path& file, const DecodeOptions& options)
{
    if (!ensureVipsStarted())
        return {.failure = DecodeFailure::unreadable, .error = "the image library could not start"};
    InspectedFile inspected(file);
    if (!inspected.input())
        return {.failure = DecodeFailure::unreadable, .error = inspected.error()};
    const char* loader = vips_foreign_find_load(inspected.readPath());
    if (!loaderAllowed(loader, *inspected.input()))
        return unrecognised("file");
    const std::string path = inspected.readPath();
    try {
        // Opening reads the header only; pixels are decoded when `decode` asks for them, top to
        // bottom in one pass unless the image must be turned.
        VImage header = VImage::new_from_file(
            path.c_str(), VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
        auto decode = [&] {
            if (options.maxPixelSize > 0 && !options.shrinkOnLoadOnly)
                return VImage::thumbnail(path.c_str(), options.maxPixelSize, thumbnailOptions(options));
            const int shrink = options.maxPixelSize > 0 && loaderFormat(loader) == "jpeg"
                                   ? jpegShrinkFactor(std::max(header.width(), header.height()), options.maxPixelSize)
                                   : 1;
            if (shrink == 1 && (!options.applyOrientation || orientationOf(header) == 1))
                return header;
            // Turning reads the pixels out of order: the image is then opened for random access.
            const bool turned = options.applyOrientation && orientationOf(header) != 1;
            vips::VOption* reading = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
            if (!turned)
                reading->set("access", VIPS_ACCESS_SEQUENTIAL);
            if (shrink > 1)
                reading->set("shrink", shrink);
            return orient(VImage::new_from_file(path.c_str(), reading), options);
        };
        return inspected.named(decodeChecked(header, loader, *inspected.input(), decode, options));
    } catch (const VError& error) {
        return inspected.named(failedDecode(error));
    }
}

LevelDecodeOutcome decodeOpaqueThroughLevels(const std::filesystem::path& file, std::span<const float> levels8,
                                             std::span<const float> levels16,
                                             const std::function<float*(int width, int height)>& destination,
                                             const std::function<void(int rows)>& rowsWritten)
{
    if (!ensureVipsStarted())
        return LevelDecodeOutcome::failed;
    InspectedFile inspected(file);
    if (!inspected.input())
        return LevelDecodeOutcome::failed;
    const char* loader = vips_foreign_find_load(inspected.readPath());
    if (!loaderAllowed(loader, *inspected.input())) {
        takeVipsError();
        return LevelDecodeOutcome::failed;
    }
    const std::string path = inspected.readPath();
    try {
        VImage header = VImage::new_from_file(
            path.c_str(), VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
        const EncodedPixelBound bound = encodedPixelBound(loaderFormat(loader), *inspected.input());
        if (implausibleImageSize(header.width(), header.height(), inspected.input()->size(), bound))
            return LevelDecodeOutcome::failed;
        const VipsInterpretation interpretation = header.interpretation();
        const VipsBandFormat format = header.format();
        const int bands = header.bands();
        if (header.coding() != VIPS_CODING_NONE || (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT) ||
            (bands != 1 && bands != 3) ||
            interpretation == VIPS_INTERPRETATION_scRGB || interpretation == VIPS_INTERPRETATION_CMYK ||
            interpretation == VIPS_INTERPRETATION_LAB || interpretation == VIPS_INTERPRETATION_LABS ||
            interpretation == VIPS_INTERPRETATION_XYZ || !iccProfileOf(header).empty())
            return LevelDecodeOutcome::notApplicable;
        const std::span<const float> levels = format == VIPS_FORMAT_UCHAR ? levels8 : levels16;
        if (levels.size() != (format == VIPS_FORMAT_UCHAR ? 256U : 65536U))
            return LevelDecodeOutcome::notApplicable;
        // Turning reads the pixels out of order: the image is then opened for random access.
        VImage image = header;
        if (orientationOf(header) != 1)
            image = VImage::new_from_file(path.c_str(), VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)).autorot();
        // As decodeImage does: a JPEG without its end-of-image marker decodes on one worker,
        // where a cut-off file's error is always seen.
        if (loaderFormat(loader) == "jpeg" && !endsWithEndOfImage(*inspected.input())) {
            image = image.copy();
            image.set(VIPS_META_CONCURRENCY, 1);
        }
        float* memory = destination(image.width(), image.height());
        if (!memory)
            return LevelDecodeOutcome::failed;
        LevelSink sink(image, levels, memory, rowsWritten);
        if (vips_sink(image.get_image(), &LevelSink::start, &LevelSink::generate, &LevelSink::stop, &sink, nullptr) != 0) {
            takeVipsError();
            return LevelDecodeOutcome::failed;
        }
        return LevelDecodeOutcome::decoded;
    } catch (const VError&) {
        takeVipsError();
        return LevelDecodeOutcome::failed;
    }
}

DecodeResult decodeImageData(std::span<const uint8_t> data, const DecodeOptions& options)
{
    if (!ensureVipsStarted())
        return {.failure = DecodeFailure::unreadable, .error = "the image library could not start"};
    MemoryPropertyInput content(data);
    const char* loader = data.empty() ? nullptr : vips_foreign_find_load_buffer(data.data(), data.size());
    if (!loaderAllowed(loader, content))
        return unrecognised("data");
    try {
        VImage header = VImage::new_from_buffer(data.data(), data.size(), "",
                                                VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        auto decode = [&] {
            if (options.maxPixelSize > 0) {
                VipsBlob* blob = vips_blob_new(nullptr, data.data(), data.size());
                VImage image = VImage::thumbnail_buffer(blob, options.maxPixelSize, thumbnailOptions(options));
                vips_area_unref(VIPS_AREA(blob));
                return image;
            }
            return orient(header, options);
        };
        return decodeChecked(header, loader, content, decode, options);
    } catch (const VError& error) {
        return failedDecode(error);
    }
}

int jpegShrinkFactor(int longEdge, int maxPixelSize)
{
    int factor = 1;
    while (factor < 8 && (longEdge + 2 * factor - 1) / (2 * factor) >= std::max(maxPixelSize, 1))
        factor *= 2;
    return factor;
}

RasterImage resizeLanczos(const RasterImage& image, int width, int height, int workerThreads)
{
    if (image.empty() || width <= 0 || height <= 0 || !ensureVipsStarted())
        return {};
    if (width == image.width && height == image.height)
        return image;
    const VipsBandFormat format = image.pixelType == PixelType::uint8    ? VIPS_FORMAT_UCHAR
                                  : image.pixelType == PixelType::uint16 ? VIPS_FORMAT_USHORT
                                                                         : VIPS_FORMAT_FLOAT;
    try {
        VImage input = VImage::new_from_memory(const_cast<uint8_t*>(image.bytes.data()), image.bytes.size(), image.width,
                                               image.height, RasterImage::channels, format);
        input = input.copy(VImage::option()->set("interpretation", image.pixelType == PixelType::uint16
                                                                         ? VIPS_INTERPRETATION_RGB16
                                                                         : VIPS_INTERPRETATION_sRGB));
        const double maxAlpha = image.pixelType == PixelType::uint8 ? 255.0 : image.pixelType == PixelType::uint16 ? 65535.0 : 1.0;
        const auto lanczos = [&](const VImage& source) {
            return source.resize(static_cast<double>(width) / image.width,
                                 VImage::option()
                                     ->set("vscale", static_cast<double>(height) / image.height)
                                     ->set("kernel", VIPS_KERNEL_LANCZOS3));
        };
        // An opaque picture has no weights to apply: only its colour is resampled (in float, as
        // the weighted one, since libvips's integer kernels drift), and the alpha put back after.
        VImage resized = !image.hasTranslucentPixel()
                             ? lanczos(input.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT))
                                   .cast(format)
                                   .bandjoin_const({maxAlpha})
                             : lanczos(input.premultiply(VImage::option()->set("max_alpha", maxAlpha)))
                                   .unpremultiply(VImage::option()->set("max_alpha", maxAlpha))
                                   .cast(format);
        if (resized.width() != width || resized.height() != height)
            resized = resized.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
        if (workerThreads > 0) {
            resized = resized.copy();  // its own image, so the setting reaches no other pipeline
            resized.set(VIPS_META_CONCURRENCY, workerThreads);
        }
        size_t size = 0;
        void* memory = resized.write_to_memory(&size);
        RasterImage output{.width = width, .height = height, .pixelType = image.pixelType, .encoding = image.encoding};
        output.bytes.assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
        g_free(memory);
        return output;
    } catch (const VError&) {
        takeVipsError();
        return {};
    }
}

}  // namespace ovelmere::platform
