/*
 * Carries the edit open in the editor through to a finished file: saveEditedPhoto checks that a
 * save can start, then starts runSave, which takes the steps in order and suspends while workers
 * run. A save ID, a cancel flag and the source's identity tie those steps together, and they are
 * compared again after waits, because the window, the recipe or the source can change meanwhile.
 * Steps fail by throwing; the handlers near the end of runSave choose between silence and an
 * alert, and the finishing step then gives back what the save held. setSaveWriteCommitted is the
 * dividing line: a cancel before it leaves no message, one after it is reported.
 */
#include <algorithm>
#include <filesystem>
#include <tuple>

#include <QMessageBox>
#include <QPushButton>
#include <QUnhandledException>
#include <qcoro/qcorosignal.h>

#include "EditingCore/FileIO/PositiveExportService.h"
#include "EditingCore/Render/RenderPipeline.h"
#include "app/cloud/CloudFileClass.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLLane.h"
#include "app/editor/passes/EditorRawDisplayDecode.h"
#include "app/editor/save/EditorSaveCloseout.h"
#include "app/editor/save/EditorSaveCloseoutChecks.h"
#include "app/editor/save/EditorSaveCommitState.h"
#include "app/editor/save/EditorSaveImageResizer.h"
#include "app/editor/save/EditorSaveJpegStream.h"
#include "app/editor/save/EditorSavePixelWriter.h"
#include "app/editor/save/EditorSaveRecordLookup.h"
#include "app/editor/save/EditorSaveRecoveryJournal.h"
#include "app/editor/save/EditorSaveService.h"
#include "app/export/EditorDNGExport.h"
#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/infrastructure/files/DiskSpace.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/scan/common/PhotosLibraryPaths.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"

// The save of an edit: the panel's answer, the reservation and refusals, one full-resolution
// decode, its heal, denoise and sharpen passes and one render, the resize, the commit into the recovery journal, the pixel write whose
// proof is journalled before the install, the recipe sidecar and the closeout. Runs on the main
// thread as one task; decoding, rendering, encoding and file work run on workers meanwhile.

namespace ovelmere {

namespace {

namespace fs = std::filesystem;
namespace writer = editing::AtomicExportFileWriter;
using Reservation = EditorSaveDestinationCoordinator::Reservation;

const QString kFailedTitle = QStringLiteral("Couldn't finish saving the edited photo");
// Used only once the pixel write has returned a path, so the user learns that the photo itself
// exists and that only later steps left something open.
const QString kCloseoutTitle = QStringLiteral("Photo saved, but closeout needs attention");

// The decisions taken before the commit, gathered so that the recovery record, the sidecar steps
// and the closeout follow the same plan.
struct PreparedSave {
    enum class CatalogueAction { none, insert, refresh };
    // At most one of the two requests is set. A save that keeps metadata fills this one; a save
    // that strips metadata fills the stale one, and only when a sidecar already stood at that
    // path. An image-only save fills neither.
    std::optional<EditorSaveSidecarRequest> sidecarRequest{};
    std::optional<EditorSaveSidecarRequest> staleSidecarRequest{};
    CatalogueAction catalogueAction = CatalogueAction::none;
    std::optional<coreapi::ImageRecord> record{};  // the destination's row, refreshed
    bool imageOnly = false;                         // the companion policy: the image alone
    // Worked out after the companion policy, because an image-only answer resets catalogueAction
    // and with it the offer to tag the photo.
    bool shouldPresentCuration = false;
    bool catalogue() const { return catalogueAction != CatalogueAction::none; }
};

// What the commit leaves for the closeout and the finishing step.
struct CommitState : EditorSaveCommitState {
    std::optional<EditorSaveRecoveryRecord> record{};
    // True only when no thumbnail build was pending before this save. Otherwise the pending flag
    // also stands for other work, and this save's closeout may not clear it.
    bool mayClearThumbnailBuildDebt = false;
    // Set once the coordinator has accepted the catalogue mutation, so that the end of the save
    // closes only a mutation that was begun.
    bool catalogueMutation = false;
    // Schedules the saved photo's analysis, owed since the commit; none: nothing is owed.
    std::function<void(int64_t imageID)> analyse{};
};

// Installs the staged file's proof in the journal before anything reaches the destination.
writer::BeforeInstall proofRecorder(EditorSaveRecoveryJournal* journal, QUuid recordID)
{
    // Throwing here is what stops the install when the proof cannot be stored. The throw happens
    // inside the write worker, which turns it into the error text that runSave reports. The
    // journal is held as a plain pointer, so it has to outlive the write.
    return [journal, recordID](const writer::FileContentProof& proof) {
        killForTrialIfAsked("stagedPixelsWritten");
        if (!journal->recordDestinationContentProof(recordID, proof))
            throw EditorSaveService::RecoveryProofError();
        killForTrialIfAsked("proofJournalled");
    };
}

// The name of a reserved file (the destination, then its sidecar) that existed when chosen and now
// lives only in the cloud (or whose allocation cannot be read): replacing it would materialize or
// overwrite a placeholder. Blocks.
std::optional<std::string> onlineOnlyReservedFileName(const Reservation& reservation, const std::string& destination)
{
    const auto onlineOnly = [](const std::string& path) {
        const CloudFileClass fileClass = classifyCloudFile(path);
        return fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::unknownAllocation;
    };
    // Only a file that existed when the name was chosen is classified; a new name has nothing in
    // the cloud to overwrite. The destination is looked at first, so when both files are
    // placeholders the message names the photo, not the sidecar.
    if (reservation.destinationExistedWhenChosen && onlineOnly(destination))
        return fs::path(destination).filename().string();
    if (reservation.sidecarExistedWhenChosen && onlineOnly(reservation.sidecarURL))
        return fs::path(reservation.sidecarURL).filename().string();
    return std::nullopt;
}

// The text of an error, unwrapping one that a worker's future carried.
std::string errorText(const std::exception& error)
{
    // A future wraps an exception that is not a QException in QUnhandledException, whose own text
    // says nothing of the cause. Rethrowing the carried pointer is the way to reach the inner
    // object and its message.
    if (const auto* carried = dynamic_cast<const QUnhandledException*>(&error); carried && carried->exception()) {
        try {
            std::rethrow_exception(carried->exception());
        } catch (const std::exception& inner) {
            // The text is copied into the returned string before the inner exception goes away. A
            // carried object that is not a std::exception has no text to take, so it falls through
            // to the wrapper's own.
            return inner.what();
        } catch (...) {
        }
    }
    return error.what();
}

}  // namespace

bool FloatingImageEditorModel::isStillEditing(const QUuid& saveID, const std::string& source) const
{
    // All three must hold: the save has not been replaced, the editor still shows the same file,
    // and nobody cancelled. A missing cancel flag counts as not cancelled.
    return m_saveWorkID == saveID && m_editedPath == source && !(m_saveCancelled && m_saveCancelled->load());
}

// Throws when the save is no longer current, both before and after the file is read, and leaves
// the comparison with the starting identity to verifySourceIdentity. The parameters are taken by
// value because the coroutine suspends: a reference to a caller's temporary could dangle by the
// time it resumes.
QCoro::Task<void> FloatingImageEditorModel::checkSaveSource(QUuid saveID, std::string source,
                                                            writer::ExistingFileIdentity identity)
{
    QPointer<FloatingImageEditorModel> self(this);
    if (!isStillEditing(saveID, source))
        throw EditorSaveCancelled();
    const auto read = [source] { return writer::existingFileIdentity(source); };
    const writer::IdentityReading now = co_await runOnBlockingMetadataQueue(read);
    // The read may have outlasted the editor or the save. Cancellation is tested before the
    // identity, so a user who stopped the save is not shown a complaint about the source file.
    if (!self || !self->isStillEditing(saveID, source))
        throw EditorSaveCancelled();
    writer::verifySourceIdentity(now, identity, fs::path(source).filename().string());
}

QCoro::Task<void> FloatingImageEditorModel::presentCurationAndWait(coreapi::ImageRecord record)
{
    QPointer<FloatingImageEditorModel> self(this);
    m_curationRecord = std::move(record);
    m_isPresentingCuration = true;
    emit isPresentingCurationChanged();
    // The signal above runs its observers at once, and one of them may already have ended the
    // presentation. curationEnded would then have been emitted before this task listened for it,
    // and waiting for it would never finish.
    if (!self || !m_isPresentingCuration)  // ended by an observer at once
        co_return;
    // A save cancelled before its prompt came up does not wait on it; one cancelled later ends
    // the wait through cancelSavePasses.
    if (m_isSaving && m_saveCancelled && m_saveCancelled->load())
        scheduleCurationDismissal();
    // A dismissal scheduled just above is queued, so it reaches the model only after this function
    // has suspended on the signal. A direct call would emit curationEnded with nobody waiting and
    // leave the save hanging.
    auto ended = qCoro(this, &FloatingImageEditorModel::curationEnded);
    co_await std::move(ended);
}

void FloatingImageEditorModel::scheduleCurationDismissal()
{
    // Queued to the model itself, so the call is dropped if the model goes first.
    QMetaObject::invokeMethod(this, &FloatingImageEditorModel::endCurationPresentation, Qt::QueuedConnection);
}

void FloatingImageEditorModel::endCurationPresentation()
{
    // Makes a repeated end harmless: a queued dismissal can arrive after the user has closed the
    // prompt, and curationEnded must be emitted once for each presentation.
    if (!m_isPresentingCuration)
        return;
    // The state is cleared before either signal, so an observer that asks sees the prompt as gone.
    // curationEnded comes last because it resumes the waiting save.
    m_isPresentingCuration = false;
    m_curationRecord.reset();
    emit isPresentingCurationChanged();
    emit curationEnded();
}

void FloatingImageEditorModel::saveEditedPhoto()
{
    // A request is dropped without a word when there is no picture, no file, no known source
    // identity, or a save already under way. The m_isSaving test keeps saves to one at a time,
    // which the single set of save members relies on.
    if (m_displayImage.isNull() || m_isSaving || m_editedPath.empty() || !m_sourceContentIdentity)
        return;
    const std::optional<editing::SizeD> size = outputPixelSize();
    if (!size)
        return;
    // The panel is given the longer side as a whole number with the fraction cut off, whichever
    // way the picture lies: 4000 by 6000 and 6000 by 4000 both give 6000.
    const int longEdge = static_cast<int>(std::max(size->width, size->height));
    const QUuid saveID = QUuid::createUuid();
    // The ID, the cancel flag and the lane cancellation are new for each save, so a late cancel of
    // an earlier one cannot stop this one. They are set before runSave is called because that task
    // starts at once and copies the flag in its first lines.
    m_saveWorkID = saveID;
    m_saveCancelled = std::make_shared<std::atomic<bool>>(false);
    m_saveLaneCancellation = std::make_shared<EditorMLLaneCancellation>();
    setSaving(true);
    // The returned task is not kept: a QCoro task that is dropped while suspended still runs to
    // its end. Nobody receives its exceptions, so runSave handles its failures itself. The
    // identity passed here is the one that all later source checks compare against.
    runSave(saveID, m_editedPath, longEdge, *m_sourceContentIdentity);
}

// Answers true only for a click on the accepting button. Escape, closing the dialog or losing it
// with its window all count as a refusal, and the caller then ends the save.
QCoro::Task<bool> FloatingImageEditorModel::confirmSaveWithUnavailableMasks(QString detail)
{
    const QString title = QStringLiteral("Some masks can’t be prepared");
    // The host window is the dialog's parent and deletes it when the window goes, so the dialog is
    // followed through a QPointer and tested again after the wait.
    QPointer<QMessageBox> alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, m_hostWindow);
    alert->setInformativeText(detail + QStringLiteral("\n\nThose masks are not changing any pixels in the editor either, so saving "
                                                      "now writes exactly what you see. The mask settings themselves are kept "
                                                      "with the edit, so a machine that can prepare these masks can still apply "
                                                      "them later.\n\nSave the photograph without those masks?"));
    alert->setAccessibleName(title);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* save = alert->addButton(QStringLiteral("Save Without Those Masks"), QMessageBox::AcceptRole);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    save->setAccessibleName(QStringLiteral("Save Without Those Masks"));
    // Without a host window there is nothing to be modal to, so the dialog blocks the whole
    // application instead. open() returns at once, which lets the task suspend without a nested
    // event loop.
    alert->setWindowModality(m_hostWindow ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
    auto dismissed = qCoro(alert.data(), &QDialog::finished);
    co_await std::move(dismissed);
    const bool confirmed = alert && alert->clickedButton() == save;
    if (alert)
        alert->deleteLater();
    co_return confirmed;
}

// Gives the bitmaps the full-resolution render needs, keyed by component ID. An empty optional
// means the user declined or the editor closed, and runSave ends as cancelled for both. Masks that
// belong to another picture are an error instead.
QCoro::Task<std::optional<editing::ComponentMaskMap>> FloatingImageEditorModel::confirmMasksForSave(Recipe snapshot)
{
    // What the editor holds at full size already (flattened layers' bakes) needs no preparation.
    Recipe kept = snapshot;
    editing::ComponentMaskMap bitmaps;
    // Without a known full size no bakes can be loaded. The recipe then stays as it was and the
    // map stays empty, so each component of a layer that matters goes through preparation below.
    if (m_fullSourceWidth >= 1 && m_fullSourceHeight >= 1)
        std::tie(kept, bitmaps) = m_masks->loadComponentMasks(snapshot, {}, int(m_fullSourceWidth), int(m_fullSourceHeight));
    // Only masks that change pixels matter; the user decides whether to save without the rest.
    std::vector<editing::MaskComponent> missing;
    // Collects components, not layers. For example, an enabled layer with adjustments and three
    // components, one of them already in the map, adds two entries; a disabled layer, or one whose
    // adjustments change nothing, adds none and so cannot raise the question.
    for (const editing::MaskLayer& layer : kept.maskLayers)
        if (layer.enabled && layer.hasRenderableAdjustments())
            for (const editing::MaskComponent& component : layer.components)
                if (!bitmaps.contains(component.id))
                    missing.push_back(component);
    QPointer<FloatingImageEditorModel> self(this);
    auto preparing = m_segmentation->prepareMasks(missing);
    EditorSegmentation::Preparation prepared = co_await std::move(preparing);
    if (!self)
        co_return std::nullopt;
    // Any message means that at least one mask has something to report. The messages are joined
    // into one text, so the user answers a single question however many masks are concerned.
    if (!prepared.messages.isEmpty()) {
        const QString detail = prepared.messages.join(QLatin1Char(' '));
        // Masks made for another picture cannot be offered as "what you see".
        if (prepared.sourceChanged)
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::maskAnalysisUnavailable, detail.toStdString());
        auto confirming = confirmSaveWithUnavailableMasks(detail);
        if (!co_await std::move(confirming))
            co_return std::nullopt;
    }
    // Adds the newly prepared bitmaps to those the editor already held, so the caller receives one
    // map for both. The bitmaps are moved, since they are full-size pictures and the preparation
    // is not used again.
    for (auto& [id, bitmap] : prepared.masks)
        bitmaps[id] = std::move(bitmap);
    co_return bitmaps;
}

void FloatingImageEditorModel::setSavingStatus(const QString& status)
{
    // An unchanged text emits nothing, so steps may set the same status again without making
    // observers update.
    if (status == m_savingStatus)
        return;
    m_savingStatus = status;
    emit savingStatusChanged();
}

// Keeps the status line and the progress strip on the same words. The fractions passed by runSave
// rise from 0.08 to 0.99 in the order of the steps, so a new step needs a value between those of
// its neighbours or the strip would jump back.
void FloatingImageEditorModel::reportSaveProgress(const QString& message, double fraction)
{
    setSavingStatus(message);
    m_editorProgress.update(m_saveProgressToken, message, fraction);
}

// Returns only when the user has closed the alert. runSave awaits it before its finishing step, so
// the destination stays reserved and m_isSaving stays set while the alert is open.
QCoro::Task<void> FloatingImageEditorModel::presentSaveAlert(QString title, QString text)
{
    QPointer<QMessageBox> alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, m_hostWindow);
    alert->setInformativeText(text);
    alert->setAccessibleName(title);
    alert->setWindowModality(m_hostWindow ? Qt::WindowModal : Qt::ApplicationModal);
    alert->open();
    // Deleted only after it answered: the awaiter resumes through the dialog itself.
    auto dismissed = qCoro(alert.data(), &QDialog::finished);
    co_await std::move(dismissed);
    if (alert)
        alert->deleteLater();
}

// Runs the whole save and reports its own failures. Nothing is written to the destination until
// the recovery record is stored, the old thumbnails are fenced off and removed, and the save is
// marked as committed; that order lets a launch after a crash tell what was going on.
QCoro::Task<void> FloatingImageEditorModel::runSave(QUuid saveID, std::string source, int editedLongEdge,
                                                     writer::ExistingFileIdentity identity)
{
    // The model can be destroyed while the task is suspended, so this pointer tells a resumed step
    // whether members may still be touched. Locals live in the coroutine's frame and stay valid
    // either way.
    QPointer<FloatingImageEditorModel> self(this);
    // A copy: the reservation and the fence are given back even after the editor is gone.
    const EditorServices services = m_services;
    // Holding the flag itself, not the member, keeps it readable after the editor is gone and ties
    // it to this save.
    const std::shared_ptr<std::atomic<bool>> cancelled = m_saveCancelled;
    std::optional<Reservation> reservation;
    CommitState commit;
    // The outcome is collected in these locals and acted on after the handlers, because C++ does
    // not allow co_await inside a catch block. The alert, the curation prompt and the analysis
    // request all have to wait for that point.
    std::optional<QString> alertTitle;
    std::optional<coreapi::ImageRecord> curation;
    std::optional<int64_t> analysisImageID;
    QString alertText;
    const auto stillCurrent = [&] { return self && self->isStillEditing(saveID, source); };
    // Compares like with like: the snapshot was taken with model versions filled in, so the live
    // recipe gets the same treatment first. Any edit made since then ends the save with an error,
    // so the file cannot differ from what the editor shows.
    const auto recheckSnapshot = [&](const Recipe& snapshot) {
        if (!self || !(self->recipeWithModelVersions(self->m_recipe) == snapshot))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::editChangedDuringPreparation);
    };

    // Set when the save failed at a write: the alert then says whether the disk is full.
    std::optional<std::string> failedDestination;
    std::optional<std::string> chosenDestination;
    try {
        // A host that does not supply the panel, the claims or the journal cannot save, and the
        // attempt ends like a cancel, without an alert.
        if (!services.presentSavePanel || !services.claims || !services.saveJournal)
            throw EditorSaveCancelled();
        const std::optional<EditorSaveChoice> answer = co_await services.presentSavePanel(m_hostWindow, source, editedLongEdge);
        if (!self)
            throw EditorSaveCancelled();
        if (!answer || (cancelled && cancelled->load()))
            throw EditorSaveCancelled();
        const EditorSaveChoice choice = *answer;
        chosenDestination = choice.url;
        // The detail tool is closed before the snapshot is taken, so whatever closing it changes
        // in the recipe is part of what gets saved.
        if (m_activeTool == EditorTool::detail) {
            setActiveTool(std::nullopt);
            schedulePreviewRender();
        }
        // Taken after the panel has answered, so edits up to that moment count. The passes, the
        // render and the sidecar all start from this copy and not from the live recipe.
        const Recipe snapshot = recipeWithModelVersions(m_recipe);

        const EditorSaveDestinationCoordinator::ReservationResult reserved = co_await services.claims->reserve(choice.url);
        // Held from here, so the finishing step gives it back even when the editor closed meanwhile.
        if (const auto* held = std::get_if<Reservation>(&reserved))
            reservation = *held;
        if (!self)
            throw EditorSaveCancelled();
        // A reservation refused because of a cancel ends quietly; any other refusal is shown to
        // the user in the coordinator's own words.
        if (const auto* failure = std::get_if<EditorSaveDestinationCoordinator::ReservationFailure>(&reserved)) {
            if (failure->kind == EditorSaveDestinationCoordinator::ReservationFailure::Kind::cancelled)
                throw EditorSaveCancelled();
            throw std::runtime_error(failure->description());
        }
        // A save stopped while its destination was looked at holds it no longer than this.
        if (cancelled && cancelled->load())
            throw EditorSaveCancelled();

        // Refusals, in order, before anything is written.
        if (co_await EditorSavePathIdentity::locationsMatch(choice.url, source))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::sourceDestinationMatch);
        const std::string destinationName = fs::path(choice.url).filename().string();
        // Both spellings are tested, because a path that looks ordinary may resolve, through a
        // link for instance, to a place inside a Photos library.
        if (pathIsInsidePhotosLibrary(choice.url) || pathIsInsidePhotosLibrary(reservation->resolvedDestination))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::applePhotosManaged, destinationName);
        // The lambda runs on a worker, so it carries copies of the reservation and the path.
        const auto findOnlineOnly = [reserved = *reservation, url = choice.url] { return onlineOnlyReservedFileName(reserved, url); };
        if (const std::optional<std::string> online = co_await runOnBlockingMetadataQueue(findOnlineOnly))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::onlineOnlyDestination, *online);
        // Another editor window's photo, however the path is spelled: its baseline must not change.
        if (services.openEditorPaths) {
            // This editor's own source is skipped, since it was compared with the destination
            // above. The other paths are compared by location and not as text, which takes file
            // access and therefore a wait for each.
            for (const std::string& open : services.openEditorPaths()) {
                if (open == source)
                    continue;
                const bool same = co_await EditorSavePathIdentity::locationsMatch(choice.url, open);
                if (!self)
                    throw EditorSaveCancelled();
                if (same)
                    throw EditorSavePreparationError(EditorSavePreparationError::Kind::destinationUsedByEditor, destinationName);
            }
        }
        // The saved pixels, metadata and catalogue row change together, never under a backup, a
        // restore or another busy catalogue writer.
        if (services.claims->isBackupOrRestoreRunning() || services.claims->writersBusyCheckSaysBusy())
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::catalogueBusy);
        PreparedSave prepared;
        // Missing preferences count as off, so a new photo is then not inserted and no curation is
        // offered.
        const bool addEdited = services.preferences && services.preferences->boolValue("addEditedPhotosToCatalogue");
        // Without a catalogue service no row is looked up and catalogueAction stays none. With
        // one, the mutation is claimed before the row is read, so the decision between insert and
        // refresh is made under the claim.
        if (services.catalogueSavedPhoto) {
            // The coordinator's own refusal, in its words: another save finishing, or this one gone.
            if (const auto refused = services.claims->beginCatalogueMutation(*reservation))
                throw std::runtime_error(refused->description());
            commit.catalogueMutation = true;
            prepared.record = co_await catalogueRecord(choice.url);
            if (!self)
                throw EditorSaveCancelled();
            if (prepared.record) {
                // A photo of an imported library: its row is that library's, not this file's.
                auto asking = coreapi::getExternalSourceId(prepared.record->id);
                const std::optional<std::string> external = co_await std::move(asking);
                if (!self)
                    throw EditorSaveCancelled();
                if (external && !external->empty())
                    throw EditorSavePreparationError(EditorSavePreparationError::Kind::applePhotosManaged,
                                                     prepared.record->fileName);
            }
            // An existing row is refreshed whatever the preference says; it decides insertion only.
            prepared.catalogueAction = prepared.record ? PreparedSave::CatalogueAction::refresh
                                       : addEdited     ? PreparedSave::CatalogueAction::insert
                                                       : PreparedSave::CatalogueAction::none;
        }
        // Untracked means that neither a catalogue row nor a sidecar was found for the
        // destination. The companion policy receives this as one of its inputs.
        const bool destinationIsUntracked = !prepared.record && !reservation->sidecarExistedWhenChosen;
        auto planning = EditorSaveCompanionPlan::companionPolicy(*reservation, destinationIsUntracked, choice.stripAllMetadata,
                                                                 m_hostWindow, services.claims, services.folderAccess, cancelled);
        const EditorSaveCompanionPolicy policy = co_await std::move(planning);
        if (!self)
            throw EditorSaveCancelled();
        // Only the full policy allows companions. A stripped save writes no sidecar, because a
        // sidecar names the source photo; one that was already there is marked for removal for the
        // same reason. Stripped with no earlier sidecar leaves both requests empty.
        if (policy.full()) {
            const EditorSaveSidecarRequest sidecar{*policy.sidecarURL, reservation->sidecarExistedWhenChosen,
                                                   reservation->sidecarIdentityWhenChosen};
            if (!choice.stripAllMetadata)
                prepared.sidecarRequest = sidecar;
            else if (sidecar.existedWhenChosen)
                prepared.staleSidecarRequest = sidecar;
        } else {
            prepared.imageOnly = true;
            prepared.catalogueAction = PreparedSave::CatalogueAction::none;
        }
        // For example, with the preference on, a new destination and the full policy give insert
        // and so a prompt, while an image-only answer to the same save gives none.
        prepared.shouldPresentCuration = addEdited && prepared.catalogue();
        recheckSnapshot(snapshot);

        setSavingStatus(QStringLiteral("Saving the edited photo…"));
        m_editorProgress.end(m_saveProgressToken);
        m_saveProgressToken = m_editorProgress.begin(EditorProgressKind::save, EditorProgressMode::reported,
                                                     QStringLiteral("Preparing to save the edited photo…"),
                                                     QStringLiteral("Photo saved."), std::chrono::seconds(5));
        m_editorProgress.update(m_saveProgressToken, std::nullopt, 0.03);
        editing::ComponentMaskMap componentMasks;
        if (!snapshot.maskLayers.empty()) {
            reportSaveProgress(QStringLiteral("Preparing masks…"), 0.08);
            auto confirming = confirmMasksForSave(snapshot);
            // Within this block the name prepared means the mask map and hides the PreparedSave
            // declared outside it. An empty result stands for a declined question or a closed
            // editor.
            std::optional<editing::ComponentMaskMap> prepared = co_await std::move(confirming);
            if (!self || !prepared || (cancelled && cancelled->load()))
                throw EditorSaveCancelled();
            componentMasks = std::move(*prepared);
            recheckSnapshot(snapshot);
            setSavingStatus(QStringLiteral("Saving the edited photo…"));
            m_editorProgress.update(m_saveProgressToken, QStringLiteral("Masks ready for export…"), 0.11);
        }
        recheckSnapshot(snapshot);
        // The recipe and component masks the full-resolution render receives (flattened layers
        // drawn from their bakes); the sidecar keeps the snapshot's own layers.
        Recipe maskedRecipe = snapshot;
        if (m_fullSourceWidth >= 1 && m_fullSourceHeight >= 1)
            std::tie(maskedRecipe, componentMasks) =
                m_masks->loadComponentMasks(snapshot, std::move(componentMasks), int(m_fullSourceWidth), int(m_fullSourceHeight));
        SavePassInputs passInputs = savePassInputs(snapshot);
        // The negative's analysis is the one its previews rendered with, so the saved photo matches them.
        auto analysing = negativeAnalysis(snapshot);
        const std::optional<editing::NegativeAutoAnalysis> analysis = co_await std::move(analysing);
        if (!self)
            throw EditorSaveCancelled();
        // The source is compared with its starting identity before the long read and again after
        // the long steps that follow, so a file replaced during the save is noticed before its
        // pixels are written under this edit.
        co_await checkSaveSource(saveID, source, identity);

        reportSaveProgress(QStringLiteral("Reading the full-resolution photograph…"), 0.12);
        // Without a heal, denoise or sharpen to run, the photo is read straight into the engine's image.
        const bool passesRun = !snapshot.spots.empty() || (passInputs.denoise && snapshot.denoiseAmount > 0) ||
                               (passInputs.sharpen && snapshot.sharpenAmount > 0);
        editing::ImageHandle full;
        // A full-size JPEG of an edit that works on each pixel alone is rendered and encoded as
        // the decode brings its rows; the file is written once the save is committed.
        std::shared_ptr<const std::vector<std::uint8_t>> encodedJpeg;
        // Healing belongs to runSavePasses, which works from the snapshot, so the render must not
        // receive the spots as well. The snapshot keeps them, and the sidecar therefore still
        // records them.
        maskedRecipe.spots.clear();
        if (!passesRun && choice.format == EditorSaveFormat::jpegMax) {
            // No stages means that the edit needs more than each pixel by itself, and the save
            // goes on through the ordinary decode and render below.
            if (std::optional<std::vector<editing::PixelStage>> stages = editing::perPixelRenderStages(maskedRecipe, analysis)) {
                auto streaming = awaitStdFuture(encodeSaveJpegWhileDecoding(source, std::move(*stages), choice));
                StreamedJpegSave streamed = co_await std::move(streaming);
                if (!self)
                    throw EditorSaveCancelled();
                // The stream can end in three ways. With JPEG bytes, rendering is skipped. With
                // only a decoded image, that image is rendered below without a second read. With
                // neither, the ordinary decode follows.
                encodedJpeg = std::move(streamed.jpeg);
                full = std::move(streamed.decoded);
                if (encodedJpeg || full) {
                    co_await checkSaveSource(saveID, source, identity);
                    reportSaveProgress(QStringLiteral("Full-resolution photograph ready…"), 0.22);
                }
            }
        }
        if (!encodedJpeg && !full) {
            // The passes work on the display decode's own result, so that form is read only when
            // one of them has something to do; otherwise the photo is decoded directly into an
            // engine image.
            if (passesRun) {
                auto decoding = awaitStdFuture(decodeRAWDisplay(source));
                RawDisplayDecodeResult decoded = co_await std::move(decoding);
                if (!self)
                    throw EditorSaveCancelled();
                if (!decoded.ok())
                    throw std::runtime_error(decoded.error.empty() ? "Cannot decode " + fs::path(source).filename().string() : decoded.error);
                co_await checkSaveSource(saveID, source, identity);
                reportSaveProgress(QStringLiteral("Full-resolution photograph ready…"), 0.22);
                auto passing = runSavePasses(saveID, source, identity, std::move(decoded.image), snapshot, std::move(passInputs));
                full = co_await std::move(passing);
            } else {
                auto decoding = awaitStdFuture(decodeRAWDisplayImage(source));
                RawDisplayImageResult decoded = co_await std::move(decoding);
                if (!self)
                    throw EditorSaveCancelled();
                if (!decoded.ok())
                    throw std::runtime_error(decoded.error.empty() ? "Cannot decode " + fs::path(source).filename().string() : decoded.error);
                co_await checkSaveSource(saveID, source, identity);
                reportSaveProgress(QStringLiteral("Full-resolution photograph ready…"), 0.22);
                full = std::move(decoded.image);
            }
        }
        co_await checkSaveSource(saveID, source, identity);

        // A streamed JPEG was rendered as it was read; its step still shows, in its order.
        reportSaveProgress(QStringLiteral("Rendering the edited photo…"), 0.76);
        editing::ImageHandle renderedImage;
        if (!encodedJpeg) {
            auto rendering = awaitStdFuture(m_engine->renderExportImage(full, maskedRecipe, analysis, std::nullopt, componentMasks));
            auto rendered = co_await std::move(rendering);
            if (!self)
                throw EditorSaveCancelled();
            if (!rendered.ok())
                throw std::runtime_error(std::string(editing::errorDescription(*rendered.error)));
            // Drops this save's hold on the decoded photo before the rendered copy is converted,
            // so that both full-size pictures need not stay in memory together.
            full.reset();
            co_await checkSaveSource(saveID, source, identity);
            renderedImage = *rendered.value;
        }
        // A JPEG at full size takes its 8-bit pixels straight from the render while it is encoded;
        // a resize works on 16 bits.
        const bool narrowNow = !encodedJpeg && choice.format == EditorSaveFormat::jpegMax &&
                               (!choice.maxLongEdge || *choice.maxLongEdge >= std::max(renderedImage->width(), renderedImage->height()));
        // One of three carriers takes the pixels to the writer: the streamed bytes, the rendered
        // image or this bitmap. For example, a 6000 by 4000 JPEG with no limit, or a limit of 6000
        // or more, keeps the rendered image and leaves the bitmap empty; a limit of 3000 fills the
        // bitmap and has it resized.
        platform::RasterImage bitmap;
        if (!narrowNow && !encodedJpeg) {
            const auto toBitmap = [renderedImage] {
                return editing::PositiveExportService::sRgbBitmap(*renderedImage, platform::PixelType::uint16);
            };
            bitmap = co_await runOnBlockingMetadataQueue(toBitmap);
        }
        // A linear DNG also uses the 16-bit bitmap but does not pass through this resizer.
        if (!narrowNow && !encodedJpeg && choice.format != EditorSaveFormat::linearDNG) {
            EditorSaveImageResizer::Result resized = co_await EditorSaveImageResizer::resizedIfNeeded(std::move(bitmap), choice.maxLongEdge);
            if (const auto* error = std::get_if<EditorSaveImageResizer::ResizeError>(&resized))
                throw std::runtime_error(EditorSaveImageResizer::description(*error));
            bitmap = std::move(std::get<platform::RasterImage>(resized));
            co_await checkSaveSource(saveID, source, identity);
        }
        reportSaveProgress(QStringLiteral("Writing the edited photo…"), 0.88);
        // The last test that can end the save before anything durable is written; up to here the
        // work has been in memory.
        if (!stillCurrent())
            throw EditorSaveCancelled();

        // The commit: the recovery record is durable before any byte of the destination is written.
        if (!services.claims->stillOwnsDestination(*reservation))
            throw EditorSaveCancelled();
        recheckSnapshot(snapshot);
        EditorSaveRecoveryRecord record;
        record.id = QUuid::createUuid();
        record.destinationPath = choice.url;
        // An insert uses the chosen path, a refresh the path stored in the row, which may be
        // spelled differently. With no catalogue action both fields stay unset, which is how later
        // steps recognise a save outside the catalogue.
        if (prepared.catalogueAction == PreparedSave::CatalogueAction::insert) {
            record.cataloguePath = choice.url;
            record.catalogueIntent = EditorSaveRecoveryRecord::CatalogueIntent::insert;
        } else if (prepared.catalogueAction == PreparedSave::CatalogueAction::refresh) {
            record.cataloguePath = prepared.record->filePath;
            record.catalogueIntent = EditorSaveRecoveryRecord::CatalogueIntent::refresh;
        }
        // The old pixels' stored edit and thumbnail may sit under the catalogue's own spelling too.
        record.cleanupPaths = {choice.url};
        // The second spelling is added only when it differs, so the list holds one or two paths
        // and no path twice.
        if (record.cataloguePath && *record.cataloguePath != choice.url)
            record.cleanupPaths.push_back(*record.cataloguePath);
        if (prepared.sidecarRequest) {
            record.sidecarPath = prepared.sidecarRequest->url;
            record.sidecarExistedBeforeCommit = prepared.sidecarRequest->existedWhenChosen;
            record.sidecarIdentityBeforeCommit = prepared.sidecarRequest->identityWhenChosen;
        }
        if (prepared.staleSidecarRequest) {
            record.staleSidecarPath = prepared.staleSidecarRequest->url;
            record.staleSidecarIdentityBeforeCommit = prepared.staleSidecarRequest->identityWhenChosen;
        }
        // What stood at the destination when the name was chosen, not what stands there now. The
        // writer is later given the same two values, so a file that appeared or changed in between
        // can be told apart.
        record.destinationExistedBeforeCommit = reservation->destinationExistedWhenChosen;
        record.destinationIdentityBeforeCommit = reservation->destinationIdentityWhenChosen;
        // Read before this save raises thumbnailBuildInProgress itself further down. Read after
        // that, its own debt would look like one left by someone else and could never be cleared.
        if (services.preferences) {
            record.cullingPassWasAlreadyPending = services.preferences->boolValue("cullingPassPending");
            record.thumbnailBuildWasAlreadyPending = services.preferences->boolValue("thumbnailBuildInProgress");
        }
        EditorSaveRecoveryJournal* journal = services.saveJournal;
        const auto upsert = [journal, record] { return journal->upsertRecord(record); };
        // If the record cannot be stored, the save stops here with the destination and its
        // thumbnails untouched.
        if (!co_await runOnBlockingMetadataQueue(upsert))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::recoveryStateNotPersisted);
        if (!self)
            throw EditorSaveCancelled();
        commit.record = record;
        std::vector<fs::path> cacheFiles;
        for (const std::string& path : record.cleanupPaths)
            cacheFiles.push_back(ThumbnailCacheBuilder::cacheURL(path));
        // The fence goes up before the files are removed, so that a gallery worker cannot put a
        // thumbnail of the old pixels back in between. If a removal fails, the fence is given back
        // here, because the caller then receives only the text and has no update to release.
        const auto fenceAndRemove = [cacheFiles]() -> std::variant<GalleryThumbnailWriteFence::ExclusiveUpdate, std::string> {
            GalleryThumbnailWriteFence& fence = GalleryThumbnailWriteFence::shared();
            GalleryThumbnailWriteFence::ExclusiveUpdate update = fence.beginExclusiveUpdate(cacheFiles);
            for (const fs::path& file : cacheFiles) {
                std::error_code error;
                // A thumbnail that does not exist is no failure: with an error code, remove
                // answers false and leaves the code clear. Only an existing file that cannot be
                // deleted stops the save.
                fs::remove(file, error);
                if (error) {
                    fence.endExclusiveUpdate(update);
                    return error.message().empty() ? std::string("The cache entry could not be removed.") : error.message();
                }
            }
            return update;
        };
        auto fenced = co_await runOnBlockingMetadataQueue(fenceAndRemove);
        if (const auto* failure = std::get_if<std::string>(&fenced))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::thumbnailInvalidationFailed, *failure);
        // Kept in the commit state so that it can be released from more than one place: right
        // after the closeout when all goes well, or in the finishing step when an exception
        // skipped that.
        commit.thumbnailWriteFence = std::get<GalleryThumbnailWriteFence::ExclusiveUpdate>(fenced);
        if (prepared.catalogue() && services.owePostSaveAnalysis)
            commit.analyse = services.owePostSaveAnalysis(record.id);
        // Marks a build as pending before the pixels change, so an interruption leaves a sign that
        // the thumbnail is missing. If the flag was already set, for example by a build under way,
        // this save may not clear it later.
        if (prepared.catalogue() && services.preferences) {
            commit.mayClearThumbnailBuildDebt = !record.thumbnailBuildWasAlreadyPending;
            services.preferences->setBool("thumbnailBuildInProgress", true);
        }
        // A cancel that arrived meanwhile still ends the uncommitted save without a message; any
        // other change since the first validation is reported.
        if (!self || (cancelled && cancelled->load()))
            throw EditorSaveCancelled();
        // Repeats the earlier tests because storing the record and raising the fence both waited
        // on workers. This is the last point at which an edit or a lost reservation can still stop
        // the write.
        if (!stillCurrent() || !services.claims->stillOwnsDestination(*reservation) ||
            !(recipeWithModelVersions(m_recipe) == snapshot))
            throw EditorSavePreparationError(EditorSavePreparationError::Kind::editChangedDuringPreparation);
        // From here on, an interruption is reported to the user and no longer passes silently,
        // because the destination may be touched at any moment.
        setSaveWriteCommitted(true);

        const writer::BeforeInstall hook = proofRecorder(journal, record.id);
        // The worker answers the error's text: QtConcurrent would carry any other exception as
        // one without its message. DNG saves write one at a time on their own queue.
        QThreadPool& writeQueue =
            choice.format == EditorSaveFormat::linearDNG ? EditorDNGExport::queue() : blockingMetadataQueue();
        // The job owns copies of all it needs, so it can finish after the editor has closed. The
        // lambda is mutable because the large buffers are moved out of it into the writer and not
        // copied again.
        auto writing = QtConcurrent::run(&writeQueue,
                                         [choice, bitmap = std::move(bitmap), rendered = narrowNow ? renderedImage : nullptr,
                                          encodedJpeg = std::move(encodedJpeg), source, identity, reservation = *reservation,
                                          hook]() mutable -> std::variant<fs::path, std::string> {
                                             try {
                                                 // Tried in this order because only the carrier that
                                                 // was chosen is set: streamed bytes first, then the
                                                 // rendered image, and the bitmap when both are null.
                                                 if (encodedJpeg)
                                                     return writeSavedEncodedJpeg(choice, std::move(encodedJpeg), source, identity,
                                                                                  reservation.destinationExistedWhenChosen,
                                                                                  reservation.destinationIdentityWhenChosen, hook);
                                                 if (rendered)
                                                     return writeSavedJpeg(choice, std::move(rendered), source, identity,
                                                                           reservation.destinationExistedWhenChosen,
                                                                           reservation.destinationIdentityWhenChosen, hook);
                                                 return writeSavedPixels(choice, std::move(bitmap), source, identity,
                                                                        reservation.destinationExistedWhenChosen,
                                                                        reservation.destinationIdentityWhenChosen, hook);
                                             } catch (const std::exception& error) {
                                                 return std::string(error.what());
                                             }
                                         });
        const std::variant<fs::path, std::string> outcome = co_await std::move(writing);
        // A refused or failed install leaves the destination as it was; the committed save's
        // record stays for the launch recovery, which proves that and retires it.
        if (const auto* failure = std::get_if<std::string>(&outcome))
            throw std::runtime_error(*failure);
        const fs::path written = std::get<fs::path>(outcome);
        killForTrialIfAsked("installed");
        // If the window closed during the write, the save ends here with the file installed. The
        // record stays in the journal, so the remaining steps are left to the recovery at the next
        // launch.
        if (!self)
            throw EditorSaveCancelled();

        // The recipe sidecar, or the retiring of an older one.
        std::optional<std::string> staleIssue;
        std::optional<std::string> sidecarFailure;  // why the sidecar could not be written
        if (prepared.staleSidecarRequest) {
            reportSaveProgress(QStringLiteral("Removing the old recipe sidecar…"), 0.97);
            // Only an unchanged sidecar is removed. A successful removal adds no message, while
            // the other two results become a warning, and the save goes on, since the photo itself
            // is already in place.
            const EditorSaveService::SidecarInvalidationOutcome outcome =
                co_await EditorSaveService::invalidateUnchangedSidecar(*prepared.staleSidecarRequest);
            const std::string name = fs::path(prepared.staleSidecarRequest->url).filename().string();
            if (outcome.kind == EditorSaveService::SidecarInvalidationOutcome::Kind::leftUntouched)
                staleIssue = "An older recipe sidecar, " + name +
                             ", was left beside the saved photo because Ovelmere could not confirm it was the file it found "
                             "when you chose the name. It may name the original photograph; remove it if you share this folder.";
            else if (outcome.kind == EditorSaveService::SidecarInvalidationOutcome::Kind::removalFailed)
                staleIssue = "The older recipe sidecar " + name +
                             " could not be removed and may still name the original photograph: " + outcome.text;
        }
        if (prepared.sidecarRequest) {
            reportSaveProgress(QStringLiteral("Writing the recipe sidecar…"), 0.97);
            // Built from the snapshot and not from the recipe given to the render, which lost its
            // spots and had flattened layers replaced by their bakes. The sidecar has to describe
            // the edit as the user made it.
            const std::optional<std::string> failure = co_await EditorSaveService::writeSidecar(
                EditorSaveService::makeSidecar(snapshot, source, written.string()), *prepared.sidecarRequest, record.id,
                journal);
            if (failure) {
                std::string reason = *failure;
                // With no earlier sidecar there is nothing that could describe the wrong pixels,
                // so only a hint is added. With one, the old file now sits beside new pixels, and
                // the branch below tries to remove it.
                if (!prepared.sidecarRequest->existedWhenChosen) {
                    reason += " If another sidecar appeared at that path during the save, Ovelmere left it untouched.";
                } else {
                    const EditorSaveService::SidecarInvalidationOutcome outcome =
                        co_await EditorSaveService::invalidateUnchangedSidecar(*prepared.sidecarRequest);
                    using Kind = EditorSaveService::SidecarInvalidationOutcome::Kind;
                    if (outcome.kind == Kind::removed)
                        reason += " The previous sidecar was removed so it cannot describe the newly saved pixels incorrectly.";
                    else if (outcome.kind == Kind::removalFailed)
                        reason += " The previous sidecar also could not be removed and may still describe the previous pixels: " +
                                  outcome.text;
                    else
                        reason += " An existing sidecar was left untouched and may still describe the previous pixels.";
                }
                // A failed sidecar does not throw. The pixels are already saved, so it becomes an
                // issue in the final message and keeps the companion phase from being marked
                // complete.
                sidecarFailure = reason;
            }
        }
        reportSaveProgress(QStringLiteral("Edited photo written…"), 0.99);
        m_editorProgress.update(m_saveProgressToken,
                                prepared.catalogue() ? QStringLiteral("Refreshing the saved photo in the catalog…")
                                                   : QStringLiteral("Finishing the saved photo…"),
                                0.995);

        // Closeout, on proved bytes only.
        const QUuid recordID = record.id;
        const std::string savedName = written.filename().string();
        auto loading = EditorSaveCloseoutChecks::loadDestinationContentProof(journal, recordID);
        const std::optional<writer::FileContentProof> proof = co_await std::move(loading);
        // The proof is read back from the journal and not taken from memory, so the closeout rests
        // on what a recovery would also find. Without it, the catalogue and the thumbnails are
        // left alone.
        if (!proof)
            throw EditorSavePostWriteError(savedName, {"The saved file's exact-byte recovery proof could not be read back, so "
                                                       "no catalog or cache closeout was attempted."});
        auto verifying = EditorSaveCloseoutChecks::verifyDestinationPaths(journal, recordID, record.cleanupPaths);
        if (!co_await std::move(verifying))
            throw EditorSavePostWriteError(savedName, {"The destination changed after Ovelmere installed the edited bytes. "
                                                       "Catalog, thumbnail, and analysis closeout were left pending instead of "
                                                       "being applied to an unverified file."});
        std::optional<std::string> sidecarIssue = sidecarFailure;
        // Only a sidecar that was written is checked. After a failed write the first reason is
        // kept and not replaced by a second message about a mismatch.
        if (prepared.sidecarRequest && !sidecarFailure) {
            auto checking = EditorSaveCloseoutChecks::verifySidecarState(journal, recordID);
            if (!co_await std::move(checking))
                sidecarIssue = "The recipe sidecar changed after it was installed, so Ovelmere did not accept it as this save's "
                               "companion.";
        }
        if (!self)
            throw EditorSaveCancelled();

        // insert is false for a refresh and for a save outside the catalogue alike; the two differ
        // by cataloguePath, which is empty for the latter. The debt flag is true when an analysis
        // is owed, and also when no service exists that could owe one.
        EditorSaveCloseoutRequest closeoutRequest{.recordID = recordID,
                                                  .destination = record.destinationPath,
                                                  .cataloguePath = record.cataloguePath,
                                                  .insert = prepared.catalogueAction == PreparedSave::CatalogueAction::insert,
                                                  .proof = *proof,
                                                  // Without culling installed no analysis is owed.
                                                  .hasPostSaveDebt = bool(commit.analyse) || !services.owePostSaveAnalysis,
                                                  .mayClearThumbnailBuildDebt = commit.mayClearThumbnailBuildDebt};
        auto closing = runEditorSaveCloseout(std::move(closeoutRequest),
                                             {.journal = journal,
                                              .recipes = services.recipes,
                                              .personLabels = services.personLabels,
                                              .catalogue = services.catalogueSavedPhoto,
                                              .thumbnailCacheDidChange = services.thumbnailCacheDidChange,
                                              .preferences = services.preferences});
        EditorSaveCloseoutResult closeout = co_await std::move(closing);
        if (!self)
            throw EditorSaveCancelled();
        // Observers are told only when a fence was really released here, and after the release, so
        // that a gallery that reloads can write thumbnails again.
        if (commit.releaseThumbnailWriteFence() && services.thumbnailCacheDidChange)
            services.thumbnailCacheDidChange();
        // A reference into the closeout's own list, so the save's findings join those of the
        // closeout. Each later insertion at the front comes before the earlier ones: with both
        // problems present, the stale sidecar is named first, then the failed one.
        std::vector<std::string>& issues = closeout.issues;
        if (sidecarIssue)
            issues.insert(issues.begin(), "The recipe sidecar could not be written: " + *sidecarIssue);
        if (staleIssue)
            issues.insert(issues.begin(), *staleIssue);

        // The destination once more, after the closeout touched the catalogue and the cache: a
        // thumbnail made from a file that is no longer the saved one is not trusted.
        auto rechecking = EditorSaveCloseoutChecks::verifyDestinationPaths(journal, recordID, record.cleanupPaths);
        const bool destinationMatches = co_await std::move(rechecking);
        if (!self)
            throw EditorSaveCancelled();
        // Needs both the destination as it stands now and a closeout that succeeded on it. Either
        // one failing keeps the pixel phase open and withholds the analysis.
        const bool pixelOK = destinationMatches && closeout.pixelCloseoutSucceeded;
        if (!destinationMatches) {
            std::vector<std::string> thumbnailPaths = record.cleanupPaths;
            // The row returned by the closeout may carry another spelling of the path than the
            // planned ones, so its thumbnail is discarded too, unless it is already listed.
            if (closeout.catalogueRecord &&
                std::find(thumbnailPaths.begin(), thumbnailPaths.end(), closeout.catalogueRecord->filePath) == thumbnailPaths.end())
                thumbnailPaths.push_back(closeout.catalogueRecord->filePath);
            for (const std::string& path : thumbnailPaths) {
                const auto discard = [path] { discardCachedThumbnail(path); };
                co_await runOnBlockingMetadataQueue(discard);
            }
            if (!self)
                throw EditorSaveCancelled();
            if (services.thumbnailCacheDidChange)
                services.thumbnailCacheDidChange();
            issues.push_back("The saved destination changed during closeout. Ovelmere left pixel-derived recovery pending and "
                             "will not analyze or trust the resulting thumbnail.");
        }
        // The sidecar once more: it must still be this save's after the closeout ran.
        bool sidecarChanged = false;
        if (prepared.sidecarRequest && !sidecarFailure) {
            auto checking = EditorSaveCloseoutChecks::verifySidecarState(journal, recordID);
            const bool sidecarStillMatches = co_await std::move(checking);
            if (!self)
                throw EditorSaveCancelled();
            if (!sidecarStillMatches) {
                sidecarChanged = true;
                issues.insert(issues.begin(), "The recipe sidecar changed during closeout and no longer matches this save.");
            }
        }
        // One unfinished part keeps the whole companion phase open. For example, a sidecar that
        // could not be written leaves this false while the pixel phase may still be complete, and
        // the journal stores the two apart.
        const bool companionComplete =
            destinationMatches && closeout.workspaceCleanupSucceeded && !sidecarIssue && !staleIssue && !sidecarChanged;
        const bool pixelComplete = pixelOK;
        const bool analysisOwed = bool(commit.analyse);
        // An analysis needs both trusted pixels and a row to attach its result to; an image-only
        // save has no row and gets no target.
        const std::optional<int64_t> analysisTarget =
            pixelOK && closeout.catalogueRecord ? std::optional<int64_t>(closeout.catalogueRecord->id) : std::nullopt;
        const auto recordPhases = [journal, recordID, companionComplete, pixelComplete, catalogue = prepared.catalogue(),
                                   analysisOwed, analysisTarget] {
            bool stored = journal->updateCloseoutProgress(recordID, companionComplete, pixelComplete, analysisTarget);
            // An owed analysis is recorded by culling once its pass over the photo completes.
            if (stored && catalogue && pixelComplete && !analysisOwed)
                stored = journal->markAnalysisComplete({recordID});
            return stored;
        };
        const bool phasesStored = co_await runOnBlockingMetadataQueue(recordPhases);
        if (!self)
            throw EditorSaveCancelled();
        // A failed update is reported but does not undo the save. The record is kept, and without
        // stored phases no analysis is requested below either.
        if (!phasesStored) {
            issues.push_back("Ovelmere could not durably record which save-closeout phases finished. The original recovery "
                             "record was preserved for verification at next launch.");
        } else if (issues.empty() && companionComplete && pixelComplete && !prepared.catalogue()) {
            // Retired here only when nothing is open and no catalogue row was involved. The record
            // of a catalogued save stays in the journal at this point.
            const auto retire = [journal, recordID] { return journal->retireCompletedRecord(recordID); };
            if (!co_await runOnBlockingMetadataQueue(retire))
                issues.push_back("The saved photo is complete, but its crash-recovery record could not be retired. Ovelmere "
                                 "preserved it and will verify the save again at next launch.");
        }
        if (phasesStored && pixelOK)
            analysisImageID = closeout.postSaveAnalysisImageID;
        if (!self)
            throw EditorSaveCancelled();
        // Ended ahead of the alert and the curation prompt, which can stay open as long as the
        // user likes. The reservation itself is kept until the finishing step.
        if (commit.catalogueMutation)
            services.claims->endCatalogueMutation(*reservation);
        if (issues.empty()) {
            const QString done = prepared.imageOnly        ? QStringLiteral("Image saved without a sidecar or catalog changes.")
                                 : choice.stripAllMetadata ? QStringLiteral("Photo saved with all metadata removed.")
                                                           : QStringLiteral("Photo saved.");
            m_editorProgress.finish(m_saveProgressToken, done, EditorProgressOutcome::success);
        } else {
            m_editorProgress.finish(m_saveProgressToken, QStringLiteral("Photo saved, but some closeout work failed."),
                                    EditorProgressOutcome::failure);
            alertTitle = kCloseoutTitle;
            alertText = QString::fromStdString(EditorSavePostWriteError(savedName, issues).what());
        }
        // A changed destination does not withdraw the offer to tag the row.
        if (prepared.shouldPresentCuration && closeout.catalogueRecord)
            curation = closeout.catalogueRecord;
    } catch (const EditorSaveCancelled&) {
        // After the commit a cancel may have left new bytes on disk, so it is shown as a failure.
        // Before it, the progress entry simply ends. With the editor gone there is nobody to tell.
        if (self && m_isSaveWriteCommitted) {
            m_editorProgress.finish(m_saveProgressToken, QStringLiteral("The edited photo could not be saved."),
                                    EditorProgressOutcome::failure);
            alertTitle = kFailedTitle;
            alertText = QStringLiteral("The save was interrupted after disk writing began.");
        } else if (self) {
            m_editorProgress.end(m_saveProgressToken);
        }
    } catch (const EditorSavePostWriteError& error) {
        if (self) {
            m_editorProgress.finish(m_saveProgressToken, QStringLiteral("Photo saved, but some closeout work failed."),
                                    EditorProgressOutcome::failure);
            alertTitle = kCloseoutTitle;
            alertText = QString::fromStdString(error.what());
        }
    } catch (const std::exception& error) {
        if (self && !m_isSaveWriteCommitted && cancelled && cancelled->load()) {
            // The editor stopped the save before it committed: whatever failed meanwhile is not news.
            m_editorProgress.end(m_saveProgressToken);
        } else if (self) {
            m_editorProgress.finish(m_saveProgressToken, QStringLiteral("The edited photo could not be saved."),
                                    EditorProgressOutcome::failure);
            alertTitle = kFailedTitle;
            alertText = QString::fromStdString(errorText(error));
            // Set only for a general failure, so the question about disk space below is not asked
            // after a cancel or after a save whose pixels were written.
            failedDestination = chosenDestination;
        }
    }
    if (self && failedDestination) {
        // A save needs about its source's size again, and never less than a megabyte.
        auto asking = runOnBlockingMetadataQueue([destination = *failedDestination, source] {
            // An unreadable source gives a size of 0, which leaves the explanation to work with
            // its own minimum. The work runs on a worker because it touches the disk.
            std::error_code error;
            const auto size = fs::file_size(source, error);
            return DiskSpace::fullDiskExplanation(destination, error ? 0 : static_cast<int64_t>(size));
        });
        const std::optional<std::string> full = co_await std::move(asking);
        if (self && full)
            alertText += QStringLiteral("\n\n") + QString::fromStdString(*full);
    }
    if (self && alertTitle)
        co_await presentSaveAlert(*alertTitle, alertText);
    // Comes after the alert, so the user sees the problem before being asked to tag the photo. The
    // analysis request below waits until this prompt has ended.
    if (self && curation)
        co_await presentCurationAndWait(*curation);
    // Without a request the debt stays open: the next launch analyses the photo again.
    if (analysisImageID && commit.analyse)
        commit.analyse(*analysisImageID);

    // The finishing step, on every path; the reservation and the fence outlive a closed editor.
    if (commit.releaseThumbnailWriteFence() && services.thumbnailCacheDidChange)
        services.thumbnailCacheDidChange();
    // Works on the copied services, so the destination becomes available again even when the
    // editor is gone. It comes before the test of self for that reason.
    if (reservation && services.claims)
        services.claims->releaseReservation(*reservation);
    if (!self)
        co_return;
    setSaving(false);
    // An ID that is no longer this save's belongs to other work, and its state is left alone.
    if (m_saveWorkID == saveID) {
        m_isSaveWriteCommitted = false;
        m_saveWorkID.reset();
    }
    m_saveProgressToken.reset();
    // Emitted last, so listeners find the save's state already cleared.
    emit saveFinished();
}

}  // namespace ovelmere
