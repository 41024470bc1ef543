#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/ModelStore.h"
#include "platform/vision/VisionTypes.h"

namespace ovelmere::platform {

// Face rectangles from BlazeFace. The session is loaded once, on first use; any thread
// may call detect() (runs are serialised on the one session).
class FaceRectangleDetector {
public:
    static constexpr const char* kModelResource = "blazeface_back_256";
    static constexpr int kInputSize = 256;

    explicit FaceRectangleDetector(const ModelStore& models, float minConfidence = 0.5f);

    // Faces, most confident first; empty when there are none. Empty optional when the
    // model cannot be loaded or run (see lastError()).
    std::optional<std::vector<FaceObservation>> detect(const RgbImageView& image);
    std::string lastError() const;

private:
    bool ensureSession();

    const ModelStore& m_models;
    float m_minConfidence;
    mutable std::mutex m_mutex;
    std::unique_ptr<Ort::Session> m_session;
    std::string m_lastError;
};

}  // namespace ovelmere::platform
