#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/browse/copies/ResizedCopyWriter.h"
#include "app/export/PagedScopeGathering.h"
#include "app/export/ScopeLoading.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class CopyService;
class CopyToDestinationService;
class OperationLogRecorder;
class ZipExportService;

// The per-date copy of the date tree: gathers the still photos of the dates in full, refuses
// the whole copy when a date reads short or cannot be counted (recorded and told, nothing
// copied), then copies the files into the chosen folder under the copy planner's names, never
// replacing a file there.
// Main thread; the file copies run on a worker.
class DateCopyActions : public QObject {
    Q_OBJECT
public:
    struct Services {
        OperationLogRecorder& recorder;
        ScopeReader reader = fetchScopeRecords;
        // The destination, opening at `start` when given; none when the user cancels.
        std::function<std::optional<std::filesystem::path>(QWidget* parent, QString message, QString prompt,
                                                           std::optional<std::filesystem::path> start)>
            chooseFolder{};
        // The archive location, or none when the user cancels; the ZIP service's panel when empty.
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseArchive{};
        // Where the destination chooser opens: the default Copy To folder.
        CopyToDestinationService* copyToDefault = nullptr;
        // The originals' gates (Apple Photos originals, online-only files); false ends the copy,
        // the gate having told the user why. Empty lets every copy through.
        std::function<QCoro::Task<bool>(std::vector<coreapi::ImageRecord>)> gates{};
        // The ZIP service: a ZIP of dates is its run (its question for a large selection, its
        // strip). Without it the archive is written here.
        ZipExportService* zip = nullptr;
        // Whether the dates hold online-only originals among their newest photos, and their
        // download; without them the menu offers no Materialize.
        std::function<QCoro::Task<bool>(std::vector<std::string> dates)> datesHoldPlaceholders{};
        std::function<QCoro::Task<void>(std::vector<std::string> dates)> materializeDates{};
        // The resized export service's run of these photos; without it, or without the
        // preferences the photo sources read, no resized copy is made.
        std::function<QCoro::Task<void>(std::vector<coreapi::ImageRecord>, ResizedExportSpec, std::filesystem::path)>
            exportResized{};
        const platform::Preferences* preferences = nullptr;
        // The application's copy service: a copy of dates then runs as its run (its strip, its
        // cancel, Copy and Import). Without it the files are copied here, without import.
        CopyService* copy = nullptr;
        // Opens the custom resized sheet for the gathered photos; it asks for the folder and exports.
        std::function<void(std::vector<coreapi::ImageRecord>)> presentCustomSheet{};
        ScopeCatalogue resizedScopes = ScopeCatalogue::core();  // the photo sources' reads
    };

    DateCopyActions(Services services, QWidget* alertParent, QObject* parent = nullptr);

    bool isPreparing() const { return m_isPreparing; }
    // A copy of dates, or any run of the copy service, is under way.
    bool isCopying() const;

    // Chooses the folder first (a cancel reads nothing), then runs the copy of the dates;
    // `importCopies` catalogues the copies at the end (Copy and Import).
    QCoro::Task<void> beginDateCopy(std::vector<std::string> dates, bool applyDuplicateFilter, bool includeDuplicates,
                                    bool importCopies = false);
    QCoro::Task<void> runDateCopy(std::vector<std::string> dates, bool applyDuplicateFilter,
                                  std::filesystem::path destination, bool includeDuplicates = false,
                                  bool importCopies = false);

    bool canMaterialize() const { return m_services.datesHoldPlaceholders && m_services.materializeDates; }
    // Whether the dates hold online-only originals; false without the hook.
    QCoro::Task<bool> datesHoldPlaceholders(std::vector<std::string> dates);
    // Downloads the online-only originals of the dates (the service reports its own shortfall).
    QCoro::Task<void> materializeDates(std::vector<std::string> dates);

    // Chooses the archive, then gathers the dates (duplicates left out) and writes the ZIP.
    QCoro::Task<void> beginDateZip(std::vector<std::string> dates);
    QCoro::Task<void> runDateZip(std::vector<std::string> dates, std::filesystem::path archive);

    // Takes the still photos of the dates from Copy Resized's photo sources (as the gallery shows
    // them, or every still with each RAW+JPEG pair as its JPEG; a shortfall refuses with the
    // resized kind), asks for the folder and hands the preset's copies to the resized export
    // service.
    QCoro::Task<void> beginDateResized(std::vector<std::string> dates, ResizedExportPreset preset);
    QCoro::Task<void> runDateResized(std::vector<std::string> dates, ResizedExportPreset preset,
                                     std::optional<std::filesystem::path> folder = std::nullopt);
    // Gathers the same photos (with a readable duplicate for an unreadable one) and opens the
    // custom size sheet for them.
    QCoro::Task<void> runDateResizedCustom(std::vector<std::string> dates);

signals:
    void preparingChanged(bool preparing);
    // `isCopying` changed: a copy of dates or a run of the copy service began or ended.
    void copyingChanged(bool copying);
    void copyFinished(int copied, int failed);
    void zipFinished(const std::optional<std::filesystem::path>& archive, int added, int failed);

private:
    void setPreparing(bool preparing);
    // A readable duplicate for each unreadable photo (unless duplicates are copied anyway), then
    // the originals' gates; none when a gate ends the action.
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> prepareRecords(std::vector<coreapi::ImageRecord> records,
                                                                                  std::vector<std::string> dates,
                                                                                  bool addDuplicates);
    void setCopying(bool copying);
    void announceCopying();
    // The still photos of the dates for a resized copy; none after a shortfall or the no-still alert.
    QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> resizedRecordsOf(std::vector<std::string> dates);

    Services m_services;
    QWidget* m_alertParent = nullptr;
    bool m_isPreparing = false;
    bool m_isCopying = false;
    bool m_copyingAnnounced = false;
};

}  // namespace ovelmere
