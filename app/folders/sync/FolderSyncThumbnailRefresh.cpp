/*
 * Finds cached thumbnails whose stamp no longer matches their photo's, rebuilds them, and deletes
 * those of removed records. A refresh goes through the folders one after another, picks the stale
 * records on a pool thread, and starts building only when all folders have been looked at. The
 * coverage limits the choice to photos the stamp backfill has reached, since stamps mean nothing
 * before that. The vector marks enclose the builds: one call before the first and one after the
 * last, both with the same ids.
 */
#include "app/folders/sync/FolderSyncThumbnailRefresh.h"

#include <filesystem>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/folders/actions/RemovedRecordCacheHygiene.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/cache/ThumbnailStampBackfill.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "platform/files/PathText.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr double kThumbnailSide = 200;

}  // namespace

StampCoverage stampCoverage(const platform::Preferences& preferences)
{
    // The last id before the done mark: the backfill sets the mark, then drops the id.
    const int64_t lastId = preferences.integerValue(ThumbnailStampBackfill::kLastIdKey);
    // Read in the other order, the backfill could finish between the two reads: the mark still
    // seen as unset, the id already dropped, and the bound taken from a missing value.
    if (preferences.boolValue(ThumbnailStampBackfill::kDoneKey))
        return [](int64_t) { return true; };
    // The bound is inclusive and held by value: with a last id of 500, photo 500 is covered and
    // 501 is not, however far the backfill gets later.
    return [lastId](int64_t imageId) { return imageId <= lastId; };
}

std::vector<coreapi::ImageRecord> staleThumbnailRecords(const std::vector<coreapi::ImageRecord>& records,
                                                        const StampCoverage& covered)
{
    std::vector<coreapi::ImageRecord> stale;
    for (const coreapi::ImageRecord& record : records) {
        // An empty coverage lets each record through; it has to be tested first, because calling
        // an empty std::function throws.
        if (covered && !covered(record.id))
            continue;
        const std::optional<int64_t> photo = fileStamp(record.filePath);
        if (!photo)
            continue;
        const std::optional<int64_t> thumbnail = fileStamp(ThumbnailCacheBuilder::cacheURL(record.filePath));
        // The comparison is for difference, not for age, so a photo whose stamp went backwards is
        // picked as well.
        if (!thumbnail || *thumbnail == *photo)
            continue;
        // A file whose bytes are not on this disk is not rebuilt from, so its thumbnail stays.
        const CloudFileClass kind = classifyCloudFile(record.filePath);
        if (kind == CloudFileClass::local || kind == CloudFileClass::absent)
            stale.push_back(record);
    }
    return stale;
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<int64_t> refreshStaleThumbnails(std::vector<std::string> directories, StampCoverageSource coverage,
                                            MarkVectorsStale markStale)
{
    std::vector<coreapi::ImageRecord> stale;
    for (const std::string& directory : directories) {
        auto asking = coreapi::imageRecordsInDirectory(directory, coreapi::MediaType::stillsOnly);
        std::vector<coreapi::ImageRecord> records = co_await std::move(asking);
        std::erase_if(records, [&](const coreapi::ImageRecord& record) { return platform::parentPathText(record.filePath) != directory; });
        if (records.empty())
            continue;
        // coverage() runs here, before the work moves to the pool; the worker gets only the
        // finished coverage.
        auto selecting = QtConcurrent::run(staleThumbnailRecords, std::move(records),
                                           coverage ? coverage() : StampCoverage{});
        const std::vector<coreapi::ImageRecord> found = co_await std::move(selecting);
        stale.insert(stale.end(), found.begin(), found.end());
    }
    if (stale.empty())
        co_return 0;
    std::vector<int64_t> ids;
    for (const coreapi::ImageRecord& record : stale)
        ids.push_back(record.id);
    // This call gets a copy of the ids, as the closing call needs the same list, including photos
    // whose build failed.
    if (markStale) {
        auto marking = markStale(ids, false);
        co_await std::move(marking);
    }
    int64_t built = 0;
    for (const coreapi::ImageRecord& record : stale) {
        // Awaiting inside the loop queues the next build only when this one has ended. The lambda
        // carries its own copy of the record.
        auto building = runOnBuildLane(
            [record] { return makeThumbnail(record, OnePhotoThumbnailOptions{.side = kThumbnailSide}); });
        if (co_await std::move(building) == ThumbnailBuildOutcome::built)
            ++built;
    }
    if (markStale) {
        auto marking = markStale(std::move(ids), true);
        co_await std::move(marking);
    }
    co_return built;
}

void forgetRemovedThumbnails(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    // The removal cleanups' one serial queue: never at the same time as another cleanup.
    (void)QtConcurrent::run(&RemovedRecordCacheHygiene::hygieneQueue(), [paths = std::move(paths)] {
        // The task owns the paths, as the caller may be gone by now; dropping the future neither
        // waits for the task nor cancels it.
        RemovedRecordCacheHygiene::removeCachedThumbnailsNow(
            paths, [](const std::string& path) { return ThumbnailCacheBuilder::cacheURL(path); });
    });
}

}  // namespace ovelmere
