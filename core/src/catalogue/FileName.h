#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boundary/CoreApiRecords.h"

namespace ovelmere::core {

// The kind of a file by its extension, in the order the boundary numbers them.
using api::ImageKind;

// The lower-case text stored in images.image_kind: "jpeg", "raw", "other", ...
std::string_view imageKindName(ImageKind kind);

using api::ParsedFilename;

// Splits at the last "."; a name without one, or with it first or last, keeps the whole
// name as stem with extension "metype" and kind other. Never fails.
ParsedFilename parseFilename(std::string_view fileName);

// Compares the lower-cased extension whole (no leading dot): jpg/jpeg, the RAW list,
// heic/heif/hif, dng, psd, tif/tiff, png; anything else is other.
ImageKind classifyExtension(std::string_view extension);

// "jpg", "jpeg"
std::vector<std::string> jpegExtensions();
// "nef", "cr2", "cr3", "arw", "raf", "rw2", "orf" ("dng" is its own kind)
std::vector<std::string> rawExtensions();

// Full Unicode lower-casing of UTF-8 text ("İ" becomes "i" and a combining dot); bytes that
// are not UTF-8 are kept as they are.
std::string lowerCaseUtf8(std::string_view text);

}  // namespace ovelmere::core
