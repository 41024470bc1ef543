#pragma once

#include <optional>
#include <string>

#include "app/metadata/ImageMetadataReader.h"
#include "app/scan/reading/ScanRecords.h"
#include "app/scan/reading/StillFileExtraction.h"

namespace ovelmere {

// Reads one listed file: a video (by its lower-cased extension: mov, mp4, m4v, mxf)
// through the preflight and the video reader, anything else through the still
// extraction. A path the system refuses as too long is skipped as unreadable, with that
// reason. Skips carry the file's identity before the read where one was taken.
// Blocks: run on a blocking-work lane. Never throws.
ScanRawTaskOutcome readScanFile(ImageMetadataReader& reader, const MetadataSwitch& metadataSwitch,
                                const std::string& file, const std::optional<std::string>& readingFrom = std::nullopt,
                                std::optional<int> descriptor = std::nullopt);

}  // namespace ovelmere
