#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/negatives/NegativeDetectionRecords.h"
#include "app/negatives/NegativeEngine.h"
#include "app/negatives/NegativeVerdictWriter.h"
#include "app/negatives/NegativeWritebackChannel.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere::negatives {

// The feature detection of one decoded image; throws like the engine's `detect`.
using NegativeFeatureDetector =
    std::function<editing::NegativeVerdict(const platform::RgbImageView&, const editing::NegativeDetectionMetadata&)>;
// The cached thumbnail of a photo path, or nothing when none is usable. Blocks on disk.
using CachedThumbnailLoader = std::function<std::optional<platform::RasterImage>(const std::string& filePath)>;

// The largest number of lanes a page may use: one per processor and one per GiB of memory.
int negativeLaneLimit();
int negativeLaneLimit(int processors, uint64_t memoryBytes);

// The draft of one photo from its decoded thumbnail (nothing: "unreadable").
NegativeDetectionDraft makeDraft(const NegativeDetectionInput& input, const std::optional<platform::RasterImage>& image,
                                 const NegativeFeatureDetector& detect);
// Loads the cached thumbnail and makes the draft; the load time is the decode time.
NegativeDetectionDraft analyzeCachedThumbnail(const NegativeDetectionInput& input, const CachedThumbnailLoader& load,
                                              const NegativeFeatureDetector& detect);
// The "failed" draft of a photo whose deadline passed.
NegativeDetectionDraft timeoutDraft(const NegativeDetectionInput& input);

// What one page's lane group works on; the run reads it back after the group returns and may hand
// it to the lanes again after a pause in the middle of the page. Main thread.
struct NegativeLaneGroup {
    std::vector<NegativeDetectionInput> inputs{};
    size_t nextIndex = 0;
    std::set<size_t> inFlight{};
    bool stopFlag = false;
    std::shared_ptr<AdmissionCancellationToken> admissionToken = std::make_shared<AdmissionCancellationToken>();
    std::shared_ptr<NegativeDetectionConcurrencyProbe> probe{};
    int64_t jobID = 0;
    std::shared_ptr<NegativeWritebackChannel> channel{};
    int laneCount = 1;
    std::optional<std::string> pauseReason{};
    NegativeDetectionContention* contention = nullptr;
    double longestAdmissionWait = 0;
    NegativeDetectionTimings* timings = nullptr;
    NegativeWriterStream* writer = nullptr;
    double writerWaitSeconds = 0;
    // How each photo is judged and how long it may take once admitted.
    CachedThumbnailLoader loadThumbnail{};
    NegativeFeatureDetector detect{};
    double deadlineSeconds = 60;
    std::chrono::milliseconds slowAdmissionNotice{30'000};
    std::function<void(const std::string&)> print{};
};

// Runs the lane group of one page until every child it started has returned.
QCoro::Task<void> runDetectionLanes(std::shared_ptr<NegativeLaneGroup> group);

}  // namespace ovelmere::negatives
