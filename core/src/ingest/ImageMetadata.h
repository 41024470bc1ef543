#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovelmere::core {

// The ingest record of one photo or video file, as the scan and import services read it.
// Fields in declaration order; every field but the path, size, name, the two file times and
// isVideo is optional. externalSourceId and expectedImageId are carried for other writers;
// the ingest statements do not write them.
struct ImageMetadata {
    std::string filePath{};
    uint64_t fileSize = 0;
    std::string fileName{};
    std::optional<std::string> fileExtension{};
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;
    std::optional<std::string> cameraMake{};
    std::optional<std::string> cameraModel{};
    std::optional<std::string> lensModel{};
    std::optional<double> focalLength{};
    std::optional<double> aperture{};
    std::optional<double> shutterSpeed{};
    std::optional<uint32_t> iso{};
    std::optional<std::string> captureDatetime{};
    std::optional<uint32_t> pixelWidth{};
    std::optional<uint32_t> pixelHeight{};
    std::optional<std::string> colorSpace{};
    std::optional<uint32_t> bitDepth{};
    std::optional<double> gpsLatitude{};
    std::optional<double> gpsLongitude{};
    std::optional<double> gpsAltitude{};
    std::optional<std::string> copyright{};
    std::optional<std::string> creator{};
    std::optional<std::string> description{};
    std::optional<uint8_t> rating{};
    std::optional<std::string> flag{};
    std::optional<std::string> colorLabel{};
    std::optional<int32_t> rotation{};
    bool isVideo = false;
    std::optional<double> durationSeconds{};
    std::optional<double> frameRate{};
    std::optional<std::string> videoKind{};
    std::optional<std::string> videoCodec{};
    std::optional<int64_t> videoBitrate{};
    std::optional<std::string> colorPrimaries{};
    std::optional<std::string> colorTransfer{};
    std::optional<std::string> colorMatrix{};
    std::optional<std::string> colorRange{};
    std::optional<int32_t> dvProfile{};
    std::optional<bool> hasAudio{};
    std::optional<std::string> audioCodec{};
    std::optional<int32_t> audioChannels{};
    std::optional<int32_t> audioSampleRate{};
    std::optional<int64_t> audioBitrate{};
    std::optional<std::string> livePhotoId{};
    std::optional<std::string> externalSourceId{};
    std::optional<int64_t> expectedImageId{};
    std::optional<bool> captureDateWasRead{};
};

}  // namespace ovelmere::core
