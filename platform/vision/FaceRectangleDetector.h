#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/ModelStore.h"
#include "platform/vision/VisionTypes.h"

namespace ovelmere::platform {

// Face rectangles from BlazeFace. The full-range model proposes faces over the whole image;
// each proposal is then checked by the short-range model on a close crop around it, which
// turns down the face-like light patterns (night lights, bokeh) the full-range model takes
// for small faces. Without the short-range model the proposals stand unchecked. Sessions
// are loaded once, on first use; any thread may call detect() (runs are serialised).
class FaceRectangleDetector {
public:
    static constexpr const char* kModelResource = "blazeface_back_256";
    static constexpr int kInputSize = 256;
    static constexpr const char* kVerifierResource = "blazeface_front_128";
    static constexpr int kVerifierInputSize = 128;
    // The check's crop is this many times the proposal's longer side, centred on it.
    static constexpr double kVerifierCropScale = 2.0;
    // A proposal stands when kProposalWeight × its confidence + (1 − kProposalWeight) × the
    // short-range model's best confidence near the crop's centre reaches kMinCheckedScore.
    static constexpr double kProposalWeight = 0.3;
    static constexpr double kMinCheckedScore = 0.68;

    explicit FaceRectangleDetector(const ModelStore& models, float minConfidence = 0.5f);

    // Faces, most confident first; empty when there are none. Empty optional when the
    // model cannot be loaded or run (see lastError()).
    std::optional<std::vector<FaceObservation>> detect(const RgbImageView& image);
    std::string lastError() const;

private:
    bool ensureSessions();

    const ModelStore& m_models;
    float m_minConfidence;
    mutable std::mutex m_mutex;
    std::unique_ptr<Ort::Session> m_session;
    std::unique_ptr<Ort::Session> m_verifier;  // empty when the short-range model is not installed
    std::string m_lastError;
};

}  // namespace ovelmere::platform
