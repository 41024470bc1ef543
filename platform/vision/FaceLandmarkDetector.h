#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/ModelStore.h"
#include "platform/vision/VisionRequests.h"

namespace ovelmere::platform {

// The 68 face landmarks of the face-api landmark net (converted to ONNX at setup time): jaw
// 0-16, brows 17-26, nose 27-35, eyes 36-41 (image left) and 42-47, outer lips 48-59, inner
// lips 60-67. The session is loaded on first use; any thread may call (runs are serialised).
class FaceLandmarkDetector {
public:
    static constexpr const char* kModelResource = "face_landmark_68";
    static constexpr int kInputSize = 112;
    static constexpr int kPointCount = 68;

    explicit FaceLandmarkDetector(const ModelStore& models);

    // The 68 points of the face in `face` (normalised, origin lower left), each normalised to
    // that box with its origin at the lower left. Empty optional when the model cannot be
    // loaded or run (see lastError()), or the box holds no pixels.
    std::optional<std::vector<VisionPoint>> detect(const RgbImageView& image, const VisionRect& face);
    std::string lastError() const;

    // The regions of the 68 points as an observation of `face`.
    static FaceLandmarksObservation observation(const FaceObservation& face, const std::vector<VisionPoint>& points);

private:
    bool ensureSession();

    const ModelStore& m_models;
    mutable std::mutex m_mutex;
    std::unique_ptr<Ort::Session> m_session;
    std::string m_lastError;
};

}  // namespace ovelmere::platform
