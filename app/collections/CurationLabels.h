#pragma once

#include <optional>
#include <string>

#include "app/query/QueryOptions.h"

namespace ovelmere {

// The flag a photo carries. `ColorLabel` (none, red, yellow, green, blue, purple) is the
// query's own enumeration; both convert to and from the text the catalogue stores.
enum class PhotoFlag { unflagged, pick, reject };

// The catalogue's text for a label or flag; none for `none` and `unflagged`, never "".
std::optional<std::string> catalogueToken(ColorLabel label);
std::optional<std::string> catalogueToken(PhotoFlag flag);
// Exact, case-sensitive reading; anything outside the table reads as `none` or `unflagged`.
ColorLabel colorLabelFromCatalogueToken(const std::optional<std::string>& token);
PhotoFlag photoFlagFromCatalogueToken(const std::optional<std::string>& token);

// Keyword and collection names compare exactly and case-sensitively, but canonically equal
// forms (the same accented letter composed or decomposed) are one name.
bool sameCurationName(const std::string& a, const std::string& b);

}  // namespace ovelmere
