#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {

// The fixed pieces of a prune of orphan thumbnails: which names are thumbnails, why an item is
// left alone, and every text a prune shows. Stateless; any thread may call.
namespace ThumbnailCachePrunePolicy {

enum class Reason { hiddenName, unrecognisedName, notAFile };

std::string_view reasonValue(Reason reason);  // "hidden_name", "unrecognised_name", "not_a_file"
std::optional<Reason> reasonFromValue(std::string_view value);

// Exactly 68 bytes: 64 lowercase hexadecimal digits and ".png". Case-sensitive.
bool isThumbnailName(std::string_view name);
// The cache file name of a catalogued path (the path's bytes as stored).
std::string thumbnailName(const std::string& path);
// Grouped decimal digits in the user's locale ("12,345"), as every notice writes a count.
using ovelmere::formattedCount;

struct TitledText {
    std::string title;
    std::string message;
};

std::string catalogueReadNote(int64_t entries, double seconds);
std::string catalogueShortfallText(int64_t reported, int64_t read);
std::string catalogueUnreadableText(const std::optional<std::string>& detail);
std::string checkingText(int64_t cached);
std::string measuringText(int64_t unused);
std::string moreUnrecognisedText(int64_t count);
std::optional<std::string> alsoFoundText(int64_t unrecognised);
TitledText confirmation(int64_t unused, int64_t bytes, int64_t unrecognised);
std::string deletingText(int64_t done, int64_t total);
std::string moreUndeletedText(int64_t count);
std::string changedSinceMeasureText(int64_t count);
std::string catalogueChangedText(const std::string& reason);
std::string undeletedSuffix(int64_t count);
std::string removedText(int64_t deleted, int64_t bytes, int64_t failures);
std::string declinedText(int64_t unused, int64_t bytes);
std::string nothingFoundText(int64_t cached, int64_t catalogued);
TitledText nothingToPrune(int64_t cached, int64_t catalogued, int64_t unrecognised);
std::string nothingToRemoveText(int64_t cached);

}  // namespace ThumbnailCachePrunePolicy

}  // namespace ovelmere
