/*
 * Copies, zips or exports resized the photos of a set of dates, each as a coroutine on the main
 * thread. A run gathers the records, stops if the gathering is short or empty, adds readable
 * duplicates where they are wanted, and then hands the list to an application service or does the
 * work on its own. Copy and ZIP ask for the destination before reading anything, while the resized
 * export reads first. The object may be destroyed while a run is suspended, so a QPointer to it is
 * tested after an await before its members are used again.
 */
#include "app/browse/dates/DateCopyActions.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/browse/copies/PhotoZipWriter.h"
#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/export/DuplicateFallback.h"
#include "app/export/ResizedPhotoSources.h"
#include "app/export/ZipExportService.h"
#include "app/infrastructure/files/DestinationFolderChoice.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// The dialog accepts the name of an existing file without asking, so dealing with a file already
// there is left to whoever writes the archive. An empty answer means the user cancelled.
std::optional<fs::path> chooseArchiveWithDialog(QWidget* parent)
{
    const QString archive = QFileDialog::getSaveFileName(parent, QStringLiteral("Copy to Zip"),
                                                         QStringLiteral("Ovelmere Export.zip"),
                                                         QStringLiteral("ZIP archives (*.zip)"), nullptr,
                                                         QFileDialog::DontConfirmOverwrite);
    if (archive.isEmpty())
        return std::nullopt;
    // encodeName gives the bytes the file system uses for the name, so non-ASCII names reach
    // fs::path in the right encoding.
    return fs::path(QFile::encodeName(archive).toStdString());
}

}  // namespace

DateCopyActions::DateCopyActions(Services services, QWidget* alertParent, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_alertParent(alertParent)
{
    // The hooks left empty are filled here, which is why the begin methods call chooseFolder and
    // chooseArchive without testing them.
    if (!m_services.chooseFolder)
        m_services.chooseFolder = chooseFolderPath;
    // The order matters: the ZIP service's panel is preferred, and the plain dialog is taken only
    // if no chooser was set by then. The lambda holds a QPointer, so a ZIP service that is gone
    // answers like a cancel.
    if (!m_services.chooseArchive && m_services.zip)
        m_services.chooseArchive = [zip = QPointer(m_services.zip)](QWidget* parent) {
            return zip ? zip->chooseArchiveURL(parent, QStringLiteral("Ovelmere Export.zip")) : std::nullopt;
        };
    if (!m_services.chooseArchive)
        m_services.chooseArchive = chooseArchiveWithDialog;
    if (m_services.copy)
        connect(m_services.copy, &CopyService::stateChanged, this, &DateCopyActions::announceCopying);
    // Records the starting state without a signal. If the service is already copying, its next
    // state change is then not announced as a new start.
    m_copyingAnnounced = isCopying();
}

// Signals only a real change, so calling it twice with the same value is silent.
void DateCopyActions::setPreparing(bool preparing)
{
    if (std::exchange(m_isPreparing, preparing) != preparing)
        emit preparingChanged(preparing);
}

void DateCopyActions::setCopying(bool copying)
{
    m_isCopying = copying;
    announceCopying();
}

// Folds two sources, the local flag and the copy service's state, into one signal. The service may
// change state many times during a run; while the combined answer stays true, nothing is emitted.
void DateCopyActions::announceCopying()
{
    const bool copying = isCopying();
    if (std::exchange(m_copyingAnnounced, copying) != copying)
        emit copyingChanged(copying);
}

bool DateCopyActions::isCopying() const
{
    return m_isCopying || (m_services.copy && m_services.copy->state().isCopying);
}

QCoro::Task<void> DateCopyActions::beginDateCopy(std::vector<std::string> dates, bool applyDuplicateFilter,
                                                 bool includeDuplicates, bool importCopies)
{
    const std::optional<fs::path> start =
        m_services.copyToDefault ? m_services.copyToDefault->resolveDefaultDestination() : std::nullopt;
    const std::optional<fs::path> destination =
        m_services.chooseFolder(m_alertParent, QStringLiteral("Select a destination folder to copy photos to"),
                                QStringLiteral("Copy Here"), start);
    if (!destination)
        co_return;
    co_await runDateCopy(std::move(dates), applyDuplicateFilter, *destination, includeDuplicates, importCopies);
}

// Works in four steps: gather, prepare, plan, copy. The last two go through the copy service when
// there is one, and through a worker thread otherwise. The destination is already chosen, so this
// can also be called directly.
QCoro::Task<void> DateCopyActions::runDateCopy(std::vector<std::string> dates, bool applyDuplicateFilter,
                                               fs::path destination, bool includeDuplicates, bool importCopies)
{
    QPointer self(this);
    setPreparing(true);
    const PagedScopeAccumulator gathered = co_await gatherDateScopes(m_services.reader, dates, applyDuplicateFilter);
    if (!self)
        co_return;
    // None means a shortfall, which is reported; an empty list means the dates were read in full
    // but hold nothing, and the run ends quietly without copyFinished.
    const std::optional<std::vector<coreapi::ImageRecord>> complete = gathered.completeRecords();
    if (!complete) {
        co_await reportSelectionShortfall(m_services.recorder, m_alertParent, gathered, ShortfallKind::copy);
        if (self)
            setPreparing(false);
        co_return;
    }
    if (complete->empty()) {
        setPreparing(false);
        co_return;
    }
    // The task gets a name before it is awaited, which keeps its argument temporaries out of the
    // co_await expression; resizedRecordsOf gives the reason. Fallback duplicates are asked for
    // only when duplicates are not being copied anyway.
    auto preparing = prepareRecords(*complete, std::move(dates), !includeDuplicates);
    const std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(preparing);
    if (!self)
        co_return;
    // A gate ended the action. Nothing is shown here, since the gate has spoken to the user.
    if (!records) {
        setPreparing(false);
        co_return;
    }
    // The service is held through a QPointer because planning suspends, and it may be gone when
    // the plan arrives.
    if (QPointer<CopyService> copy = m_services.copy) {
        const bool organizeByDate = m_services.preferences && m_services.preferences->boolValue("copyOrganizeByDate");
        auto planning = CopyPlanner::plan(*records, destination, organizeByDate,
                                          includeDuplicates ? CopyPlanner::CopyMode::withDuplicates
                                                            : CopyPlanner::CopyMode::withoutDuplicates);
        const CopyPlanner::Plan plan = co_await std::move(planning);
        if (!self || !copy)
            co_return;
        // The service asks the curation lease for Copy and Import itself.
        copy->start(plan.groups, static_cast<int64_t>(records->size()), destination, plan.identicalAtDestinationSkipped,
                    plan.identicalAtDestinationFiles, importCopies, *records);
        setPreparing(false);
        co_return;
    }
    // Without a service the run switches from preparing to copying here, so the two states do not
    // overlap.
    setPreparing(false);
    setCopying(true);
    // The lambda owns copies of the records and the destination and does not capture this, because
    // it runs on another thread and may still be working after this object is destroyed.
    auto copying = QtConcurrent::run([records = *records, destination] {
        const CopyPlanner::Plan plan =
            CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
        return CopyService::copyGroupsNow(plan.groups, destination);
    });
    const CopyService::Counts counts = co_await copying;
    const int copied = counts.copied;
    const int failed = counts.failed;
    // The files have been copied by now even if the object is gone; only the signals are dropped.
    if (!self)
        co_return;
    // Lowered before the signal, so a slot on copyFinished already finds isCopying() false.
    setCopying(false);
    emit copyFinished(copied, failed);
}

// Duplicates come first and gates second, so that the gates judge the final list, including files
// that were only brought in as fallbacks. None covers both a refusal and the destruction of this
// object, and callers tell them apart by testing their own QPointer first.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> DateCopyActions::prepareRecords(
    std::vector<coreapi::ImageRecord> records, std::vector<std::string> dates, bool addDuplicates)
{
    QPointer self(this);
    // A filtered read holds one photo of each duplicate group: one whose file cannot be opened
    // brings a readable duplicate of the same dates along.
    if (addDuplicates) {
        auto fallingBack = addReadableDuplicates(m_services.reader, std::move(records), {}, std::move(dates));
        records = co_await std::move(fallingBack);
        if (!self)
            co_return std::nullopt;
    }
    if (m_services.gates) {
        auto gating = m_services.gates(records);
        const bool allowed = co_await std::move(gating);
        if (!self || !allowed)
            co_return std::nullopt;
    }
    co_return records;
}

QCoro::Task<bool> DateCopyActions::datesHoldPlaceholders(std::vector<std::string> dates)
{
    // With no dates the answer is false without calling the hook.
    if (!m_services.datesHoldPlaceholders || dates.empty())
        co_return false;
    auto asking = m_services.datesHoldPlaceholders(std::move(dates));
    co_return co_await std::move(asking);
}

QCoro::Task<void> DateCopyActions::materializeDates(std::vector<std::string> dates)
{
    if (!m_services.materializeDates)
        co_return;
    auto running = m_services.materializeDates(std::move(dates));
    co_await std::move(running);
}

}  // namespace ovelmere

namespace ovelmere {

QCoro::Task<void> DateCopyActions::beginDateZip(std::vector<std::string> dates)
{
    const std::optional<fs::path> archive = m_services.chooseArchive(m_alertParent);
    if (!archive)
        co_return;
    co_await runDateZip(std::move(dates), *archive);
}

// Shares the gathering and preparing steps with runDateCopy, then either starts the ZIP service or
// writes the archive here.
QCoro::Task<void> DateCopyActions::runDateZip(std::vector<std::string> dates, fs::path archive)
{
    QPointer self(this);
    setPreparing(true);
    // Duplicates are always left out of a ZIP of dates.
    const PagedScopeAccumulator gathered = co_await gatherDateScopes(m_services.reader, dates, true);
    if (!self)
        co_return;
    const std::optional<std::vector<coreapi::ImageRecord>> complete = gathered.completeRecords();
    if (!complete) {
        co_await reportSelectionShortfall(m_services.recorder, m_alertParent, gathered, ShortfallKind::zip);
        if (self)
            setPreparing(false);
        co_return;
    }
    if (complete->empty()) {
        setPreparing(false);
        co_return;
    }
    // The gathering above is always filtered, so fallback duplicates are always asked for.
    auto preparing = prepareRecords(*complete, std::move(dates), true);
    const std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(preparing);
    if (!self)
        co_return;
    // After a refusal by a gate, records is empty: this block is skipped, and the lines below
    // lower the preparing state and return.
    if (records && m_services.zip) {
        const bool organizeByDate = m_services.preferences && m_services.preferences->boolValue("copyOrganizeByDate");
        m_services.zip->start(*records, archive, organizeByDate, m_alertParent);
    }
    // Lowered before the archive is written, so the preparing state covers the gathering and not
    // the writing.
    setPreparing(false);
    if (!records || m_services.zip)
        co_return;
    auto zipping = writeLoggedPhotoZip(&m_services.recorder, *records, archive, false);
    const PhotoZipResult result = co_await std::move(zipping);
    // The service path has returned above, so this signal reports only archives written here.
    if (self)
        emit zipFinished(result.archive, result.added, result.failed);
}

}  // namespace ovelmere

namespace ovelmere {

QCoro::Task<void> DateCopyActions::beginDateResized(std::vector<std::string> dates, ResizedExportPreset preset)
{
    // No folder is passed, which makes the run ask for one.
    co_await runDateResized(std::move(dates), preset);
}

// A given folder skips the chooser. The preset becomes settings only at the end, through
// settingsFor.
QCoro::Task<void> DateCopyActions::runDateResized(std::vector<std::string> dates, ResizedExportPreset preset,
                                                  std::optional<fs::path> folder)
{
    if (!m_services.exportResized)
        co_return;
    QPointer self(this);
    // The dates are copied into this call rather than moved, because the search for readable
    // duplicates needs them again below.
    auto gathering = resizedRecordsOf(dates);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(gathering);
    if (!self || !records)
        co_return;
    // Asked after the gathering, so a shortfall or a selection of nothing but videos ends the run
    // before the user has to pick a folder.
    if (!folder) {
        const std::optional<fs::path> start =
            m_services.copyToDefault ? m_services.copyToDefault->resolveDefaultDestination() : std::nullopt;
        folder = m_services.chooseFolder(m_alertParent, QStringLiteral("Select a destination folder for the resized copies"),
                                         QStringLiteral("Export Here"), start);
        if (!folder)
            co_return;
    }
    // The resized copies read the originals too: an unreadable one brings a readable duplicate.
    auto fallingBack = addReadableDuplicates(m_services.reader, std::move(*records), {}, std::move(dates));
    records = co_await std::move(fallingBack);
    if (!self)
        co_return;
    auto exporting = m_services.exportResized(std::move(*records), settingsFor(preset), std::move(*folder));
    co_await std::move(exporting);
}

// Gathers like runDateResized but asks for no folder, since the sheet does that. Without the sheet
// hook nothing is read.
QCoro::Task<void> DateCopyActions::runDateResizedCustom(std::vector<std::string> dates)
{
    if (!m_services.presentCustomSheet)
        co_return;
    QPointer self(this);
    auto gathering = resizedRecordsOf(dates);
    std::optional<std::vector<coreapi::ImageRecord>> records = co_await std::move(gathering);
    if (!self || !records)
        co_return;
    // As for the fixed sizes, an unreadable original brings a readable duplicate of the same dates;
    // the sheet's photos are the ones exported, nothing is read after it.
    auto fallingBack = addReadableDuplicates(m_services.reader, std::move(*records), {}, std::move(dates));
    std::vector<coreapi::ImageRecord> readable = co_await std::move(fallingBack);
    if (self)
        m_services.presentCustomSheet(std::move(readable));
}

// Reads the records, reports a shortfall, then drops the videos and looks at what is left. Dates
// holding three clips and no photo therefore read in full, yet end in the alert and return none.
// Callers get either a list with at least one photo or none, so they need no test for an empty
// list.
QCoro::Task<std::optional<std::vector<coreapi::ImageRecord>>> DateCopyActions::resizedRecordsOf(
    std::vector<std::string> dates)
{
    // The photo sources read through a reference to the preferences, so there is nothing to gather
    // without them.
    if (!m_services.preferences)
        co_return std::nullopt;
    QPointer self(this);
    setPreparing(true);
    auto reading = ResizedPhotoSources::scopeRecords(*m_services.preferences, {}, std::move(dates),
                                                     m_services.resizedScopes);
    ResizedPhotoSources::ScopeAnswer answer = co_await std::move(reading);
    if (!self)
        co_return std::nullopt;
    if (answer.shortfall) {
        // Named before co_await: GCC 12 double-frees an aggregate temporary inside a co_await expression.
        PagedScopeAccumulator gathered = PagedScopeAccumulator::of(*answer.shortfall);
        auto reporting = reportSelectionShortfall(m_services.recorder, m_alertParent, std::move(gathered),
                                                  ShortfallKind::resized);
        co_await std::move(reporting);
        if (self)
            setPreparing(false);
        co_return std::nullopt;
    }
    // Lowered before the alert, so the view does not show work in progress behind it.
    setPreparing(false);
    std::vector<coreapi::ImageRecord> records = std::move(answer.records);
    std::erase_if(records, [](const auto& record) { return isResizeExcludedVideo(record.filePath); });
    if (records.empty()) {
        ResizedPhotoSources::presentNoStillPhotosAlert(m_alertParent);
        co_return std::nullopt;
    }
    co_return records;
}

}  // namespace ovelmere
