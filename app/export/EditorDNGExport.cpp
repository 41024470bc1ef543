/*
 * Turns an edited picture into linear 16-bit pixels and has DNGWriter put them into a staged file,
 * together with facts read from the source photo. writeLinearDNG carries one save from the size
 * check to the outcome on the calling thread; it does not move itself to the serial pool, so
 * callers have to start it there to keep saves in turn. The failures it handles come back as text
 * in the result.
 */
#include "app/export/EditorDNGExport.h"

#include <QThreadPool>

#include "app/export/ResizedSlotRenderer.h"
#include "app/export/SourceMetadata.h"
#include "app/export/StagedWrite.h"
#include "platform/imageio/ColorManagement.h"
#include "platform/imageio/ImageWriter.h"

namespace ovelmere::EditorDNGExport {

namespace fs = std::filesystem;

namespace {

// The longest side accepted, in pixels: 65499 passes, 65500 is refused.
constexpr int kLargestSide = 65499;

}  // namespace

// The static is set up once even if several threads call first. A single worker thread is what
// keeps the tasks from overlapping. The pool is never deleted, so no destructor waits for a
// running write at exit.
QThreadPool& queue()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;  // lives for the whole process
        created->setMaxThreadCount(1);
        created->setObjectName(QStringLiteral("com.ovelmere.editorDNGExport"));
        return created;
    }();
    return *pool;
}

std::string description(ExportError error)
{
    // There is no default case, so a compiler can warn when a new enumerator has no text.
    switch (error) {
    case ExportError::unusableImage:
        return "The edited photo has unusable dimensions for a Linear DNG.";
    case ExportError::linearColorSpaceUnavailable:
        return "The linear sRGB color space is unavailable.";
    case ExportError::bitmapTooLarge:
        break;
    }
    return "The edited photo is too large to prepare as a Linear DNG.";
}

DNGExif exifDictionary(const fs::path& source)
{
    const std::optional<platform::ExifPropertyGroups> groups = readSourceMetadata(source);
    // The print resolution is read separately, so it can be present even when the property groups
    // could not be read.
    DNGExif exif = groups ? ResizedSlotRenderer::linearDNGExif(*groups, false) : DNGExif{};
    exif.pixelsPerInch = platform::readPixelsPerInch(source);
    return exif;
}

DNGExif printSizeOnly(const fs::path& source)
{
    return {.pixelsPerInch = platform::readPixelsPerInch(source)};
}

std::variant<fs::path, std::string> writeLinearDNG(const Request& request)
{
    const platform::RasterImage& image = request.image;
    // Checked before the conversion, so a refused picture costs no second pixel buffer.
    if (image.width <= 0 || image.height <= 0 || image.width > kLargestSide || image.height > kLargestSide)
        return description(ExportError::unusableImage);
    const platform::RasterImage linear =
        platform::convertPixels(image, platform::PixelType::uint16, platform::ColorEncoding::linearSrgb);
    if (linear.empty())
        return description(ExportError::linearColorSpaceUnavailable);
    const DNGExif exif = request.neutralIdentity ? printSizeOnly(request.source) : exifDictionary(request.source);
    std::optional<std::string> failure;
    // Without the user's agreement to replace, `false` is passed, and a file that has turned up
    // meanwhile is reported as occupied.
    const StagedWrite::Outcome outcome = StagedWrite::write(
        request.destination, request.destinationExisted ? std::nullopt : std::optional<bool>(false),
        [&](const fs::path& file) -> std::optional<FileWriteError> {
            // `failure` lives outside the callback so that the last return can prefer this text to
            // the staged write's own error.
            failure = DNGWriter::writeLinearDNG(linear.bytes.data(), static_cast<int64_t>(linear.bytes.size()),
                                                linear.width, linear.height, static_cast<int64_t>(linear.rowBytes()), 4,
                                                exif, {.neutralIdentity = request.neutralIdentity, .finishedPicture = true},
                                                file);
            // Runs only after a complete write. Its error text takes the same path as a writer
            // error, so the callback fails and the file is not installed.
            if (!failure && request.beforeInstall)
                failure = request.beforeInstall(file);
            if (failure)
                return FileWriteError{.code = EIO, .readSide = false, .description = *failure};
            return std::nullopt;
        });
    switch (outcome.result) {
    case StagedWrite::Result::written:
        return request.destination;
    case StagedWrite::Result::destinationOccupied:
        return "A file appeared at '" + request.destination.string() + "' while the photo was being saved. Nothing was "
               "overwritten.";
    case StagedWrite::Result::failed:
        break;
    }
    return failure.value_or(outcome.error ? outcome.error->description : std::string("The DNG could not be written."));
}

}  // namespace ovelmere::EditorDNGExport
