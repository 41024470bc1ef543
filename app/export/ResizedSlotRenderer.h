#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/export/CopyFailureRecord.h"
#include "app/export/CopyPlanner.h"
#include "app/export/DNGWriter.h"
#include "app/export/ResizedExportSpec.h"
#include "platform/imageio/ExifPropertyReader.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

// Per source file: the catalogue's rotation (degrees counter-clockwise) and size.
struct ResizedSourceInfo {
    int32_t rotation = 0;
    uint64_t fileSize = 0;
};
using ResizedSourceFacts = std::map<std::string, ResizedSourceInfo>;

// Files of one run written beside their destination because no staging folder could be used.
struct ResizedWriteTally {
    std::atomic<int64_t> stagingUnavailable{0};
};

// Why a slot produced no file: a reason and a lower-case clause ending in ".".
struct RenderFailure {
    FailureReason reason = FailureReason::unknown;
    std::string message{};
};

// The answer for one slot.
struct SlotOutcome {
    enum class Kind { onlineOnly, failed, exported, cancelled };
    Kind kind = Kind::exported;
    std::string intendedPath{};
    FailureReason reason = FailureReason::unknown;
    std::string message{};
    std::optional<std::string> destinationPath{};
    std::optional<std::string> detail{};
};

// Renders one planned slot of Copy Resized: skips sources not whole on the disk (cloud placeholders,
// zero-byte files, files whose allocation cannot be read; a slot of only those is `onlineOnly`),
// picks the first source that renders, decodes it at the wanted long edge (never enlarging; RAW
// previews first when they are large enough), turns it upright and by the catalogue's rotation,
// converts it to 8-bit sRGB when the settings ask for sRGB and it is not coded in sRGB already
// (else it keeps its depth, and the colours and ICC profile of its file), carries the metadata the
// export settings allow, and writes JPEG or TIFF, or a full-size linear DNG from a RAW decode,
// through a staged write that never replaces a file. Any thread; several slots may render at once.
namespace ResizedSlotRenderer {

SlotOutcome renderSlot(const CopyGroup& group, const std::filesystem::path& destination, const ResizedExportSpec& spec,
                       const ResizedSourceFacts& sources, ResizedWriteTally& tally);

std::optional<RenderFailure> renderImage(const std::filesystem::path& source, int32_t rotation,
                                         const ResizedExportSpec& spec, const std::filesystem::path& destination,
                                         ResizedWriteTally& tally);
std::optional<RenderFailure> renderLinearDNG(const std::filesystem::path& source, int32_t rotation,
                                             const ResizedExportSpec& spec, const std::filesystem::path& destination,
                                             ResizedWriteTally& tally);

// The body of an image's staged write: creates `file`, which must not exist yet, and encodes the
// image into it. Fails with a destination error, "the output file could not be created." or "the
// encode could not be completed."; after the latter a partial file may remain for the caller to remove.
std::optional<RenderFailure> writeImageFile(const platform::RasterImage& image, const std::filesystem::path& file,
                                            const platform::ImageWriteOptions& options);

// The capture facts a DNG copy carries from the source's metadata.
DNGExif linearDNGExif(const platform::ExifPropertyGroups& source, bool stripGPS);

}  // namespace ResizedSlotRenderer

}  // namespace ovelmere
