#pragma once

#include <functional>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Runs body(begin, end) over bands of rows [0, rows) on all cores and returns when every band
// is done. Bands are contiguous and disjoint; small jobs run on the calling thread.
// The body must not throw.
void parallelRows(int rows, const std::function<void(int begin, int end)>& body);

// Runs body(tile) over tiles of at most tileSize x tileSize pixels covering `area`, on all cores.
void parallelTiles(PixelRect area, int tileSize, const std::function<void(PixelRect tile)>& body);

}  // namespace ovelmere::editing
