#pragma once

namespace ovelmere {

// The algorithm identifier under which similar-photo groups are stored and collapsed. Our own
// feature print is not the one the stored groups of other programs name, so it has its own.
// Every reader and writer of similar groups uses this one constant.
inline constexpr char kSimilarGroupingIdentifier[] = "similar-localprint-v1";

}  // namespace ovelmere
