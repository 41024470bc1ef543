#include "EditingCore/Image/Blur.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing {
namespace {

constexpr double kMinimumRadius = 0.01;

int kernelSize(double sigma)
{
    return 2 * static_cast<int>(std::ceil(3.0 * sigma)) + 1;
}

// OpenCV runs a Gaussian blur on one thread; bands of rows run on all cores. A band is a view into
// the whole source, so the filter reads the real rows above and below it and repeats edge pixels
// only at the image's own borders: the result equals one blur of the whole image.
void blurInBands(const cv::Mat& source, cv::Mat& target, double radius)
{
    const int size = kernelSize(radius);
    parallelRows(source.rows, [&](int begin, int end) {
        cv::Mat band = target.rowRange(begin, end);
        cv::GaussianBlur(source.rowRange(begin, end), band, cv::Size(size, size), radius, radius, cv::BORDER_REPLICATE);
    });
}

}  // namespace

FloatImage gaussianBlur(const FloatImage& image, double radius)
{
    if (!(radius >= kMinimumRadius) || image.empty())
        return image;
    FloatImage out = FloatImage::uninitialized(image.width(), image.height());
    cv::Mat target = out.mat();
    blurInBands(image.mat(), target, radius);
    return out;
}

void gaussianBlurPlane(cv::Mat& plane, double radius)
{
    if (!(radius >= kMinimumRadius) || plane.empty())
        return;
    const cv::Mat source = plane.clone();  // bands must not read rows another band has written
    blurInBands(source, plane, radius);
}

FloatImage unsharpMask(const FloatImage& image, double radius, double intensity)
{
    const FloatImage blurred = gaussianBlur(image, radius);
    FloatImage out = FloatImage::uninitialized(image.width(), image.height());
    const auto k = static_cast<float>(intensity);
    parallelRows(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* in = image.row(y);
            const float* bl = blurred.row(y);
            float* o = out.row(y);
            for (int x = 0; x < image.width(); ++x, in += 4, bl += 4, o += 4) {
                for (int c = 0; c < 3; ++c)
                    o[c] = in[c] + k * (in[c] - bl[c]);
                o[3] = in[3];
            }
        }
    });
    return out;
}

}  // namespace ovelmere::editing
