/*
 * Owns the pixel storage of an image and recycles large buffers through one process-wide pool.
 * Allocation takes a buffer from the pool, and the image's smart pointer gives it back through a
 * deleter that remembers the float count. Recycled and new buffers alike arrive with undefined
 * contents, so each way of making an image must fill it or, as with the uninitialized form, leave
 * that to the caller. Copies, fills and imports run over bands of rows in parallel.
 */
#include "EditingCore/Image/FloatImage.h"

#include <cassert>
#include <cstring>
#include <deque>
#include <mutex>

#include "EditingCore/Image/Parallel.h"

namespace ovelmere::editing {
namespace {

// Keeps up to four released buffers of at least 1 MiB (at most 512 MiB in all) and hands one
// back for an allocation of exactly its size; the oldest is freed first.
class PixelBufferPool {
public:
    // Matches the exact count only, because the deleter later reports that count as the buffer's
    // size. Small requests skip the lock and the search.
    float* take(std::size_t count)
    {
        if (count * sizeof(float) >= kMinimumBytes) {
            std::lock_guard lock(m_mutex);
            for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it)
                if (it->count == count) {
                    float* pixels = it->pixels;
                    m_heldBytes -= count * sizeof(float);
                    m_buffers.erase(it);
                    return pixels;
                }
        }
        return new float[count];
    }

    void give(float* pixels, std::size_t count)
    {
        const std::size_t bytes = count * sizeof(float);
        // A buffer above the total limit could never fit, and trying would empty the pool for
        // nothing.
        if (bytes < kMinimumBytes || bytes > kMaximumHeldBytes) {
            delete[] pixels;
            return;
        }
        std::lock_guard lock(m_mutex);
        // Frees from the front, the oldest, until both limits hold. With 400 MiB held and 200 MiB
        // arriving, it goes on until at most 312 MiB remain. It ends at the latest with an empty
        // pool, as bytes alone is within the limit.
        while (!m_buffers.empty() && (m_buffers.size() >= kMaximumBuffers || m_heldBytes + bytes > kMaximumHeldBytes)) {
            m_heldBytes -= m_buffers.front().count * sizeof(float);
            delete[] m_buffers.front().pixels;
            m_buffers.pop_front();
        }
        m_buffers.push_back({pixels, count});
        m_heldBytes += bytes;
    }

private:
    static constexpr std::size_t kMinimumBytes = std::size_t{1} << 20;
    static constexpr std::size_t kMaximumHeldBytes = std::size_t{512} << 20;
    static constexpr std::size_t kMaximumBuffers = 4;

    struct Buffer {
        float* pixels = nullptr;
        std::size_t count = 0;
    };

    // Guards the list and the byte total, since images may be released on different threads.
    std::mutex m_mutex;
    std::deque<Buffer> m_buffers;
    std::size_t m_heldBytes = 0;
};

// Never destroyed: images released during static destruction still find it.
PixelBufferPool& pixelBufferPool()
{
    static PixelBufferPool* const pool = new PixelBufferPool();
    return *pool;
}

}  // namespace

void FloatImagePixelRelease::operator()(float* pixels) const
{
    pixelBufferPool().give(pixels, count);
}

FloatImage::FloatImage(int width, int height)
    : FloatImage(width, height, Rgba{0, 0, 0, 0})
{
}

FloatImage::FloatImage(int width, int height, Rgba fill)
{
    allocate(width, height);
    // The parameter hides the member function of the same name, hence this->.
    this->fill(fill);
}

FloatImage FloatImage::uninitialized(int width, int height)
{
    FloatImage image;
    image.allocate(width, height);
    return image;
}

FloatImage::FloatImage(const FloatImage& other)
{
    allocate(other.m_width, other.m_height);
    // Rows lie back to back, so a band is copied in one block.
    parallelRows(m_height, [&](int begin, int end) {
        if (end > begin)
            std::memcpy(row(begin), other.row(begin), static_cast<std::size_t>(end - begin) * rowFloats() * sizeof(float));
    });
}

FloatImage& FloatImage::operator=(const FloatImage& other)
{
    // Copies into a temporary first and then moves it in, so a failed allocation leaves this image
    // unchanged.
    if (this != &other)
        *this = FloatImage(other);
    return *this;
}

FloatImage::FloatImage(FloatImage&& other) noexcept
    : m_width(other.m_width)
    , m_height(other.m_height)
    , m_pixels(std::move(other.m_pixels))
{
    // Zero dimensions keep the moved-from image consistent with its now null pixel pointer.
    other.m_width = 0;
    other.m_height = 0;
}

FloatImage& FloatImage::operator=(FloatImage&& other) noexcept
{
    if (this != &other) {
        m_width = other.m_width;
        m_height = other.m_height;
        // The old buffer is released here with its own count, before the deleter of the other
        // image is taken over.
        m_pixels = std::move(other.m_pixels);
        other.m_width = 0;
        other.m_height = 0;
    }
    return *this;
}

void FloatImage::allocate(int width, int height)
{
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    // Multiplied as size_t because the product can exceed int: 30000 x 30000 x 4 is 3.6 billion.
    const std::size_t count = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * kChannels;
    m_pixels = count > 0 ? std::unique_ptr<float[], FloatImagePixelRelease>(pixelBufferPool().take(count), FloatImagePixelRelease{count})
                         : std::unique_ptr<float[], FloatImagePixelRelease>();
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
    // A view without a copy: the Mat does not keep the pixels alive, so the image must outlive it.
    return cv::Mat(m_height, m_width, CV_32FC4, m_pixels.get());
}

cv::Mat FloatImage::mat() const
{
    return cv::Mat(m_height, m_width, CV_32FC4, m_pixels.get());
}

FloatImage FloatImage::fromMat(const cv::Mat& rgba)
{
    assert(rgba.type() == CV_32FC4);
    FloatImage image = uninitialized(rgba.cols, rgba.rows);
    // Copies row by row because the rows of a Mat may have gaps between them, for instance when it
    // is a region of a larger one.
    parallelRows(rgba.rows, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            std::memcpy(image.row(y), rgba.ptr<float>(y), image.rowFloats() * sizeof(float));
    });
    return image;
}

}  // namespace ovelmere::editing
