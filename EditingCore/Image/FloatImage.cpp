#include "EditingCore/Image/FloatImage.h"

#include <cassert>
#include <cstring>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing {

FloatImage::FloatImage(int width, int height)
    : m_width(width > 0 ? width : 0)
    , m_height(height > 0 ? height : 0)
    , m_pixels(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * kChannels, 0.0F)
{
}

FloatImage::FloatImage(int width, int height, Rgba fill)
    : FloatImage(width, height)
{
    this->fill(fill);
}

Rgba FloatImage::at(int x, int y) const
{
    const float* p = pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void FloatImage::set(int x, int y, Rgba value)
{
    float* p = pixel(x, y);
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    p[3] = value.a;
}

void FloatImage::fill(Rgba value)
{
    parallelRows(m_height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* p = row(y);
            for (int x = 0; x < m_width; ++x, p += kChannels) {
                p[0] = value.r;
                p[1] = value.g;
                p[2] = value.b;
                p[3] = value.a;
            }
        }
    });
}

cv::Mat FloatImage::mat()
{
    return cv::Mat(m_height, m_width, CV_32FC4, m_pixels.data());
}

cv::Mat FloatImage::mat() const
{
    return cv::Mat(m_height, m_width, CV_32FC4, const_cast<float*>(m_pixels.data()));
}

FloatImage FloatImage::fromMat(const cv::Mat& rgba)
{
    assert(rgba.type() == CV_32FC4);
    FloatImage image(rgba.cols, rgba.rows);
    for (int y = 0; y < rgba.rows; ++y)
        std::memcpy(image.row(y), rgba.ptr<float>(y), image.rowFloats() * sizeof(float));
    return image;
}

}  // namespace ovelmere::editing
