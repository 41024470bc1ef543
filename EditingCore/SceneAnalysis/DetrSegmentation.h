#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisProgress.h"
#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

namespace Ort {
struct Session;
}

namespace ovelmere::platform {
class ModelStore;
}

namespace ovelmere::editing::QXSceneAnalysis {

inline constexpr const char* kDetrModelResourceName = "DETRResnet50SemanticSegmentationF16";
inline constexpr const char* kDetrModelMissingMessage = "DETR model is missing from the application bundle.";
inline constexpr const char* kDetrModelNotLoadedMessage = "DETR model could not be loaded.";

// A model output as read through its shape and strides (in elements).
struct TensorView {
    enum class ElementType { float64, float32, float16, int32, other };
    std::vector<int64_t> shape;
    std::vector<int64_t> strides;
    ElementType elementType = ElementType::float32;
    const void* data = nullptr;
    int64_t elementCount = 0;
};

// True when the used axes address distinct elements inside the data.
bool stridesAreValid(const std::vector<int64_t>& shape, const std::vector<int64_t>& strides,
                     const std::vector<size_t>& usedAxes, int64_t elementCount);
// A score volume with one 201-entry class axis (argmax, lower class on ties) or an id map of
// whole numbers 0...200; nothing for any other layout or value.
std::optional<ClassGrid> readClassGrid(const TensorView& tensor);

// The loaded segmentation model: input NCHW float RGB in 0...1 of the model's side, output
// "semanticPredictions".
class DetrModel {
public:
    explicit DetrModel(std::unique_ptr<Ort::Session> session);
    ~DetrModel();
    // One inference of the image scaled to fill the model's input; nothing when it fails.
    std::optional<ClassGrid> run(const SceneImage& image);
    int64_t inputWidth() const { return m_inputWidth; }
    int64_t inputHeight() const { return m_inputHeight; }

private:
    std::unique_ptr<Ort::Session> m_session;
    std::string m_inputName;
    bool m_hasPredictions = false;  // the model has an output named "semanticPredictions"
    int64_t m_inputWidth = 448;
    int64_t m_inputHeight = 448;
};

struct DetrModelLoad {
    std::shared_ptr<DetrModel> model{};  // empty on failure
    std::string failureMessage{};
};
// Loads the model from the store; the caller keeps the outcome for the process.
DetrModelLoad loadDETRModel(const platform::ModelStore& store);

// One inference; reports detrInference to the reporter at the end whatever the outcome.
std::optional<ClassGrid> runDETR(const SceneImage& image, DetrModel& model, SceneAnalysisProgress* reporter);

}  // namespace ovelmere::editing::QXSceneAnalysis
