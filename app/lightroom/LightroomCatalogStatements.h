#pragma once

namespace ovelmere::lightroomsql {

// The statement texts the catalog reader runs. None takes a parameter. Every one that touches
// Adobe_images requires ai.masterImage IS NULL, so virtual copies are never read; a composed file
// path is joined as the row statements' paths are, so both name the same photo.

extern const char* const kImageCount;
extern const char* const kVideoCount;
// 21 columns, read by position: absolutePath, pathFromRoot, baseName, extension, captureTime,
// fileWidth, fileHeight, rating, pick, colorLabels, bitDepth, camera model, lens, aperture,
// shutterSpeed, focalLength, isoSpeedRating, gpsLatitude, gpsLongitude, fileSize, modTime.
extern const char* const kImageRows;
// 15 columns: absolutePath, pathFromRoot, baseName, extension, captureTime, fileWidth, fileHeight,
// rating, pick, colorLabels, fileSize, modTime, duration, frame_rate, has_audio.
extern const char* const kVideoRows;
extern const char* const kKeywordTree;
extern const char* const kKeywordAssignments;
extern const char* const kCustomColorLabels;
extern const char* const kCollectionTree;
extern const char* const kCollectionMemberships;
extern const char* const kSmartCollections;
extern const char* const kImageFilesById;
extern const char* const kJPEGSidecars;

}  // namespace ovelmere::lightroomsql
