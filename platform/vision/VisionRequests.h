#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vision/VisionTypes.h"

namespace ovelmere::platform {

// The analysis requests one handler call can perform over an image.
enum class VisionRequestKind {
    faceRectangles,
    faceCaptureQuality,
    faceLandmarks,
    animals,
    foregroundInstanceMask,
    saliency,
    animalBodyPose,
    classification,
};

struct VisionPoint {
    double x = 0;
    double y = 0;
    bool operator==(const VisionPoint&) const = default;
};

// Points normalised to the face's own bounding box (0 to 1, origin lower left).
struct FaceLandmarkRegion {
    std::vector<VisionPoint> points{};
};

struct FaceLandmarksObservation {
    VisionRect boundingBox{};
    float confidence = 0;
    std::optional<FaceLandmarkRegion> leftEye{};
    std::optional<FaceLandmarkRegion> rightEye{};
    std::optional<FaceLandmarkRegion> nose{};
    std::optional<FaceLandmarkRegion> outerLips{};
    std::optional<FaceLandmarkRegion> innerLips{};
};

struct FaceQualityObservation {
    VisionRect boundingBox{};
    std::optional<float> faceCaptureQuality{};
};

struct RecognizedObjectObservation {
    VisionRect boundingBox{};
    std::vector<ClassificationObservation> labels{};
};

// One instance's mask: one byte a pixel, rows from the top, non-zero inside.
struct InstanceMaskObservation {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> mask{};
};

struct SaliencyObservation {
    std::vector<VisionRect> salientObjects{};
};

struct BodyPoseJoint {
    std::string name{};
    VisionPoint location{};  // normalised image coordinates, origin lower left
    float confidence = 0;
};

struct AnimalBodyPoseObservation {
    std::vector<BodyPoseJoint> joints{};
};

// What the requests of one call found; a request that was not asked for, or that this layer
// cannot serve, leaves its list empty.
struct VisionResults {
    std::vector<FaceObservation> faceRectangles{};
    std::vector<FaceQualityObservation> faceCaptureQuality{};
    std::vector<FaceLandmarksObservation> faceLandmarks{};
    std::vector<RecognizedObjectObservation> animals{};
    std::vector<InstanceMaskObservation> foregroundInstances{};
    std::vector<SaliencyObservation> saliency{};
    std::vector<AnimalBodyPoseObservation> animalBodyPoses{};
    std::vector<ClassificationObservation> classifications{};
};

struct VisionPerformResult {
    VisionResults results{};
    std::optional<std::string> error{};  // a request failed to run; the results may be partial
};

// Performs analysis requests over one image in one call. A request the implementation cannot
// serve answers with no observations, never with an error: an error means a request that could
// run failed this time.
class VisionRequestHandler {
public:
    virtual ~VisionRequestHandler() = default;
    virtual VisionPerformResult perform(const RgbImageView& image, std::span<const VisionRequestKind> requests) = 0;
};

}  // namespace ovelmere::platform
