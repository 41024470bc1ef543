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
};

struct PosterFrameResult {
    std::optional<std::string> error{};
    PosterFrame frame{};
};

// Decodes the first picture of the first video track and scales it to fit `maxEdge`
// pixels (never enlarged). Blocks on the file; any thread.
PosterFrameResult readPosterFrame(const std::filesystem::path& file, int maxEdge);

}  // namespace ovelmere::platform
