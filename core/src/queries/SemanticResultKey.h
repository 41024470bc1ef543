#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::core {

// The lowest score that counts as a match for a semantic search kind ("looks_like",
// "similar_to") at a breadth ("narrow", "medium", "wide"); none when they are no search.
std::optional<double> semanticBreadthThreshold(std::string_view kind, std::string_view breadth);

// A seed photo id: the trimmed text as a decimal 64-bit integer greater than 0.
std::optional<int64_t> parsePhotoId(std::string_view text);

// The key a semantic search condition's stored result goes by: 64 lowercase hexadecimal
// digits of a SHA-256 over the kind, value, breadth and the embedding model's identity.
// None when the three do not form a search.
std::optional<std::string> semanticResultKey(std::string_view kind, std::string_view value, std::string_view breadth);

// True for exactly 64 characters of 0-9 and a-f.
bool isSemanticKeyText(std::string_view key);

}  // namespace ovelmere::core
