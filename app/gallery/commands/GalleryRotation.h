#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/search/ImageVectorStaleCoalescer.h"

namespace ovelmere {

class EditorSaveDestinationCoordinator;
class PhotosView;

// New stored rotation after a quarter turn: `reverse` turns 90° back. Always in 0…359.
int32_t quarterTurned(int32_t rotation, bool reverse);

// Turns one photo by a quarter in the catalogue (the file is not touched) under an external
// catalogue mutation, then has its tile drawn again from a new thumbnail and watches for that
// thumbnail file (every 0.5 s, 120 checks) to mark the search vector stale once more.
// Main thread.
class GalleryRotation : public QObject {
    Q_OBJECT
public:
    GalleryRotation(PhotosView& view, EditorSaveDestinationCoordinator& editorSaves, QObject* parent = nullptr);

    QCoro::Task<void> rotatePhoto(coreapi::ImageRecord record, bool reverse);
    // The application-modal refusal alert "Can’t rotate this photo yet" with `body`.
    void showRotationRefusal(const QString& body);

    uint64_t rotationToken() const { return m_rotationToken; }
    const std::string& rotatedPath() const { return m_rotatedPath; }
    // Watches started and not yet ended.
    int runningWatches() const { return m_watches; }
    void setWatchInterval(std::chrono::milliseconds interval) { m_watchInterval = interval; }

signals:
    void thumbnailWatchEnded(bool found);

private:
    QCoro::Task<void> watchThumbnail(int64_t id, std::string cachePath);

    PhotosView& m_view;
    EditorSaveDestinationCoordinator& m_editorSaves;
    std::string m_rotatedPath{};
    uint64_t m_rotationToken = 0;
    int m_watches = 0;
    std::chrono::milliseconds m_watchInterval{500};
};

}  // namespace ovelmere
