#pragma once

#include <filesystem>

#include "platform/imageio/RawDecoder.h"

namespace ovelmere::platform {

// The largest preview a file carries besides its main picture, without decoding the main
// picture: a RAW file's camera preview (LibRaw), a HEIF file's thumbnail image (libheif), or an
// EXIF or maker-note preview of any other file (exiv2). Empty with an error when it has none.
// Any thread; each call is independent.
EmbeddedPreviewResult largestEmbeddedPreview(const std::filesystem::path& file);

}  // namespace ovelmere::platform
