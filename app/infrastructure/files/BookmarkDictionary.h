#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/SysStatus.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// Path -> bookmark bytes, as kept in one preference (a JSON object of Base64 strings).
using BookmarkDictionary = std::map<std::string, std::vector<uint8_t>>;

// Empty when the key has no value; nothing when the stored value cannot be read.
std::optional<BookmarkDictionary> readBookmarkDictionary(const platform::Preferences& preferences,
                                                         const std::string& key);
// Stores the dictionary and writes the preferences durably. When the write fails the key is set
// back to what it held, so the stored list stays as it was.
platform::SysStatus writeBookmarkDictionary(platform::Preferences& preferences, const std::string& key,
                                            const BookmarkDictionary& dictionary);

}  // namespace ovelmere
