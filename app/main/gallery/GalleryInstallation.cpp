/*
 * Connects the photos and browse tabs to the services that do their work: copies, ZIPs, resized
 * exports, culling, negatives, faces and search. Most of the code is closures stored in a route
 * table or tied to a signal, so it runs once at set-up and again when a command is given or a
 * service reports. Services that may be null at set-up are reached through a getter or a pointer
 * to the owner's pointer, looked at on each call. A tab's selection goes through the command
 * center to the Edit menu, and a chosen command comes back through the same center to the active
 * tab.
 */
#include "app/main/gallery/GalleryInstallation.h"

#include <filesystem>
#include <optional>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>

#include "app/applephotos/ApplePhotosEditCopyOut.h"
#include "app/backup/BackupApplication.h"
#include "app/browse/copies/GalleryWriterRoutes.h"
#include "app/browse/dates/DateCopyActions.h"
#include "app/browse/dates/DateNavigationView.h"
#include "app/browse/panes/GalleryPanes.h"
#include "app/browse/status/BrowseJobProgress.h"
#include "app/browse/status/BrowseServiceStrips.h"
#include "app/browse/view/BrowseCommands.h"
#include "app/browse/view/BrowseView.h"
#include "app/cloud/CopyCloudGate.h"
#include "app/culling/FocusWorkSetFailureReport.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/editor/window/VantelleLauncher.h"
#include "app/export/CopyCatalogueImporter.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/export/ExportServices.h"
#include "app/export/GroupedCountFormatter.h"
#include "app/export/ResizedCustomExportSheet.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ResizedExportSpec.h"
#include "app/export/ZipExportService.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/fileimport/common/CompanionApplication.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/gallery/commands/GalleryActions.h"
#include "app/gallery/commands/GalleryCopyCommands.h"
#include "app/gallery/commands/GallerySelectionCommandTrigger.h"
#include "app/gallery/commands/GallerySelectionCommands.h"
#include "app/gallery/commands/SimilarStackFileTypeSplitter.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"
#include "app/gallery/menus/GalleryActionRoutes.h"
#include "app/gallery/menus/GalleryAlerts.h"
#include "app/gallery/search/DescriptionSearchCommandAvailability.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/infrastructure/queues/WriterBusyRules.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/ContentView.h"
#include "app/main/gallery/GalleryExportStrips.h"
#include "app/main/gallery/GalleryJobStripRow.h"
#include "app/main/library/BackupInstallation.h"
#include "app/main/library/SourcesSidebarInstallation.h"
#include "app/main/passes/FaceIndexInstallation.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/photos/DeferredWriterAdmission.h"
#include "app/main/photos/GalleryCopyStart.h"
#include "app/main/photos/MaterializeInstallation.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/negatives/NegativeDetectionCommands.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"
#include "app/query/QueryHeaderBar.h"
#include "app/scan/service/ScanService.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The menu's "JPEG only" item flips this preference; the copy and ZIP items read it when they are
// chosen, not when the menu is built.
constexpr const char* kJpegOnlyKey = "copyJpegHalvesOnly";

// Runs one of the active tab's actions, when the tab registered one.
template <typename Pick>
void runForActiveTab(ActiveTabCommandCenter& center, Pick pick)
{
    // The registration is held in a local for as long as `pick` runs. Without one the command does
    // nothing.
    if (const std::optional<ActiveTabCommandCenter::Registration> registration = center.currentRegistration())
        pick(registration->actions);
}

}  // namespace

// Fills the routes and hooks that concern thumbnails, the default destination and the preparing
// state. The services are held through QPointer, so a route called after its service is gone
// answers false, no folder or an empty text instead of reaching a dead object.
void installGalleryServices(PhotosView& photos, GalleryServices services)
{
    GalleryActionRoutes& routes = photos.actions().routes();
    routes.thumbnailsAreBuilding = [builder = QPointer(&services.thumbnails)] { return builder && builder->isBuilding(); };
    // This route resolves the folder for real. Code that only needs to know whether a default is
    // set, or what to call it, takes the display path of the next route.
    routes.defaultDestination = [destination = QPointer(&services.copyToDefault)]() -> std::optional<std::filesystem::path> {
        return destination ? destination->resolveDefaultDestination() : std::nullopt;
    };
    routes.defaultDestinationDisplayPath = [destination = QPointer(&services.copyToDefault)] {
        return destination ? destination->defaultDisplayPath() : QString();
    };
    // The display path loaded at launch writes no preference: the selection commands hear of it here.
    QObject::connect(&services.copyToDefault, &CopyToDestinationService::defaultDisplayPathChanged, &photos,
                     &PhotosView::selectionCommandInputsChanged);
    // The copy service's preparing state has two inputs here: this signal of the copy commands,
    // and the `copyPreparing` route for callers that hold only the routes. Both hand the value
    // straight to setPreparing.
    QObject::connect(&photos.actions().copies(), &GalleryCopyCommands::preparingChanged, &services.copy,
                     &CopyService::setPreparing);
    routes.copyPreparing = [copy = QPointer(&services.copy)](bool preparing) {
        if (copy)
            copy->setPreparing(preparing);
    };
    // A running build takes the request into its follow-up.
    PhotosViewHooks hooks = photos.hooks();
    // The hooks were read whole, get one member changed and are set back whole. Setting a fresh
    // struct instead would drop the hooks that were there before.
    hooks.originalDownloaded = [builder = QPointer(&services.thumbnails)](const coreapi::ImageRecord& record) {
        if (builder)
            builder->start({record}, false, false);
    };
    photos.setHooks(std::move(hooks));
}

// Builds the coordinator with checks that look up the backup and import objects at each question.
// `needs.backup` and `needs.imports` point to the owner's pointers, so the coordinator can be made
// while those are still null; the pointer variables themselves must stay in place for as long as
// the coordinator asks.
EditorSaveDestinationCoordinator* makeEditorSaveCoordinator(EditorSaveCoordinatorNeeds needs, QObject* parent)
{
    BackupApplication* const* backup = needs.backup;
    FileImportCommands* const* imports = needs.imports;
    auto* editorSaves = new EditorSaveDestinationCoordinator(parent);
    editorSaves->setBackupOrRestoreRunning([backup] { return backupOrRestoreRunning(*backup); });
    // The backup service's busy check decides for every other writer.
    editorSaves->setWritersBusyCheck([backup]() -> std::optional<bool> {
        // Without a backup object, or when its service was given no busy check, the answer is
        // "unknown" rather than "not busy", so the coordinator can tell the two apart.
        if (!*backup || !(*backup)->service().hasWritersBusyCheck())
            return std::nullopt;
        // confirmWritersIdleQuietly answers true for idle writers, while this check answers true
        // for busy ones, hence the negation.
        return !(*backup)->service().confirmWritersIdleQuietly();
    });
    // The token of the asking import goes along with the activity, so that its own reservation can
    // be told from the other writers. Any reason that comes back counts as busy.
    editorSaves->setFileImportWritersBusyCheck([writerActivity = needs.writerActivity](const FileImportReservation& own) {
        return catalogueWriterBusyReason(writerActivity(), own.token).has_value();
    });
    // The import commands and their unfinished jobs may each be absent; either way no reservation
    // is held.
    editorSaves->setHeldFileImportReservation([imports]() -> std::optional<FileImportReservation> {
        const UnfinishedJobs* jobs = *imports ? (*imports)->jobs() : nullptr;
        return jobs ? jobs->reservation() : std::nullopt;
    });
    return editorSaves;
}

namespace {

// A card import or a copy starts at once unless an editor save or an external edit holds the
// catalogue; then it waits until that ends and no other catalogue writer is busy. A card import's
// own copy runs inside that import, which the busy check counts, so it waits only for the
// coordinator's holders and a backup or restore. The admission only orders the start, so it is
// given back at once. False when the wait gave up.
QCoro::Task<bool> admitWhenWritersIdle(QPointer<EditorSaveDestinationCoordinator> saves,
                                       bool insideCardImport = false)
{
    // A coordinator that is gone counts like one with no mutation in progress. No admission is
    // taken on this path, so there is none to give back.
    if (!saves || !saves->hasCatalogueMutationInProgress())
        co_return true;
    // The card import's variant swaps the test for idle writers for one that is always true. With
    // the ordinary test the copy would wait for the import to end while the import waits for its
    // copy.
    auto waiting = insideCardImport ? deferredWriterAdmission(saves, [] { return true; })
                                    : deferredWriterAdmission(saves);
    // The coordinator can be destroyed during this wait, which is why `saves` is looked at again
    // before the release. An admission that was granted still counts as true then.
    const std::optional<QUuid> admission = co_await std::move(waiting);
    if (admission && saves)
        saves->releaseDeferredWriterAdmission({*admission});
    co_return admission.has_value();
}

}  // namespace

// Sets two guards: a check by destination that keeps a copy off a file an editor save has
// reserved, and an admission awaited before the start. Both copy services get both; the card
// import gets only the admission, since the check sits on `cardCopies`.
void admitCopiesBehindEditorSaves(EditorSaveDestinationCoordinator& editorSaves, CopyService& copy,
                                  RemovableStorageImportService& cardImport, CopyService& cardCopies)
{
    EditorSaveDestinationCoordinator* coordinator = &editorSaves;
    // The check holds the coordinator by plain pointer, so the coordinator must outlive the copies
    // that ask it. The admissions hold a QPointer instead, because they can suspend and resume
    // after it is gone.
    copy.setEditorSaveCheck(
        [coordinator](const std::string& destination) { return coordinator->isDestinationReserved(destination); });
    copy.setWriterAdmission([saves = QPointer(coordinator)] { return admitWhenWritersIdle(saves); });
    cardImport.setWriterAdmission(
        [saves = QPointer(coordinator)] { return admitWhenWritersIdle(saves); });
    // A card import's copies also keep off files an editor save still owns, and wait behind a
    // catalogue mutation in progress.
    cardCopies.setEditorSaveCheck(
        [coordinator](const std::string& destination) { return coordinator->isDestinationReserved(destination); });
    cardCopies.setWriterAdmission([saves = QPointer(coordinator)] { return admitWhenWritersIdle(saves, true); });
}

namespace {

// Runs `changed` on its owner's thread whenever the default copy destination changes; preference
// observers run on the thread that made the change, so the call is posted.
class DefaultDestinationFollower : public QObject {
public:
    // Made with `new` and left to its owner, which deletes it as a child. The maker keeps no
    // pointer to it.
    DefaultDestinationFollower(QObject* owner, platform::Preferences& preferences, std::function<void()> changed)
        : QObject(owner)
        , m_preferences(preferences)
    {
        QPointer self(this);
        m_observer = preferences.addObserver([self, changed = std::move(changed)](const std::string& key) {
            // The call is queued even when the change was made on the owner's own thread, so
            // `changed` runs from the event loop after the preference write has returned, not in
            // the middle of it. Other keys are dropped before anything is posted.
            if (key == CopyToDestinationService::kDefaultKey)
                QMetaObject::invokeMethod(self, [self, changed] {
                    if (self)
                        changed();
                }, Qt::QueuedConnection);
        });
    }
    // The observer is held by the preferences and not by Qt's object tree, so it has to be taken
    // out by hand. The preferences must therefore outlive the owner.
    ~DefaultDestinationFollower() override { m_preferences.removeObserver(m_observer); }

private:
    platform::Preferences& m_preferences;
    platform::Preferences::ObserverToken m_observer = 0;
};

// Keeps the last trigger and rebuilds it on each change the tab or the preferences announce.
class SelectionCommandFollower : public QObject {
public:
    // Parented to the gallery and deleted with it, so `m_photos` is a plain reference. The
    // preferences have to live at least as long.
    SelectionCommandFollower(PhotosView& photos, platform::Preferences& preferences, std::function<void()> publish)
        : QObject(&photos)
        , m_photos(photos)
        , m_preferences(preferences)
        , m_publish(std::move(publish))
    {
        for (auto signal : {&PhotosView::selectionChanged, &PhotosView::selectionCommandInputsChanged})
            connect(&photos, signal, this, &SelectionCommandFollower::check);
        connect(&photos, &PhotosView::pageShown, this, &SelectionCommandFollower::check);
        // A child of this follower, so the preference observer is removed when the follower goes.
        new DefaultDestinationFollower(this, preferences, [this] { check(); });
        // The first check always publishes: `m_last` is still empty, and an empty optional equals
        // no trigger.
        check();
    }

private:
    void check()
    {
        // The remembered folder's display path, not a resolve, which could rewrite the preferences.
        const GalleryActionRoutes& routes = m_photos.actions().routes();
        const QString destination =
            routes.defaultDestinationDisplayPath ? routes.defaultDestinationDisplayPath() : QString();
        // The trigger gathers what the selection commands depend on, among it whether similar
        // photos are collapsed and the default destination's display path, so that one comparison
        // covers them together.
        GallerySelectionCommandTrigger trigger = gallerySelectionCommandTrigger(
            m_photos, m_preferences.boolValue("collapseSimilarPhotos"), destination.toStdString());
        // Several signals can report the same change, and a page can be shown with nothing
        // changed; an equal trigger ends here and the menu is left alone.
        if (m_last == trigger)
            return;
        // Stored before publishing, so that a check set off by the publish itself compares with
        // the new trigger and stops instead of publishing again.
        m_last = std::move(trigger);
        m_publish();
    }

    PhotosView& m_photos;
    platform::Preferences& m_preferences;
    std::function<void()> m_publish;
    std::optional<GallerySelectionCommandTrigger> m_last{};
};

}  // namespace

// The files to hand out for `records`; each copy that fails is told with the editing alert.
QCoro::Task<std::vector<std::string>> handOutFiles(ApplePhotosEditCopyOut* copyOut, std::function<QWidget*()> window,
                                                   std::vector<coreapi::ImageRecord> records)
{
    // Without a copy-out the photos' own paths are handed out, one for each record and in the same
    // order.
    if (!copyOut) {
        std::vector<std::string> files;
        for (const coreapi::ImageRecord& record : records)
            files.push_back(record.filePath);
        co_return files;
    }
    // The window is asked for at each failure and not once at the start, so the alert goes to the
    // window of that moment. A missing getter gives an alert without a parent.
    auto preparing = copyOut->editableFiles(std::move(records), [window](const std::string& message) {
        presentOpenForEditingFailure(window ? window() : nullptr, QString::fromStdString(message));
    });
    co_return co_await std::move(preparing);
}

namespace {

// Asks, folder by folder, for the folders of `paths` that no grant covers; the user may skip any.
QCoro::Task<void> promptForGalleryFolderAccess(QPointer<FolderAccessGrant> access, std::vector<std::string> paths)
{
    // Nothing is awaited here, so the questions are over before the task completes. With no access
    // object it completes without asking, and the caller goes on as usual.
    if (access)
        RequiredGrantPrompts(*access, &accessFoldersOf).promptForMissingAccess(paths);
    co_return;
}

}  // namespace

// Fills the routes that start work. The export, negative and face services and the preferences are
// captured by plain pointer or reference and must outlive the routes; the strips, gates, window,
// culling service, folder access and copy-out come through getters and are asked for when a
// command runs.
void fillGalleryRoutes(PhotosView& photos, GalleryRouteServices services)
{
    // Copies and ZIPs go through the Browse tab's writers, which use the export services;
    // culling, film-negative checks and the face index go to their services.
    GalleryActionRoutes& routes = photos.actions().routes();
    // Comes first, so that the assignments below win wherever this call has filled the same route.
    fillGalleryWriterRoutes(routes);
    // The copy-out is looked up at each command. A missing getter counts as no copy-out, and
    // handOutFiles then gives the photos' own paths.
    routes.editableFiles = [copyOut = services.editCopyOut, window = services.window](
                               std::vector<coreapi::ImageRecord> records) {
        return handOutFiles(copyOut ? copyOut() : nullptr, window, std::move(records));
    };
    // Copy To runs as the copy service's run: logged, cancellable, and Copy and Import catalogues the copies.
    CopyService* copies = &services.exports.copy();
    // The note is built before `request` is moved away and keeps its own copy of the destination
    // and the count. The strips are looked up only when the note is left; if there are none by
    // then, the note is dropped.
    routes.copy = [copies, strips = services.exportStrips, gates = services.downloadGates](GalleryCopyRequest request) {
        // Only a copy the download questions let through leaves its skip note.
        auto note = [strips, destination = request.destination.string(), skipped = request.rawOnlySkipped] {
            if (GalleryExportStrips* shown = strips())
                shown->noteSkippedRawOnly(destination, skipped);
        };
        return startGalleryCopy(copies, gates(), std::move(request), std::move(note));
    };
    // Copy to Zip runs as the ZIP service's run, with its strip and result line; the result line
    // tells how many RAW-only photos "JPEG only" left out.
    ZipExportService* zips = &services.exports.zip();
    // The service's own panel: it remembers whether the chosen file was there, so that a replace
    // the user confirmed is carried out rather than refused.
    routes.chooseArchive = [zips](QWidget* parent, QString suggestedName) {
        return zips->chooseArchiveURL(parent, suggestedName);
    };
    // As with a copy, the note takes the path before `archive` is moved into the start call. The
    // path is what ties the count to the result line of this archive.
    routes.zip = [zips, strips = services.exportStrips, gates = services.downloadGates, window = services.window](
                     std::vector<coreapi::ImageRecord> records, std::filesystem::path archive,
                     std::function<bool()> organizeByDate, int rawOnlySkipped) {
        // Only a ZIP the download questions let through leaves its skip note.
        auto note = [strips, path = archive.string(), skipped = rawOnlySkipped] {
            if (GalleryExportStrips* shown = strips())
                shown->noteZipSkippedRawOnly(path, skipped);
        };
        // The window is asked for when the command runs and goes on as a QPointer, so it can close
        // meanwhile without leaving a dangling parent.
        return startGalleryZip(zips, gates(), std::move(records), std::move(archive), std::move(organizeByDate),
                               QPointer<QWidget>(window()), std::move(note));
    };
    // Copy Resized's presets and custom sheet run as the resized export service's run: logged,
    // in dated folders when asked, with progress in the job-strip row.
    ResizedExportService* resized = &services.exports.resized();
    platform::Preferences* preferences = &services.preferences;
    const auto gates = services.downloadGates;
    const auto window = services.window;
    routes.resized = [gates, resized, preferences](std::vector<coreapi::ImageRecord> records,
                                                   GalleryResizedSettings settings, std::filesystem::path folder) {
        // "Organize by date" is read at each export, so a changed preference takes effect without
        // the routes being filled again.
        return exportResizedThroughGate(resized, gates(), std::move(records), resizedExportSpec(settings),
                                        std::move(folder), preferences->boolValue("copyOrganizeByDate"));
    };
    routes.presentResizedCustomSheet = [gates, window, resized, preferences, tab = QPointer<PhotosView>(&photos)](
                                           std::vector<coreapi::ImageRecord> records) {
        // The sheet closes once its export is handed over; the job strip shows the run and its result.
        auto shown = std::make_shared<QPointer<QWidget>>();
        // The callback has to close the sheet, but it is an argument of the sheet's own
        // constructor, when there is no pointer to capture yet. `shown` is a shared slot that the
        // callback copies now and that is filled once the constructor has returned. Being a
        // QPointer, it turns null when the sheet is deleted.
        auto* sheet = new ResizedCustomExportSheet(
            records, *preferences,
            [gates, window, resized, preferences, records, shown, tab](const ResizedExportSpec& spec) {
                // The sheet closes before the folder is asked for: a cancelled panel ends the command.
                const auto photos = records;
                // The captures are copied into locals before the sheet closes. Closing leads to
                // the sheet's deletion, and a callback it holds goes with it, captures included,
                // while the folder panel may still be open.
                const auto downloadGates = gates;
                const auto windowOf = window;
                ResizedExportService* service = resized;
                platform::Preferences* settings = preferences;
                const QPointer<PhotosView> gallery = tab;
                if (*shown)
                    (*shown)->close();
                const QString message = QStringLiteral("Select a destination folder for the resized copies");
                std::optional<std::filesystem::path> folder;
                // The gallery's own chooser comes first and starts at the default destination when
                // one resolves. The plain directory dialog serves when the gallery is gone or has
                // no chooser route.
                if (gallery && gallery->actions().routes().chooseFolder) {
                    const GalleryActionRoutes& routes = gallery->actions().routes();
                    folder = routes.chooseFolder(windowOf(), message, QStringLiteral("Export Here"),
                                                 routes.defaultDestination ? routes.defaultDestination() : std::nullopt);
                } else {
                    const QString chosen = QFileDialog::getExistingDirectory(windowOf(), message);
                    // An empty string is a cancelled dialog and leaves `folder` unset, as a cancel
                    // in the other branch does. encodeName turns the text into the encoding used
                    // for file names.
                    if (!chosen.isEmpty())
                        folder = std::filesystem::path(QFile::encodeName(chosen).toStdString());
                }
                if (!folder)
                    return;
                exportResizedThroughGate(service, downloadGates(), photos, spec, std::move(*folder),
                                         settings->boolValue("copyOrganizeByDate"));
            },
            window());
        *shown = sheet;
        // The sheet deletes itself on closing, so nobody has to own it. show() returns at once;
        // the export starts later, from the callback.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->show();
    };
    negatives::NegativeDetectionCommands* negativeCommands = &services.negativeCommands;
    negatives::NegativeDetectionService* negativeService = &services.negatives;
    routes.startNegativeDetection = [negativeCommands](GallerySelectionScope scope) {
        negativeCommands->detectInSelection(std::move(scope.ids));
    };
    routes.negativeDetectionIsRunning = [negativeService] { return negativeService->isRunning(); };
    // The culling service may not be there yet when the routes are filled, so the getter is asked
    // on each use. Without a service a start does nothing and the state reads as not analyzing.
    const auto culling = services.culling;
    routes.startCulling = [culling](GallerySelectionScope scope) {
        if (IntelligentCullingService* service = culling())
            service->startOnSelection(std::move(scope.ids));
    };
    // A missing getter is passed on as null, which gives a finished task without questions.
    routes.promptForMissingAccess = [folderAccess = services.folderAccess](std::vector<std::string> paths) {
        return promptForGalleryFolderAccess(folderAccess ? folderAccess() : nullptr, std::move(paths));
    };
    routes.cullingIsAnalyzing = [culling] {
        IntelligentCullingService* service = culling();
        return service && service->isAnalyzing();
    };
    routes.negativesWaitForUserFaceIndexBuild = [negativeService] { return negativeService->userFaceIndexBuildRunning(); };
    fillGalleryFaceRoutes(routes, photos.actions().faces(), services.faceIndex, window);
    QObject::connect(&services.faceIndex, &faces::FaceRecognitionIndexBuilder::faceRecognitionIndexDidChange,
                     &photos.actions(), &GalleryActions::faceRecognitionIndexDidChange);
}

// Publishes the counts and the actions of the photos tab as one registration. The counts are those
// of the moment; the actions hold no ids, only the tab, and do nothing once it is gone. The center
// is captured by reference and must outlive the tab.
void publishGallerySelection(PhotosView& photos, ActiveTabCommandCenter& center, platform::Preferences& preferences)
{
    // The photos tab's selection reaches the Edit menu through the command center.
    QPointer<PhotosView> tab(&photos);
    const auto publish = [&center, tab] {
        if (!tab)
            return;
        // `copyAllCount` may be empty, and the Edit menu then hides both of its "Copy All" items.
        const GallerySelectionMenuState counts = tab->actions().selectionMenuState();
        center.publish(ActiveTabCommandCenter::Tab::photos,
                                 {.state = {.selectionCount = counts.selectionCount,
                                            .copyAllCount = counts.copyAllCount,
                                            .resizedCount = counts.resizedCount,
                                            .defaultDestinationSet = counts.defaultDestinationSet},
                                  .actions = {.selectAll =
                                                  [tab] {
                                                      if (tab)
                                                          tab->commands()->startSelectAll();
                                                  },
                                              .copy =
                                                  [tab](bool duplicates, bool import, bool toDefault, bool wholeStacks,
                                                        bool jpegOnly) {
                                                      if (tab)
                                                          tab->actions().copies().startCopyCommand(
                                                              duplicates, import, toDefault, wholeStacks, jpegOnly);
                                                  },
                                              .zip =
                                                  [tab](bool wholeStacks, bool jpegOnly) {
                                                      if (tab)
                                                          tab->actions().copies().startZipCommand(wholeStacks, jpegOnly);
                                                  },
                                              .resized =
                                                  [tab](ResizedExportPreset preset) {
                                                      // The menu and the gallery have separate preset
                                                      // types. Whatever is not small becomes medium, which
                                                      // fits the two presets the menu offers; a third one
                                                      // would need a branch here.
                                                      if (tab)
                                                          tab->actions().copies().startResizedPresetCommand(
                                                              preset == ResizedExportPreset::small
                                                                  ? GalleryResizedPreset::small
                                                                  : GalleryResizedPreset::medium);
                                                  },
                                              .resizedCustom =
                                                  [tab] {
                                                      if (tab)
                                                          tab->actions().copies().startResizedCustomCommand();
                                                  }}});
    };
    // There is no publish call here: the follower makes the first one itself and then repeats it
    // only when the trigger differs from the last.
    followGallerySelectionCommands(photos, preferences, publish);
}

// Does for the browse tab what publishGallerySelection does for the photos tab, but without
// comparing with the last state: each signal connected here publishes again.
void publishBrowseSelection(BrowseView& browse, ActiveTabCommandCenter& center, platform::Preferences& preferences)
{
    QPointer<BrowseView> tab(&browse);
    // Each action acts on the selection of the moment it runs.
    const auto selected = [tab] {
        // A copy of the set, so the ids come in ascending order and stay as they are even if the
        // selection changes while the command works. A tab that is gone gives none.
        return tab ? std::vector<int64_t>(tab->selectedIDs().begin(), tab->selectedIDs().end()) : std::vector<int64_t>{};
    };
    const auto publish = [&center, tab, selected] {
        if (!tab)
            return;
        // A reference to the tab's own set, used only during this publish. The actions capture
        // `selected` instead and so never hold on to it.
        const std::set<int64_t>& ids = tab->selectedIDs();
        // Without routes, or without the display-path route, the default destination counts as not
        // set, and the menu keeps "Copy to Default Destination" disabled.
        const GalleryActionRoutes* routes = tab->actionRoutes();
        // Each selected photo counts for a resized copy in this tab, so one number serves as both
        // counts.
        const auto count = static_cast<int64_t>(ids.size());
        center.publish(
            ActiveTabCommandCenter::Tab::browse,
            {.state = {.selectionCount = count,
                       .copyAllCount = tab->copyAllCount(ids),
                       .resizedCount = count,
                       // The display path, as the Photos tab reads it: a resolve could rewrite the preferences.
                       .defaultDestinationSet = routes && routes->defaultDestinationDisplayPath &&
                                                !routes->defaultDestinationDisplayPath().isEmpty()},
             .actions = {.selectAll =
                             [tab] {
                                 if (tab)
                                     tab->selectWholeQuery();
                             },
                         .copy =
                             [tab, selected](bool duplicates, bool import, bool toDefault, bool wholeStacks, bool jpegOnly) {
                                 // The options are set by name because their order differs from
                                 // the action's parameters: `jpegOnly` comes last there but before
                                 // the destination and import flags here.
                                 if (tab)
                                     browsecommands::copySelection(tab, selected(),
                                                                   {.withDuplicates = duplicates,
                                                                    .wholeStacks = wholeStacks,
                                                                    .jpegOnly = jpegOnly,
                                                                    .toDefaultDestination = toDefault,
                                                                    .andImport = import});
                             },
                         .zip =
                             [tab, selected](bool wholeStacks, bool jpegOnly) {
                                 if (tab)
                                     browsecommands::zipSelection(tab, selected(), wholeStacks, jpegOnly);
                             },
                         .resized =
                             [tab, selected](ResizedExportPreset preset) {
                                 // The resized actions stop at an empty selection, while copy and
                                 // ZIP pass an empty list on to their commands.
                                 if (tab && !tab->selectedIDs().empty())
                                     browsecommands::copyResizedChosen(tab, selected(), preset);
                             },
                         .resizedCustom =
                             [tab, selected] {
                                 if (tab && !tab->selectedIDs().empty())
                                     browsecommands::copyResizedCustom(tab, selected());
                             }}});
    };
    // Recomputed on each of its inputs: the selection, the rows shown (a stack opened or closed) and
    // the default destination.
    QObject::connect(&browse, &BrowseView::selectionChanged, &browse, publish);
    QObject::connect(&browse, &BrowseView::loadFinished, &browse, publish);
    QObject::connect(&browse, &BrowseView::selectionCommandInputsChanged, &browse, publish);
    new DefaultDestinationFollower(&browse, preferences, publish);
    // Registers the tab's actions before any signal has come.
    publish();
}

// Makes the splitter and links it to the processing status and to both tabs. `parent` owns it, and
// the caller gets a plain pointer.
SimilarStackFileTypeSplitter* installStackSplitter(StackSplitNeeds needs, QObject* parent)
{
    SimilarStackFileTypeSplitter::Services splitting = SimilarStackFileTypeSplitter::coreServices();
    // Only this check is replaced; the other services stay as coreServices() set them up.
    splitting.backupOrRestoreRunning = needs.backupOrRestoreRunning;
    auto* splitter = new SimilarStackFileTypeSplitter(std::move(splitting), parent);
    ProcessingStatusSources* sources = &needs.sources;
    // The status gets a whole new state at each change, so the running flag and the two counts
    // belong to the same moment.
    QObject::connect(splitter, &SimilarStackFileTypeSplitter::stateChanged, parent, [sources, splitter] {
        sources->setStackSplit(StackSplitState{.isRunning = splitter->isRunning(),
                                               .totalStacks = splitter->totalStacks(),
                                               .splitStacks = splitter->splitStacks()});
    });
    // Both tabs are told of changed stacks, whichever of them is in front.
    QObject::connect(splitter, &SimilarStackFileTypeSplitter::similarPhotoStacksDidChange, &needs.photos,
                     &PhotosView::similarPhotoStacksDidChange);
    QObject::connect(splitter, &SimilarStackFileTypeSplitter::similarPhotoStacksDidChange, &needs.browse,
                     &BrowseView::similarPhotoStacksDidChange);
    return splitter;
}

// Links each of the three export services to a progress object of the browse tab in both
// directions: a state change feeds the progress, and its Cancel goes back to the service. The
// state is read from the service when the signal arrives. Nothing is read at set-up, so a progress
// object first hears of a run at the next state change.
void followExports(ExportServices& exports, PhotosView& photos, BrowseView& browse, SourcesSidebarInstallation& sidebar)
{
    ResizedExportService* resizedExports = &exports.resized();
    BrowseJobProgress* progress = &browse.resizedProgress();
    QObject::connect(resizedExports, &ResizedExportService::stateChanged, progress, [resizedExports, progress] {
        const ResizedServiceState& state = resizedExports->state();
        progress->follow(state.isExporting, static_cast<int>(state.processedFiles), static_cast<int>(state.totalFiles));
    });
    QObject::connect(progress, &BrowseJobProgress::cancelAsked, resizedExports, &ResizedExportService::cancel);
    // The copies and archives the browse tab starts run in the shared services too; its strips follow them.
    CopyService* copies = &exports.copy();
    BrowseJobProgress* copying = &browse.copyProgress();
    QObject::connect(copies, &CopyService::stateChanged, copying, [copies, copying] {
        const CopyServiceState& state = copies->state();
        copying->follow(state.isCopying, static_cast<int>(state.processedFiles), static_cast<int>(state.totalFiles));
    });
    // The service is shared, so Cancel here ends its run even if the copy was started from the
    // gallery.
    QObject::connect(copying, &BrowseJobProgress::cancelAsked, copies, &CopyService::cancel);
    ZipExportService* zips = &exports.zip();
    BrowseJobProgress* zipping = &browse.zipProgress();
    QObject::connect(zips, &ZipExportService::stateChanged, zipping, [zips, zipping] {
        const ZipServiceState& state = zips->state();
        zipping->follow(state.isZipping, static_cast<int>(state.processedFiles), static_cast<int>(state.totalFiles));
    });
    QObject::connect(zipping, &BrowseJobProgress::cancelAsked, zips, &ZipExportService::cancel);
    // A new default destination changes the browse tab's copy commands as it does the gallery's.
    QObject::connect(&exports.copyToDefault(), &CopyToDestinationService::defaultDisplayPathChanged, &browse,
                     &BrowseView::selectionCommandInputsChanged);
    // An import of copied files changes the catalogue behind both tabs and the sidebar. Each has
    // its own connection; one left out would hear nothing of the new photos from here.
    QObject::connect(&exports.importer(), &CopyCatalogueImporter::catalogueDidChange, &photos,
                     &PhotosView::catalogueDidChange);
    QObject::connect(&exports.importer(), &CopyCatalogueImporter::catalogueDidChange, &browse,
                     &BrowseView::catalogueDidChange);
    QObject::connect(&exports.importer(), &CopyCatalogueImporter::catalogueDidChange, &sidebar,
                     &SourcesSidebarInstallation::catalogueDidChange);
}

// Builds the gallery's job-strip row with a callback for each button. `services.culling` and
// `services.search` point to the owner's pointers and are followed only when a button is pressed,
// so the row can be made before those objects. The culling callbacks allow for null; the search
// callbacks need the search installation to exist by the time one of their buttons can be used.
GalleryJobStripRow* installGalleryJobStrips(PhotosView& photos, ProcessingStatusSources& sources,
                                            GalleryJobStripServices services, double textScale, QObject* parent)
{
    IntelligentCullingService* const* culling = services.culling;
    SearchIndexInstallation* const* search = services.search;
    return new GalleryJobStripRow(*photos.bottomStrips(), sources,
                                  {.pauseScan = [scan = &services.scan] { scan->requestPause(); },
                                   .pauseThumbnails = [builder = &services.thumbnails] { builder->pauseForPass(); },
                                   .stopCulling = [culling] {
                                       if (*culling)
                                           (*culling)->requestStopFromStatus();
                                   },
                                   .dismissCullingSummary = [culling] {
                                       if (*culling)
                                           (*culling)->clearLastSummary();
                                   },
                                   .stopNegativeDetection = [service = &services.negatives] { service->stop(); },
                                   .stopFaceIndex = [builder = &services.faceIndex] { builder->cancel(); },
                                   .pauseSearchIndex = [search] { (*search)->builder().pause(true); },
                                   .dismissSearchIndexFailure = [search] { (*search)->builder().dismissFailureNotice(); },
                                   .dismissNegativeSummary = [service = &services.negatives] {
                                       // Dismissing sets the service's last summary to none, so
                                       // the result itself is cleared and not only its strip.
                                       service->setLastSummary(std::nullopt);
                                   },
                                   .dismissThumbnailFailure = [builder = &services.thumbnails] {
                                       builder->dismissFailureNotice();
                                   },
                                   // The cache builder offers no stop: a confirmed Stop leaves its build be.
                                   .stopThumbnailCacheBuild = {},
                                   .dismissThumbnailBuildSummary = [cache = QPointer(services.cache)] {
                                       // The cache builder may be null from the start or go away
                                       // before the row; the button then does nothing.
                                       if (cache)
                                           cache->setLastBuildSummary(std::nullopt);
                                   }},
                                  textScale, parent);
}

void installBrowseServiceStrips(BrowseView& browse, ProcessingStatusSources& sources,
                                negatives::NegativeDetectionService& negatives, IntelligentCullingService* const* culling,
                                SearchIndexInstallation* const* search, double textScale)
{
    // The strips belong to the browse tab, which deletes them, so no pointer is kept. Their
    // callbacks reach the same kind of services as the gallery's row, again through pointers
    // followed at the press of a button, and here too the search installation must exist before
    // its buttons can be used.
    new BrowseServiceStrips(
        *browse.statusStack(), sources,
        {.stopCulling = [culling] { if (*culling) (*culling)->requestStopFromStatus(); },
         .dismissCullingSummary = [culling] { if (*culling) (*culling)->clearLastSummary(); },
         .cullingStageText = [](const std::optional<std::string>& stage) {
             return QString::fromStdString(FocusWorkSetFailureReport::focusAnalysisFailureText(stage));
         },
         .pauseSearchIndex = [search] { (*search)->builder().pause(true); },
         .dismissSearchIndexFailure = [search] { (*search)->builder().dismissFailureNotice(); },
         .cancelNegativeDetection = [service = &negatives] { service->stop(); },
         .dismissNegativeSummary = [service = &negatives] { service->setLastSummary(std::nullopt); }},
        textScale, &browse);
}

void showFrontTabBar(ContentView& content, QueryHeaderBar& gallery, QueryHeaderBar& browse, QObject* context)
{
    auto showFrontBar = [content = &content, gallery = &gallery, shownBrowse = &browse] {
        // One test sets both bars, so they are always told opposite things. With browse in front
        // the gallery's bar gets false and the browse bar true; with any other tab in front it is
        // the reverse.
        const bool browsing = content->selectedTab() == ContentView::TabSelection::browse;
        gallery->setShownTab(!browsing);
        shownBrowse->setShownTab(browsing);
    };
    QObject::connect(&content, &ContentView::tabDidChange, context, showFrontBar);
    // The signal tells of changes only, so the tab in front at set-up is told here.
    showFrontBar();
}

// Gives the date tree its copy commands, run by the same export services as the gallery's. The
// export services, the preferences and the routes are held by plain pointer and must outlive the
// actions, which belong to `parent`.
void installDateCopyActions(GalleryPanes& panes, DateCopyNeeds needs, QWidget* window, QObject* parent)
{
    ResizedExportService* resizedExports = &needs.exports.resized();
    platform::Preferences* preferences = &needs.preferences;
    DateCopyActions::Services dateServices{
        .recorder = needs.recorder,
        .chooseFolder = needs.chooseFolder,
        .copyToDefault = &needs.exports.copyToDefault(),
        .gates = [gates = needs.gates](std::vector<coreapi::ImageRecord> records) {
            return passDownloadGates(gates, std::move(records));
        },
        .zip = &needs.exports.zip(),
        .exportResized = [gates = needs.gates, resizedExports, preferences](
                             std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                             std::filesystem::path folder) {
            return exportResizedThroughGate(resizedExports, gates, std::move(records), std::move(spec),
                                            std::move(folder), preferences->boolValue("copyOrganizeByDate"));
        },
        .preferences = preferences,
        .copy = &needs.exports.copy(),
        .presentCustomSheet =
            [routes = &needs.routes](std::vector<coreapi::ImageRecord> records) {
                // The gallery's own sheet is used, looked up in its routes when the command is
                // chosen. The route may therefore be filled after this call; while it is empty,
                // the command does nothing.
                if (routes->presentResizedCustomSheet)
                    routes->presentResizedCustomSheet(std::move(records));
            }};
    // Has to come before the next line, which moves `dateServices` away; whatever is filled in
    // after that would not reach the actions.
    needs.materialize.fillDateActions(dateServices);
    auto* dateCopies = new DateCopyActions(std::move(dateServices), window, parent);
    // The date commands report their preparing to the shared copy service, just as the gallery's
    // copy commands do in installGalleryServices.
    QObject::connect(dateCopies, &DateCopyActions::preparingChanged, &needs.exports.copy(), &CopyService::setPreparing);
    panes.dateTree()->setCopyActions(dateCopies);
}

namespace {

// The files the companion is handed for `records`: the photos' own, or through the copy-out.
QCoro::Task<std::vector<std::string>> companionFiles(ApplePhotosEditCopyOut* copyOut,
                                                     std::vector<coreapi::ImageRecord> records,
                                                     ApplePhotosEditCopyOut::Failure onFailure)
{
    // The same fallback as in handOutFiles. The difference lies in the failures: here they go to
    // the caller's callback instead of straight to an alert.
    if (!copyOut) {
        std::vector<std::string> files;
        for (const coreapi::ImageRecord& record : records)
            files.push_back(record.filePath);
        co_return files;
    }
    auto preparing = copyOut->editableFiles(std::move(records), std::move(onFailure));
    co_return co_await std::move(preparing);
}

}  // namespace

// Returns two closures that own copies of their getters, so they can outlive this call. `builder`
// is held by plain pointer and must live as long as the routes are used; `keywords` may go
// earlier.
CompanionAppRoutes companionAppRoutes(negatives::NegativeKeywordIndex* keywords, PhotosThumbnailBuilder* builder,
                                      std::function<QWidget*()> window,
                                      std::function<ApplePhotosEditCopyOut*()> editCopyOut,
                                      std::function<void()> downloaded)
{
    const auto offersCompanion = [keywords = QPointer(keywords)](const coreapi::ImageRecord& record) {
        // The index's look-up asks for its first refresh itself.
        return canOpenInCompanionApp(
            record, {.takesExtension = [](const std::string& extension) {
                         // An extension is taken when the launcher knows its kind of file. Whether
                         // the photo is a negative is asked of the keyword index, and with the
                         // index gone the answer is no.
                         return VantelleLauncher::fileKind(extension) != VantelleLauncher::FileKind::none;
                     },
                     .isNegative = [keywords](int64_t id) { return keywords && keywords->contains(id); },
                     .program = [] { return companionAppProgram(); }});
    };
    const auto openInCompanion = [builder, window, editCopyOut, downloaded](const coreapi::ImageRecord& record) {
        VantelleLauncher::open(
            record, {.window = window,
                     .materialized =
                         [builder, downloaded](const coreapi::ImageRecord& photo) {
                             // A photo whose original has just arrived gets a build of its own
                             // only while no other build runs. `downloaded` is called in either
                             // case.
                             if (!builder->isBuilding())
                                 builder->start({photo}, false, false);
                             if (downloaded)
                                 downloaded();
                         },
                     .localFiles = [editCopyOut](std::vector<coreapi::ImageRecord> records,
                                                 ApplePhotosEditCopyOut::Failure onFailure) {
                         // The copy-out is looked up when the files are needed. A missing getter
                         // is passed on as null, and companionFiles then hands over the photos'
                         // own paths.
                         return companionFiles(editCopyOut ? editCopyOut() : nullptr, std::move(records),
                                               std::move(onFailure));
                     }});
    };
    return {.offersCompanion = offersCompanion, .openInCompanion = openInCompanion};
}

void followSearchIndexNote(ProcessingStatusSources& sources, std::vector<QueryHeaderBar*> bars, double textScale)
{
    for (QueryHeaderBar* bar : bars) {
        // Each bar needs a note of its own, since a widget can stand in only one place. The note
        // is also the context of the connection below, which ends when the note is deleted.
        auto* note = new SemanticIndexNote(textScale);
        note->setObjectName(QStringLiteral("semanticIndexNote"));
        bar->setIndexNote(note);
        const auto follow = [note, sources = QPointer(&sources)] {
            // A snapshot without a search state sets a default one, so the note is reset instead
            // of keeping what it showed last.
            if (sources)
                note->setState(sources->snapshot().search.value_or(SearchIndexState{}));
        };
        QObject::connect(&sources, &ProcessingStatusSources::changed, note, follow);
        follow();
    }
}

void followGallerySelectionCommands(PhotosView& photos, platform::Preferences& preferences,
                                    std::function<void()> publish)
{
    // The gallery owns the follower, so nothing is returned. Its constructor already publishes
    // once, so whatever `publish` uses must be ready before this call.
    new SelectionCommandFollower(photos, preferences, std::move(publish));
}

QAction* addDescriptionSearchCommand(QMenu& view, QWidget& mainWindow, SemanticSearchRunner& runner,
                                     std::vector<QueryHeaderBar*> bars, QObject* owner)
{
    // `owner` deletes the availability object, while the closures below are tied to the menu
    // command and hold it by plain pointer. It must live for as long as the command can be
    // triggered.
    auto* availability = new DescriptionSearchCommandAvailability(
        [window = QPointer(&mainWindow)]() -> QWidget* { return window; }, owner);
    QAction* command = view.addAction(QStringLiteral("Description Search"));
    command->setToolTip(QStringLiteral("Puts the cursor in the Description Search field of the tab you’re viewing, "
                                       "where you can describe the photos you want. (Ctrl+Shift+F)"));
    command->setStatusTip(command->toolTip());
    // Shown on the item only: the bar of the tab in front takes the key itself.
    command->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    // With the default context the item would claim the key for the whole window and compete with
    // the bar for it. Qt treats a key claimed twice as ambiguous and triggers neither action.
    command->setShortcutContext(Qt::WidgetShortcut);
    const auto refresh = [command, availability, runner = QPointer(&runner)] {
        // Greyed out while a search runs or a sheet covers the main window. A runner that is gone
        // counts as not searching.
        command->setEnabled(!(runner && runner->isSearching()) && !availability->mainWindowShowsSheet());
    };
    QObject::connect(availability, &DescriptionSearchCommandAvailability::mainWindowShowsSheetChanged, command, refresh);
    QObject::connect(&runner, &SemanticSearchRunner::searchingChanged, command, refresh);
    refresh();
    // Kept as QPointers, because a bar may be deleted before the command is.
    std::vector<QPointer<QueryHeaderBar>> shownBars(bars.begin(), bars.end());
    QObject::connect(command, &QAction::triggered, command,
                     [availability, window = QPointer(&mainWindow), shownBars] {
                         // Checked again at the moment of use, since the enabled state is only as
                         // fresh as the last signal.
                         if (!window || availability->mainWindowShowsSheet())
                             return;
                         // The window comes to the front first: a field in an inactive window
                         // would not get the keys typed next.
                         window->raise();
                         window->activateWindow();
                         // The request goes to each bar without asking which tab is in front;
                         // showFrontTabBar is what tells the bars which of them is shown.
                         for (const QPointer<QueryHeaderBar>& bar : shownBars)
                             if (bar)
                                 bar->requestDescriptionFocus();
                     });
    return command;
}

// Builds the selection items of the Edit menu once; a refresh then keeps their titles and states
// up to date. The items know nothing of tabs: each runs an action of the current registration, so
// the same item serves whichever tab is active. The center and the preferences must outlive the
// menu.
void addSelectionCopyCommands(QMenu& edit, ActiveTabCommandCenter& center, platform::Preferences& preferences)
{
    ActiveTabCommandCenter* hub = &center;
    platform::Preferences* prefs = &preferences;
    // Makes the handler of one item. Its four flags are fixed when the menu is built:
    // copyAction(false, true, false, false) sets only `import` and is "Copy and Import". As the
    // flags are all bool, a swapped order would still compile, so it has to match the order of the
    // tabs' copy action: duplicates, import, default destination, whole stacks.
    const auto copyAction = [hub, prefs](bool duplicates, bool import, bool toDefault, bool wholeStacks) {
        return [=] {
            const bool jpegOnly = prefs->boolValue(kJpegOnlyKey);
            // Capturing by reference works because runForActiveTab calls the closure before it
            // returns. A tab that left its copy action empty is passed over.
            runForActiveTab(*hub, [&](const TabSelectionActions& actions) {
                if (actions.copy)
                    actions.copy(duplicates, import, toDefault, wholeStacks, jpegOnly);
            });
        };
    };
    const auto zipAction = [hub, prefs](bool wholeStacks) {
        return [=] {
            const bool jpegOnly = prefs->boolValue(kJpegOnlyKey);
            runForActiveTab(*hub, [&](const TabSelectionActions& actions) {
                if (actions.zip)
                    actions.zip(wholeStacks, jpegOnly);
            });
        };
    };
    // No preset stands for the custom sheet. The two tests below exclude each other, so at most
    // one action runs.
    const auto resizedAction = [hub](std::optional<ResizedExportPreset> preset) {
        return [=] {
            runForActiveTab(*hub, [&](const TabSelectionActions& actions) {
                if (preset && actions.resized)
                    actions.resized(*preset);
                if (!preset && actions.resizedCustom)
                    actions.resizedCustom();
            });
        };
    };

    edit.addSeparator();
    QAction* copy = edit.addAction(QStringLiteral("Copy"), copyAction(false, false, false, false));
    QAction* copyAll = edit.addAction(QStringLiteral("Copy All"), copyAction(false, false, false, true));
    copyAll->setToolTip(QStringLiteral("Copies every photo in each selected stack, not only the photo on top."));
    QMenu* resized = edit.addMenu(QStringLiteral("Copy Resized"));
    QAction* small = resized->addAction(QStringLiteral("Small"), resizedAction(ResizedExportPreset::small));
    QAction* medium = resized->addAction(QStringLiteral("Medium"), resizedAction(ResizedExportPreset::medium));
    QAction* custom = resized->addAction(QStringLiteral("Custom…"), resizedAction(std::nullopt));
    QAction* copyAndImport = edit.addAction(QStringLiteral("Copy and Import"), copyAction(false, true, false, false));
    QAction* zip = edit.addAction(QStringLiteral("Copy to Zip…"), zipAction(false));
    QAction* zipAll = edit.addAction(QStringLiteral("Copy All to Zip…"), zipAction(true));
    zipAll->setToolTip(QStringLiteral("Zips every photo in each selected stack, not only the photo on top."));
    QAction* toDefault = edit.addAction(QStringLiteral("Copy to Default Destination"), copyAction(false, false, true, false));
    edit.addSeparator();
    QAction* withDuplicates = edit.addAction(QStringLiteral("Copy with duplicates"), copyAction(true, false, false, false));
    QAction* importWithDuplicates =
        edit.addAction(QStringLiteral("Copy and Import with duplicates"), copyAction(true, true, false, false));
    QAction* jpegOnly = edit.addAction(QStringLiteral("JPEG only"));
    jpegOnly->setCheckable(true);
    jpegOnly->setToolTip(QStringLiteral("When checked, the copy commands copy only the JPEG or HEIF file of each photo. "
                                        "Photos without one are skipped and counted in the copy summary."));
    // Tied to `triggered` and not to `toggled`, because the refresh calls setChecked, which emits
    // `toggled` and would flip the preference again. The stored preference is what counts: the
    // handler flips that and ignores the item's own mark, which the next refresh sets to match.
    QObject::connect(jpegOnly, &QAction::triggered, jpegOnly,
                     [prefs] { prefs->setBool(kJpegOnlyKey, !prefs->boolValue(kJpegOnlyKey)); });

    const auto refresh = [=] {
        // Without a registration the state stays at its defaults, and `enabled` below is false
        // whatever the counts are.
        const std::optional<ActiveTabCommandCenter::Registration> registration = hub->currentRegistration();
        TabSelectionMenuState state{};
        if (registration)
            state = registration->state;
        const int64_t count = state.selectionCount;
        // Three things are needed: a registered tab, at least one selected photo, and the main
        // window as the one in use.
        const bool enabled = registration && count >= 1 && hub->mainWindowIsKey();
        // Read once for each refresh, so the titles and the check mark agree.
        const bool jpeg = prefs->boolValue(kJpegOnlyKey);
        const auto title = [jpeg](const QString& base, int64_t n) { return GroupedCountFormatter::commandTitle(base, n, jpeg); };
        // One action has two names: in the browse tab it is called "Copy without duplicates",
        // which sets it apart from "Copy with duplicates" further down.
        const QString copyTitle = hub->activeTab() == ActiveTabCommandCenter::Tab::browse
                                      ? QStringLiteral("Copy without duplicates")
                                      : QStringLiteral("Copy");
        for (auto [action, base] : {std::pair{copy, copyTitle}, std::pair{copyAndImport, QStringLiteral("Copy and Import")},
                                    std::pair{zip, QStringLiteral("Copy to Zip…")},
                                    std::pair{toDefault, QStringLiteral("Copy to Default Destination")},
                                    std::pair{withDuplicates, QStringLiteral("Copy with duplicates")},
                                    std::pair{importWithDuplicates, QStringLiteral("Copy and Import with duplicates")}}) {
            action->setText(title(base, count));
            action->setEnabled(enabled);
        }
        // Must follow the loop, which has just enabled this item like the others. It also needs a
        // default destination, and that stricter condition would be overwritten if it were set
        // earlier.
        toDefault->setEnabled(enabled && state.defaultDestinationSet);
        // These two items are hidden rather than greyed out, also when nothing is selected or the
        // main window isn't in use. The test makes sure too that the count exists before it is
        // read below.
        const bool offersAll = enabled && state.copyAllCount.has_value();
        copyAll->setVisible(offersAll);
        zipAll->setVisible(offersAll);
        if (offersAll) {
            copyAll->setText(title(QStringLiteral("Copy All"), *state.copyAllCount));
            zipAll->setText(title(QStringLiteral("Copy All to Zip…"), *state.copyAllCount));
        }
        const int64_t sized = registration ? state.resizedCount : 0;
        // The tab reports the resized count apart from the selection count, so the submenu asks
        // for both: a usable selection and at least one photo to resize.
        resized->setEnabled(sized >= 1 && enabled);
        for (auto [action, base] : {std::pair{small, QStringLiteral("Small")}, std::pair{medium, QStringLiteral("Medium")},
                                    std::pair{custom, QStringLiteral("Custom…")}}) {
            // A count of 12 gives "Small (12)", and 0 gives plain "Small". The number is written
            // without separators.
            action->setText(sized < 1 ? base : base + QStringLiteral(" (") + QString::number(sized) + QStringLiteral(")"));
            // The entries look at the count alone; the submenu above them covers the other
            // conditions.
            action->setEnabled(sized >= 1);
        }
        jpegOnly->setChecked(jpeg);
    };
    QObject::connect(hub, &ActiveTabCommandCenter::changed, &edit, refresh);
    // A changed preference doesn't come with a signal of the center, so the items are also brought
    // up to date just before the menu opens.
    QObject::connect(&edit, &QMenu::aboutToShow, &edit, refresh);
    // Gives the items their first titles and states, before either signal has come.
    refresh();
}

}  // namespace ovelmere
