#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/export/DNGWriter.h"
#include "platform/imageio/RasterImage.h"

class QThreadPool;

namespace ovelmere {

// The editor's "Linear DNG" save: the finished picture as 16-bit linear sRGB, the source photo's
// capture facts, written through a staged write so that the destination holds the old file or
// the whole new one, never a part. Blocks; any thread. The editor runs its DNG writes one at a
// time on `queue()`, as each holds the whole picture twice in memory.
namespace EditorDNGExport {

// The serial queue every editor DNG save's write runs on. Lives until the program ends.
QThreadPool& queue();

enum class ExportError { unusableImage, linearColorSpaceUnavailable, bitmapTooLarge };
std::string description(ExportError error);

// The capture facts and print resolution of the source; empty when it cannot be read.
DNGExif exifDictionary(const std::filesystem::path& source);
// Only the source's print resolution, for a save that strips all metadata: the print size
// belongs to the picture.
DNGExif printSizeOnly(const std::filesystem::path& source);

struct Request {
    platform::RasterImage image{};        // the finished picture, any pixel type and encoding
    std::filesystem::path source{};       // the photo being edited
    std::filesystem::path destination{};
    bool destinationExisted = false;      // the user agreed to replace a file there
    bool neutralIdentity = false;
    // Runs on the complete staged file before it is installed; an error text stops the save.
    std::function<std::optional<std::string>(const std::filesystem::path& staged)> beforeInstall{};
};

// The installed file's path, or the error text.
std::variant<std::filesystem::path, std::string> writeLinearDNG(const Request& request);

}  // namespace EditorDNGExport

}  // namespace ovelmere
