/*
 * Stores a quarter turn in the catalogue, then brings the view, the thumbnail and the search
 * vector into line with it. rotatePhoto holds an external catalogue mutation while it does so and
 * deletes the cached thumbnail, which lets watchThumbnail take the file's return as the sign of a
 * new one. The watch runs on after the rotation has finished and reports its end by signal.
 */
#include "app/gallery/commands/GalleryRotation.h"

#include <filesystem>
#include <system_error>

#include <QMessageBox>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere {

namespace {

// At the default interval of 500 ms the waits add up to 60 s.
constexpr int kWatchChecks = 120;

// Refers to the coordinator directly, since the GalleryRotation may already be destroyed when the
// coroutine's locals are.
struct MutationHold {
    EditorSaveDestinationCoordinator& coordinator;
    EditorSaveDestinationCoordinator::ExternalCatalogueMutation token;
    ~MutationHold() { coordinator.endExternalCatalogueMutation(token); }
};

}  // namespace

int32_t quarterTurned(int32_t rotation, bool reverse)
{
    int32_t turned = (rotation % 360) + (reverse ? -90 : 90);
    // From a stored 0…359 one correction is enough: 270 + 90 = 360 becomes 0, and 0 - 90 = -90
    // becomes 270.
    if (turned < 0)
        turned += 360;
    if (turned > 359)
        turned -= 360;
    return turned;
}

GalleryRotation::GalleryRotation(PhotosView& view, EditorSaveDestinationCoordinator& editorSaves, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_editorSaves(editorSaves)
{
}

void GalleryRotation::showRotationRefusal(const QString& body)
{
    QMessageBox alert(QMessageBox::Information, QStringLiteral("Can’t rotate this photo yet"),
                      QStringLiteral("Can’t rotate this photo yet"), QMessageBox::Ok, m_view.window());
    alert.setInformativeText(body);
    alert.setAccessibleName(QStringLiteral("Can’t rotate this photo yet"));
    alert.setWindowModality(Qt::ApplicationModal);
    // Blocks in a nested event loop until dismissed; rotatePhoto returns right after it without
    // using its members again.
    alert.exec();
}

QCoro::Task<void> GalleryRotation::rotatePhoto(coreapi::ImageRecord record, bool reverse)
{
    QPointer self(this);
    auto asking = m_editorSaves.isDestinationReserved(record.filePath);
    const bool reserved = co_await std::move(asking);
    if (!self)
        co_return;
    if (reserved) {
        showRotationRefusal(QStringLiteral("This photo is the destination of an editor save. Wait for that save and "
                                           "its curation step to finish before changing its catalog rotation."));
        co_return;
    }
    const auto mutation = m_editorSaves.beginExternalCatalogueMutation();
    if (!mutation) {
        showRotationRefusal(QStringLiteral("The catalog is being updated by another operation. Wait for it to "
                                           "finish, then rotate the photo again."));
        co_return;
    }
    // Ends the mutation on every way out, also when the tab goes away during a wait: the
    // coordinator outlives the tab, and a mutation left open would refuse every later writer.
    MutationHold hold{m_editorSaves, *mutation};
    // The turn starts from the rotation in the passed record, so that must be current: two calls
    // with a record at 0 both store 90.
    const int32_t rotation = quarterTurned(record.rotation, reverse);
    const bool stored = co_await coreapi::updateImageRotation(record.filePath, rotation);
    if (!self || !stored)
        co_return;
    m_view.updateRecordInMemory(record.filePath, [rotation](coreapi::ImageRecord& r) { r.rotation = rotation; }, false);
    // The old file must go before the reload and the watch start, or the watch would find it and
    // end at once.
    const std::filesystem::path cache = ThumbnailCacheBuilder::cacheURL(record.filePath);
    std::error_code ignored;  // a missing cache file is already what the tile needs
    std::filesystem::remove(cache, ignored);
    // A named list: GCC 12 rejects a braced list passed to a coroutine inside co_await.
    std::vector<int64_t> rotated{record.id};
    co_await search::recordSearchVectorStaleness(std::move(rotated), "rotation", search::StaleMarkMoment::beforeThumbnailWrite);
    if (!self)
        co_return;
    m_rotatedPath = record.filePath;
    ++m_rotationToken;
    m_view.reloadThumbnail(record.filePath);
    // Not awaited: waiting here would keep the catalogue mutation open for as long as the watch
    // runs.
    watchThumbnail(record.id, cache.string());
}

QCoro::Task<void> GalleryRotation::watchThumbnail(int64_t id, std::string cachePath)
{
    QPointer self(this);
    ++m_watches;
    bool found = false;
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    const auto probe = [cachePath] {
        std::error_code error;
        return std::filesystem::exists(cachePath, error);
    };
    for (int check = 0; check < kWatchChecks && !found; ++check) {
        // Sleeps before each check and reads the interval afresh, so a changed interval also
        // reaches running watches.
        co_await QCoro::sleepFor(m_watchInterval);
        if (!self)
            co_return;
        found = co_await runOnBlockingMetadataQueue(probe);
        if (!self)
            co_return;
    }
    // A watch that runs out of checks skips the second stale mark but still reports its end, with
    // false.
    if (found) {
        std::vector<int64_t> rotated{id};
        co_await search::recordSearchVectorStaleness(std::move(rotated), "rotation",
                                             search::StaleMarkMoment::afterThumbnailWrite);
    }
    if (!self)
        co_return;
    // Lowered before the signal, so a slot reading runningWatches() no longer counts this watch.
    --m_watches;
    emit thumbnailWatchEnded(found);
}

}  // namespace ovelmere
