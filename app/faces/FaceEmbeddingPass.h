#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QRectF>
#include <qcoro/qcorotask.h>

#include "app/faces/FaceEmbedder.h"

namespace ovelmere {
class AdmissionCancellationToken;
class ThumbnailLaneScheduler;
}  // namespace ovelmere

namespace ovelmere::faces {

// One face still to embed, as the work set gave it.
struct FaceIndexObservationSnapshot {
    int64_t id = 0;
    int64_t imageID = 0;
    int64_t analyzedImageID = 0;
    uint32_t faceIndex = 0;
    QRectF boundingBox{};  // normalised 0...1, origin lower left
    bool operator==(const FaceIndexObservationSnapshot&) const = default;
};

// A photo faces may be cut from.
struct FaceIndexSourceSnapshot {
    int64_t id = 0;
    std::string filePath{};
};

struct FaceIndexWorkGroup {
    int64_t analyzedID = 0;
    std::vector<FaceIndexObservationSnapshot> observations{};
};

struct FaceIndexEmbeddingDraft {
    FaceIndexObservationSnapshot observation{};
    std::vector<float> vector{};
    double l2Norm = 0;
};

struct FaceIndexGroupOutcome {
    struct Advance {
        int64_t processed = 0;
        int64_t embedded = 0;
        bool operator==(const Advance&) const = default;
    };
    std::vector<FaceIndexEmbeddingDraft> embeddings{};
    int64_t missingThumbnail = 0;
    int64_t missingSource = 0;
    int64_t decodeFailed = 0;
    int64_t cropFailed = 0;
    int64_t embeddingFailed = 0;   // includes the faces given up for an unusable model
    int64_t modelUnavailable = 0;
    std::vector<Advance> advances{};
};

struct FaceIndexBuildDraft {
    std::vector<FaceIndexEmbeddingDraft> embeddings{};
    int64_t missingThumbnailCount = 0;
    int64_t missingSourceCount = 0;
    int64_t decodeFailedCount = 0;
    int64_t cropFailedCount = 0;
    int64_t embeddingFailedCount = 0;
    int64_t laneCount = 0;
    int64_t modelUnavailableCount = 0;
};

// What the pass uses of the rest of the application; the defaults are the process's own.
struct FaceEmbeddingPassEnvironment {
    FaceModelLoadState* modelState = nullptr;  // none: the shared load state
    // The cached thumbnail of a photo path; empty: the thumbnail cache's path rule.
    std::function<std::filesystem::path(const std::string& photoPath)> thumbnailPath{};
    ThumbnailLaneScheduler* scheduler = nullptr;  // none: the shared build slot
    int64_t activeProcessors = 0;                 // 0: the processors the system reports
};

using FaceIndexProgress = std::function<void(int64_t processed, int64_t embedded)>;

std::map<int64_t, std::vector<FaceIndexObservationSnapshot>> groupByAnalyzedImage(
    const std::vector<FaceIndexObservationSnapshot>& observations);
// Group k goes to lane k mod laneCount; lanes that get nothing are dropped.
std::vector<std::vector<FaceIndexWorkGroup>> distributeGroups(std::vector<FaceIndexWorkGroup> groups,
                                                              int64_t laneCount);
// Processors minus two (at least one), at most one lane per group; 0 without groups.
int64_t embeddingLaneCount(int64_t activeProcessors, size_t groupCount);

// The cached thumbnail decoded, or none. Blocks on disk.
std::optional<QImage> decodeThumbnail(const std::filesystem::path& file);

// Embeds the faces of one photo from its cached thumbnail: one decode, one crop and one
// embedding per face, every loss counted by its reason. Blocks; runs on the build lane.
FaceIndexGroupOutcome embedGroup(const FaceIndexWorkGroup& group, const std::string& sourcePath,
                                 const AdmissionCancellationToken& cancellation,
                                 const FaceEmbeddingPassEnvironment& environment);

// The faces grouped by analysed photo and spread over lanes that run at the same time; each
// model check and each group is one job through the thumbnail build slot. `laneCount` hears the
// number of lanes once; `progress` hears the running totals. Main thread; stores nothing.
QCoro::Task<FaceIndexBuildDraft> runEmbeddingPass(std::vector<FaceIndexObservationSnapshot> observations,
                                                  std::vector<FaceIndexSourceSnapshot> sources,
                                                  std::shared_ptr<AdmissionCancellationToken> cancellation,
                                                  FaceIndexProgress progress,
                                                  std::function<void(int64_t)> laneCount,
                                                  FaceEmbeddingPassEnvironment environment = {});

}  // namespace ovelmere::faces
