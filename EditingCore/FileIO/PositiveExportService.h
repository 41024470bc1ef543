#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/FileIO/AtomicExportFileWriter.h"
#include "EditingCore/Image/FloatImage.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere::editing {

// Writes a rendered positive as a JPEG or an LZW TIFF, carrying the source's capture metadata
// over, refusing when the source changed since it was decoded, and installing the file through
// AtomicExportFileWriter. With a recipe it also writes an export sidecar beside the file.
// Exports run one at a time on the service's export queue.
namespace PositiveExportService {

struct OutputFormat {
    enum class Kind { jpeg, tiff16 };
    Kind kind = Kind::jpeg;
    double quality = 0.9;  // JPEG only: 0…1

    static OutputFormat jpeg(double quality) { return {Kind::jpeg, quality}; }
    // The image's own samples, unchanged (16-bit stays 16-bit), LZW-compressed.
    static OutputFormat tiff16() { return {Kind::tiff16, 0}; }
};

// "Could not write <name>": the encoder failed; names the export, never the staging file.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(std::string name) : std::runtime_error("Could not write " + name), m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

struct ExportRequest {
    platform::RasterImage image{};  // the rendered positive, sRGB
    // Instead of `image`, for a JPEG: the engine's image, narrowed as sRgbBitmapNarrowedTo8 does
    // while the encoder asks for its rows (the same file, without the whole bitmap).
    std::shared_ptr<const FloatImage> narrowedFrom{};
    // Instead of either, for a JPEG: the whole file encodeJpegAhead made, written as it stands.
    std::shared_ptr<const std::vector<std::uint8_t>> encodedJpeg{};
    std::filesystem::path sourceURL{};
    std::optional<AtomicExportFileWriter::ExistingFileIdentity> sourceIdentityWhenDecoded{};
    std::filesystem::path destinationFolder{};  // for an automatically named file
    OutputFormat format{};
    std::optional<NegativeConversionRecipe> recipe{};  // only for the export sidecar
    std::optional<std::filesystem::path> destination{};
    std::optional<bool> destinationExistedWhenChosen{};
    std::optional<AtomicExportFileWriter::ExistingFileIdentity> destinationIdentityWhenChosen{};
    bool stripAllMetadata = false;
    AtomicExportFileWriter::BeforeInstall beforeInstall{};
};

// A rendered engine image as the sRGB bitmap an export writes: 8-bit for JPEG, 16-bit for
// TIFF. Values are clamped to 0…1 and rounded.
platform::RasterImage sRgbBitmap(const FloatImage& image, platform::PixelType type);

// The 8-bit bitmap that the 16-bit one above becomes when a JPEG is written from it: each 16-bit
// code narrowed as the image writer narrows it, made in one pass without the 16-bit bitmap.
platform::RasterImage sRgbBitmapNarrowedTo8(const FloatImage& image);

// Rows [top, top + rows) of sRgbBitmapNarrowedTo8's bitmap of `image`, rows `stride` bytes apart.
void narrowRowsTo8(const FloatImage& image, int top, int rows, std::uint8_t* out, std::size_t stride);

// The JPEG file write() makes of `request` (its format, source and metadata choice; its pixels
// ignored) for a width x height image whose 8-bit pixels `source` makes, encoded into memory ahead
// of the write, so that it can be made before the write is committed. Nothing, with nothing asked
// of `source`, when the file would not be encoded in strips. Throws ExportError when the encode
// failed. Blocks; any thread.
std::optional<std::vector<std::uint8_t>> encodeJpegAhead(const ExportRequest& request, int width, int height,
                                                         const platform::PixelAreaSource& source);

// The written file's path. The future throws InstallationError (source or destination
// changed), ContentProofError, ExportError, the caller's beforeInstall error, or a
// std::system_error from the file system; after any of them the destination is as it was.
std::future<std::filesystem::path> write(ExportRequest request);

// "<source stem>_positive.<jpg|tif>" in `folder`, or "<stem>_positive <n>.<ext>" with the
// first n from 2 whose name is free. Not reserved: the install refuses a name taken meanwhile.
std::filesystem::path automaticExportURL(const std::filesystem::path& sourceURL, const std::filesystem::path& folder,
                                         OutputFormat format);

// The export's path with its extension replaced by "vantelle.json".
std::filesystem::path sidecarURL(const std::filesystem::path& exportURL);
// The sidecar's JSON text: pretty printed, keys sorted at every level.
std::string exportSidecarText(const NegativeConversionRecipe& recipe, const std::filesystem::path& exportURL,
                              const std::filesystem::path& sourceURL, const std::string& exportedAt);
// Writes the sidecar atomically beside the export; a failure is dropped silently.
void writeExportSidecar(const NegativeConversionRecipe& recipe, const std::filesystem::path& exportURL,
                        const std::filesystem::path& sourceURL);

}  // namespace PositiveExportService
}  // namespace ovelmere::editing
