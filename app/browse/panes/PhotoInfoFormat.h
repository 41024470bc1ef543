#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The value texts of the photo information panel. Numbers are written without a locale (a
// point for decimals, no grouping); an absent or unusable value is the em dash.
namespace photoinfo {

inline const QString kAbsent = QStringLiteral("\u2014");

QString dimensionsText(std::optional<uint32_t> width, std::optional<uint32_t> height);
QString shutterText(std::optional<double> seconds);
QString focalLengthText(std::optional<double> millimetres);
QString apertureText(std::optional<double> fNumber);
QString durationText(std::optional<double> seconds);
QString frameRateText(std::optional<double> rate);
QString codecDisplayName(const std::string& codec);
QString codecText(const std::optional<std::string>& codec, std::optional<uint32_t> bitDepth);
QString bitrateText(std::optional<int64_t> bitsPerSecond);
QString dynamicRangeText(const std::optional<std::string>& transfer, std::optional<int32_t> dolbyVisionProfile);
QString colorText(const std::optional<std::string>& primaries, const std::optional<std::string>& range);
QString audioCodecDisplayName(const std::string& codec);
QString audioText(const std::optional<coreapi::VideoDetails>& details);
QString rotationText(int32_t degrees);
// The file size as file sizes are shown, in KB, MB or GB only ("Zero KB", "0 KB" below 500
// bytes, "2,000 GB"); a size beyond the largest int64 is shown as that.
QString fileSizeText(uint64_t bytes);
// Medium date and short time of the current locale, in local time. The medium date is the
// locale's long date without the weekday and with the month abbreviated ("May 17, 2024",
// "17. Mai 2024").
QString fileDateText(int64_t seconds);
QString coordinateText(std::optional<double> degrees);
QString altitudeText(std::optional<double> metres);

}  // namespace photoinfo

}  // namespace ovelmere
