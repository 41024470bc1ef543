#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/imageio/RasterImage.h"

namespace ovelmere {

class GalleryThumbnailWriteFence;
class ThumbnailDisplayRequest;
class ThumbnailLaneScheduler;

// Gives each gallery tile its image: the cached thumbnail, read on the display queue (12 at
// a time); for a photo without a cache file, a thumbnail made from the photo on the
// "generate" queue (4 at a time), written to the cache and shown. Both count as display work,
// so thumbnail builds hold back meanwhile. An abandoned request ends at its next check and
// reports nothing. Every cache write goes through the write fence, and a cached file is shown
// only when no exclusive update began on it while it was read. Results arrive on the main
// thread; the loader itself lives there.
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
    // Waits for every queued read and build to end (tests and teardown).
    void waitForIdle();

    // 8-bit RGBA copy of a decoded image; a null image for an empty one.
    static QImage toQImage(platform::RasterImage image);
    // The image shrunk to fit `pixels` on each side (never enlarged), premultiplied for drawing.
    static QImage fitted(QImage image, int pixels);
    // The photo's cached thumbnail when the fence lets it be trusted. Blocks; any thread.
    static QImage cachedThumbnailIfCurrent(GalleryThumbnailWriteFence& fence, const std::string& photoPath);
    // Makes the photo's thumbnail and writes it under the fence; what was written, or during a
    // backup snapshot the current cache file; a null image when neither. Blocks; any thread.
    static QImage makeThumbnailUnderFence(GalleryThumbnailWriteFence& fence, const coreapi::ImageRecord& record,
                                          double side);

signals:
    void thumbnailReady(const std::string& filePath, const QImage& image);
    // The photo could not be shown: no cache file and none could be made.
    void thumbnailUnavailable(const std::string& filePath);

private:
    QCoro::Task<void> run(coreapi::ImageRecord record, double side, int displayPixels, bool allowSourceWork,
                          std::shared_ptr<ThumbnailDisplayRequest> request);

    QThreadPool m_display;
    QThreadPool m_generate;
    ThumbnailLaneScheduler& m_scheduler;
    GalleryThumbnailWriteFence& m_fence;
};

}  // namespace ovelmere
