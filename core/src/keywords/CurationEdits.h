#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::core {

// Rating, flag, colour-label and rotation edits of the named photos only (a RAW+JPEG partner
// changes only when it is named too). Direct operations, one UPDATE under the catalogue
// lock. Values are compared byte for byte: flags "pick" and "reject", colour labels "red",
// "yellow", "green", "blue", "purple"; an absent flag or label, and a rating of 0, clear the
// column. A rejected value changes nothing and is reported on standard error.

uint64_t updateRatingForIds(const std::vector<int64_t>& ids, uint32_t rating);
uint64_t updateFlagForIds(const std::vector<int64_t>& ids, const std::optional<std::string>& flag);
uint64_t updateColorLabelForIds(const std::vector<int64_t>& ids, const std::optional<std::string>& colorLabel);

// By file path: true when a row changed ("No image found with file_path: ..." otherwise).
bool updateImageRating(const std::string& filePath, uint32_t rating);
bool updateImageFlag(const std::string& filePath, const std::optional<std::string>& flag);
bool updateImageColorLabel(const std::string& filePath, const std::optional<std::string>& colorLabel);
// The rotation is stored as given, without normalising.
bool updateImageRotation(const std::string& filePath, int32_t rotation);

}  // namespace ovelmere::core
