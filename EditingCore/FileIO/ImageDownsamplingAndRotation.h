#pragma once

#include <future>
#include <utility>

#include "EditingCore/FileIO/NegativeImageLoader.h"

namespace ovelmere::editing {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// In-memory shrinking and turning of decoded images, on the loader's light pool. None of them
// throws: work that cannot be done yields a null image. Angles turn counter-clockwise on
// screen; degrees are first normalised to 0…359 (-90 is 270, 450 is 90).
namespace NegativeImageLoader {

int normalizedDegrees(int degrees);

// The size `downsampled` gives: the long edge scaled to maxPixelSize with both sides
// truncated, and raised to 8 when 8 or less. Equal to the input when maxPixelSize reaches
// the long edge.
PixelSize downsampledSize(PixelSize size, int maxPixelSize);
// The canvas of `rotated(image, degrees, straightenDegrees)`: the bounding box of the image
// turned by degrees + straighten (straighten clamped to ±45), each side at least 1.
PixelSize straightenedCanvasSize(PixelSize size, int degrees, double straightenDegrees);

// The same image object when maxPixelSize reaches its long edge; otherwise a high-quality
// reduction to downsampledSize.
std::future<SharedImage> downsampled(SharedImage image, int maxPixelSize);
// Two reductions of one image at the sizes `downsampled` gives for each edge, the smaller
// made from the larger: the full image is read once. The first is the smaller.
std::future<std::pair<SharedImage, SharedImage>> downsampledPair(SharedImage image, int smallerEdge, int largerEdge);
// The same when the larger reduction of `image` is already made (null: it is made here).
std::future<std::pair<SharedImage, SharedImage>> downsampledPair(SharedImage image, int smallerEdge, int largerEdge, SharedImage madeLarger);
// Quarter turns are exact; 0 returns the same object. Any other angle turns the image on its
// own canvas, cutting off the corners.
std::future<SharedImage> rotated(SharedImage image, int degrees);
// Turned by degrees plus a straighten angle on a canvas that holds the whole turned image;
// uncovered corners are transparent black. Straighten 0 is exactly rotated(image, degrees);
// a straighten that is not a number gives no image.
std::future<SharedImage> rotated(SharedImage image, int degrees, double straightenDegrees);

}  // namespace NegativeImageLoader
}  // namespace ovelmere::editing
