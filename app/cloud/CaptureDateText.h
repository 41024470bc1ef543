#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere {

// The photo's EXIF DateTimeOriginal exactly as stored; none for a cloud placeholder or a file
// whose allocation cannot be read (neither is opened, so no download is asked for), or when the
// value is absent. Any thread; reads the file.
std::optional<std::string> exifCaptureDateText(const std::filesystem::path& file);

}  // namespace ovelmere
