/*
 * Splits image work by rows, items or tiles and hands the pieces to OpenCV's thread pool. The row
 * and item splitters call the body directly on the calling thread when there is too little to
 * share or only one thread, while the tile splitter passes any non-empty area to the pool. Nothing
 * here locks around the body, so pieces that run together must write to separate pixels.
 */
#include "EditingCore/Image/Parallel.h"

#include <algorithm>
#include <mutex>

#include <opencv2/core/utility.hpp>

namespace ovelmere::editing {
namespace {

// Below this many rows the hand-off costs more than the work saves.
constexpr int kMinimumParallelRows = 8;

}  // namespace

std::unique_ptr<platform::SerialQueue> makeImageWorkQueue(std::string label, std::string threadName)
{
    static std::once_flag started;
    // Two iterations in two stripes, because OpenCV runs a range of one without its pool.
    std::call_once(started, [] { cv::parallel_for_(cv::Range(0, 2), [](const cv::Range&) {}, 2); });
    return std::make_unique<platform::SerialQueue>(std::move(label), std::move(threadName),
                                                   platform::SerialQueue::AtExit::finishRunningTask);
}

void parallelRows(int rows, const std::function<void(int begin, int end)>& body)
{
    if (rows <= 0)
        return;
    if (rows < kMinimumParallelRows || cv::getNumThreads() <= 1) {
        body(0, rows);
        return;
    }
    // Four stripes a thread let quick threads take more work when bands differ in cost: 1000 rows
    // on 8 threads make 32 bands of about 31 rows.
    const int stripes = std::min(rows, cv::getNumThreads() * 4);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) { body(range.start, range.end); }, stripes);
}

void parallelItems(int count, const std::function<void(int index)>& body)
{
    if (count <= 0)
        return;
    if (count == 1 || cv::getNumThreads() <= 1) {
        for (int index = 0; index < count; ++index)
            body(index);
        return;
    }
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        for (int index = range.start; index < range.end; ++index)
            body(index);
    }, count);
}

void parallelTiles(PixelRect area, int tileSize, const std::function<void(PixelRect tile)>& body)
{
    if (area.empty() || tileSize <= 0)
        return;
    // Rounds up so that a partial tile covers the rest: width 100 with tileSize 64 gives 2
    // columns, the second cut to 36 below.
    const int columns = (area.width + tileSize - 1) / tileSize;
    const int tileRows = (area.height + tileSize - 1) / tileSize;
    const int count = columns * tileRows;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& range) {
        for (int index = range.start; index < range.end; ++index) {
            const int tx = index % columns;
            const int ty = index / columns;
            PixelRect tile{area.x + tx * tileSize, area.y + ty * tileSize, tileSize, tileSize};
            tile.width = std::min(tile.width, area.right() - tile.x);
            tile.height = std::min(tile.height, area.bottom() - tile.y);
            body(tile);
        }
    }, count);
}

}  // namespace ovelmere::editing
