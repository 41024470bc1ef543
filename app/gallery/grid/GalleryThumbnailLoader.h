#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/gallery/grid/GalleryTileSourceResult.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

class GallerySourceQueues;
class GalleryThumbnailWriteFence;
class ThumbnailDisplayRequest;
class ThumbnailLaneScheduler;

// Gives each gallery tile its image: the cached thumbnail, read on the process's display lane
// (12 at a time, shared with every other loader and the viewer, in the order asked); for a photo
// without a cache file, a thumbnail made from the photo on the "generate" queue (4 at a time
// across every loader), written to the cache and shown. Both count as display work, a cache read
// from when it is queued, so thumbnail builds hold back meanwhile. A shown cached thumbnail is
// then checked on the "refresh" queue (2 at a time across every loader, not display work): one
// older than its photo is made again. An abandoned request ends at its next check and reports
// nothing. Every cache write goes through the write fence, and a cached file is shown only when
// no exclusive update began on it while it was read. Results arrive on the main thread; the
// loader itself lives there.
class GalleryThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit GalleryThumbnailLoader(QObject* parent = nullptr);
    GalleryThumbnailLoader(GalleryThumbnailWriteFence& fence, QObject* parent = nullptr);
    ~GalleryThumbnailLoader() override;

    // Starts loading one tile's image for a tile `side` points wide; the image arrives through
    // `thumbnailReady`, shrunk off the main thread to fit `displayPixels` on each side, unless
    // the request is abandoned first. `allowSourceWork` false shows a cached file only.
    std::shared_ptr<ThumbnailDisplayRequest> load(const coreapi::ImageRecord& record, double side, int displayPixels,
                                                  bool allowSourceWork = true);
    // Waits for every read and build this loader queued to end (tests and teardown). A loader
    // destroyed with work still queued waits only for its work running; the rest does nothing
    // when it starts.
    void waitForIdle();
    // Whether the date-stamp backfill has come to an image id: before that a stamp mismatch is
    // no staleness. Called on the refresh and generate queues. Without it no id is covered.
    void setStampCoverage(std::function<bool(int64_t imageID)> covers);
    // Whether a photo's volume is stored locally: only there are stamps compared and the cloud
    // class asked; a photo on a network or FUSE volume counts as local and current. Called on
    // the refresh and generate queues. Without it every volume counts as local.
    using LocalVolumeCheck = std::function<bool(const std::string& photoPath)>;
    void setLocalVolumeCheck(LocalVolumeCheck isLocal);

    // 8-bit RGBA copy of a decoded image; a null image for an empty one.
    static QImage toQImage(platform::RasterImage image);
    // The image shrunk to fit `pixels` on each side (never enlarged), premultiplied for drawing.
    static QImage fitted(QImage image, int pixels);
    // The photo's cached thumbnail when the fence lets it be trusted. Blocks; any thread.
    static QImage cachedThumbnailIfCurrent(GalleryThumbnailWriteFence& fence, const std::string& photoPath);
    // Makes the photo's thumbnail and writes it under the fence; what was written, or during a
    // backup snapshot the current cache file; a null image when neither. `replacesStale`: the
    // cache file was found older than its photo; it is made again only while that still holds,
    // and the photo's search vector is marked stale once the new picture is made, before it is
    // written, and again once it was written.
    // A file found in place of the cache folder is moved aside first; when no folder can stand
    // there nothing is made and `unsavedReason`, when given, gets the sentence saying why.
    // Blocks; any thread.
    static QImage makeThumbnailUnderFence(GalleryThumbnailWriteFence& fence, const coreapi::ImageRecord& record,
                                          double side, bool replacesStale = false,
                                          std::string* unsavedReason = nullptr);
    // A tile's image from its cache file or its photo. `refreshOnly`: answer only a thumbnail
    // remade because the cache file is older than the photo (never one that is merely missing).
    // Blocks; any thread.
    static QImage galleryThumbnailImage(GalleryThumbnailWriteFence& fence, const coreapi::ImageRecord& record,
                                        bool refreshOnly, double side, const std::function<bool(int64_t)>& covers,
                                        const LocalVolumeCheck& isLocal = {}, std::string* unsavedReason = nullptr);
    // The image of `galleryThumbnailImage` with what a tile needs to explain its absence: whether
    // the original is missing, where its bytes are, why no thumbnail could be saved. Blocks; any
    // thread.
    static GalleryTileSourceResult gallerySourceWork(GalleryThumbnailWriteFence& fence,
                                                     const coreapi::ImageRecord& record, bool refreshOnly,
                                                     bool appleManaged, double side,
                                                     const std::function<bool(int64_t)>& covers,
                                                     const LocalVolumeCheck& isLocal = {});

signals:
    void thumbnailReady(const std::string& filePath, const QImage& image);
    // A tile's source work ended. `imageShown`: a cached image was shown before it; the
    // result's image, when there is one, has been fitted like `thumbnailReady`'s.
    void tileSourceFinished(const std::string& filePath, const ovelmere::GalleryTileSourceResult& result,
                            bool imageShown);

private:
    QCoro::Task<void> run(coreapi::ImageRecord record, double side, int displayPixels, bool allowSourceWork,
                          std::shared_ptr<ThumbnailDisplayRequest> request);

    struct QueuedWork;

    std::shared_ptr<QueuedWork> m_work;
    GallerySourceQueues& m_queues;
    LocalVolumeCheck m_isLocalVolume{};
    std::function<bool(int64_t)> m_stampCovers{};
    ThumbnailLaneScheduler& m_scheduler;
    GalleryThumbnailWriteFence& m_fence;
};

}  // namespace ovelmere
