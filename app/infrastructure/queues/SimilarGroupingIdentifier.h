#pragma once

namespace ovelmere {

// The algorithm identifier under which similar-photo comparison prints, groups and unit
// checkpoints are stored, and under which the gallery collapses stacks. It names our own print
// (a perceptual hash and colour moments of the cached thumbnail); every reader and writer of
// similar groups uses this one constant.
inline constexpr char kSimilarGroupingIdentifier[] = "similar-phashmoments-v1";

}  // namespace ovelmere
