#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QImage>
#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class ThumbnailDisplayRequest;

// The detail panel's picture of one photo: a thumbnail of at most 4096 pixels made from the file
// with its orientation and then its stored rotation applied, or a video's poster frame of at most
// 2048; the cached thumbnail when the file cannot be read or lives only in the cloud. Decodes run
// on the thumbnail display lane and hold thumbnail builds to one from the moment they are queued;
// starting one abandons the one before, and only the newest that still matches the shown path
// publishes. Main thread, except `detailImage`.
class GalleryDetailDecoder : public QObject {
    Q_OBJECT
public:
    explicit GalleryDetailDecoder(QObject* parent = nullptr);
    ~GalleryDetailDecoder() override;

    // Blocks on the file: call off the main thread.
    static QImage detailImage(const std::string& path, int32_t rotation, bool skipCloudCheck);

    // Replaces any running decode with one for `record`; `shownPath` is the path the panel shows
    // when the result arrives (a result for another path is dropped).
    void start(const coreapi::ImageRecord& record, bool skipCloudCheck);
    void setShownPath(std::optional<std::string> path) { m_shownPath = std::move(path); }
    // Abandons the running decode and forgets the picture.
    void reset();

    const QImage& image() const { return m_image; }
    const std::optional<std::string>& decodingPath() const { return m_decodingPath; }

signals:
    void imageChanged(const QString& path);

private:
    QCoro::Task<void> decode(std::shared_ptr<ThumbnailDisplayRequest> request, std::string path, int32_t rotation,
                             bool skipCloudCheck);

    std::shared_ptr<ThumbnailDisplayRequest> m_request{};
    std::optional<std::string> m_decodingPath{};
    std::optional<std::string> m_shownPath{};
    QImage m_image{};
};

}  // namespace ovelmere
