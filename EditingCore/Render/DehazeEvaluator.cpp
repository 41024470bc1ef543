/*
 * Measures the haze colour of an image and applies a dehaze amount with it, in two separate calls.
 * computeEvidence works on a copy brought to a fixed analysis size and returns the airlight
 * stamped with the algorithm version; dehazed takes that evidence back, checks the stamp and
 * rewrites the colours at the image's own size. Failures come back in the error field of the
 * result, and nothing here keeps state between calls.
 */
#include "EditingCore/Render/DehazeEvaluator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "EditingCore/ConversionModels/DehazeFormulas.h"
#include "EditingCore/Image/Blur.h"
#include "EditingCore/Image/Parallel.h"
#include "EditingCore/Image/Resample.h"

namespace ovelmere::editing::DehazeEvaluator {
namespace {

// One constant both stamps new evidence and gates dehazed, so a changed id makes evidence kept
// from the old id fail with mismatchedEvidence.
constexpr std::string_view kVersion = DehazeSemantics::id;
constexpr int kMinimumEvidenceSide = 8;

}  // namespace

EvidenceResult computeEvidence(const FloatImage& image, double detailScale)
{
    if (image.empty() || !std::isfinite(detailScale) || detailScale <= 0)
        return {.error = EvaluationError::invalidExtent};
    // Always scaled to the fixed analysis size, up as well as down, so that the evidence of one
    // scene does not depend on the size it is rendered at.
    const int longest = std::max(image.width(), image.height());
    const double scale = static_cast<double>(DehazeSemantics::analysisMaximumDimension) / longest;
    // A 6000 x 40 image at the header's 512 pixels comes to 512 x 3, and the floor lifts the 3 to
    // 8; such a strip is stretched rather than left with almost no rows to measure.
    const int width = std::max(kMinimumEvidenceSide, static_cast<int>(std::lround(image.width() * scale)));
    const int height = std::max(kMinimumEvidenceSide, static_cast<int>(std::lround(image.height() * scale)));
    const bool sameSize = width == image.width() && height == image.height();
    const FloatImage small = sameSize ? image : resized(image, width, height, scale < 1 ? ResampleFilter::area : ResampleFilter::linear);
    std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const float* p = small.row(y);
        float* out = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, p += 4, out += 3) {
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
    }
    // The radius counts analysis pixels, so it needs both the analysis size and the size of the
    // given image besides the detail scale.
    const int radius = DehazeSemantics::evidenceDarkChannelRadius(std::max(width, height), longest, detailScale);
    const auto estimate = DehazeSemantics::estimateAirlight(rgb, width, height, radius);
    if (!estimate)
        return {.error = EvaluationError::evidenceRenderFailed};
    DehazeEvidence evidence;
    evidence.algorithmVersion = std::string(kVersion);
    evidence.redAirlight = estimate->airlight[0];
    evidence.greenAirlight = estimate->airlight[1];
    evidence.blueAirlight = estimate->airlight[2];
    evidence.analysisWidth = width;
    evidence.analysisHeight = height;
    evidence.robustSampleCount = estimate->robustSampleCount;
    evidence.fingerprint = estimate->fingerprint;
    return {.evidence = evidence};
}

DehazeResult dehazed(FloatImage image, const std::string& algorithmVersion, double amount, const std::optional<DehazeEvidence>& evidence,
                     double detailScale)
{
    if (algorithmVersion != kVersion || !std::isfinite(amount) || !std::isfinite(detailScale) || detailScale <= 0)
        return {.image = std::move(image)};
    if (amount == 0)  // no haze moved
        return {.image = std::move(image)};
    if (!evidence)
        return {.error = EvaluationError::missingEvidence};
    if (evidence->algorithmVersion != kVersion)
        return {.error = EvaluationError::mismatchedEvidence};
    if (image.empty())
        return {.image = std::move(image)};
    const DehazeSemantics::RGB airlight{evidence->redAirlight, evidence->greenAirlight, evidence->blueAirlight};
    const int width = image.width(), height = image.height();
    cv::Mat dark(height, width, CV_32F);
    parallelRows(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* p = image.row(y);
            float* d = dark.ptr<float>(y);
            for (int x = 0; x < width; ++x, p += 4)
                d[x] = static_cast<float>(DehazeSemantics::normalizedDark({p[0], p[1], p[2]}, airlight));
        }
    });
    const int radius = std::max(1, static_cast<int>(std::lround(DehazeSemantics::darkChannelRadius * detailScale)));
    // The minimum over a square, in place; a radius of 6 gives 13 pixels a side. Replicated
    // borders repeat edge values already under the square, so nothing outside the image lowers the
    // minimum.
    cv::erode(dark, dark, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * radius + 1, 2 * radius + 1)), cv::Point(-1, -1), 1,
              cv::BORDER_REPLICATE);
    // The formula takes the plain minimum as well as the blurred one, so the blur must not
    // overwrite dark.
    cv::Mat smoothed = dark.clone();
    gaussianBlurPlane(smoothed, std::max(0.01, DehazeSemantics::smoothingRadius * detailScale));
    // From here on the image can be overwritten: both planes are complete, so a row no longer
    // needs the original colours of its neighbours. Alpha is not written.
    parallelRows(height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* p = image.row(y);
            const float* d = dark.ptr<float>(y);
            const float* s = smoothed.ptr<float>(y);
            for (int x = 0; x < width; ++x, p += 4) {
                const auto out = DehazeSemantics::dehazedColor({p[0], p[1], p[2]}, d[x], s[x], airlight, amount);
                p[0] = static_cast<float>(out[0]);
                p[1] = static_cast<float>(out[1]);
                p[2] = static_cast<float>(out[2]);
            }
        }
    });
    return {.image = std::move(image)};
}

}  // namespace ovelmere::editing::DehazeEvaluator
