#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/editor/common/FloatingViewerFallbackReason.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

class CloudMaterializeTriggerRegistry;
class GalleryOpenActions;
class SinglePhotoDownload;

namespace platform {
class Preferences;
}

// Where a viewer shows the photo's details; stored as its number in "floatingViewerExifPlacement".
enum class FloatingViewerExifPlacement { hidden = 0, left = 1, right = 2 };
std::optional<FloatingViewerExifPlacement> floatingViewerExifPlacement(int64_t raw);

// Set by the user's Cancel, read by a download's worker; both under its lock.
class FloatingViewerMaterializeCancelFlag {
public:
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

// What a viewer decodes: the picture and whether it came from the photo's own file.
struct FloatingViewerDecoded {
    QImage image{};
    bool isOriginal = false;
};

// A display picture of the file at most 4096 pixels on its long side, upright and turned by the
// catalogue's rotation; a video's poster frame; else the cached thumbnail. Blocks; any thread.
FloatingViewerDecoded decodeFloatingViewerImage(const std::string& path, int32_t rotation, bool mayReadCloudFile);
QImage cachedFloatingViewerThumbnail(const std::string& path);

// One answer of a modal question: the index of the button chosen, or -1.
using FloatingViewerAlert =
    std::function<int(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons)>;
// A modal alert with the buttons in order, the first the default.
int runFloatingViewerAlert(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons);

struct FloatingViewerServices {
    platform::Preferences* preferences = nullptr;
    CloudMaterializeTriggerRegistry* cloudRegistry = nullptr;
    FloatingViewerFallbackReason::RememberedType rememberedVolumeType{};
    // A photo's original was just downloaded: its thumbnail is built again and the tabs reload.
    std::function<void(const coreapi::ImageRecord& record)> originalDownloaded{};
    FloatingViewerAlert alert = runFloatingViewerAlert;
    // The companion application: whether it is offered for the photo, and opening it there.
    std::function<bool(const coreapi::ImageRecord& record)> offersCompanion{};
    std::function<void(const coreapi::ImageRecord& record)> openInCompanion{};
    // The files to hand to another application or the file manager (a copy for a photo of an
    // Apple Photos library); none: the records' own files.
    std::function<QCoro::Task<std::vector<std::string>>(std::vector<coreapi::ImageRecord>)> editableFiles{};
};

// The state behind one viewer window: the photo, its display picture or the fallback and why,
// a download of an online-only original, video facts, the RAW+JPEG counterpart and where the
// details pane is. Never writes to the catalogue. Main thread.
class FloatingImageViewerModel : public QObject {
    Q_OBJECT
public:
    FloatingImageViewerModel(coreapi::ImageRecord record, FloatingViewerServices services, QObject* parent = nullptr);
    ~FloatingImageViewerModel() override;

    const coreapi::ImageRecord& record() const { return m_record; }
    const FloatingViewerServices& services() const { return m_services; }
    bool isVideo() const { return m_isVideo; }
    const QImage& displayImage() const { return m_displayImage; }
    bool isDecoding() const { return m_isDecoding; }
    bool isDownloading() const { return m_materializeDownload != nullptr; }
    // The download in progress, shown as the pill with Cancel; none otherwise.
    const std::shared_ptr<SinglePhotoDownload>& materializeDownload() const { return m_materializeDownload; }
    const std::optional<FloatingViewerFallbackReason>& fallbackReason() const { return m_fallbackReason; }
    const std::optional<coreapi::VideoDetails>& videoDetails() const { return m_videoDetails; }
    const std::optional<coreapi::ImageRecord>& counterpart() const { return m_counterpart; }
    FloatingViewerExifPlacement exifPlacement() const { return m_exifPlacement; }
    // Remembered for the next viewer.
    void setExifPlacement(FloatingViewerExifPlacement placement);

    // Classifies the file, offers a download, reads video facts and the counterpart, decodes.
    QCoro::Task<void> load();
    void cancelMaterialize();

    // The opening actions, shared with the gallery's (the counterpart is known to them); none
    // without preferences.
    GalleryOpenActions* opening() { return m_opening; }
    // The file to hand to another program: the photo's own, when it is there.
    bool openExternally(const coreapi::ImageRecord& record);
    void revealInFileManager();

    void setHostWindow(QWidget* window) { m_hostWindow = window; }

signals:
    void changed();

private:
    QCoro::Task<void> offerDownload(bool applePhotos);

    coreapi::ImageRecord m_record;
    FloatingViewerServices m_services;
    bool m_isVideo = false;
    QImage m_displayImage{};
    bool m_isDecoding = true;
    std::optional<FloatingViewerFallbackReason> m_fallbackReason{};
    std::optional<coreapi::VideoDetails> m_videoDetails{};
    std::optional<coreapi::ImageRecord> m_counterpart{};
    FloatingViewerExifPlacement m_exifPlacement = FloatingViewerExifPlacement::hidden;
    std::shared_ptr<FloatingViewerMaterializeCancelFlag> m_cancelFlag{};
    std::shared_ptr<SinglePhotoDownload> m_materializeDownload{};
    GalleryOpenActions* m_opening = nullptr;
    QWidget* m_hostWindow = nullptr;
};

}  // namespace ovelmere
