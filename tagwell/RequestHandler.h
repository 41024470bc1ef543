#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/imageio/PropertyDictionary.h"
#include "tagwell/SourceFile.h"
#include "tagwell/WorkerProtocol.h"

namespace ovelmere::tagwell {

// The payload of a successful request, or the error code of a failed one.
using HandlerResult = std::variant<std::vector<uint8_t>, WorkerError>;

// Reads the image properties of a file that passed the descriptor checks, given its
// lower-cased extension (or none), and encodes them as the reply payload.
HandlerResult handleRequest(SourceFile& source, const std::optional<std::string>& extension);

// The RAW path: the file is read into memory once and must be confirmed as one of
// `candidates` (or the declared type, when it is a readable camera RAW type).
HandlerResult readRawProperties(SourceFile& source, std::span<const std::string_view> candidates,
                                const std::optional<std::string>& declaredType);

// The candidate type identifiers for a RAW extension, or nothing when the extension is
// not one of the 25 RAW extensions.
std::optional<std::vector<std::string_view>> rawCandidates(std::string_view extension);

// The values under `keys` in `source` that a property list can hold as they are.
platform::PropertyDictionary plistSafeProperties(std::span<const char* const> keys,
                                                 const platform::PropertyDictionary& source);

// The selected properties as a binary property list of at most kLargestPayload bytes.
HandlerResult encodePropertyList(const platform::PropertyDictionary& properties);

}  // namespace ovelmere::tagwell
