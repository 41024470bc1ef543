#pragma once

#include <filesystem>

namespace ovelmere::platform {

// The extended attribute a sync provider leaves on a file whose bytes it keeps online only.
inline constexpr const char* kProviderPlaceholderAttribute = "user.com.dropbox.placeholder";

// Whether the file carries the provider's placeholder attribute. One attribute query, never a read
// of the content; any failure to ask (no file, no attribute support) answers false.
bool hasProviderPlaceholderMark(const std::filesystem::path& file);

}  // namespace ovelmere::platform
