#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeEngine.h"
#include "app/cloud/CloudPromptWording.h"
#include "app/export/PagedScopeGathering.h"
#include "app/fileimport/materialize/MaterializeClassification.h"
#include "app/operationlog/records/OperationLogRecords.h"

class QWidget;

namespace ovelmere {

class CloudMaterializeTriggerRegistry;
class OperationLogRecorder;

// Materialize: brings the originals of catalogued photos that are stored online only back onto
// the disk at their catalogued paths, one file after another, records the run in the operation
// log and says when files came back. Holds the state the status strip shows. Files are classified
// on one serial worker of its own; everything else runs on the main thread. Originals inside a
// photo library cannot be downloaded here: each of them fails.
class MaterializeService : public QObject {
    Q_OBJECT
public:
    enum class DownloadResult { healed, cancelled, failed };
    using Download = std::function<QCoro::Task<DownloadResult>(std::filesystem::path file, double timeoutSeconds,
                                                               std::function<bool()> cancelled)>;

    // What the service asks of the catalogue and the rest of the application; the defaults call
    // the open catalogue, the download engine over `registry`, and modal message boxes.
    struct Services {
        std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(std::vector<int64_t> ids)> imagesForIds{};
        // The newest `limit` photos of one scope (one prefix empty), videos included.
        std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(int64_t limit, std::string pathPrefix,
                                                                     std::string datePrefix)>
            newestPage{};
        ScopeReader readScope{};
        Download download{};
        std::function<bool()> providerNotResponding{};
        NonLocalVolumeTest isNonLocalVolume{};
        // Builds the thumbnails of the healed records; none: no build.
        std::function<void(std::vector<coreapi::ImageRecord> healed)> buildThumbnails{};
        // Shows the prompt and answers the index of the button chosen (-1: closed).
        std::function<int(const CloudPromptText& prompt)> ask{};
        // Shows a one-button informational alert.
        std::function<void(const std::string& title, const std::string& message)> inform{};
        std::function<QWidget*()> alertParent{};
    };

    MaterializeService(OperationLogRecorder& recorder, CloudMaterializeTriggerRegistry& registry, Services services,
                       QObject* parent = nullptr);
    ~MaterializeService() override;

    bool isMaterializing() const { return m_isMaterializing; }
    int64_t processedCount() const { return m_processedCount; }
    int64_t totalCount() const { return m_totalCount; }
    bool cancelRequested() const { return m_cancelRequested; }
    bool runInFlight() const { return m_runInFlight; }
    // Cancel of the status strip: the running download ends as cancelled and no file after it starts.
    void requestCancel() { setCancelRequested(true); }

    // The request of the context menus: refused with an alert while another request runs; else
    // sorts the records, asks, and downloads or only records the files that cannot be downloaded.
    // Answers the healed records in download order.
    QCoro::Task<std::vector<coreapi::ImageRecord>> materialize(std::vector<coreapi::ImageRecord> records);
    // The confirmed run over the partition's lists.
    QCoro::Task<std::vector<coreapi::ImageRecord>> runMaterialize(std::vector<coreapi::ImageRecord> downloadable,
                                                                  std::vector<coreapi::ImageRecord> damaged,
                                                                  std::vector<coreapi::ImageRecord> unreadable);
    // A run of nothing downloadable: only the damaged and unreadable files are recorded.
    QCoro::Task<void> logUndownloadableFiles(std::vector<coreapi::ImageRecord> damaged,
                                             std::vector<coreapi::ImageRecord> unreadable);
    static std::vector<OperationLogEvent> skippedFileEvents(const std::vector<coreapi::ImageRecord>& damaged,
                                                            const std::vector<coreapi::ImageRecord>& unreadable);
    // The whole of the folder and date scopes, or none when they could not be read in full (the
    // shortfall has then been reported). No scopes: no records and no catalogue call.
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> recordsForScope(std::vector<std::string> folders,
                                                                                   std::vector<std::string> dates);

    // Classification: one path now on the calling thread, or a batch on the serial worker.
    CloudFileClass cloudFileClass(const std::string& path) const;
    QCoro::Task<std::map<std::string, CloudFileClass>> classify(std::vector<std::string> paths);
    QCoro::Task<MaterializePartition> partitionForMaterialize(std::vector<coreapi::ImageRecord> records);
    QCoro::Task<int64_t> cloudPlaceholderCount(std::vector<coreapi::ImageRecord> records);
    // Whether the first `limit` ids (in the order given) hold a placeholder.
    QCoro::Task<bool> hasCloudPlaceholders(std::vector<int64_t> ids, int64_t limit);
    // Whether any folder, then any date, holds a placeholder among its newest `limit` photos.
    QCoro::Task<bool> hasMaterializableFiles(std::vector<std::string> folders, std::vector<std::string> dates,
                                             int64_t limit);
    QCoro::Task<bool> scopeHasCloudPlaceholders(std::string pathPrefix, std::string datePrefix, int64_t limit);

    // Seconds one file may take: 120, plus 300 per decimal gigabyte, at most an hour; an hour when
    // the catalogued size is beyond the signed range.
    static double downloadTimeout(uint64_t catalogSize);
    // "About <size> will be downloaded from the cloud to this computer. ", empty for 0 bytes.
    static std::string byteSentence(int64_t byteTotal);

signals:
    void stateChanged();
    // A run healed at least one file.
    void materializeDidComplete();

private:
    void setMaterializing(bool value);
    void setProcessedCount(int64_t value);
    void setTotalCount(int64_t value);
    void setCancelRequested(bool value);

    OperationLogRecorder& m_recorder;
    CloudMaterializeTriggerRegistry& m_registry;
    Services m_services;
    QThreadPool m_probe;  // one thread: batches are classified one after another
    bool m_isMaterializing = false;
    int64_t m_processedCount = 0;
    int64_t m_totalCount = 0;
    bool m_cancelRequested = false;
    bool m_runInFlight = false;
};

}  // namespace ovelmere
