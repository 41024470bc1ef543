#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovelmere::platform {

// What a video file's container says about it, as read, before any range rules. Track
// values belong to the first video and the first audio track.
struct VideoFacts {
    std::optional<double> durationSeconds{};
    bool hasVideoTrack = false;
    std::optional<double> naturalWidth{};   // before any rotation
    std::optional<double> naturalHeight{};
    std::optional<float> nominalFrameRate{};
    std::optional<double> videoDataRate{};  // bits per second
    double transformA = 1;                  // the track transform's first row
    double transformB = 0;
    std::optional<std::string> videoCodec{};
    std::optional<uint32_t> bitDepth{};
    std::optional<std::string> colorPrimaries{};
    std::optional<std::string> colorTransfer{};
    std::optional<std::string> colorMatrix{};
    std::optional<std::string> colorRange{};  // "pc" or "tv"
    std::optional<int32_t> dvProfile{};
    bool hasAudioTrack = false;
    std::optional<std::string> audioCodec{};
    std::optional<int64_t> audioChannels{};
    std::optional<double> audioSampleRate{};
    std::optional<double> audioDataRate{};
    std::optional<std::string> captureDate{};  // "yyyy:MM:dd HH:mm:ss"
    bool captureDateWasRead = false;
    std::optional<std::string> locationText{};  // ISO 6709
    std::optional<std::string> contentIdentifier{};
};

struct VideoFactsResult {
    std::optional<std::string> error{};  // why the file could not be read as a video
    VideoFacts facts{};
};

// Opens the file with FFmpeg's demuxers and reads its facts; nothing is decoded. Blocks
// on the file; any thread may call. The path is opened as content (a regular file, no
// link followed, never waiting on a FIFO) and read through that descriptor. A container
// that opens but holds no video or audio track is no error: its facts say so.
VideoFactsResult readVideoFacts(const std::filesystem::path& file);

// The same through an open descriptor of a regular file, read with pread (its offset is
// left alone; the caller keeps it). `name` only hints the container by its extension.
VideoFactsResult readVideoFacts(int descriptor, const std::string& name);

}  // namespace ovelmere::platform
