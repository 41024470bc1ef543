#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ovelmere::platform {

// Type identifiers of image formats, in the reverse-domain form the catalogue's RAW
// tables use ("public.jpeg", "com.nikon.raw-image").
inline constexpr char kGenericCameraRawType[] = "public.camera-raw-image";

// The declared image type of a lower-case filename extension without the dot, or
// nothing when no image type is declared for it.
std::optional<std::string> declaredImageType(std::string_view extension);

// Whether a declared type is a camera RAW type.
bool conformsToCameraRaw(std::string_view type);

// The types whose files the property reader can read.
const std::set<std::string, std::less<>>& readableImageTypes();

}  // namespace ovelmere::platform
