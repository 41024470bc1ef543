#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace ovelmere::faces {

// What one face index build run found, managed and stored.
struct FaceRecognitionIndexSummary {
    int64_t candidateCount = 0;
    int64_t embeddedCount = 0;
    int64_t missingThumbnailCount = 0;
    int64_t missingSourceCount = 0;
    int64_t decodeFailedCount = 0;
    int64_t cropFailedCount = 0;
    int64_t embeddingFailedCount = 0;  // includes the faces given up for an unusable model
    int64_t laneCount = 0;
    std::string storeStatus{};
    std::string storeMessage{};
    uint64_t storedCount = 0;
    uint64_t totalStoredCount = 0;
    bool wasCancelled = false;
    bool workSetVerified = false;
    int64_t modelUnavailableFaceCount = 0;
    bool operator==(const FaceRecognitionIndexSummary&) const = default;

    // Faces that could not be embedded, whatever the reason.
    int64_t failureTotal() const;
    // The run proved that every face of the catalogue is indexed.
    bool isVerifiedComplete() const;
};

struct FaceIndexSummaryAlertText {
    std::string title;
    std::string body;
    bool isWarning = false;
};

FaceIndexSummaryAlertText summaryAlertText(const FaceRecognitionIndexSummary& summary);

// The summary as a modal alert with one "OK" button; returns when it is dismissed. Main thread.
void showSummaryAlert(QWidget* parent, const FaceRecognitionIndexSummary& summary);

}  // namespace ovelmere::faces
