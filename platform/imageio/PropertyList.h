#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/imageio/PropertyDictionary.h"

namespace ovelmere::platform {

// The dictionary as a binary property list (format version 1.0), or nothing when it
// cannot be encoded.
std::optional<std::vector<uint8_t>> encodeBinaryPropertyList(const PropertyDictionary& dictionary);

// A binary property list whose root is a dictionary, or nothing for any other input:
// bytes that are no property list, a root of another kind, or nesting deeper than
// 64 levels. Keys of nested dictionaries are kept as they are.
std::optional<PropertyDictionary> decodeBinaryPropertyList(std::span<const uint8_t> bytes);

}  // namespace ovelmere::platform
