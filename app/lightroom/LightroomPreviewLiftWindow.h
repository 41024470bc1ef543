#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/lightroom/LightroomPreviewLift.h"

namespace ovelmere {

class ThumbnailLaneScheduler;

struct LiftedPreview {
    size_t index = 0;  // the job's place in the list
    LightroomPreviewBucket bucket = LightroomPreviewBucket::noPreview;
    int64_t onlineOnlyBytes = 0;  // the preview's logical size, for `onlineOnly`
};

// Lifts `jobs` on the thumbnail build lane, each admitted by `scheduler` as one build, so the
// lift yields to thumbnails being shown: the first `width` in index order, then the next each
// time one finishes. Main thread; `scheduler` outlives the lift. `finished` gets every result in
// completion order before the next is taken; when it answers false no further job starts and the
// lift returns (jobs still running end unseen).
QCoro::Task<void> liftPreviewsOnBuildLane(std::shared_ptr<const std::vector<LightroomPreviewJob>> jobs,
                                          std::filesystem::path previewsFolder, ThumbnailFileFor thumbnailFileFor,
                                          bool downloadsWithheld, int width, ThumbnailLaneScheduler* scheduler,
                                          std::function<bool(const LiftedPreview&)> finished);

// `liftDownloadedPreview` on the build lane, once `scheduler` admits it. Main thread.
QCoro::Task<LightroomPreviewBucket> liftDownloadedPreviewOnBuildLane(LightroomPreviewJob job,
                                                                     std::filesystem::path previewsFolder,
                                                                     ThumbnailFileFor thumbnailFileFor,
                                                                     ThumbnailLaneScheduler* scheduler);

}  // namespace ovelmere
