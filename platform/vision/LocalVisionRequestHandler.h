#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ml/ModelStore.h"
#include "platform/vision/FaceLandmarkDetector.h"
#include "platform/vision/FaceRectangleDetector.h"
#include "platform/vision/VisionRequests.h"

namespace ovelmere::platform {

// The requests this machine can serve: face rectangles (BlazeFace), face landmarks (the 68-point
// net, run on each face rectangle), salient objects (the fine-grained static saliency map,
// thresholded, one box per component) and cat faces (the cat-face cascade of the OpenCV data
// files, reported as "cat" labels). Face capture quality, foreground instance masks, animal body
// pose and classification have no local model and answer nothing. A missing model or cascade
// file also answers nothing.
// Any thread may call; each call in flight has face and landmark sessions of its own, taken
// from a pool that grows to the number of concurrent callers.
class LocalVisionRequestHandler : public VisionRequestHandler {
public:
    static std::filesystem::path defaultCascadeFolder();
    static constexpr const char* kCatCascadeFile = "haarcascade_frontalcatface_extended.xml";

    explicit LocalVisionRequestHandler(const ModelStore& models,
                                       std::filesystem::path cascadeFolder = defaultCascadeFolder());

    VisionPerformResult perform(const RgbImageView& image, std::span<const VisionRequestKind> requests) override;

    // The salient-object boxes of an 8-bit grey or colour image, largest first.
    static std::vector<VisionRect> salientObjects(const RgbImageView& image);

private:
    struct Detectors {
        explicit Detectors(const ModelStore& models) : faces(models), landmarks(models) {}
        FaceRectangleDetector faces;
        FaceLandmarkDetector landmarks;
    };
    std::unique_ptr<Detectors> takeDetectors();
    void giveBack(std::unique_ptr<Detectors> detectors);

    const ModelStore& m_models;
    std::filesystem::path m_cascadePath;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<Detectors>> m_idle;
};

}  // namespace ovelmere::platform
