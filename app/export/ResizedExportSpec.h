#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere {

enum class ResizedExportFormat { jpeg, tiff, dng };

// The settings of one Copy Resized run.
struct ResizedExportSpec {
    std::optional<int64_t> targetLongEdge{};  // none: full resolution (always for DNG)
    ResizedExportFormat format = ResizedExportFormat::jpeg;
    double quality = 1.0;       // JPEG, 0…1
    bool convertToSRGB = true;  // image path
    bool stripGPS = false;
    std::string derivativeSuffix{};  // in the file name: "1000", "original"
    bool stripAllMetadata = false;   // pixels and colour profile only; a neutral DNG
    bool operator==(const ResizedExportSpec&) const = default;
};

// The two fixed sizes of the Copy Resized menu: small 1000, medium 2000, JPEG at full quality.
enum class ResizedExportPreset { small, medium };
ResizedExportSpec settingsFor(ResizedExportPreset preset);

// "jpg", "tif" or "dng".
const char* outputExtension(ResizedExportFormat format);

// The 25 RAW extensions (lower case), "dng" among them.
bool isRawExtension(const std::filesystem::path& file);
// JPEG and HEIF: the rendered half of a RAW+JPEG pair.
bool isRenderedExtension(const std::filesystem::path& file);
// Lower-cased extension without its dot.
std::string lowerExtension(const std::filesystem::path& file);

}  // namespace ovelmere
