#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EditingCore/SceneAnalysis/SceneAnalysisTypes.h"

class QThreadPool;

namespace Ort {
struct Session;
}

namespace ovelmere {

// Boundary delineation of scene-family seeds with the SAM 2.1 small models (image encoder,
// prompt encoder, mask decoder, each "<name>.onnx" in the models folder). The model state is
// decided once per process; while SAM is unavailable every composition is refused and the caller
// keeps its seed-only mask.
namespace QXSAMDelineation {

enum class Family : std::uint8_t { sky, water, land, vegetation, buildings };

// The scene family whose cells a family's composition owns (buildings: the built environment).
editing::QXSceneFamily sceneFamilyOf(Family family);
// The scene classes a family's seed is drawn from: sky 187, water 155, 148, 178, a ground
// family the classes of the mask kind of its name.
std::set<int32_t> familyClassIDs(Family family);

inline constexpr const char* kImageEncoder = "SAM2_1SmallImageEncoderFLOAT16";
inline constexpr const char* kPromptEncoder = "SAM2_1SmallPromptEncoderFLOAT16";
inline constexpr const char* kMaskDecoder = "SAM2_1SmallMaskDecoderFLOAT16";
inline constexpr const char* kMissingMessage = "SAM 2.1 packages are missing from the application bundle.";
inline constexpr const char* kLoadFailedMessage = "SAM 2.1 packages could not be loaded.";

struct SAMModelState {
    enum class Kind { notLoaded, loaded, failed };
    Kind kind = Kind::notLoaded;
    std::string message{};  // failed: the reason every later composition reports
    std::shared_ptr<Ort::Session> imageEncoder{}, promptEncoder{}, maskDecoder{};
};

// Loads the three models once (a failed load is never retried) and returns the state, never
// notLoaded. Any thread may call; loads are serialised.
SAMModelState loadModels(const std::filesystem::path& modelsFolder);
// The same over the folder compositions use: the models folder beside the program unless
// `useModelsFolder` named another (tests point it at models they write).
SAMModelState loadModels();
void useModelsFolder(std::filesystem::path folder);

// The record of one composition. Every prompted component ends accepted, silent or rejected.
struct Diagnostics {
    bool deliveredComposed = false;
    std::string reason{};  // empty only when pixels are delivered
    int64_t seedGridPixels = 0;
    int64_t componentsFloored = 0;
    int64_t componentsAccepted = 0;
    int64_t componentsSilent = 0;
    int64_t componentsRejectedIdentity = 0;
    int64_t componentsRejectedGrowth = 0;
    std::vector<float> scores{};  // of every component the decoder answered, in component order
    int64_t samUnionPixels = 0;
    int64_t absorbedPixels = 0;
    int64_t reclaimedPixels = 0;
    int64_t reclaimedComponents = 0;
    int64_t composedPixels = 0;
    double encoderSeconds = 0;
    double promptSeconds = 0;
};

inline constexpr const char* kGeometryRefusal = "seed empty or geometry out of range";
inline constexpr const char* kFloorRefusal = "no component clears the 0.5% floor";
inline constexpr const char* kEncodeRefusal = "image encode failed or embedding insane";
inline constexpr const char* kNoneAcceptedRefusal = "no SAM component accepted";
inline constexpr const char* kAssemblyRefusal = "assembly inputs out of shape";
inline constexpr const char* kEmptiedRefusal = "composition emptied a present family";
inline constexpr const char* kFullFrameRefusal = "composition reached full frame from a partial seed";
inline constexpr const char* kNoSceneContractRefusal = "family has no composed-scene contract";
inline constexpr int64_t kMaximumProxyPixels = 4096 * 4096;

// A composed mask with the proxy's size.
struct ComposedPixels {
    std::vector<std::uint8_t> pixels{};
    int64_t width = 0;
    int64_t height = 0;
};

// The public entries: none when nothing is delivered (the caller keeps its seed-only mask), with
// the record in `diagnostics` when given. Each takes the delineation lock, so compositions run one
// at a time whatever thread calls; callers put them on `delineationQueue()`.
std::optional<ComposedPixels> composedSkyPixels(const editing::QXSceneAnalysis::Result& from, const editing::SceneImage& proxy,
                                                Diagnostics* diagnostics = nullptr);
std::optional<ComposedPixels> composedWaterPixels(const editing::QXSceneAnalysis::Result& from, const std::set<int32_t>& classIDs,
                                                  const editing::SceneImage& proxy, Diagnostics* diagnostics = nullptr);
// Land, vegetation or buildings only; sky and water are refused without a composition.
std::optional<ComposedPixels> composedScenePixels(const editing::QXSceneAnalysis::Result& from, Family family,
                                                  const std::set<int32_t>& classIDs, const editing::SceneImage& proxy,
                                                  Diagnostics* diagnostics = nullptr);

// The serial pool every delineation job runs on.
QThreadPool& delineationQueue();

// Switches SAM off for the rest of the process: every later load answers failed with `message`.
void disableForProcess(std::string message);
// A console line of the delineation (standard error), written as it reads, never as a format.
void writeLogLine(const std::string& line);

// Forgets the process's model state and neighbour masks (tests only).
void resetForTesting();

}  // namespace QXSAMDelineation

}  // namespace ovelmere
