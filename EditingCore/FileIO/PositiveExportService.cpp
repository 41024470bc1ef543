/*
 * Turns a rendered positive into a JPEG or TIFF on disk. A request passed to write() waits on the
 * export queue, where exportNow checks the source, settles the name, and hands the atomic writer
 * an encoder for the staging file plus a hook to run before the install; the sidecar follows last.
 * JPEG pixels come from a finished bitmap, from a float image narrowed as the encoder asks for
 * rows, or from a file encodeJpegAhead built earlier. That narrowing reads tables measured once
 * from the image library's own conversion and read-only afterwards, so callers on several threads
 * can share them.
 */
#include "EditingCore/FileIO/PositiveExportService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include <nlohmann/json.hpp>

#include "EditingCore/ConversionModels/EngineResources.h"
#include "EditingCore/ConversionModels/FilmTypes.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/PixelBuffers.h"
#include "EditingCore/Image/SrgbTransfer.h"
#include "platform/files/AtomicFileWriter.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing::PositiveExportService {

namespace {

namespace fs = std::filesystem;
namespace Writer = AtomicExportFileWriter;

platform::SerialQueue& exportQueue()
{
    // Never destroyed: an export may still be running while static objects are torn down.
    static auto* queue = new platform::SerialQueue(std::string(EngineResources::queueLabelPrefix) + ".export", "export");
    return *queue;
}

// Declared ahead because exportNow's row source calls it, while its definition needs the Narrowing
// tables further down.
void narrowArea(const FloatImage& image, int left, int top, int width, int height, std::uint8_t* out, std::size_t stride);

// UTC through gmtime_r, which fills a caller-owned struct and so shares no static buffer between
// threads. The text is 20 characters plus the terminator, well inside the 32 bytes.
std::string isoNow()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Used by both exportNow and encodeJpegAhead, so a JPEG encoded ahead gets the same quality,
// metadata and resolution as one encoded during the write. A change made here reaches both.
platform::ImageWriteOptions writeOptions(const ExportRequest& request)
{
    platform::ImageWriteOptions options;
    options.orientation = 1;
    if (request.format.kind == OutputFormat::Kind::jpeg) {
        options.format = platform::ImageFileFormat::jpeg;
        // Clamped before scaling, so the result stays within 0 and 100: 0.9 gives 90, and 1.7
        // gives 100.
        options.quality = static_cast<int>(std::lround(std::clamp(request.format.quality, 0.0, 1.0) * 100));
    } else {
        options.format = platform::ImageFileFormat::tiff;
        options.tiffLzw = true;
    }
    // Stripped of all metadata, the file states its size and orientation only: its print
    // resolution is the writer's default, not the source's.
    if (!request.stripAllMetadata) {
        options.metadata.source = request.sourceURL;
        options.pixelsPerInch = platform::readPixelsPerInch(request.sourceURL);
    }
    return options;
}

// `bytes` as the whole of `file`; false when it could not be written.
bool writeBytes(const std::vector<std::uint8_t>& bytes, const fs::path& file)
{
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may only reach the disk, and fail, at that
    // point.
    return std::fclose(out) == 0 && written;
}

// Runs on the export queue. Whatever it throws reaches the caller through the future made in
// write().
fs::path exportNow(const ExportRequest& request)
{
    if (request.sourceIdentityWhenDecoded)
        Writer::verifySourceUnchanged(request.sourceURL, *request.sourceIdentityWhenDecoded);

    const fs::path exportURL =
        request.destination ? *request.destination : automaticExportURL(request.sourceURL, request.destinationFolder, request.format);
    const platform::ImageWriteOptions options = writeOptions(request);

    // Checked again because writeOptions has just read the resolution from the source file; a
    // source swapped since the first check is caught before any encoding is done.
    if (request.sourceIdentityWhenDecoded)
        Writer::verifySourceUnchanged(request.sourceURL, *request.sourceIdentityWhenDecoded);

    // Stays empty when there is neither a caller's hook nor an identity to check.
    Writer::BeforeInstall hook;
    if (request.beforeInstall || request.sourceIdentityWhenDecoded) {
        hook = [&request](const Writer::FileContentProof& proof) {
            if (request.beforeInstall)
                request.beforeInstall(proof);
            // The source check comes after the caller's hook, so a change made while that hook ran
            // is still noticed before the install.
            if (request.sourceIdentityWhenDecoded)
                Writer::verifySourceUnchanged(request.sourceURL, *request.sourceIdentityWhenDecoded);
        };
    }
    const std::string exportName = exportURL.filename().string();
    const auto encode = [&](const fs::path& staging) {
        // Ready-made bytes win over both pixel sources. They are JPEG data, so a request for
        // another format is refused instead of putting them under a .tif name.
        if (request.encodedJpeg) {
            if (request.format.kind != OutputFormat::Kind::jpeg || !writeBytes(*request.encodedJpeg, staging))
                throw ExportError(exportName);
            return;
        }
        // A plain pointer is enough: the request holds the shared image and outlives this call.
        // With no narrowedFrom it is null, and the row source below is then never handed to an
        // encoder.
        const FloatImage* narrowed = request.narrowedFrom.get();
        const platform::PixelAreaSource rows = [narrowed](int left, int top, int width, int height, std::uint8_t* out, std::size_t stride) {
            narrowArea(*narrowed, left, top, width, height, out, stride);
        };
        const platform::ImageWriteStatus status =
            !narrowed ? platform::writeImage(request.image, staging, options)
            : request.format.kind == OutputFormat::Kind::jpeg
                ? platform::writeImageFrom(narrowed->width(), narrowed->height(), rows, staging, options)
                : platform::ImageWriteStatus{"only a JPEG is written from the engine's image"};
        if (!status.ok())
            throw ExportError(exportName);
    };
    // For a chosen destination, what the caller saw when choosing is passed on for comparison. An
    // automatic name was free a moment ago, so it is installed as a file that must not exist yet.
    if (request.destination)
        Writer::install(exportURL, request.destinationExistedWhenChosen, request.destinationIdentityWhenChosen, hook, encode);
    else
        Writer::install(exportURL, false, std::nullopt, hook, encode);

    // Only after the install, so a failed export leaves no new sidecar behind. Stripping metadata
    // also drops the sidecar, which would otherwise record the source's path.
    if (request.recipe && !request.stripAllMetadata)
        writeExportSidecar(*request.recipe, exportURL, request.sourceURL);
    return exportURL;
}

// The writer's own narrowing of every 16-bit code, read off a ramp of all of them.
struct Narrowing {
    std::vector<std::uint8_t> colour;
    std::vector<std::uint8_t> alpha;
    // When the narrowing rises with the code, an 8-bit colour value is the count of these
    // thresholds at or below the clamped value: each is the smallest float whose 16-bit code
    // narrows to that value (entry 0 unused, the last above every clamped value). Empty
    // when it does not rise.
    std::vector<float> thresholds;
    // The 8-bit value at the start of each of kBuckets equal steps of [0, 1], and at 1.
    std::vector<std::uint8_t> bucketStarts;
};

constexpr int kBuckets = 4096;

// Built on first use inside a static initialiser, so threads arriving together wait for one build
// and then only read.
const Narrowing& narrowing()
{
    static const Narrowing built = [] {
        // One pixel for each 16-bit code, with the code in all four channels. A single conversion
        // then shows how colour and alpha are narrowed, without assuming a rounding formula.
        platform::RasterImage ramp = platform::RasterImage::make(65536, 1, platform::PixelType::uint16);
        auto* codes = reinterpret_cast<std::uint16_t*>(ramp.bytes.data());
        for (std::size_t code = 0; code < 65536; ++code)
            for (std::size_t channel = 0; channel < 4; ++channel)
                codes[code * 4 + channel] = static_cast<std::uint16_t>(code);
        const platform::RasterImage narrowed = platform::convertPixels(ramp, platform::PixelType::uint8, platform::ColorEncoding::srgb);
        Narrowing tables{std::vector<std::uint8_t>(65536), std::vector<std::uint8_t>(65536), {}, {}};
        for (std::size_t code = 0; code < 65536; ++code) {
            tables.colour[code] = narrowed.bytes[code * 4];
            tables.alpha[code] = narrowed.bytes[code * 4 + 3];
        }
        // The threshold search needs a rising table that starts at 0. Otherwise thresholds stays
        // empty, and narrowArea looks each colour up by its 16-bit code.
        if (!std::is_sorted(tables.colour.begin(), tables.colour.end()) || tables.colour[0] != 0)
            return tables;
        tables.thresholds.assign(257, 2.0F);  // a value never reached stays above every clamped one
        for (int value = 1; value < 256; ++value) {
            // If no code narrows to exactly this value, the search lands on the next higher one.
            // Both values then share a threshold, and counting thresholds steps over the missing
            // value.
            const auto first = std::lower_bound(tables.colour.begin(), tables.colour.end(), static_cast<std::uint8_t>(value));
            if (first == tables.colour.end())
                break;
            const auto code = static_cast<std::uint16_t>(first - tables.colour.begin());
            // The smallest float in [0, 1] coded at least `code`: the codes rise with the value,
            // and non-negative floats order as their bit patterns.
            std::uint32_t low = 0;
            std::uint32_t high = 0x3F800000U;  // 1.0, coded 65535
            // The answer stays within [low, high] throughout, since 1.0 satisfies any code.
            // Halving a range of about a billion bit patterns takes some 30 steps.
            while (low < high) {
                const std::uint32_t middle = low + (high - low) / 2;
                float probe = 0;
                std::memcpy(&probe, &middle, sizeof probe);
                if (srgbEncode16(probe) >= code)
                    high = middle;
                else
                    low = middle + 1;
            }
            std::memcpy(&tables.thresholds[static_cast<std::size_t>(value)], &low, sizeof low);
        }
        // One entry more than there are buckets, because a value of exactly 1.0 scales to index
        // 4096.
        tables.bucketStarts.resize(kBuckets + 1);
        for (int bucket = 0; bucket <= kBuckets; ++bucket) {
            const float start = static_cast<float>(bucket) / kBuckets;
            // upper_bound counts a threshold equal to the start, matching the >= in narrowArea.
            // Entry 256 is 2.0 and is never counted, so the result is at most 255 and fits a byte.
            tables.bucketStarts[static_cast<std::size_t>(bucket)] = static_cast<std::uint8_t>(
                std::upper_bound(tables.thresholds.begin() + 1, tables.thresholds.end(), start) - (tables.thresholds.begin() + 1));
        }
        return tables;
    }();
    return built;
}

// The pixels of sRgbBitmapNarrowedTo8 in an area of `image`, rows `stride` bytes apart.
void narrowArea(const FloatImage& image, int left, int top, int width, int height, std::uint8_t* out, std::size_t stride)
{
    const Narrowing& tables = narrowing();
    const float* thresholds = tables.thresholds.empty() ? nullptr : tables.thresholds.data();
    const std::uint8_t* bucketStarts = tables.bucketStarts.data();
    const auto colour = [&tables, thresholds, bucketStarts](float linear) -> std::uint8_t {
        if (!thresholds)
            return tables.colour[srgbEncode16(linear)];
        const float clamped = clamp01(linear);
        // Scaling by a power of two is exact, so the bucket starts at or below the value; the
        // value's thresholds within the bucket settle the rest (at most a step or two).
        unsigned value = bucketStarts[static_cast<int>(clamped * static_cast<float>(kBuckets))];
        // No bounds test is needed: at value 255 the next threshold is 2.0, above any clamped
        // value.
        while (clamped >= thresholds[value + 1])
            ++value;
        return static_cast<std::uint8_t>(value);
    };
    // The same entry the general formula reaches for an alpha of 1.0; taking it once spares opaque
    // pixels the rounding.
    const std::uint8_t opaque = tables.alpha[65535];
    for (int y = top; y < top + height; ++y) {
        const float* in = image.row(y) + static_cast<std::size_t>(left) * 4;
        std::uint8_t* pixel = out + static_cast<std::size_t>(y - top) * stride;
        for (int x = 0; x < width; ++x, in += 4, pixel += 4) {
            pixel[0] = colour(in[0]);
            pixel[1] = colour(in[1]);
            pixel[2] = colour(in[2]);
            // Alpha is scaled linearly, without the sRGB curve: 0.5 becomes 32767.5, rounds to
            // code 32768, and is then narrowed by the alpha table.
            pixel[3] = in[3] == 1.0F ? opaque : tables.alpha[static_cast<std::uint16_t>(std::lround(clamp01(in[3]) * 65535.0F))];
        }
    }
}

}  // namespace

// The 8-bit branch goes straight from float to 8 bits, whereas sRgbBitmapNarrowedTo8 passes
// through the 16-bit codes. Do not swap one for the other where bytes must match.
platform::RasterImage sRgbBitmap(const FloatImage& image, platform::PixelType type)
{
    if (type == platform::PixelType::uint8) {
        platform::RasterImage raster{.width = image.width(), .height = image.height(), .pixelType = type};
        raster.bytes = toBuffer8(image, 4, PixelEncoding::srgb);
        return raster;
    }
    platform::RasterImage raster = platform::RasterImage::make(image.width(), image.height(), platform::PixelType::uint16);
    writeBuffer16(image, reinterpret_cast<uint16_t*>(raster.bytes.data()),
                  {.width = image.width(), .height = image.height(), .channels = 4, .encoding = PixelEncoding::srgb});
    return raster;
}

platform::RasterImage sRgbBitmapNarrowedTo8(const FloatImage& image)
{
    platform::RasterImage raster = platform::RasterImage::make(image.width(), image.height(), platform::PixelType::uint8);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    // Each band writes only its own rows, starting at begin * rowBytes, so the bands need no lock.
    parallelRows(image.height(), [&](int begin, int end) {
        narrowArea(image, 0, begin, image.width(), end - begin, raster.bytes.data() + static_cast<std::size_t>(begin) * rowBytes, rowBytes);
    });
    return raster;
}

// `out` is where row `top` goes, not the start of a whole bitmap: with top 64, row 64 is written
// at offset 0 and row 65 at `stride`.
void narrowRowsTo8(const FloatImage& image, int top, int rows, std::uint8_t* out, std::size_t stride)
{
    narrowArea(image, 0, top, image.width(), rows, out, stride);
}

std::optional<std::vector<std::uint8_t>> encodeJpegAhead(const ExportRequest& request, int width, int height,
                                                         const platform::PixelAreaSource& source)
{
    if (request.format.kind != OutputFormat::Kind::jpeg)
        return std::nullopt;
    std::vector<std::uint8_t> file;
    const std::optional<platform::ImageWriteStatus> status = platform::encodeJpegFrom(width, height, source, writeOptions(request), file);
    // An empty status means the encoder declined, which is no failure; the caller can still let
    // write() encode the pixels.
    if (!status)
        return std::nullopt;
    if (!status->ok()) {
        // Worked out for the error message alone; nothing is created or reserved under this name.
        const fs::path name = request.destination ? *request.destination : automaticExportURL(request.sourceURL, request.destinationFolder,
                                                                                              request.format);
        throw ExportError(name.filename().string());
    }
    return file;
}

std::future<fs::path> write(ExportRequest request)
{
    // A packaged_task can only be moved, so it is shared to keep the queued lambda copyable. It
    // also carries exceptions into the future, and dropping that future does not block as one from
    // std::async would.
    auto task = std::make_shared<std::packaged_task<fs::path()>>(
        [request = std::move(request)] { return exportNow(request); });
    std::future<fs::path> result = task->get_future();
    exportQueue().async([task] { (*task)(); });
    return result;
}

// For IMG_7.dng as a JPEG the names tried are "IMG_7_positive.jpg", "IMG_7_positive 2.jpg" and so
// on. The extension is appended as text, so dots inside the stem survive.
fs::path automaticExportURL(const fs::path& sourceURL, const fs::path& folder, OutputFormat format)
{
    const std::string extension = format.kind == OutputFormat::Kind::tiff16 ? "tif" : "jpg";
    const std::string stem = sourceURL.stem().string() + "_positive";
    fs::path candidate = folder / (stem + "." + extension);
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link still counts as a taken name. A
    // status that cannot be read ends the loop instead of throwing.
    for (int n = 2; fs::exists(fs::symlink_status(candidate, error)); ++n)
        candidate = folder / (stem + " " + std::to_string(n) + "." + extension);
    return candidate;
}

// Only the last extension is replaced: roll.3.jpg keeps "roll.3" in front of the new ending.
fs::path sidecarURL(const fs::path& exportURL)
{
    fs::path url = exportURL;
    url.replace_extension(".vantelle.json");
    return url;
}

// The time is a parameter, so the text does not depend on the clock. Optional recipe values leave
// their key out instead of writing null, and a neutral profile is likewise left out, so readers
// must take a missing conversionProfile as neutral.
std::string exportSidecarText(const NegativeConversionRecipe& recipe, const fs::path& exportURL, const fs::path& sourceURL,
                              const std::string& exportedAt)
{
    // nlohmann::json keeps its object keys sorted, at every level.
    nlohmann::json sidecar = nlohmann::json::object();
    sidecar["sidecarVersion"] = 1;
    // Parsing the recipe's own text again puts it into this sorted type, so its nested keys are
    // ordered as well.
    sidecar["recipe"] = nlohmann::json::parse(recipe.toJson().dump());
    sidecar["renderedWithAlgorithmVersion"] = std::string(NegativeConversionRecipe::currentAlgorithmVersion);
    if (recipe.resolvedInputSource)
        sidecar["resolvedInputSource"] = std::string(rawValue(*recipe.resolvedInputSource));
    if (recipe.analysisVersion)
        sidecar["conversionAnalysisVersion"] = *recipe.analysisVersion;
    if (recipe.conversionProfile != ConversionProfile::neutral)
        sidecar["conversionProfile"] = std::string(rawValue(recipe.conversionProfile));
    if (recipe.conversionProfileVersion)
        sidecar["conversionProfileVersion"] = *recipe.conversionProfileVersion;
    sidecar["sourcePath"] = sourceURL.string();
    sidecar["sourceFileName"] = sourceURL.filename().string();
    sidecar["exportFileName"] = exportURL.filename().string();
    sidecar["outputColorProfile"] = platform::kSrgbProfileDescription;
    sidecar["exportedAt"] = exportedAt;
    // dump throws on text that is not valid UTF-8, which a file path may contain;
    // writeExportSidecar catches that and the sidecar is left out.
    return sidecar.dump(2);
}

void writeExportSidecar(const NegativeConversionRecipe& recipe, const fs::path& exportURL, const fs::path& sourceURL)
{
    try {
        const fs::path url = sidecarURL(exportURL);
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(url, error)))
            return;  // a replacing move would delete the folder with everything in it
        const std::string text = exportSidecarText(recipe, exportURL, sourceURL, isoNow());
        platform::writeFileAtomically(url, text, platform::WriteMode::replace);
    } catch (const std::exception&) {
        // The export itself succeeded; a sidecar that cannot be made is left out.
    }
}

}  // namespace ovelmere::editing::PositiveExportService
