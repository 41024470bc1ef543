#include "app/gallery/grid/GalleryThumbnailLoader.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <QPointer>

#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/gallery/common/ImageHelpers.h"
#include "app/gallery/grid/GallerySourceQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheFolder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/lanes/ThumbnailDisplayRequest.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"
#include "app/thumbnails/photo/OnePhotoThumbnail.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

bool onLocalVolume(const GalleryThumbnailLoader::LocalVolumeCheck& isLocal, const std::string& path)
{
    return !isLocal || isLocal(path);
}

// The cache file is older than its photo, once the stamp backfill has come to the photo, and
// the photo's bytes are here, on a local volume, to remake it from.
bool cacheIsStale(const coreapi::ImageRecord& record, const std::filesystem::path& cacheFile,
                  const std::function<bool(int64_t)>& covers, const GalleryThumbnailLoader::LocalVolumeCheck& isLocal)
{
    if (!covers || !covers(record.id) || !onLocalVolume(isLocal, record.filePath))
        return false;
    const std::optional<int64_t> photoStamp = fileStamp(record.filePath);
    const std::optional<int64_t> cacheStamp = fileStamp(cacheFile);
    if (!photoStamp || !cacheStamp || *photoStamp == *cacheStamp)
        return false;
    const CloudFileClass kind = classifyCloudFile(record.filePath);
    return kind == CloudFileClass::local || kind == CloudFileClass::absent;
}

const platform::Logger& loaderLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Gallery");
    return logger;
}

// Makes the cache folder a folder before a tile's thumbnail is written: a file in its place is
// moved aside. Says in the log what was found; a folder that cannot be had is logged once per
// reason, as every tile meets it. Gives that reason, or nothing when the folder stands.
std::optional<std::string> cacheFolderProblem()
{
    const ThumbnailFolderCheck folder =
        readyThumbnailFolder(ThumbnailCacheBuilder::cacheFolder(), std::chrono::system_clock::now());
    if (folder.ready) {
        if (!folder.notice.empty())
            loaderLog().notice(folder.notice);
        return std::nullopt;
    }
    static std::mutex logged;
    static std::string lastLogged;
    const std::lock_guard lock(logged);
    if (folder.notice != lastLogged)
        loaderLog().warning(folder.notice);
    lastLogged = folder.notice;
    return folder.notice;
}

}  // namespace

// The loader's work on queues it shares with other loaders: cache reads on the display lane and
// source work on the gallery-source queues. An item is pending from when it is queued until it is
// gone, run or not. Once the loader has closed, an item that starts touches nothing of the
// loader's, so closing waits only for the items already running.
struct GalleryThumbnailLoader::QueuedWork {
    std::mutex mutex;
    std::condition_variable changed;
    int pending = 0;
    int running = 0;
    bool closed = false;

    // Held by a queued item for as long as the item lives.
    class Pending {
    public:
        explicit Pending(std::shared_ptr<QueuedWork> work) : m_work(std::move(work))
        {
            const std::lock_guard lock(m_work->mutex);
            ++m_work->pending;
        }
        Pending(Pending&& other) noexcept = default;
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        Pending& operator=(Pending&&) = delete;
        ~Pending()
        {
            if (m_work)
                m_work->update([](QueuedWork& work) { --work.pending; });
        }

        // The job's result; an empty one once the loader has closed.
        template <typename Job>
        auto run(const Job& job) const -> std::invoke_result_t<const Job&>
        {
            {
                const std::lock_guard lock(m_work->mutex);
                if (m_work->closed)
                    return {};
                ++m_work->running;
            }
            auto result = job();
            m_work->update([](QueuedWork& work) { --work.running; });
            return result;
        }

    private:
        std::shared_ptr<QueuedWork> m_work;
    };

    template <typename Change>
    void update(Change change)
    {
        {
            const std::lock_guard lock(mutex);
            change(*this);
        }
        changed.notify_all();
    }

    template <typename Done>
    void waitUntil(Done done)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done(*this); });
    }
};

GalleryThumbnailLoader::GalleryThumbnailLoader(QObject* parent)
    : GalleryThumbnailLoader(GalleryThumbnailWriteFence::shared(), parent)
{
}

GalleryThumbnailLoader::GalleryThumbnailLoader(GalleryThumbnailWriteFence& fence, QObject* parent)
    : QObject(parent)
    , m_work(std::make_shared<QueuedWork>())
    , m_queues(GallerySourceQueues::shared())
    , m_scheduler(ThumbnailLaneScheduler::shared())
    , m_fence(fence)
{
    m_queues.join();
}

GalleryThumbnailLoader::~GalleryThumbnailLoader()
{
    // Work still queued behind other loaders' is not waited for: it finds the loader closed.
    m_work->update([](QueuedWork& work) { work.closed = true; });
    m_work->waitUntil([](const QueuedWork& work) { return work.running == 0; });
    m_queues.leave();
}

void GalleryThumbnailLoader::waitForIdle()
{
    m_work->waitUntil([](const QueuedWork& work) { return work.pending == 0; });
}

void GalleryThumbnailLoader::setLocalVolumeCheck(LocalVolumeCheck isLocal)
{
    m_isLocalVolume = std::move(isLocal);
}

void GalleryThumbnailLoader::setStampCoverage(std::function<bool(int64_t)> covers)
{
    m_stampCovers = std::move(covers);
}

QImage GalleryThumbnailLoader::toQImage(platform::RasterImage image)
{
    if (image.empty())
        return {};
    if (image.pixelType != platform::PixelType::uint8)
        image = eightBitImage(std::move(image));
    QImage result(image.width, image.height, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(result.scanLine(y), image.pixel<uint8_t>(0, y), image.rowBytes());
    return result;
}

QImage GalleryThumbnailLoader::cachedThumbnailIfCurrent(GalleryThumbnailWriteFence& fence, const std::string& photoPath)
{
    const std::filesystem::path cacheFile = ThumbnailCacheBuilder::cacheURL(photoPath);
    std::error_code error;
    if (!std::filesystem::exists(cacheFile, error))
        return {};
    const auto ticket = fence.ordinaryWriteTicket(cacheFile);
    if (!ticket)
        return {};
    std::optional<platform::RasterImage> cached = ThumbnailCacheBuilder::loadCachedThumbnail(photoPath);
    // The editor may have begun replacing the file while it was read.
    if (!cached || !fence.isCurrent(*ticket))
        return {};
    return toQImage(std::move(*cached));
}

QImage GalleryThumbnailLoader::makeThumbnailUnderFence(GalleryThumbnailWriteFence& fence,
                                                       const coreapi::ImageRecord& record, double side,
                                                       bool replacesStale, std::string* unsavedReason)
{
    const auto ticket = fence.ordinaryWriteTicket(ThumbnailCacheBuilder::cacheURL(record.filePath));
    if (!ticket)
        return {};  // the editor is replacing this file
    if (fence.backupSnapshotActive())
        return cachedThumbnailIfCurrent(fence, record.filePath);
    if (std::optional<std::string> problem = cacheFolderProblem()) {
        if (unsavedReason)
            *unsavedReason = std::move(*problem);
        return {};
    }
    // The build writes as it goes, so the whole of it runs as the fenced write.
    const bool written = fence.performOrdinaryWrite(*ticket, [&] {
        OnePhotoThumbnailOptions options;
        options.side = side;
        // A stale file is remade by the build's own staleness test, which marks the search vector
        // (taken from the thumbnail being replaced) only once the new picture is made, before and
        // after writing it. The caller has asked coverage and the volume already.
        options.force = !replacesStale;
        if (replacesStale)
            options.markVectorStale = [](int64_t imageID) {
                search::ImageVectorStaleCoalescer::shared().enqueue(imageID);
            };
        const ThumbnailBuildOutcome outcome = makeThumbnail(record, options);
        // Current again by now: another loader remade it meanwhile.
        return outcome == ThumbnailBuildOutcome::built || outcome == ThumbnailBuildOutcome::cachedAlready;
    });
    if (!written)
        return fence.backupSnapshotActive() ? cachedThumbnailIfCurrent(fence, record.filePath) : QImage();
    std::optional<platform::RasterImage> made = ThumbnailCacheBuilder::loadCachedThumbnail(record.filePath);
    return made ? toQImage(std::move(*made)) : QImage();
}

QImage GalleryThumbnailLoader::galleryThumbnailImage(GalleryThumbnailWriteFence& fence,
                                                     const coreapi::ImageRecord& record, bool refreshOnly,
                                                     double side, const std::function<bool(int64_t)>& covers,
                                                     const LocalVolumeCheck& isLocal, std::string* unsavedReason)
{
    const std::filesystem::path cacheFile = ThumbnailCacheBuilder::cacheURL(record.filePath);
    const auto ticket = fence.ordinaryWriteTicket(cacheFile);
    if (!ticket)
        return {};  // the editor is replacing this file
    if (fence.backupSnapshotActive())
        return refreshOnly ? QImage() : cachedThumbnailIfCurrent(fence, record.filePath);
    std::error_code error;
    if (std::filesystem::exists(cacheFile, error)) {
        if (cacheIsStale(record, cacheFile, covers, isLocal))
            return makeThumbnailUnderFence(fence, record, side, true, unsavedReason);
        if (refreshOnly)
            return {};
        std::optional<platform::RasterImage> cached = ThumbnailCacheBuilder::loadCachedThumbnail(record.filePath);
        if (cached)
            return fence.isCurrent(*ticket) ? toQImage(std::move(*cached)) : QImage();
        // A cache file that cannot be decoded is made again.
    } else if (refreshOnly) {
        return {};
    }
    return makeThumbnailUnderFence(fence, record, side, false, unsavedReason);
}

GalleryTileSourceResult GalleryThumbnailLoader::gallerySourceWork(GalleryThumbnailWriteFence& fence,
                                                                  const coreapi::ImageRecord& record,
                                                                  bool refreshOnly, bool appleManaged, double side,
                                                                  const std::function<bool(int64_t)>& covers,
                                                                  const LocalVolumeCheck& isLocal)
{
    GalleryTileSourceResult result;
    result.image = galleryThumbnailImage(fence, record, refreshOnly, side, covers, isLocal, &result.unsavedReason);
    if ((result.image.isNull() && !refreshOnly) || appleManaged) {
        std::error_code error;
        result.originalMissing = !std::filesystem::exists(record.filePath, error);
        if (appleManaged || result.originalMissing)
            return result;
    }
    // Placeholders of cloud services live on local disks; elsewhere a read could fetch the file.
    result.cloudClass = onLocalVolume(isLocal, record.filePath) ? classifyFileForAction(record.filePath)
                                                                : CloudFileClass::local;
    return result;
}

QImage GalleryThumbnailLoader::fitted(QImage image, int pixels)
{
    if (image.isNull())
        return image;
    if (pixels > 0 && (image.width() > pixels || image.height() > pixels))
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The format the raster painter draws without converting on every frame.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

std::shared_ptr<ThumbnailDisplayRequest> GalleryThumbnailLoader::load(const coreapi::ImageRecord& record, double side,
                                                                      int displayPixels, bool allowSourceWork)
{
    auto request = std::make_shared<ThumbnailDisplayRequest>();
    run(record, side, displayPixels, allowSourceWork, request);
    return request;
}

QCoro::Task<void> GalleryThumbnailLoader::run(coreapi::ImageRecord record, double side, int displayPixels,
                                              bool allowSourceWork,
                                              std::shared_ptr<ThumbnailDisplayRequest> request)
{
    QPointer self(this);
    const std::string path = record.filePath;
    // Counted as display work from here, while it waits behind other display work; a request
    // abandoned meanwhile reads nothing. Named before co_await: GCC 12 double-frees a capturing
    // lambda built inside a co_await expression.
    auto read = [path, displayPixels, pending = QueuedWork::Pending(m_work), &fence = m_fence] {
        return pending.run([&] { return fitted(cachedThumbnailIfCurrent(fence, path), displayPixels); });
    };
    auto reading = runQueuedDisplayWork(request, thumbnailDisplayQueue(), std::move(read), m_scheduler);
    const QImage cached = (co_await std::move(reading)).value_or(QImage());
    if (!self || request->isAbandoned())
        co_return;
    const bool imageShown = !cached.isNull();
    if (imageShown)
        emit thumbnailReady(path, cached);
    else if (!allowSourceWork)
        co_return;
    // With a cached image shown only its freshness is checked, off the user's way; without one
    // the user waits for the thumbnail to be made.
    const bool appleManaged = pathIsInsidePhotosLibrary(path);
    auto work = [record, side, displayPixels, imageShown, appleManaged, covers = m_stampCovers,
                 isLocal = m_isLocalVolume, pending = QueuedWork::Pending(m_work), &fence = m_fence] {
        return pending.run([&] {
            GalleryTileSourceResult result =
                gallerySourceWork(fence, record, imageShown, appleManaged, side, covers, isLocal);
            result.image = fitted(std::move(result.image), displayPixels);
            return result;
        });
    };
    auto working = runTileSourceWork(request, !imageShown, imageShown ? m_queues.refresh() : m_queues.generate(),
                                     std::move(work), m_scheduler);
    const std::optional<GalleryTileSourceResult> result = co_await working;
    if (!self || !result || request->isAbandoned())
        co_return;
    if (!result->image.isNull())
        emit thumbnailReady(path, result->image);
    emit tileSourceFinished(path, *result, imageShown);
}

}  // namespace ovelmere
