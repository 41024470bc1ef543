#include "EditingCore/ModelPasses/ClassicalTileModels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "EditingCore/Image/Parallel.h"
#include "EditingCore/ModelPasses/TileRaster.h"

namespace ovelmere::editing {

namespace {

constexpr int kSide = 512;
constexpr std::size_t kPlane = std::size_t(kSide) * kSide;
// Bounds of the side of the small parts an area is denoised in (the others are half as large
// again): enough parts for every core, few enough that the calls' start-up costs little.
constexpr int kMinimumPart = 128;
constexpr int kMaximumPart = 512;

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

void ClassicalDenoiseModel::predictArea(const Raster16& source, TilePixelRect area, Raster16& result, const AreaRun& run) const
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
    // The codes go to Lab and into lightness and colour planes as one colour denoise call does.
    const float scale = 1.0f / 65535.0f;
    cv::Mat lightness(bottom - top, right - left, CV_8UC1);
    cv::Mat colour(bottom - top, right - left, CV_8UC2);
    parallelRows(bottom - top, [&](int begin, int end) {
        cv::Mat codes(end - begin, right - left, CV_8UC3);
        for (int j = begin; j < end; ++j) {
            const std::uint16_t* in = source.pixel(left, top + j);
            auto* row = codes.ptr<cv::Vec3b>(j - begin);
            for (int x = 0; x < right - left; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x][c] = codeOf(float(in[x * 4 + c]) * scale);
        }
        cv::Mat lab;
        cv::cvtColor(codes, lab, cv::COLOR_LBGR2Lab);
        cv::Mat planes[] = {lightness.rowRange(begin, end), colour.rowRange(begin, end)};
        const int fromTo[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(&lab, 1, planes, 2, fromTo, 3);
    });

    // Parts of the area, both planes of each a job of its own (the colour plane first, the longer
    // one); the second job of a part to end writes it. A part goes to the denoise as a view of the
    // planes, which borders it with the pixels around it (as cv::copyMakeBorder borders a view), so
    // only the part's own pixels are denoised and its reach is read, not denoised. The jobs are
    // taken in order: the last row of parts is cut smaller, so that the jobs ending the loop are
    // short, and the rows above larger, so that fewer calls start afresh.
    const int partSide = std::clamp(int(std::sqrt(double(maxX - minX) * double(maxY - minY) /
                                                  (4.0 * std::max(1, cv::getNumThreads())))),
                                    kMinimumPart, kMaximumPart);
    struct Part {
        cv::Rect inner;  // in the planes
        cv::Mat lightness, colour;
        std::atomic<int> ended{0};
    };
    std::vector<cv::Rect> inners;
    const auto cut = [&](int first, int end, int side) {
        const int columns = (maxX - minX + side - 1) / side;
        const int rows = (end - first + side - 1) / side;
        const auto split = [](int from, int to, int count, int index) { return from + int(int64_t(to - from) * index / count); };
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const int x = split(minX, maxX, columns, column);
                const int y = split(first, end, rows, row);
                inners.emplace_back(x - left, y - top, split(minX, maxX, columns, column + 1) - x,
                                    split(first, end, rows, row + 1) - y);
            }
    };
    const int lastRow = std::max(minY, maxY - partSide);
    cut(minY, lastRow, partSide * 3 / 2);
    cut(lastRow, maxY, partSide);
    std::vector<Part> parts(inners.size());
    for (std::size_t index = 0; index < parts.size(); ++index)
        parts[index].inner = inners[index];
    const auto write = [&](Part& part) {
        cv::Mat lab(part.inner.height, part.inner.width, CV_8UC3);
        const cv::Mat planes[] = {part.lightness, part.colour};
        const int fromTo[] = {0, 0, 1, 1, 2, 2};
        cv::mixChannels(planes, 2, &lab, 1, fromTo, 3);
        cv::Mat denoised;
        cv::cvtColor(lab, denoised, cv::COLOR_Lab2LBGR);
        for (int j = 0; j < part.inner.height; ++j) {
            const std::uint16_t* in = source.pixel(left + part.inner.x, top + part.inner.y + j);
            std::uint16_t* out = result.pixel(left + part.inner.x, top + part.inner.y + j);
            const auto* after = denoised.ptr<cv::Vec3b>(j);
            for (int x = 0; x < part.inner.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float before = float(in[x * 4 + c]) * scale;
                    const float value = before + (float(after[x][c]) - float(codeOf(before))) / 255.0f;
                    out[x * 4 + c] = std::uint16_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
                }
                out[x * 4 + 3] = in[x * 4 + 3];
            }
        }
        part.lightness.release();
        part.colour.release();
    };

    // One loop over all jobs on all cores, each call on its worker's thread (OpenCV runs a loop
    // started inside another on its caller's thread, and loops started at once from several
    // threads do not share the cores either), so that no call's end leaves cores idle. The loop
    // runs on a thread of its own; the calling thread reports the parts as they end.
    const std::size_t jobs = 2 * parts.size();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::condition_variable woken;
    std::exception_ptr error;
    std::size_t written = 0;
    bool over = false;
    const auto stopped = [&] { return failed.load() || (run.cancel && run.cancel->load()); };
    const auto fail = [&](std::exception_ptr thrown) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!error)
            error = std::move(thrown);
        failed = true;
    };
    const auto work = [&](int) {
        for (std::size_t job = next++; job < jobs && !stopped(); job = next++) {
            try {
                Part& part = parts[job / 2];
                if (job % 2 == 0)
                    cv::fastNlMeansDenoising(colour(part.inner), part.colour, 4.0f, 7, 21);
                else
                    cv::fastNlMeansDenoising(lightness(part.inner), part.lightness, 4.0f, 7, 21);
                if (part.ended.fetch_add(1) == 1) {
                    write(part);
                    const std::lock_guard<std::mutex> hold(lock);
                    ++written;
                    woken.notify_all();
                }
            } catch (...) {
                fail(std::current_exception());
            }
        }
    };
    std::thread runner([&] {
        try {
            parallelItems(int(std::min<std::size_t>(jobs, std::size_t(std::max(1, cv::getNumThreads())))), work);
        } catch (...) {
            fail(std::current_exception());
        }
        const std::lock_guard<std::mutex> hold(lock);
        over = true;
        woken.notify_all();
    });
    std::exception_ptr reporting;
    {
        std::unique_lock<std::mutex> hold(lock);
        std::size_t reported = 0;
        for (;;) {
            woken.wait(hold, [&] { return over || written != reported; });
            if (written == reported)
                break;
            reported = written;
            if (!run.onStep || reporting)
                continue;
            hold.unlock();
            try {
                run.onStep(double(reported) / double(parts.size()));
            } catch (...) {
                reporting = std::current_exception();
                failed = true;
            }
            hold.lock();
        }
    }
    runner.join();
    if (reporting)
        std::rethrow_exception(reporting);
    if (error)
        std::rethrow_exception(error);
    if (written < parts.size())
        throw ModelPassCancelled();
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
