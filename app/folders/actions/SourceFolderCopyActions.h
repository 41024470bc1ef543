#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/export/PagedScopeGathering.h"
#include "app/export/ResizedExportSpec.h"
#include "app/export/ScopeLoading.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class CopyService;
class CopyToDestinationService;
class OperationLogRecorder;
class ResizedExportService;
class ZipExportService;

// The custom resized sheet's request for the folders' still photos.
struct FolderResizedCustomRequest {
    QUuid id{};
    std::vector<coreapi::ImageRecord> records{};
    std::vector<std::string> pathPrefixes{};
};

// The copy commands of the source folders' menu: gathers everything catalogued beneath the
// folders (a photo under two chosen folders once), refuses and reports a gathering that came up
// short, lets the gates ask about the originals, then starts the copy, ZIP or resized export
// service with the command's settings. The services do the copying. Main thread.
class SourceFolderCopyActions : public QObject {
    Q_OBJECT
public:
    struct Services {
        CopyService& copy;
        ZipExportService& zip;
        ResizedExportService& resized;
        platform::Preferences& preferences;
        OperationLogRecorder& recorder;
        CopyToDestinationService* copyToDefault = nullptr;
        // The parent of every panel and alert.
        std::function<QWidget*()> window{};
        // The originals' gates (cloud placeholders and the like); false ends the command, the
        // gate having told the user why. Empty lets every command through.
        std::function<QCoro::Task<bool>(std::vector<coreapi::ImageRecord>)> gates{};
        // Panels; the standard dialogs when empty. None when the user cancels.
        std::function<std::optional<std::filesystem::path>(QWidget* parent, QString message, QString prompt,
                                                           std::optional<std::filesystem::path> start)>
            chooseFolder{};
        std::function<std::optional<std::filesystem::path>(QWidget* parent, QString suggestedName)> chooseArchive{};
        // Shows the custom resized sheet for a request; the sheet calls startFolderResizedCustomExport.
        std::function<void(FolderResizedCustomRequest)> presentCustomSheet{};
        ScopeReader reader = fetchScopeRecords;
        ScopeCatalogue resizedScopes = ScopeCatalogue::core();
    };

    explicit SourceFolderCopyActions(Services services, QObject* parent = nullptr);

    // The folders as scopes: each path ending in "/".
    static std::vector<std::string> folderPrefixes(const std::vector<std::string>& folders);
    // "Trip.zip" for one folder, "4 folders.zip" for several.
    static QString suggestedArchiveName(const std::vector<std::string>& folders);
    bool isCopying() const;

    // The menu's entries: each asks for what it needs (folder, archive) and then runs.
    QCoro::Task<void> copyTargetFolders(std::vector<std::string> folders, bool includeDuplicates, bool andImport);
    QCoro::Task<void> copyTargetFoldersToZip(std::vector<std::string> folders);
    QCoro::Task<void> copyResized(std::vector<std::string> folders, ResizedExportPreset preset);
    QCoro::Task<void> copyResizedCustom(std::vector<std::string> folders);

    // The runs, once the destination is known.
    QCoro::Task<void> runFolderCopy(std::vector<std::string> prefixes, std::filesystem::path destination,
                                    bool includingDuplicates, bool importAfterCopy);
    QCoro::Task<void> runFolderZipExport(std::vector<std::string> prefixes, std::filesystem::path archive);
    QCoro::Task<void> runFolderResizedExport(std::vector<std::string> prefixes, ResizedExportPreset preset);
    QCoro::Task<void> requestFolderResizedCustomExport(std::vector<std::string> prefixes);
    QCoro::Task<void> startFolderResizedCustomExport(FolderResizedCustomRequest request, ResizedExportSpec spec,
                                                     std::filesystem::path destination);

private:
    // Every scope read and merged; none when the gathering came up short (reported) or the
    // actions went away.
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> gather(std::vector<std::string> prefixes,
                                                                         bool applyDuplicateFilter, ShortfallKind kind);
    // The gathered records once the cloud gate let them pass, with the copy service shown as
    // preparing; none (and no longer preparing) when there are none, the gate refused, or the
    // actions went away. The caller clears the flag once its run has started.
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> gatherPassing(std::vector<std::string> prefixes,
                                                                                bool applyDuplicateFilter,
                                                                                ShortfallKind kind);
    // The still photos of Copy Resized; none when the command ends here (reported or told).
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> resizedRecords(std::vector<std::string> prefixes);
    QCoro::Task<bool> passGates(std::vector<coreapi::ImageRecord> records);
    std::optional<std::filesystem::path> chooseFolder(const QString& message, const QString& prompt);
    QWidget* window() const;
    bool organizeByDate() const;

    Services m_services;
};

}  // namespace ovelmere
