#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovelmere::core::boundary {

// Bounds on the texts callers hand the catalogue, checked before any SQL runs: input past
// them is refused with a sentence that says which bound it broke. They are far above
// anything a person or a file system makes, and low enough that no statement's planning
// or a keyword tree's materialization can run away with time or memory.

// A path: the longest the Linux file system takes (PATH_MAX less its terminator).
inline constexpr size_t kLongestPathBytes = 4095;
// A keyword path: at most this many levels, each name at most this many bytes.
inline constexpr size_t kDeepestKeywordPath = 64;
inline constexpr size_t kLongestKeywordNameBytes = 1024;
// A name a person gives: a saved query's, a collection's, a person's.
inline constexpr size_t kLongestNameBytes = 1024;

// Why `path` cannot be taken, naming it by `what` ("The folder path"); nothing when it can.
std::optional<std::string> pathRefusal(std::string_view path, std::string_view what);

// Why a name cannot be taken (too long), naming it by `what` ("The collection name").
std::optional<std::string> nameRefusal(std::string_view name, std::string_view what);

// Why a keyword path given as its segments from the root cannot be taken: too deep, a
// name too long, or (names `checked`) a name that is empty or only white space once trimmed
// or holds the separator. With `leftToStore` only the sizes are bounded, for operations whose
// store function judges the names with its own message. An empty list is left to the
// caller (some operations read it as the root).
enum class KeywordNames { checked, leftToStore };
std::optional<std::string> keywordSegmentsRefusal(const std::vector<std::string>& segments,
                                                  KeywordNames names = KeywordNames::checked);

// The same for a keyword path given joined by the keyword separator (U+001F).
std::optional<std::string> keywordPathRefusal(std::string_view joined, KeywordNames names = KeywordNames::checked);

// For operations whose answer has no room for a message: writes "<operation>: refused:
// <refusal>" to the diagnostics when there is a refusal, and says whether there was.
bool refusedInput(std::string_view operation, const std::optional<std::string>& refusal);

}  // namespace ovelmere::core::boundary
