#include "EditingCore/ModelPasses/ClassicalTileModels.h"

#include <algorithm>
#include <cmath>

#include <opencv2/photo.hpp>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/ModelPasses/TileRaster.h"

namespace ovelmere::editing {

namespace {

constexpr int kSide = 512;
constexpr std::size_t kPlane = std::size_t(kSide) * kSide;

std::uint8_t codeOf(float value)
{
    return cv::saturate_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

cv::Mat planesTo8Bit(const std::vector<float>& planes)
{
    cv::Mat image(kSide, kSide, CV_8UC3);
    for (int y = 0; y < kSide; ++y) {
        auto* row = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < kSide; ++x) {
            const std::size_t at = std::size_t(y) * kSide + std::size_t(x);
            for (int c = 0; c < 3; ++c)
                row[x][c] = codeOf(planes[c * kPlane + at]);
        }
    }
    return image;
}

void checkShape(const std::vector<float>& image, const char* model)
{
    if (image.size() != 3 * kPlane)
        throw ModelPassError(ModelPassErrorKind::badInput, std::string(model) + " input had the wrong shape");
}

}  // namespace

const std::string& ClassicalDenoiseModel::version()
{
    static const std::string tag = "opencv-nlmeans-colored-h4-512ov64-1";
    return tag;
}

std::vector<float> ClassicalDenoiseModel::predict(const std::vector<float>& tile) const
{
    checkShape(tile, "Denoise");
    const cv::Mat codes = planesTo8Bit(tile);
    cv::Mat denoised;
    cv::fastNlMeansDenoisingColored(codes, denoised, 4.0f, 4.0f, 7, 21);
    std::vector<float> output = tile;
    for (int y = 0; y < kSide; ++y) {
        const auto* before = codes.ptr<cv::Vec3b>(y);
        const auto* after = denoised.ptr<cv::Vec3b>(y);
        for (int x = 0; x < kSide; ++x) {
            const std::size_t at = std::size_t(y) * kSide + std::size_t(x);
            for (int c = 0; c < 3; ++c)
                output[c * kPlane + at] += (float(after[x][c]) - float(before[x][c])) / 255.0f;
        }
    }
    return output;
}

void ClassicalDenoiseModel::predictArea(const Raster16& source, TilePixelRect area, Raster16& result) const
{
    const int minX = int(std::max<int64_t>(0, area.minX));
    const int minY = int(std::max<int64_t>(0, area.minY));
    const int maxX = int(std::min<int64_t>(source.width, area.maxX));
    const int maxY = int(std::min<int64_t>(source.height, area.maxY));
    if (minX >= maxX || minY >= maxY)
        return;
    const int left = std::max(0, minX - kReach);
    const int top = std::max(0, minY - kReach);
    const int right = std::min(source.width, maxX + kReach);
    const int bottom = std::min(source.height, maxY + kReach);
    // The same arithmetic as a tile's: words to 0..1, then to codes in the order of the tile planes.
    const float scale = 1.0f / 65535.0f;
    cv::Mat codes(bottom - top, right - left, CV_8UC3);
    parallelRows(bottom - top, [&](int begin, int end) {
        for (int j = begin; j < end; ++j) {
            const std::uint16_t* in = source.pixel(left, top + j);
            auto* row = codes.ptr<cv::Vec3b>(j);
            for (int x = 0; x < right - left; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x][c] = codeOf(float(in[x * 4 + c]) * scale);
        }
    });
    cv::Mat denoised;
    cv::fastNlMeansDenoisingColored(codes, denoised, 4.0f, 4.0f, 7, 21);
    parallelRows(maxY - minY, [&](int begin, int end) {
        for (int y = minY + begin; y < minY + end; ++y) {
            const std::uint16_t* in = source.pixel(minX, y);
            std::uint16_t* out = result.pixel(minX, y);
            const auto* before = codes.ptr<cv::Vec3b>(y - top) + (minX - left);
            const auto* after = denoised.ptr<cv::Vec3b>(y - top) + (minX - left);
            for (int x = 0; x < maxX - minX; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float value = float(in[x * 4 + c]) * scale + (float(after[x][c]) - float(before[x][c])) / 255.0f;
                    out[x * 4 + c] = std::uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
                }
            for (int x = 0; x < maxX - minX; ++x)
                out[x * 4 + 3] = in[x * 4 + 3];
        }
    });
}

const std::string& ClassicalInpainter::version()
{
    static const std::string tag = "opencv-telea-inpaint-r5-1";
    return tag;
}

std::vector<float> ClassicalInpainter::inpaint(const std::vector<float>& image, const std::vector<float>& mask) const
{
    checkShape(image, "Inpainting");
    if (mask.size() != kPlane)
        throw ModelPassError(ModelPassErrorKind::badInput, "Inpainting input had the wrong shape");
    const cv::Mat codes = planesTo8Bit(image);
    cv::Mat holes(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            holes.at<std::uint8_t>(y, x) = mask[std::size_t(y) * kSide + std::size_t(x)] >= 0.5f ? 255 : 0;
    cv::Mat painted;
    cv::inpaint(codes, holes, painted, 5.0, cv::INPAINT_TELEA);
    std::vector<float> output = image;
    for (int y = 0; y < kSide; ++y) {
        const auto* row = painted.ptr<cv::Vec3b>(y);
        for (int x = 0; x < kSide; ++x) {
            const std::size_t at = std::size_t(y) * kSide + std::size_t(x);
            if (!holes.at<std::uint8_t>(y, x))
                continue;
            for (int c = 0; c < 3; ++c)
                output[c * kPlane + at] = float(row[x][c]) / 255.0f;
        }
    }
    return output;
}

}  // namespace ovelmere::editing
