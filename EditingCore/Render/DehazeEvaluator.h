#pragma once

#include <optional>
#include <string>

#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/Stages/EngineErrors.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

namespace ovelmere::editing::DehazeEvaluator {

// The "dehaze-v1" evaluation on float images, built on the shared dehaze formulas.

using EvaluationError = DehazeError;

struct EvidenceResult {
    std::optional<DehazeEvidence> evidence{};
    std::optional<EvaluationError> error{};
};

// The airlight evidence of an image: scaled so that its longer side is 512 pixels (each side at
// least 8; smaller images are scaled up), dark channel over 24 full-resolution pixels (the
// detail scale converts), median airlight of the brightest robust candidates. invalidExtent for
// an empty image or a detail scale that is not positive and finite; evidenceRenderFailed when
// nothing can be measured.
EvidenceResult computeEvidence(const FloatImage& image, double detailScale);

struct DehazeResult {
    std::optional<FloatImage> image{};
    std::optional<EvaluationError> error{};
};

// The image dehazed by `amount` (the slider, -100..100) with the evidence: dark channel by a
// square minimum of max(1, 24 x detail scale) pixels, smoothed by a Gaussian of max(0.01, 18 x
// detail scale), then the per-pixel transmission of the shared formula. Another version, an
// amount that is not finite, or a detail scale that is not positive and finite leave the image
// unchanged; an amount of 0 only clamps the colours to 0...1 and needs no evidence.
DehazeResult dehazed(FloatImage image, const std::string& algorithmVersion, double amount, const std::optional<DehazeEvidence>& evidence,
                     double detailScale);

}  // namespace ovelmere::editing::DehazeEvaluator
