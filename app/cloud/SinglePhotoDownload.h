#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeEngine.h"

namespace ovelmere {

// The stop request a download's work reads; any thread.
class SinglePhotoDownloadCancelFlag {
public:
    bool cancelled() const;
    void cancel();

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

// One photo's original being downloaded because the user asked to view, rotate or edit it. Main
// thread; `changed` follows `fraction`, `lastProgressAt` and `isCancelRequested`.
class SinglePhotoDownload : public QObject {
    Q_OBJECT
public:
    SinglePhotoDownload(std::string filePath, std::optional<int64_t> byteCount, bool isApple);

    const QUuid& id() const { return m_id; }
    const std::string& filePath() const { return m_filePath; }
    const std::string& fileName() const { return m_fileName; }
    const std::optional<int64_t>& byteCount() const { return m_byteCount; }
    bool isApple() const { return m_isApple; }
    const QDateTime& startedAt() const { return m_startedAt; }
    double fraction() const { return m_fraction; }
    const std::optional<QDateTime>& lastProgressAt() const { return m_lastProgressAt; }
    bool isCancelRequested() const { return m_isCancelRequested; }
    const std::shared_ptr<SinglePhotoDownloadCancelFlag>& cancelFlag() const { return m_cancelFlag; }

    void requestCancel();
    // Clamped to 0…1; a value not above the current fraction is ignored.
    void recordProgress(double value);

signals:
    void changed();

private:
    QUuid m_id;
    std::string m_filePath;
    std::string m_fileName;
    std::optional<int64_t> m_byteCount;
    bool m_isApple = false;
    QDateTime m_startedAt;
    double m_fraction = 0;
    std::optional<QDateTime> m_lastProgressAt{};
    bool m_isCancelRequested = false;
    std::shared_ptr<SinglePhotoDownloadCancelFlag> m_cancelFlag;
};

// The running single-photo downloads of the process, oldest first; `downloadsChanged` also follows
// every change of a listed record. Main thread.
class SinglePhotoDownloadTracker : public QObject {
    Q_OBJECT
public:
    static SinglePhotoDownloadTracker& shared();

    std::shared_ptr<SinglePhotoDownload> begin(std::string filePath, std::optional<int64_t> byteCount, bool isApple);
    // Removes that record itself (not others of the same path).
    void finish(const std::shared_ptr<SinglePhotoDownload>& download);
    std::shared_ptr<SinglePhotoDownload> download(const std::string& filePath) const;
    const std::vector<std::shared_ptr<SinglePhotoDownload>>& downloads() const { return m_downloads; }
    // The requests of every single-photo download: the process's one book, once the application has
    // installed it (a book of its own until then).
    const std::shared_ptr<CloudMaterializeTriggerRegistry>& registry() const { return m_registry; }
    void setRegistry(std::shared_ptr<CloudMaterializeTriggerRegistry> registry);

signals:
    void downloadsChanged();

private:
    SinglePhotoDownloadTracker() = default;
    std::vector<std::shared_ptr<SinglePhotoDownload>> m_downloads;
    std::shared_ptr<CloudMaterializeTriggerRegistry> m_registry = std::make_shared<CloudMaterializeTriggerRegistry>();
};

// Downloads one photo's original with the record's stop request as its cancel hook, 60 s at most.
// A photo library's original (`isApple`) cannot be downloaded here: it answers failed with that reason.
QCoro::Task<CloudMaterializeOutcome> downloadSinglePhoto(std::shared_ptr<SinglePhotoDownload> download);

// "Downloading IMG_1.jpg (5 MB) + 1 more…" for the status strip; the pill's "Downloading 5 MB…".
QString singlePhotoDownloadStripLabel(const SinglePhotoDownload& download, int moreCount);
QString singlePhotoDownloadPillLabel(const SinglePhotoDownload& download);
QString singlePhotoDownloadPillLabel(std::optional<int64_t> byteCount);
// Seconds the estimated bar fills over: bytes / 4 MB/s within 2…600; 10 when the size is unknown.
double singlePhotoDownloadEstimateSeconds(std::optional<int64_t> byteCount);
// An original already on disk being read: "Loading 5 MB original…", and its estimate, bytes /
// 40 MB/s within 1…60; 2 when the size is unknown.
QString singlePhotoLoadingLabel(std::optional<int64_t> byteCount);
double singlePhotoLoadingEstimateSeconds(std::optional<int64_t> byteCount);

inline constexpr const char* kApplePhotosDownloadsUnavailable = "Apple Photos downloads are not available on this system";

}  // namespace ovelmere
