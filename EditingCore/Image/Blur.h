#pragma once

#include <opencv2/core.hpp>

#include "EditingCore/Image/FloatImage.h"

namespace ovelmere::editing {

// Gaussian blur whose standard deviation is `radius` pixels; edge pixels are repeated beyond the
// image (the blur of an image clamped to its extent). All four channels are blurred. A radius
// below 0.01 returns a copy.
FloatImage gaussianBlur(const FloatImage& image, double radius);
// The same on a single-channel CV_32F plane, in place.
void gaussianBlurPlane(cv::Mat& plane, double radius);

// input + intensity x (input - gaussianBlur(input, radius)) in red, green and blue; alpha kept.
FloatImage unsharpMask(const FloatImage& image, double radius, double intensity);

}  // namespace ovelmere::editing
