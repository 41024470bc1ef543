#pragma once

#include <cstddef>
#include <memory>

#include <opencv2/core.hpp>

namespace ovelmere::editing {

// One RGBA pixel in linear light, straight (not premultiplied) alpha.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

// Pixel rectangle, origin at the top left, rows growing downwards.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool operator==(const PixelRect&) const = default;
};

// Returns a FloatImage's large pixel buffers to a small process-wide pool for reuse by the next
// image of the same size (a render allocates the same sizes over and over; fresh pages cost page
// faults).
struct FloatImagePixelRelease {
    std::size_t count = 0;
    void operator()(float* pixels) const;
};

// The engine's image: float32 RGBA, interleaved, linear sRGB primaries, straight alpha,
// rows top-down and tightly packed (4 floats per pixel, no row padding).
// A value type: copying copies the pixels. Not thread-safe for concurrent writes to one
// pixel; distinct rows may be written from distinct threads.
class FloatImage {
public:
    static constexpr int kChannels = 4;

    FloatImage() = default;
    // Every pixel transparent black (0, 0, 0, 0).
    FloatImage(int width, int height);
    FloatImage(int width, int height, Rgba fill);
    // An image whose pixels are unspecified, for callers that write every pixel themselves.
    static FloatImage uninitialized(int width, int height);
    // Copies the pixels (on all cores); moves hand them over and leave the source empty.
    FloatImage(const FloatImage& other);
    FloatImage& operator=(const FloatImage& other);
    FloatImage(FloatImage&& other) noexcept;
    FloatImage& operator=(FloatImage&& other) noexcept;
    ~FloatImage() = default;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_width <= 0 || m_height <= 0; }
    PixelRect bounds() const { return {0, 0, m_width, m_height}; }
    std::size_t pixelCount() const { return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height); }

    float* data() { return m_pixels.get(); }
    const float* data() const { return m_pixels.get(); }
    float* row(int y) { return m_pixels.get() + static_cast<std::size_t>(y) * rowFloats(); }
    const float* row(int y) const { return m_pixels.get() + static_cast<std::size_t>(y) * rowFloats(); }
    float* pixel(int x, int y) { return row(y) + static_cast<std::size_t>(x) * kChannels; }
    const float* pixel(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * kChannels; }
    Rgba at(int x, int y) const;
    void set(int x, int y, Rgba value);
    std::size_t rowFloats() const { return static_cast<std::size_t>(m_width) * kChannels; }

    void fill(Rgba value);

    // A CV_32FC4 header over this image's pixels (no copy); valid while the image lives
    // and is not resized.
    cv::Mat mat();
    cv::Mat mat() const;  // shares the pixels too: do not write through it
    // Copies a CV_32FC4 matrix (any row stride) into a new image.
    static FloatImage fromMat(const cv::Mat& rgba);

private:
    // Storage without initialisation: constructors write all pixels from all cores.
    void allocate(int width, int height);

    int m_width = 0;
    int m_height = 0;
    std::unique_ptr<float[], FloatImagePixelRelease> m_pixels{};
};

}  // namespace ovelmere::editing
