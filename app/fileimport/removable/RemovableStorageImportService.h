#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/export/CopyService.h"
#include "app/fileimport/pass/ImportAlert.h"
#include "app/fileimport/pass/ImportWriterAdmission.h"
#include "app/fileimport/removable/RemovableImportCopy.h"
#include "app/scan/records/FileImportRecords.h"
#include "platform/bookmarks/Bookmark.h"

namespace ovelmere {

class CatalogueBindingRegistry;

namespace platform {
class Preferences;
}
class ImportLookupIssueCollector;
class OperationLogRecorder;
class ScanService;

inline constexpr char kRemovableImportDestinationKey[] = "removableImportDestinationBookmark";
inline constexpr char kCopyOrganizeByDateKey[] = "copyOrganizeByDate";

// What a removable import needs to copy a source file: its facts as read before copying.
struct RemovableImportRecordDraft {
    std::string filePath{};
    uint64_t fileSize = 0;
    std::string fileName{};
    int64_t createdTimestamp = 0;
    std::optional<std::string> captureDatetime{};  // the file's DateTimeOriginal as stored
    bool operator==(const RemovableImportRecordDraft&) const = default;
};

// The media files below `source`, problems recorded in `issues`. Blocks.
std::vector<std::string> listRecognizedFiles(const std::string& source, ImportLookupIssueCollector& issues);
// The drafts of the files whose size and creation date can be read, in order. Blocks.
std::vector<RemovableImportRecordDraft> makeRecordDrafts(const std::vector<std::string>& files,
                                                         ImportLookupIssueCollector& issues);
// The catalogue-shaped record the copy planner takes (id -1: not catalogued).
coreapi::ImageRecord copyRecord(const RemovableImportRecordDraft& draft);
// The results of cataloguing the copies as one report.
ImportResult mergeRemovableImportResults(const std::vector<ImportResult>& results, bool foldersCatalogued);

// Copies a card's (or any chosen folder's) photos into a remembered destination, then
// catalogues the copies: folders through the File Import pass, top-level files through the
// file-list ingest. One run at a time; a request while one runs does nothing. Main thread.
class RemovableStorageImportService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isCardImportCataloging READ isCardImportCataloging NOTIFY isCardImportCatalogingChanged)
    Q_PROPERTY(QString destinationDisplayPath READ destinationDisplayPathText NOTIFY destinationDisplayPathChanged)

public:
    struct Services {
        ScanService& scan;
        CopyService& copy;
        platform::Preferences& preferences;
        OperationLogRecorder* operationLog = nullptr;
        // Waits until the catalogue writers let an import start; false: refused. None: at once.
        std::function<QCoro::Task<bool>()> writerAdmission{};
        // What the cataloguing of the copies waits for while another writer mutates the catalogue.
        ImportWriterAdmission passWriterAdmission{};
        // A File Import job holds the job slot, so the cataloguing of the copies is refused; none: never.
        std::function<bool()> fileImportReserved{};
        // Shows one alert and returns once it is closed; none: a modal box without a parent.
        std::function<void(const ImportAlert&)> showAlert{};
        std::chrono::milliseconds copyWait = std::chrono::hours(1);
        std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)>
            recordDirectories{};
    };

    explicit RemovableStorageImportService(Services services, QObject* parent = nullptr);
    // The catalogue writers' admission, wired once the editor saves' coordinator exists.
    void setWriterAdmission(std::function<QCoro::Task<bool>()> admission)
    {
        m_services.writerAdmission = std::move(admission);
    }
    void setPassWriterAdmission(ImportWriterAdmission admission) { m_services.passWriterAdmission = std::move(admission); }
    // Where the cataloguing of the copies records the folders it finished (Folder Sync's sweep);
    // none: straight into the catalogue.
    void setRecordDirectories(
        std::function<QCoro::Task<void>(std::set<std::string>, std::map<std::string, ScannedEmptyFolder>)> record)
    {
        m_services.recordDirectories = std::move(record);
    }
    bool recordsDirectoriesElsewhere() const { return bool(m_services.recordDirectories); }

    // The saved-scan binding's registry, which the import's passes read; none: no baseline.
    void setCatalogueBindings(const CatalogueBindingRegistry* bindings) { m_bindings = bindings; }

    bool isRunning() const { return m_isRunning; }
    bool isCardImportCataloging() const { return m_isCardImportCataloging; }
    const std::string& destinationDisplayPath() const { return m_destinationDisplayPath; }
    QString destinationDisplayPathText() const { return QString::fromStdString(m_destinationDisplayPath); }

    // Shows the remembered destination without entering it; one that resolves stale is
    // forgotten, one that cannot be found now is kept but not shown. Blocks on the file
    // system briefly.
    void refreshDestinationDisplayPath();
    // The same with the look-up on the metadata pool, so a slow or hung drive never holds the
    // window; a look-up overtaken by a newer one, or by a change of the destination, is dropped.
    QCoro::Task<void> refreshDestinationDisplayPathOffMainThread();
    // The remembered destination's path when it resolves fresh and can be entered.
    std::optional<std::string> rememberedDestination();
    // Remembers `folder` as the destination; false when no record of it could be made.
    bool rememberDestination(const std::string& folder);
    void forgetDestination();

    // Admits and runs one import of `source` into `destination`.
    QCoro::Task<void> requestImport(std::string source, std::string destination, bool includeDuplicates);

signals:
    void isRunningChanged();
    void isCardImportCatalogingChanged();
    void destinationDisplayPathChanged();

private:
    // The remembered destination's path when it resolves fresh; a stale one is forgotten.
    std::optional<std::string> resolvedDestination();
    QCoro::Task<void> performImport(std::string source, std::string destination, bool includeDuplicates);
    QCoro::Task<std::optional<CopyResult>> waitForCopyResult();
    void setIsRunning(bool value);
    void setIsCardImportCataloging(bool value);
    void setDestinationDisplayPath(std::string value);
    void show(const ImportAlert& alert);
    void applyDestinationResolution(const platform::BookmarkResolution& resolved);

    Services m_services;
    uint64_t m_destinationLookups = 0;  // the newest look-up's number
    bool m_destinationLookupRunning = false;  // off the main thread
    bool m_destinationLookupAgain = false;    // asked for while one ran
    const CatalogueBindingRegistry* m_bindings = nullptr;
    bool m_isRunning = false;
    bool m_isCardImportCataloging = false;
    std::string m_destinationDisplayPath{};
};

}  // namespace ovelmere
