#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

struct Diagnostics {
    bool deliveredComposed = false;
    std::string reason{};  // empty only when pixels are delivered
    int64_t seedGridPixels = 0;
};

// A family's composed mask of the proxy (255 member, 0 not), or none with the reason in
// `diagnostics`; none means the seed-only mask stands.
std::optional<std::vector<std::uint8_t>> composeFamilyMask(const std::filesystem::path& modelsFolder, Family family,
                                                           const std::vector<std::uint8_t>& seedGrid, Diagnostics& diagnostics);

// Switches SAM off for the rest of the process: every later load answers failed with `message`.
void disableForProcess(std::string message);
// A line of the delineation's log, written as it reads.
void writeLogLine(const std::string& line);

// Forgets the process's model state (tests only).
void resetForTesting();

}  // namespace QXSAMDelineation

}  // namespace ovelmere
