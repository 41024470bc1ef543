/*
 * Turns chosen folders into path prefixes, reads the records beneath them and hands these to the
 * copy, ZIP or resized service. Copy and ZIP go through gatherPassing, which reads, adds readable
 * duplicates and asks the gates; the resized commands read through resizedRecords and do the other
 * two steps in startFolderResizedCustomExport. The runs are coroutines, and this object or the
 * copy service may be destroyed while one is suspended, so after an await they check their
 * QPointers before touching members again. The runs share the copy service's preparing flag, which
 * has to be lowered once a command ends or its service has started.
 */
#include "app/folders/actions/SourceFolderCopyActions.h"

#include <memory>

#include <QFile>
#include <QPointer>

#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/export/DuplicateFallback.h"
#include "app/export/ResizedCustomExportSheet.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ResizedPhotoSources.h"
#include "app/export/ZipExportService.h"
#include "app/infrastructure/files/DestinationFolderChoice.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

// Fills in the standard panels only where the caller left a function empty, so the other methods
// can call these three without testing them.
SourceFolderCopyActions::SourceFolderCopyActions(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.chooseFolder)
        m_services.chooseFolder = chooseFolderPath;
    // If the ZIP service is gone, this answers none, which the caller treats like a cancelled
    // panel.
    if (!m_services.chooseArchive)
        m_services.chooseArchive = [zip = QPointer(&m_services.zip)](QWidget* parent, QString name) {
            return zip ? zip->chooseArchiveURL(parent, name) : std::nullopt;
        };
    // Capturing this is enough here because the function lives in m_services, inside this object.
    // The sheet's own callback takes a QPointer instead, as the sheet can outlive the actions.
    if (!m_services.presentCustomSheet)
        m_services.presentCustomSheet = [this](FolderResizedCustomRequest request) {
            // The callback is built before the sheet it has to close exists, so both share this
            // slot, which is filled in once the sheet is constructed.
            auto shown = std::make_shared<QPointer<ResizedCustomExportSheet>>();
            auto* sheet = new ResizedCustomExportSheet(
                request.records, m_services.preferences,
                [self = QPointer(this), request, shown](const ResizedExportSpec& spec) {
                    // The sheet closes first, so a second press cannot start a second export.
                    if (*shown)
                        (*shown)->close();
                    if (!self)
                        return;
                    // The destination is asked for after the settings are confirmed; cancelling
                    // the panel ends the command with the sheet already closed.
                    const std::optional<fs::path> folder = self->chooseFolder(
                        QStringLiteral("Select a destination folder for the resized copies"), QStringLiteral("Export Here"));
                    // The returned task is dropped: a QCoro task starts at once and runs on
                    // without anyone awaiting it.
                    if (folder)
                        self->startFolderResizedCustomExport(request, spec, *folder);
                },
                window());
            *shown = sheet;
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->show();
        };
}

// The closing slash keeps siblings out of a prefix match: "/Photos/Trip/" does not match
// "/Photos/Trip 2/a.jpg", which "/Photos/Trip" would. A path that already ends in a slash is left
// as it is.
std::vector<std::string> SourceFolderCopyActions::folderPrefixes(const std::vector<std::string>& folders)
{
    std::vector<std::string> prefixes;
    prefixes.reserve(folders.size());
    for (const std::string& folder : folders)
        prefixes.push_back(!folder.empty() && folder.back() == '/' ? folder : folder + "/");
    return prefixes;
}

QString SourceFolderCopyActions::suggestedArchiveName(const std::vector<std::string>& folders)
{
    if (folders.size() != 1)
        return QString::number(folders.size()) + QStringLiteral(" folders.zip");
    std::string folder = folders.front();
    // A path ending in a slash has an empty filename(), so the slashes go first: "/Photos/Trip/"
    // becomes "/Photos/Trip" and gives "Trip.zip".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return QFile::decodeName(fs::path(folder).filename().c_str()) + QStringLiteral(".zip");
}

bool SourceFolderCopyActions::isCopying() const
{
    return m_services.copy.state().isCopying;
}

QWidget* SourceFolderCopyActions::window() const
{
    return m_services.window ? m_services.window() : nullptr;
}

// Read from the preferences at each use, so a changed setting applies to the next command.
bool SourceFolderCopyActions::organizeByDate() const
{
    return m_services.preferences.boolValue("copyOrganizeByDate");
}

std::optional<fs::path> SourceFolderCopyActions::chooseFolder(const QString& message, const QString& prompt)
{
    // The panel opens at the default copy destination when there is such a service and it resolves
    // one; otherwise no start folder is passed.
    const std::optional<fs::path> start =
        m_services.copyToDefault ? m_services.copyToDefault->resolveDefaultDestination() : std::nullopt;
    return m_services.chooseFolder(window(), message, prompt, start);
}

QCoro::Task<void> SourceFolderCopyActions::copyTargetFolders(std::vector<std::string> folders, bool includeDuplicates,
                                                             bool andImport)
{
    // Asked before anything is read, so a cancel ends the command before the preparing flag is
    // raised.
    const std::optional<fs::path> destination =
        chooseFolder(QStringLiteral("Select a destination folder to copy photos to"), QStringLiteral("Copy Here"));
    if (!destination)
        co_return;
    co_await runFolderCopy(folderPrefixes(folders), *destination, includeDuplicates, andImport);
}

QCoro::Task<void> SourceFolderCopyActions::copyTargetFoldersToZip(std::vector<std::string> folders)
{
    const std::optional<fs::path> archive = m_services.chooseArchive(window(), suggestedArchiveName(folders));
    if (!archive)
        co_return;
    co_await runFolderZipExport(folderPrefixes(folders), *archive);
}

QCoro::Task<void> SourceFolderCopyActions::copyResized(std::vector<std::string> folders, ResizedExportPreset preset)
{
    co_await runFolderResizedExport(folderPrefixes(folders), preset);
}

QCoro::Task<void> SourceFolderCopyActions::copyResizedCustom(std::vector<std::string> folders)
{
    co_await requestFolderResizedCustomExport(folderPrefixes(folders));
}

// Reads the scopes one after another and merges each into a single accumulator. One incomplete
// scope is enough to refuse the whole gathering, so a partial list is never returned as if it were
// everything.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>>
SourceFolderCopyActions::gather(std::vector<std::string> prefixes, bool applyDuplicateFilter, ShortfallKind kind)
{
    QPointer self(this);
    PagedScopeAccumulator gathered;
    for (std::string prefix : prefixes) {
        auto reading = m_services.reader(std::move(prefix), std::string(), applyDuplicateFilter);
        const ScopeRead scope = co_await std::move(reading);
        // The next round would use m_services, which is gone together with this object.
        if (!self)
            co_return std::nullopt;
        gathered.merge(scope);
    }
    std::optional<std::vector<coreapi::ImageRecord>> records = gathered.completeRecords();
    if (!records) {
        auto reporting = reportSelectionShortfall(m_services.recorder, window(), std::move(gathered), kind);
        co_await std::move(reporting);
        co_return std::nullopt;
    }
    co_return records;
}

// The order matters: duplicates are added before the gates are asked, so the gates judge the very
// list that will be copied. On success the preparing flag stays raised, and the caller has to
// lower it.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>>
SourceFolderCopyActions::gatherPassing(std::vector<std::string> prefixes, bool applyDuplicateFilter, ShortfallKind kind)
{
    QPointer self(this);
    QPointer copy(&m_services.copy);
    copy->setPreparing(true);
    // The prefixes are copied here because the search for readable duplicates needs them again
    // below.
    auto gathering = gather(prefixes, applyDuplicateFilter, kind);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(gathering);
    if (!self || !copy)
        co_return std::nullopt;
    // A shortfall and an empty result both end here. The shortfall was already reported by gather.
    bool allowed = records && !records->empty();
    // A filtered read holds one photo of each duplicate group: one whose file cannot be opened
    // brings a readable duplicate along. Reads without the filter already hold every duplicate.
    if (allowed && applyDuplicateFilter) {
        auto fallingBack = addReadableDuplicates(m_services.reader, std::move(*records), std::move(prefixes), {});
        records = co_await std::move(fallingBack);
        if (!self || !copy)
            co_return std::nullopt;
    }
    if (allowed) {
        // The gates receive their own copy, as the list is still needed for the return value.
        auto gating = passGates(*records);
        allowed = co_await std::move(gating);
        if (!self || !copy)
            co_return std::nullopt;
    }
    if (!allowed) {
        copy->setPreparing(false);
        co_return std::nullopt;
    }
    co_return records;
}

QCoro::Task<bool> SourceFolderCopyActions::passGates(std::vector<coreapi::ImageRecord> records)
{
    if (!m_services.gates)
        co_return true;
    auto asking = m_services.gates(std::move(records));
    co_return co_await std::move(asking);
}

QCoro::Task<void> SourceFolderCopyActions::runFolderCopy(std::vector<std::string> prefixes, fs::path destination,
                                                         bool includingDuplicates, bool importAfterCopy)
{
    QPointer self(this);
    QPointer copy(&m_services.copy);
    // Only the two "Including Duplicates" commands read with the duplicate filter off.
    auto gathering = gatherPassing(std::move(prefixes), !includingDuplicates, ShortfallKind::copy);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(gathering);
    // Without records there is nothing to tidy up: gatherPassing has lowered the flag itself.
    if (!self || !copy || !records)
        co_return;
    // Counted now because the list is moved away in the call to start. It is the number of records
    // gathered, whatever the plan skips later.
    const auto total = static_cast<int64_t>(records->size());
    // The mode has to agree with the filter used for reading: with duplicates included, the read
    // is unfiltered and the plan is withDuplicates.
    auto planning = CopyPlanner::plan(*records, destination, organizeByDate(),
                                      includingDuplicates ? CopyPlanner::CopyMode::withDuplicates
                                                          : CopyPlanner::CopyMode::withoutDuplicates);
    const CopyPlanner::Plan plan = co_await std::move(planning);
    if (!self || !copy)
        co_return;
    // The service asks the curation lease for Copy and Import and clears the preparing flag.
    copy->start(plan.groups, total, destination, plan.identicalAtDestinationSkipped, plan.identicalAtDestinationFiles,
                importAfterCopy, std::move(*records));
    // Lowered here as well, so that the flag is down after this run whatever start did with it.
    copy->setPreparing(false);
}

QCoro::Task<void> SourceFolderCopyActions::runFolderZipExport(std::vector<std::string> prefixes, fs::path archive)
{
    QPointer self(this);
    QPointer copy(&m_services.copy);
    // Duplicates are always left out of a ZIP.
    auto gathering = gatherPassing(std::move(prefixes), true, ShortfallKind::zip);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(gathering);
    if (!self || !copy || !records)
        co_return;
    m_services.zip.start(std::move(*records), std::move(archive), organizeByDate(), window());
    // The export now belongs to the ZIP service, so the preparing state that gatherPassing left on
    // the copy service ends here.
    copy->setPreparing(false);
}

// Goes through ResizedPhotoSources instead of gather, and raises the preparing flag for the length
// of the read only.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>>
SourceFolderCopyActions::resizedRecords(std::vector<std::string> prefixes)
{
    QPointer self(this);
    QPointer copy(&m_services.copy);
    copy->setPreparing(true);
    auto reading = ResizedPhotoSources::scopeRecords(m_services.preferences, std::move(prefixes), {},
                                                     m_services.resizedScopes);
    ResizedPhotoSources::ScopeAnswer answer = co_await std::move(reading);
    if (!self || !copy)
        co_return std::nullopt;
    // Lowered before the outcome is looked at, so the flag is not left raised while a report or an
    // alert is open.
    copy->setPreparing(false);
    if (answer.shortfall) {
        // The read hands back its shortfall as a single scope; wrapping it in an accumulator lets
        // the same reporter serve all the commands.
        PagedScopeAccumulator gathered = PagedScopeAccumulator::of(*answer.shortfall);
        auto reporting = reportSelectionShortfall(m_services.recorder, window(), std::move(gathered),
                                                  ShortfallKind::resized);
        co_await std::move(reporting);
        co_return std::nullopt;
    }
    // The scopes hold still photos only: a folder of videos reads empty.
    std::vector<coreapi::ImageRecord> records = std::move(answer.records);
    if (records.empty()) {
        ResizedPhotoSources::presentNoStillPhotosAlert(window());
        co_return std::nullopt;
    }
    co_return records;
}

QCoro::Task<void> SourceFolderCopyActions::runFolderResizedExport(std::vector<std::string> prefixes,
                                                                  ResizedExportPreset preset)
{
    QPointer self(this);
    // Passed by copy, since the prefixes go into the export request further down.
    auto resolving = resizedRecords(prefixes);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(resolving);
    if (!self || !records)
        co_return;
    // Asked only once there are records, so a folder without still photos shows its alert and no
    // destination panel.
    const std::optional<fs::path> folder =
        chooseFolder(QStringLiteral("Select a destination folder for the resized copies"), QStringLiteral("Export Here"));
    if (!folder)
        co_return;
    // The preset takes the same path as the custom sheet from here on. The request's id stays
    // null, as the export does not read it.
    auto exporting = startFolderResizedCustomExport({.records = std::move(*records), .pathPrefixes = std::move(prefixes)},
                                                    settingsFor(preset), *folder);
    co_await std::move(exporting);
}

QCoro::Task<void> SourceFolderCopyActions::requestFolderResizedCustomExport(std::vector<std::string> prefixes)
{
    QPointer self(this);
    auto resolving = resizedRecords(prefixes);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(resolving);
    if (!self || !records)
        co_return;
    // This coroutine ends once the sheet has been handed its request. With the standard sheet, the
    // export starts later from the sheet's callback.
    m_services.presentCustomSheet(
        {.id = QUuid::createUuid(), .records = std::move(*records), .pathPrefixes = std::move(prefixes)});
}

// Both resized commands meet here, so the duplicate search and the gates are written once for
// them. The request is taken by value because its parts are moved out step by step.
QCoro::Task<void> SourceFolderCopyActions::startFolderResizedCustomExport(FolderResizedCustomRequest request,
                                                                          ResizedExportSpec spec, fs::path destination)
{
    QPointer self(this);
    // The still photos were read with the duplicate filter: an unreadable one brings a readable
    // duplicate from the same folders along.
    auto fallingBack = addReadableDuplicates(m_services.reader, std::move(request.records),
                                             std::move(request.pathPrefixes), {});
    // The records were moved out for the search and are filled again with its result; the prefixes
    // are used up and not read after this.
    request.records = co_await std::move(fallingBack);
    if (!self)
        co_return;
    // The resized copies read the originals too: the same gates come first.
    auto gating = passGates(request.records);
    // A refusal ends the export without a message from here, and the preparing flag needs no care
    // because resizedRecords lowered it earlier.
    const bool allowed = co_await std::move(gating);
    if (!self || !allowed)
        co_return;
    auto exporting = m_services.resized.exportRecords(std::move(request.records), std::move(spec),
                                                      std::move(destination), organizeByDate());
    co_await std::move(exporting);
}

}  // namespace ovelmere
