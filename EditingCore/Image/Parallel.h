#pragma once

#include <functional>
#include <memory>
#include <string>

#include "EditingCore/Image/FloatImage.h"
#include "platform/threading/SerialQueue.h"

namespace ovelmere::editing {

// Runs body(begin, end) over bands of rows [0, rows) on all cores and returns when every band
// is done. Bands are contiguous and disjoint; small jobs run on the calling thread.
// The body must not throw.
void parallelRows(int rows, const std::function<void(int begin, int end)>& body);

// Runs body(index) for every index in [0, count) on all cores, each index on its own; a body
// that calls into OpenCV runs that call on its one thread. The body must not throw.
void parallelItems(int count, const std::function<void(int index)>& body);

// Runs body(tile) over tiles of at most tileSize x tileSize pixels covering `area`, on all cores.
void parallelTiles(PixelRect area, int tileSize, const std::function<void(PixelRect tile)>& body);

// A serial queue for image work that lives until the program ends: the exit waits for its running
// task and starts no other. OpenCV's parallel back end is started before the first such queue, so
// it outlives that wait.
std::unique_ptr<platform::SerialQueue> makeImageWorkQueue(std::string label, std::string threadName);

}  // namespace ovelmere::editing
