/*
 * Turns an editor save into a finished file, with the chosen format deciding the route. Linear DNG
 * is converted, encoded and handed to the atomic installer here, while JPEG and 16-bit TIFF become
 * a request to the positive export service. One helper builds that request without pixels, and the
 * calling function then adds a raster image, a float image to narrow or finished JPEG bytes. The
 * source identity and the state of the destination come from the caller and travel with the
 * pixels, so the write can compare them with what is on disk.
 */
#include "app/editor/save/EditorSavePixelWriter.h"

#include <algorithm>
#include <stdexcept>

#include "EditingCore/FileIO/PositiveExportService.h"
#include "app/export/DNGWriter.h"
#include "app/export/EditorDNGExport.h"
#include "platform/imageio/ColorManagement.h"

namespace ovelmere {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;

namespace {

// The positive export of a JPEG or 16-bit TIFF save, without its pixels.
editing::PositiveExportService::ExportRequest exportRequest(const EditorSaveChoice& choice, const std::string& source,
                                                            const writer::ExistingFileIdentity& sourceIdentity,
                                                            bool destinationExistedWhenChosen,
                                                            const std::optional<writer::ExistingFileIdentity>& destinationIdentityWhenChosen,
                                                            const writer::BeforeInstall& beforeInstall)
{
    editing::PositiveExportService::ExportRequest request;
    request.sourceURL = source;
    request.sourceIdentityWhenDecoded = sourceIdentity;
    request.destinationFolder = fs::path(choice.url).parent_path();
    // Whatever is not tiff16 becomes a JPEG here, so linear DNG has to be branched off before this
    // helper is called. The quality is held to 0.1 to 1.0: a choice of 0 encodes at 0.1, and 1.7
    // encodes at 1.0.
    request.format = choice.format == EditorSaveFormat::tiff16
                         ? editing::PositiveExportService::OutputFormat::tiff16()
                         : editing::PositiveExportService::OutputFormat::jpeg(std::clamp(choice.jpegQuality, 0.1, 1.0));
    request.destination = choice.url;
    request.destinationExistedWhenChosen = destinationExistedWhenChosen;
    request.destinationIdentityWhenChosen = destinationIdentityWhenChosen;
    request.stripAllMetadata = choice.stripAllMetadata;
    request.beforeInstall = beforeInstall;
    return request;
}

}  // namespace

fs::path writeSavedPixels(const EditorSaveChoice& choice, platform::RasterImage image, const std::string& source,
                          const writer::ExistingFileIdentity& sourceIdentity, bool destinationExistedWhenChosen,
                          const std::optional<writer::ExistingFileIdentity>& destinationIdentityWhenChosen,
                          const writer::BeforeInstall& beforeInstall)
{
    if (choice.format == EditorSaveFormat::linearDNG) {
        // Both sides must lie in 1 to 65499. A 65499 x 1 image passes; a 65500 x 1 image throws
        // before any conversion or file work is done.
        constexpr int largestSide = 65499;
        if (image.width < 1 || image.height < 1 || image.width > largestSide || image.height > largestSide)
            throw std::runtime_error(EditorDNGExport::description(EditorDNGExport::ExportError::unusableImage));
        // Converted before the install starts, so a failed conversion leaves without a staged
        // file. The encode lambda reads these bytes by reference, so `linear` has to live until
        // the install returns.
        const platform::RasterImage linear =
            platform::convertPixels(image, platform::PixelType::uint16, platform::ColorEncoding::linearSrgb);
        if (linear.empty())
            throw std::runtime_error(EditorDNGExport::description(EditorDNGExport::ExportError::linearColorSpaceUnavailable));
        // Stripped of all metadata: no field of the source, its print size included.
        const DNGExif exif = choice.stripAllMetadata ? DNGExif{} : EditorDNGExport::exifDictionary(source);
        // Comes after the EXIF fields were read from `source`, so a file replaced since it was
        // decoded does not lend its metadata to the old pixels. It runs for a stripped save too.
        writer::verifySourceUnchanged(source, sourceIdentity);
        // The caller's hook gets the proof first, then the source is compared once more. A source
        // that changed during the encode or during the hook therefore still stops the install,
        // which a check made before the encode alone would miss.
        const auto proved = [&](const writer::FileContentProof& proof) {
            beforeInstall(proof);
            writer::verifySourceUnchanged(source, sourceIdentity);
        };
        // The DNG writer reports a failure as returned text, not as an exception. Throwing it is
        // what tells the installer that the staged file must not be used; dropping the text would
        // let a failed encode pass as a good one.
        const auto encode = [&](const fs::path& staged) {
            const std::optional<std::string> failure = DNGWriter::writeLinearDNG(
                linear.bytes.data(), static_cast<int64_t>(linear.bytes.size()), linear.width, linear.height,
                static_cast<int64_t>(linear.rowBytes()), 4, exif,
                {.neutralIdentity = choice.stripAllMetadata, .finishedPicture = true}, staged);
            if (failure)
                throw std::runtime_error(*failure);
        };
        return writer::install(choice.url, destinationExistedWhenChosen, destinationIdentityWhenChosen,
                               proved, encode);
    }
    editing::PositiveExportService::ExportRequest request = exportRequest(choice, source, sourceIdentity, destinationExistedWhenChosen,
                                                                         destinationIdentityWhenChosen, beforeInstall);
    // The pixels are moved in, and then the whole request is moved to the service. `get` waits for
    // the outcome, so the caller has either the written path or an exception when this returns.
    request.image = std::move(image);
    return editing::PositiveExportService::write(std::move(request)).get();
}

fs::path writeSavedJpeg(const EditorSaveChoice& choice, std::shared_ptr<const editing::FloatImage> rendered, const std::string& source,
                        const writer::ExistingFileIdentity& sourceIdentity, bool destinationExistedWhenChosen,
                        const std::optional<writer::ExistingFileIdentity>& destinationIdentityWhenChosen,
                        const writer::BeforeInstall& beforeInstall)
{
    // The format test matters because exportRequest would quietly turn a linear DNG choice into a
    // JPEG. A null or empty render is likewise a mistake of the caller, hence logic_error and not
    // a runtime failure.
    if (choice.format != EditorSaveFormat::jpegMax || !rendered || rendered->empty())
        throw std::logic_error("only a JPEG is saved straight from the rendered image");
    editing::PositiveExportService::ExportRequest request = exportRequest(choice, source, sourceIdentity, destinationExistedWhenChosen,
                                                                         destinationIdentityWhenChosen, beforeInstall);
    // The request shares ownership of the render, so the pixels stay alive for the encoder even if
    // the caller lets go of its own pointer.
    request.narrowedFrom = std::move(rendered);
    return editing::PositiveExportService::write(std::move(request)).get();
}

std::optional<std::vector<std::uint8_t>> encodeSavedJpegAhead(const EditorSaveChoice& choice, const std::string& source, int width,
                                                              int height, const platform::PixelAreaSource& rows)
{
    if (choice.format != EditorSaveFormat::jpegMax)
        return std::nullopt;
    // Nothing is installed by this call, so the identities, the destination state and the hook are
    // left blank. Building the request with the same helper gives the same format, clamped quality
    // and metadata choice as the later write.
    return editing::PositiveExportService::encodeJpegAhead(exportRequest(choice, source, {}, false, std::nullopt, {}), width, height, rows);
}

fs::path writeSavedEncodedJpeg(const EditorSaveChoice& choice, std::shared_ptr<const std::vector<std::uint8_t>> jpeg,
                               const std::string& source, const writer::ExistingFileIdentity& sourceIdentity,
                               bool destinationExistedWhenChosen,
                               const std::optional<writer::ExistingFileIdentity>& destinationIdentityWhenChosen,
                               const writer::BeforeInstall& beforeInstall)
{
    // encodeSavedJpegAhead can answer with nothing, and that answer must not be passed on as null
    // or empty bytes. The caller needs another route then, such as writeSavedJpeg.
    if (choice.format != EditorSaveFormat::jpegMax || !jpeg || jpeg->empty())
        throw std::logic_error("only a JPEG is saved from its encoded file");
    editing::PositiveExportService::ExportRequest request = exportRequest(choice, source, sourceIdentity, destinationExistedWhenChosen,
                                                                         destinationIdentityWhenChosen, beforeInstall);
    // The request now carries the real identities and hook, which the encode ahead did not have.
    request.encodedJpeg = std::move(jpeg);
    return editing::PositiveExportService::write(std::move(request)).get();
}

}  // namespace ovelmere
