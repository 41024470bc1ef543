#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

// Grids below are row-major over width x height cells, index = row x width + column, row 0 at
// the top. A class id is 0...200 (the segmentation model's label space) or -1 (no class).

// Names one scene analysis; every cache of analysis results is keyed by it.
struct QXSceneAnalysisKey {
    Uuid sourceGeneration{};
    int64_t proxyWidth = 0;
    int64_t proxyHeight = 0;
    std::string analysisVersion{};

    friend bool operator==(const QXSceneAnalysisKey&, const QXSceneAnalysisKey&) = default;
    size_t hashValue() const;
};

enum class QXSceneFamily : uint8_t { other = 0, sky = 1, land = 2, water = 3, vegetation = 4, builtEnvironment = 5 };
inline constexpr std::array<QXSceneFamily, 6> kSceneFamilyAllCases{
    QXSceneFamily::other, QXSceneFamily::sky, QXSceneFamily::land,
    QXSceneFamily::water, QXSceneFamily::vegetation, QXSceneFamily::builtEnvironment};
// Where a per-cell family is optional, none is stored as this byte.
inline constexpr uint8_t kNoSceneFamily = 6;
std::optional<QXSceneFamily> sceneFamilyFromRawValue(uint8_t raw);
std::string_view familyName(QXSceneFamily family);

// The outcome of the model part of an analysis.
struct QXSceneModelStatus {
    enum class Case { unavailable, available, cancelled };
    Case value = Case::available;
    std::string message{};  // only for unavailable

    static QXSceneModelStatus available() { return {Case::available, {}}; }
    static QXSceneModelStatus cancelled() { return {Case::cancelled, {}}; }
    static QXSceneModelStatus unavailable(std::string message) { return {Case::unavailable, std::move(message)}; }
    bool isAvailable() const { return value == Case::available; }
    friend bool operator==(const QXSceneModelStatus& a, const QXSceneModelStatus& b)
    {
        return a.value == b.value && (a.value != Case::unavailable || a.message == b.message);
    }
};

// The errors of the analysis' image buffers (the feature bitmap, a grey mask image).
enum class QXSceneAnalysisErrorCode { bufferConversionFailed };
struct QXSceneAnalysisError : std::runtime_error {
    QXSceneAnalysisErrorCode code = QXSceneAnalysisErrorCode::bufferConversionFailed;
    QXSceneAnalysisError() : std::runtime_error("The scene-analysis image buffer could not be created.") {}
};

// Cut across the crop layout's placement order.
enum class QXSceneCropStatus { available, modelUnavailable, cropCreationFailed, inferenceFailed, notAttempted };
std::string_view rawValue(QXSceneCropStatus status);
std::optional<QXSceneCropStatus> cropStatusFromRawValue(std::string_view raw);

// Counts of the water stage, carried in the result.
struct QXWaterMaskDiagnostics {
    bool inputWasValid = false;
    int64_t semanticCorePixels = 0;
    int64_t validatedCorePixels = 0;
    int64_t rejectedCorePixels = 0;
    int64_t rawSeedPixels = 0;
    int64_t rawOneViewPixels = 0;
    int64_t rawTwoViewPixels = 0;
    int64_t grownSurfacePixels = 0;
    int64_t absorbedObjectPixels = 0;
    int64_t rejectedComponentPixels = 0;
    int64_t surfacePixels = 0;
    friend bool operator==(const QXWaterMaskDiagnostics&, const QXWaterMaskDiagnostics&) = default;
};

// Counts of the sky stage, carried in the result.
struct QXSkyMaskDiagnostics {
    int64_t semanticCorePixels = 0;
    int64_t fullPassSkyPixels = 0;
    int64_t coreFullAgreePixels = 0;
    int64_t cropCreatedCorePixels = 0;
    int64_t oneViewCorePixels = 0;
    int64_t twoViewCorePixels = 0;
    int64_t largestCorePixels = 0;
    int64_t largestCoreOneViewPixels = 0;
    int64_t largestCoreTwoViewPixels = 0;
    int64_t nonCoreTwoViewPixels = 0;
    int64_t rejectedCorePixels = 0;
    int64_t expandedPixels = 0;
    friend bool operator==(const QXSkyMaskDiagnostics&, const QXSkyMaskDiagnostics&) = default;
};

// The photometric planes of the analysis grid, width x height floats each.
struct QXSceneImageFeatures {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<float> luma, logLuma, chromaR, chromaG, chromaB, saturation, gradientMagnitude, localTexture;

    // Every plane 0 except chroma 1/3: stands in for features that cannot be computed.
    static QXSceneImageFeatures neutral(int64_t width, int64_t height);
};

// The image an analysis runs on: 8-bit sRGB RGBA (alpha last, premultiplied), rows from the top,
// 4 x width bytes per row.
struct SceneImage {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> rgba{};
    bool isValid() const { return width >= 1 && height >= 1 && int64_t(rgba.size()) == width * height * 4; }
};

// Eight per-cell crop vote counts, each capped at 255.
struct QXSceneRawCropEvidence {
    uint8_t coveringGeometryVotes = 0;
    uint8_t validGeometryVotes = 0;
    uint8_t seaVotes = 0;
    uint8_t riverVotes = 0;
    uint8_t otherWaterVotes = 0;
    uint8_t class16Votes = 0;
    uint8_t treeVotes = 0;
    uint8_t skyVotes = 0;
    friend bool operator==(const QXSceneRawCropEvidence&, const QXSceneRawCropEvidence&) = default;
    int waterVotes() const { return int(seaVotes) + riverVotes + otherWaterVotes; }
};

namespace QXSceneAnalysis {

// Writes one console line of the analysis verbatim (never used as a format) to standard error.
void writeConsoleLine(std::string_view line);

// The composite version of every scene and delineation stage; a changed stage changes it.
const std::string& analysisVersion();

struct PixelRect {
    int64_t x = 0;
    int64_t y = 0;
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct ClassGrid {
    std::vector<int32_t> classIDs{};
    int64_t width = 0;
    int64_t height = 0;
    friend bool operator==(const ClassGrid&, const ClassGrid&) = default;

    // The grid when width, height >= 1, width x height equals the id count and every id is in
    // 0...200; nothing otherwise.
    static std::optional<ClassGrid> validated(std::vector<int32_t> ids, int64_t width, int64_t height);
};

struct CropPlacement {
    int64_t row = 0;
    int64_t column = 0;
    PixelRect rect{};
};

struct CropPrediction {
    using Status = QXSceneCropStatus;
    int64_t row = 0;
    int64_t column = 0;
    PixelRect sourceRect{};
    std::optional<ClassGrid> grid{};  // only when status is available
    Status status = Status::notAttempted;
};

// One finished analysis; never changed once made, shared freely between threads.
struct Result {
    QXSceneAnalysisKey key{};
    QXSceneImageFeatures features{};
    std::optional<ClassGrid> fullPrediction{};
    std::vector<CropPrediction> cropPredictions{};
    std::vector<int32_t> fullClassIDs{};
    std::vector<int32_t> resolvedClassIDs{};
    std::vector<QXSceneFamily> families{};
    QXSceneModelStatus modelStatus{};
    bool cropLayoutHasCompleteCoverage = false;
    double cropConsensusCoverageFraction = 0;
    std::optional<QXWaterMaskDiagnostics> waterDiagnostics{};
    std::optional<QXSkyMaskDiagnostics> skyDiagnostics{};
    std::vector<int32_t> waterSurfaceSubtypes{};  // 155, 148, 178 or -1 per cell
    int64_t width = 0;
    int64_t height = 0;
    int64_t analysisSourceWidth = 1;
    int64_t analysisSourceHeight = 1;
};

// The 68 ids of the label space that carry no class.
bool isInUnlabelledClassIDs(int32_t id);
const std::vector<int32_t>& unlabelledClassIDs();
bool isPersonOrBoatClass(int32_t id);  // {1, 9}
bool isLandVegetationBuiltFamily(QXSceneFamily family);

// Shared by the task that cancels (any thread) and the analysis thread.
class CancellationToken {
public:
    void cancel()
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
    }
    bool isCancelled() const
    {
        std::lock_guard guard(m_lock);
        return m_cancelled;
    }

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

}  // namespace QXSceneAnalysis

}  // namespace ovelmere::editing

template <>
struct std::hash<ovelmere::editing::QXSceneAnalysisKey> {
    size_t operator()(const ovelmere::editing::QXSceneAnalysisKey& key) const noexcept { return key.hashValue(); }
};
