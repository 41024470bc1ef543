#pragma once

#include <optional>
#include <string>
#include <variant>

#include <qcoro/qcorotask.h>

#include "platform/imageio/RasterImage.h"

namespace ovelmere {

// Scales a rendered save down to the long edge the save panel asked for, with the Lanczos-3
// kernel, into a new 16-bit sRGB RGBA bitmap. Never enlarges: no request, or one not smaller
// than the long edge, answers the image itself.
namespace EditorSaveImageResizer {

enum class ResizeError { unusableImage, sRGBUnavailable, bitmapTooLarge, renderFailed };
std::string description(ResizeError error);

using Result = std::variant<platform::RasterImage, ResizeError>;

// The size a long edge of `request` gives: the short edge max(1, request × short / long),
// rounded half away from zero.
std::pair<int, int> targetSize(int width, int height, int request);

// Blocks; any thread.
Result resizedIfNeededNow(platform::RasterImage image, std::optional<int> requestedLongEdge);
// On the serial resize queue; resumes on the caller's thread.
QCoro::Task<Result> resizedIfNeeded(platform::RasterImage image, std::optional<int> requestedLongEdge);

}  // namespace EditorSaveImageResizer

}  // namespace ovelmere
