#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/scan/reading/PhotoLabelValues.h"
#include "app/scan/reading/ScanRecords.h"

namespace ovelmere {

// What was seen of a file and its catalogue row when its label values were read.
struct LabelObservation {
    std::optional<int64_t> imageID{};
    uint64_t fileSize = 0;
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;
    bool captureDateWasRead = false;
    bool operator==(const LabelObservation&) const = default;
};

// Descriptive values read for a catalogued photo, waiting to be written through the ingest
// path to the row they belong to.
struct PendingPhotoLabel {
    std::string filePath{};
    PhotoLabelValues values{};
    std::optional<LabelObservation> observation{};
};

// The ingest record of one pending label: its path and name, the observation's facts (0
// without one), its label values and its expected row; no extension, no video values.
ImageMetadata imageMetadataForPendingLabel(const PendingPhotoLabel& label);
// One record per label, in order.
std::vector<ImageMetadata> imageMetadataForPendingLabels(const std::vector<PendingPhotoLabel>& labels);

// The folder path with one trailing "/" (an empty path gives "/"); bytes in, bytes out.
std::string folderPathBytesWithSlash(const std::string& path);

}  // namespace ovelmere
