/*
 * Turns label values read for already catalogued photos into ingest records, one at a time or as a
 * list built by the same single-label function, and separately brings folder paths into a form
 * that ends in a slash. Nothing here touches the file system or keeps state.
 */
#include "app/scan/reading/ScanUtilities.h"

namespace ovelmere {

ImageMetadata imageMetadataForPendingLabel(const PendingPhotoLabel& label)
{
    // The name is what follows the last slash: "/a/b.jpg" gives "b.jpg", and a path without a
    // slash is its own name.
    const size_t slash = label.filePath.rfind('/');
    const PhotoLabelValues& v = label.values;
    ImageMetadata record{
        .filePath = label.filePath,
        .fileName = slash == std::string::npos ? label.filePath : label.filePath.substr(slash + 1),
        .cameraMake = v.cameraMake, .cameraModel = v.cameraModel, .lensModel = v.lensModel,
        .focalLength = v.focalLength, .aperture = v.aperture, .shutterSpeed = v.shutterSpeed, .iso = v.iso,
        .captureDatetime = v.captureDatetime, .pixelWidth = v.pixelWidth, .pixelHeight = v.pixelHeight,
        .colorSpace = v.colorSpace, .bitDepth = v.bitDepth, .gpsLatitude = v.gpsLatitude,
        .gpsLongitude = v.gpsLongitude, .gpsAltitude = v.gpsAltitude, .copyright = v.copyright,
        .creator = v.creator, .description = v.description, .isVideo = false};
    // Without an observation these five fields keep the defaults of ImageMetadata.
    if (const std::optional<LabelObservation>& seen = label.observation) {
        record.fileSize = seen->fileSize;
        record.createdTimestamp = seen->createdTimestamp;
        record.modifiedTimestamp = seen->modifiedTimestamp;
        record.expectedImageId = seen->imageID;
        record.captureDateWasRead = seen->captureDateWasRead;
    }
    return record;
}

std::vector<ImageMetadata> imageMetadataForPendingLabels(const std::vector<PendingPhotoLabel>& labels)
{
    std::vector<ImageMetadata> records;
    records.reserve(labels.size());
    for (const PendingPhotoLabel& label : labels)
        records.push_back(imageMetadataForPendingLabel(label));
    return records;
}

std::string folderPathBytesWithSlash(const std::string& path)
{
    // Both "/a" and "/a/" give "/a/", but slashes already doubled at the end are kept.
    if (!path.empty() && path.back() == '/')
        return path;
    return path + "/";
}

}  // namespace ovelmere
