/*
 * Turns classifier labels, detected faces and 8-bit RGB pixels into figures that help tell a
 * negative from a positive. The visionReading overload taking an image shrinks it, runs the two
 * platform models and hands their results to the overload that only does the summing. colorReading
 * reports hue shares and compares each face's colour with that of the whole picture.
 * matchedFaceBoxes keeps the faces that two detections agree on. Boxes are fractions of the image
 * with y measured from the bottom.
 */
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "EditingCore/NegativeDetection/NegativeDetectionImaging.h"
#include "platform/vision/FaceRectangleDetector.h"
#include "platform/vision/ImageClassifier.h"

namespace ovelmere::editing::NegativeDetectionImaging {

namespace rules = NegativePixelRules;

namespace {

constexpr int kVisionMaxDimension = 800;

struct RegionSpan {
    int64_t from = 0;
    int64_t to = 0;  // exclusive
};

// Columns max(trunc(a·W), 0) up to min(trunc(b·W) + 1, W).
RegionSpan span(double a, double b, int64_t size)
{
    // The pixel containing the far edge is included: 0.25 to 0.5 of 10 pixels gives from 2 and to
    // 6, so pixels 2 to 5.
    const auto from = std::max<int64_t>(static_cast<int64_t>(std::trunc(a * static_cast<double>(size))), 0);
    const auto to = std::min<int64_t>(static_cast<int64_t>(std::trunc(b * static_cast<double>(size))) + 1, size);
    return {from, to};
}

}  // namespace

const std::vector<std::string>& abstractLabels()
{
    static const std::vector<std::string> labels{"art", "illustrations", "painting", "drawing", "sketch", "statue",
        "sculpture", "material", "textile", "liquid", "document", "smoke"};
    return labels;
}

NegativeVisionReading visionReading(const std::vector<platform::ClassificationObservation>& classifications,
    const std::vector<platform::FaceObservation>& faces)
{
    NegativeVisionReading reading;
    std::vector<platform::ClassificationObservation> sorted = classifications;
    // A stable sort keeps equally confident labels in the classifier's order, so topLabels does
    // not change between runs on the same input.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
    if (!sorted.empty())
        reading.topConfidence = static_cast<double>(sorted.front().confidence);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const double confidence = static_cast<double>(sorted[i].confidence);
        if (i < 5)
            reading.topFiveConfidenceSum += confidence;
        if (i < 3)
            reading.topLabels.push_back(sorted[i].identifier);
        // This sum covers the whole list, not just the five strongest labels.
        const auto& abstract = abstractLabels();
        if (std::find(abstract.begin(), abstract.end(), sorted[i].identifier) != abstract.end())
            reading.abstractConfidence += confidence;
    }
    for (const auto& face : faces) {
        // Written as a negation so that a confidence that is not a number is rejected as well. The
        // count, sum and boxes below grow together.
        if (!(face.confidence >= 0.5f))
            continue;
        ++reading.faceCount;
        reading.faceConfidenceSum += static_cast<double>(face.confidence);
        reading.faceBoxes.push_back(face.boundingBox);
    }
    return reading;
}

std::optional<NegativeVisionReading> visionReading(
    const platform::RgbImageView& image, platform::FaceRectangleDetector& faceDetector, const platform::ImageClassifier& classifier)
{
    if (image.empty())
        return std::nullopt;
    // The cap of 1.0 means small images are passed on at their own size. A 1600 × 1200 image gets
    // 0.5 and becomes 800 × 600.
    const double scale = std::min(static_cast<double>(kVisionMaxDimension) / std::max(image.width, image.height), 1.0);
    platform::RgbImageView view = image;
    // Declared outside the branch because view may point into its memory until both models have
    // run.
    cv::Mat scaled;
    if (scale < 1.0) {
        // Wraps the caller's pixels without copying. The const_cast is needed by the cv::Mat
        // constructor; resize only reads from this matrix.
        const cv::Mat source(image.height, image.width, image.channels == 4 ? CV_8UC4 : CV_8UC3,
            const_cast<uint8_t*>(image.pixels), image.bytesPerRow);
        cv::resize(source, scaled,
            cv::Size(std::max(static_cast<int>(scale * image.width), 1), std::max(static_cast<int>(scale * image.height), 1)), 0,
            0, cv::INTER_AREA);
        view = {scaled.data, scaled.cols, scaled.rows, scaled.step, image.channels};
    }
    const auto faces = faceDetector.detect(view);
    // A detector that gives no result voids the whole reading, and the classifier is then not run.
    if (!faces)
        return std::nullopt;
    return visionReading(classifier.classify(view), *faces);
}

NegativeColorReading colorReading(
    const std::vector<uint8_t>& pixels, int64_t width, int64_t height, const std::vector<platform::VisionRect>& faceBoxes)
{
    NegativeColorReading reading;
    // Pixels must be packed three bytes each with no row padding; bad sizes return the untouched
    // reading.
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width * height * 3))
        return reading;
    // Fewer than four rows would truncate to 0 and later divide the sky count by zero.
    const int64_t topRows = height < 4 ? 1 : height / 4;
    int64_t foliage = 0, magenta = 0, sky = 0;
    const auto& linear = rules::linear8();
    std::vector<double> logRG, logBG;
    logRG.reserve(static_cast<size_t>(width * height));
    logBG.reserve(static_cast<size_t>(width * height));
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            const uint8_t* p = pixels.data() + 3 * (y * width + x);
            // Recorded before the grey test below, so the medians describe the whole picture and
            // not only its coloured pixels.
            logRG.push_back(std::log2(std::max(linear[p[0]], 0.0001) / std::max(linear[p[1]], 0.0001)));
            logBG.push_back(std::log2(std::max(linear[p[2]], 0.0001) / std::max(linear[p[1]], 0.0001)));

            const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
            const double v = std::max({r, g, b});
            const double c = v - std::min({r, g, b});
            // Black and grey have no hue, and going on would divide by zero.
            if (!(v > 0 && c > 0.000001))
                continue;
            double h = 0;
            // Sector form of HSV hue. For r 0.2, g 0.6, b 0.3, c is 0.4 and h is 0.1 / 0.4 + 2 =
            // 2.25, so the hue is 135 and counts as foliage.
            if (r == v)
                h = (g - b) / c;
            else if (g == v)
                h = (b - r) / c + 2;
            else
                h = (r - g) / c + 4;
            double hue = 60 * h;
            // Only the red sector goes negative: r 0.8, g 0.2, b 0.5 gives -30, which becomes 330
            // and falls in the magenta range.
            if (hue < 0)
                hue += 360;
            const double s = c / v;
            if (v >= 0.12 && v <= 0.85 && s >= 0.2 && s <= 0.9 && hue >= 70 && hue <= 160)
                ++foliage;
            else if (v >= 0.15 && hue >= 280 && hue <= 335 && s >= 0.25)
                ++magenta;
            // The three hue ranges do not overlap, so a pixel adds to at most one counter.
            if (v >= 0.4 && s >= 0.15 && s <= 0.8 && hue >= 190 && hue <= 240 && y < topRows)
                ++sky;
        }
    }
    const auto total = static_cast<double>(width * height);
    reading.foliage = foliage / total;
    reading.magenta = magenta / total;
    reading.skyTop = sky / static_cast<double>(width * topRows);

    // From here on the two vectors are reordered and no longer line up with the pixels.
    const double mRG = rules::quantile(logRG, 0.5);
    const double mBG = rules::quantile(logBG, 0.5);
    for (const auto& box : faceBoxes) {
        // Takes the middle half of the box each way, which leaves out much of the hair and
        // background. The row span flips y, as rows run from the top.
        const RegionSpan columns = span(box.x + 0.25 * box.width, box.x + box.width - 0.25 * box.width, width);
        const RegionSpan rows = span(1 - (box.y + box.height) + 0.25 * box.height, 1 - (box.y + 0.25 * box.height), height);
        if (columns.from >= columns.to || rows.from >= rows.to)
            continue;
        // Sums serve as well as means, because the pixel count cancels in the ratios.
        double sumR = 0, sumG = 0, sumB = 0;
        for (int64_t y = rows.from; y < rows.to; ++y)
            for (int64_t x = columns.from; x < columns.to; ++x) {
                const uint8_t* p = pixels.data() + 3 * (y * width + x);
                sumR += linear[p[0]];
                sumG += linear[p[1]];
                sumB += linear[p[2]];
            }
        // Subtracting the medians removes the picture's overall cast, leaving how much warmer the
        // face is than its surroundings. Face logs of 1 and -1 against medians 0.5 and -0.5 give
        // 0.5 + 0.5 = 1, a natural face. Between -0.15 and 0.15 neither counter moves.
        const double index = (std::log2(std::max(sumR, 0.0001) / std::max(sumG, 0.0001)) - mRG)
            - (std::log2(std::max(sumB, 0.0001) / std::max(sumG, 0.0001)) - mBG);
        if (index >= 0.15)
            ++reading.naturalSkinFaces;
        else if (index <= -0.15)
            ++reading.invertedSkinFaces;
    }
    return reading;
}

std::vector<platform::VisionRect> matchedFaceBoxes(
    const std::vector<platform::VisionRect>& first, const std::vector<platform::VisionRect>& second)
{
    std::vector<platform::VisionRect> matched;
    for (const auto& a : first) {
        for (const auto& b : second) {
            const double left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
            const double bottom = std::max(a.y, b.y), top = std::min(a.y + a.height, b.y + b.height);
            if (right < left || top < bottom)
                continue;  // no intersection at all
            const double intersection = (right - left) * (top - bottom);
            const double unionArea = a.width * a.height + b.width * b.height - intersection;
            // Overlap is intersection over union. Two 0.2 × 0.2 boxes shifted sideways by 0.05
            // give 0.03 / 0.05 = 0.6 and match; shifted by 0.1 they give about 0.33 and do not.
            // Touching boxes have zero overlap and fail here.
            if (unionArea > 0 && intersection / unionArea >= 0.4) {
                matched.push_back(a);
                // Stopping at the first match keeps a box of the first list from being added
                // twice; one box of the second list may still match several.
                break;
            }
        }
    }
    return matched;
}

}  // namespace ovelmere::editing::NegativeDetectionImaging
