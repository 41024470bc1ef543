#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/imageio/ExifPropertyReader.h"

namespace ovelmere {

// The {TIFF}, {Exif} and {GPS} groups of a file read through a descriptor opened without
// following links; nothing when it is not a regular file or holds no metadata the reader knows.
// Any thread; blocks on the file.
std::optional<platform::ExifPropertyGroups> readSourceMetadata(const std::filesystem::path& file);


}  // namespace ovelmere
