#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/MaskKind.h"
#include "EditingCore/ConversionModels/SemanticMaskIdentity.h"
#include "EditingCore/Image/FloatImage.h"
#include "EditingCore/ModelPasses/SkyRegionMask.h"

namespace ovelmere::platform {
class SerialQueue;
}

namespace ovelmere::editing {

enum class SegmentationError { requestFailed, bufferConversionFailed };
std::string description(SegmentationError error);

class SegmentationFailure : public std::runtime_error {
public:
    explicit SegmentationFailure(SegmentationError kind) : std::runtime_error(description(kind)), m_kind(kind) {}
    SegmentationFailure(SegmentationError kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    SegmentationError kind() const { return m_kind; }

private:
    SegmentationError m_kind;
};

inline constexpr const char* kForegroundInstanceMaskVersion = "vision-foreground-instance-rev1-encoded";
inline constexpr const char* kPersonInstanceAnchorVersion = "vision-person-instance-rev1-encoded-anchor-v1";
inline constexpr const char* kObjectClickAnchorVersion = "vision-foreground-instance-rev1-encoded-click-anchor-v1";

struct SemanticMaskInstance {
    int64_t index = 0;
    ByteMask mask{};
    SemanticInstanceAnchor anchor{};
};

struct SemanticInstanceAnalysis {
    std::vector<SemanticMaskInstance> instances{};
    ByteMask allInstancesMask{};
    std::optional<int64_t> detectedFaceCount{};
};

// One float per pixel, `floatsPerRow` apart, to mask bytes: 0 for v <= 0, else min(v, 1) x 255
// truncated (0.5 gives 127, outside; 0.502 gives 128, inside).
ByteMask maskFromFloats(const float* values, int width, int height, std::size_t floatsPerRow);
ByteMask blankMask(int width, int height);
// Bounds, centroid and area of the inside pixels, fractions of the mask's size; none when empty.
std::optional<SemanticInstanceAnchor> maskAnchor(const ByteMask& mask);
// A face belongs to a person when it meets the person's bounds or its centre lies in them.
bool faceBelongsTo(const StoredRect& face, const StoredRect& bounds);
// Left to right, then top to bottom, then by index (edges within 1e-6 count as equal).
void sortInstances(std::vector<SemanticMaskInstance>& instances);
// The first instance whose mask is inside at the point (fractions of width and height).
const SemanticMaskInstance* instanceAt(PointD point, const std::vector<SemanticMaskInstance>& instances);

// Finds people or foreground objects with an instance model from the models folder
// ("PersonInstanceSegmentation.onnx" or "ForegroundInstanceSegmentation.onnx"; contract in the
// README) and, for people, the faces on each person. Analyses run one at a time on one queue.
class SegmentationService {
public:
    static constexpr const char* kPersonResource = "PersonInstanceSegmentation";
    static constexpr const char* kObjectResource = "ForegroundInstanceSegmentation";
    static constexpr int kModelSide = 512;
    static constexpr int kModelInstances = 8;

    // Face rectangles of a photograph, fractions with a top-left origin; none when detection failed
    // (the text says why).
    using FaceFinder = std::function<std::optional<std::vector<StoredRect>>(const FloatImage&, std::string& failure)>;

    struct Outcome {
        std::optional<SemanticInstanceAnalysis> analysis{};
        std::string message{};  // the failure's text; empty on success
    };

    // Without a face finder, faces come from the BlazeFace detector over the same folder.
    explicit SegmentationService(std::filesystem::path modelsFolder, FaceFinder faces = {});
    ~SegmentationService();

    const std::filesystem::path& modelsFolder() const { return m_modelsFolder; }

    // On the caller's thread. Throws SegmentationFailure; the model run's own failure passes through.
    SemanticInstanceAnalysis analyze(const FloatImage& photo, MaskKind kind, bool includeIndividualInstances) const;
    // The same on the service's queue.
    std::future<Outcome> instanceAnalysis(FloatImage photo, MaskKind kind, bool includeIndividualInstances);
    // The all-instances mask of a foreground analysis.
    std::future<Outcome> subjectMask(FloatImage photo);
    // The model-free sky mask (skyRegionMask) as one job on the same queue, so it never runs
    // beside an instance analysis.
    std::future<ByteMask> skyMask(FloatImage photo);

private:
    std::filesystem::path m_modelsFolder;
    FaceFinder m_faces;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

}  // namespace ovelmere::editing
