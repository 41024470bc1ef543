#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere::platform {

// One picture of a video, 8-bit RGB, rows packed, before any display rotation.
struct PosterFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb{};  // width * height * 3 bytes
    // Clockwise turn in degrees (0, 90, 180 or 270) that shows the picture upright, from the
    // track's display matrix.
    int rotationDegrees = 0;
};

struct PosterFrameResult {
    std::optional<std::string> error{};
    PosterFrame frame{};
};

// Decodes the first picture of the first video track at or after `atSeconds` (the last one when
// the video is shorter) and scales it to fit `maxEdge` pixels (never enlarged). Blocks on the
// file; any thread.
PosterFrameResult readPosterFrame(const std::filesystem::path& file, int maxEdge, double atSeconds = 0);

}  // namespace ovelmere::platform
