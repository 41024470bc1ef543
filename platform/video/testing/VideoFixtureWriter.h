#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere::testing {

// A short video encoded on the spot with FFmpeg's built-in MPEG-4 Part 2 encoder (and
// AAC for the sound), muxed into MP4 or MOV by the file's extension.
struct VideoFixture {
    int width = 64;
    int height = 48;
    int frames = 12;
    int framesPerSecond = 24;
    std::optional<int> rotationDegrees{};  // display rotation, clockwise as shown
    std::optional<std::string> creationTime{};  // ISO 8601, "2021-07-04T18:30:05Z"
    std::optional<std::string> location{};      // ISO 6709, "+48.8584+002.2945+035.000/"
    bool withAudio = false;
};

// Throws std::runtime_error when FFmpeg cannot write the file.
void writeVideoFixture(const std::filesystem::path& path, const VideoFixture& fixture);

// A QuickTime movie that holds no track at all: a file type box and a movie box with only
// its header, which gives the duration in milliseconds. Written by hand (FFmpeg's muxers
// want a stream); throws std::runtime_error when the file cannot be written.
void writeTracklessMovie(const std::filesystem::path& path, uint32_t durationMs);

}  // namespace ovelmere::testing
