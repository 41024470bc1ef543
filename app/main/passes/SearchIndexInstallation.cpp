/*
 * Wires the search model holder, the index builder and the description-search runner to each other
 * and to the rest of the application, mostly through callbacks and Qt signals.
 * fillSearchIndexPassHooks puts the questions about other passes into the parts, and the
 * constructor moves those hooks into the builder's services, so the filling comes first. The
 * follow methods then connect the backup, the gallery and the look-alike menu. The stale-mark
 * coalescer is shared by the whole program: the constructor and followBackup set its environment,
 * and the destructor empties it.
 */
#include "app/main/passes/SearchIndexInstallation.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/backup/BackupRestoreService.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/gallery/common/GalleryThumbnailWriteFence.h"
#include "app/gallery/search/SemanticSimilarMenuStateCache.h"
#include "app/gallery/tab/PhotosView.h"
#include "app/help/AboutBox.h"
#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/main/passes/SavedScanFollowUpInstallation.h"
#include "app/negatives/NegativeDetectionNeighbours.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/search/ImageVectorStaleCoalescer.h"
#include "app/search/SearchIndexBuilder.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere {

// `parts` is the constructor's own copy, so its hooks can be moved out, but the preferences,
// runner and operation log in it are references to objects that must outlive this one.
SearchIndexInstallation::SearchIndexInstallation(SearchIndexParts parts, QObject* parent)
    : QObject(parent)
    , m_models(std::make_shared<search::SearchModelHolder>(platform::modelsFolderBesideProgram()))
    , m_runner(&parts.runner)
    , m_preferences(&parts.preferences)
{
    search::ImageVectorStaleCoalescer::shared().setEnvironment({.preferences = m_preferences});
    SemanticSearchRunner* runner = &parts.runner;
    search::SearchIndexBuilderServices services{.preferences = parts.preferences,
                                                .models = m_models,
                                                .recorder = &parts.operationLog};
    const QString version = QCoreApplication::applicationVersion();
    services.appVersion = version.isEmpty() ? "?" : version.toStdString();
    services.appBuild = help::programBuild().toStdString();
    services.backupOrRestoreInProgress = std::move(parts.backupOrRestoreBusy);
    services.catalogueMutationInProgress = std::move(parts.editorMutating);
    services.acquireWriterAdmission = std::move(parts.acquireWriterAdmission);
    services.releaseWriterAdmission = std::move(parts.releaseWriterAdmission);
    services.chainBlocker = std::move(parts.chainBlocker);
    services.otherPassBuilding = std::move(parts.otherPassBuilding);
    services.negativeDetectionHandOver = std::move(parts.negativeDetectionHandOver);
    // Runs on the half-filled services, before the builder takes them. A searchIsRunning set in
    // here would be overwritten by the next assignment, and so would recordProcessingResult when
    // there are saved results.
    if (parts.savedScanHooks)
        parts.savedScanHooks(services);
    services.searchIsRunning = [runner = QPointer(runner)] { return runner && runner->isSearching(); };
    if (ProcessingStatusSavedResults* results = parts.results)
        services.recordProcessingResult = [results = QPointer(results)](const SearchIndexSummary& summary) {
            if (!results)
                return;
            using Ending = ProcessingStatusSavedResults::Ending;
            // Anything but a clean or cancelled run counts as a problem, so an outcome added later
            // lands there too.
            const Ending ending = summary.outcome == SearchIndexRunOutcome::clean       ? Ending::finished
                                  : summary.outcome == SearchIndexRunOutcome::cancelled ? Ending::stopped
                                                                                        : Ending::problem;
            // Missing and unreadable thumbnails are reported as one number: 3 missing and 2
            // unreadable give 5. Photos whose embedding failed stay a number of their own.
            results->record(ProcessingStatusSavedResults::Step::search, ending, summary.attemptedCount,
                            summary.storedCount, summary.missingThumbnailCount + summary.unreadableThumbnailCount,
                            summary.embeddingFailedCount, 0);
        };
    m_builder = new search::SearchIndexBuilder(std::move(services), this);
    connect(&search::ImageVectorStaleCoalescer::shared(), &search::ImageVectorStaleCoalescer::staleMarksWritten,
            m_builder, &search::SearchIndexBuilder::staleMarksDidChange);
    if (ProcessingStatusSources* sources = parts.sources) {
        // The state is a copy, so the model holder's failure note is added for the status display
        // without changing the builder's own state. The lambda holds a share of the model holder
        // and guarded pointers to the rest.
        auto publish = [sources = QPointer(sources), builder = QPointer(m_builder), models = m_models] {
            if (!sources || !builder)
                return;
            SearchIndexState state = builder->state();
            state.modelUnavailableNote = models->visionFailureNote();
            sources->setSearch(state);
        };
        connect(m_builder, &search::SearchIndexBuilder::changed, sources, publish);
        publish();
    }

    SemanticSearchRunner::JobServices job;
    job.models = m_models;
    job.indexRebuilding = [builder = QPointer(m_builder)] { return builder && builder->isRebuilding(); };
    // No value means there is no run summary to read, which differs from 0: a run that finished
    // with nothing stored gives 0.
    job.lastStoredCount = [builder = QPointer(m_builder)]() -> std::optional<int64_t> {
        if (!builder || !builder->state().lastSummary)
            return std::nullopt;
        return builder->state().lastSummary->storedCount;
    };
    runner->setJobServices(std::move(job));
    connect(m_builder, &search::SearchIndexBuilder::searchIndexDidComplete, runner,
            &SemanticSearchRunner::searchIndexDidComplete);
}

SearchIndexInstallation::~SearchIndexInstallation()
{
    // The coalescer isn't owned here, while its environment holds the preferences pointer and,
    // after followBackup, the backup questions. The empty environment takes both away from it.
    search::ImageVectorStaleCoalescer::shared().setEnvironment({});
}

void SearchIndexInstallation::followBackup(BackupRestoreService& backup)
{
    search::ImageVectorStaleCoalescer& marks = search::ImageVectorStaleCoalescer::shared();
    QPointer<BackupRestoreService> service(&backup);
    // This takes the place of the constructor's environment, so the preferences are named again: a
    // member left out of the braces would get its default. Once the backup service is gone, both
    // questions about it answer false.
    marks.setEnvironment({.isBackingUp = [service] { return service && service->isBackingUp(); },
                          .isRestoring = [service] { return service && service->isRestoring(); },
                          .backupSnapshotQuiet = [] { return GalleryThumbnailWriteFence::shared().snapshotIsQuiet(); },
                          .preferences = m_preferences});
    connect(&backup, &BackupRestoreService::stateChanged, &marks,
            &search::ImageVectorStaleCoalescer::backupStateDidChange);
}

void SearchIndexInstallation::buildFromMenu()
{
    m_builder->start(true);
}

void SearchIndexInstallation::rebuildFromMenu(QWidget* window)
{
    // A QCoro task starts at once and runs on after its handle is dropped, so the returned task
    // isn't kept.
    rebuildTask(QPointer(this), QPointer(window));
}

// Static, with guarded pointers as parameters: a coroutine keeps copies of its parameters in its
// frame, so after a suspension it can still ask whether the installation and the window exist. A
// member coroutine would be left with a bare `this`.
QCoro::Task<void> SearchIndexInstallation::rebuildTask(QPointer<SearchIndexInstallation> self, QPointer<QWidget> window)
{
    auto confirm = [window](int64_t minutes) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Rebuild the search index?"),
                        QStringLiteral("Rebuild the search index?"), QMessageBox::NoButton, window);
        box.setInformativeText(QStringLiteral("Ovelmere indexes every photo again, which takes about %1 %2. Searches "
                                              "cover the photos already re-indexed while it runs.")
                                   .arg(QString::fromStdString(formattedCount(minutes)),
                                        minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes")));
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* rebuild = box.addButton(QStringLiteral("Rebuild"), QMessageBox::AcceptRole);
        rebuild->setAccessibleName(QStringLiteral("Rebuild the search index"));
        // Enter and Escape both land on Cancel, so a rebuild needs a deliberate choice of the
        // other button.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.setWindowModality(Qt::WindowModal);
        box.setAccessibleName(box.text());
        box.exec();
        return box.clickedButton() == rebuild;
    };
    // No check of `self` is needed here: the task runs without a break from rebuildFromMenu, a
    // member of the live object, to this line.
    auto rebuilding = self->m_builder->rebuild(confirm);
    const search::RebuildOutcome outcome = co_await rebuilding;
    if (!self || outcome.result == search::RebuildResult::started || outcome.result == search::RebuildResult::declined)
        co_return;
    const bool refused = outcome.result == search::RebuildResult::refused;
    const QString title = refused ? QStringLiteral("The search index can’t be rebuilt right now")
                                  : QStringLiteral("The search index could not be rebuilt");
    // Both texts put a full stop right after the message, so the message has to be a phrase
    // without one. A refusal's message also follows a colon in mid-sentence.
    const QString text =
        refused ? QStringLiteral("Rebuild Search Index waits until nothing else needs the index: %1. Try again when it "
                                 "has finished.")
                      .arg(QString::fromStdString(outcome.message))
                : QString::fromStdString(outcome.message) + QStringLiteral(". Nothing else was started.");
    // Unlike the question above, this box is opened without waiting, so it lives on the heap and
    // deletes itself on closing. If the window has gone by now, the box has no parent.
    QMessageBox* box = new QMessageBox(refused ? QMessageBox::Information : QMessageBox::Warning, title, QString(),
                                       QMessageBox::Ok, window);
    box->setText(title);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setAccessibleName(title);
    box->open();
}

QCoro::Task<void> SearchIndexInstallation::recoverAtLaunch()
{
    // The last step reads m_builder through `this`, so after the await it runs only if the
    // installation still exists. The version check comes after the recovery has finished.
    QPointer self(this);
    co_await m_builder->recoverInterruptedRunsAtLaunch();
    if (self)
        m_builder->markPassOwedIfWalkedVersionChanged();
}

void SearchIndexInstallation::resumeAtLaunch()
{
    m_builder->resumePendingPassAtLaunch();
}

void SearchIndexInstallation::followGallery(PhotosView& photos)
{
    // Slots called directly run in the order of their connections, so the runner is told before
    // the builder.
    connect(&photos, &PhotosView::catalogueChanged, m_runner, &SemanticSearchRunner::catalogueDidChange);
    connect(&photos, &PhotosView::catalogueChanged, m_builder, &search::SearchIndexBuilder::catalogueDidChange);
}

void SearchIndexInstallation::followSimilarMenu(SemanticSimilarMenuStateCache& states)
{
    states.setModelUnavailableProbe(
        [builder = QPointer(m_builder)] { return builder && builder->modelKnownUnavailable(); });
    connect(m_builder, &search::SearchIndexBuilder::searchIndexDidComplete, &states,
            &SemanticSimilarMenuStateCache::invalidate);
    connect(m_builder, &search::SearchIndexBuilder::searchIndexDidReset, &states,
            &SemanticSimilarMenuStateCache::invalidate);
}

void SearchIndexInstallation::fillNegativeNeighbours(negatives::NegativeDetectionNeighbours& neighbours,
                                                     SearchIndexInstallation* const* installation)
{
    // `installation` is the address of the place that will hold the pointer, and it's read again
    // at each call. Hooks filled before the installation is made therefore start working once it's
    // set. The place itself must outlive the hooks and hold either null or a live installation.
    auto builder = [installation]() -> search::SearchIndexBuilder* {
        return *installation ? &(*installation)->builder() : nullptr;
    };
    neighbours.searchIndexIsBuilding = [builder] { return builder() && builder()->isBuilding(); };
    neighbours.searchIndexLiveRunIsUserInitiated = [builder] {
        return builder() && builder()->liveRunIsUserInitiated();
    };
    neighbours.searchIndexReadiness = [builder] {
        if (!builder())
            return negatives::SearchIndexReadiness{};
        const search::AutomaticHoldSnapshot hold = builder()->automaticHoldSnapshot();
        return negatives::SearchIndexReadiness{.building = hold.building, .passPending = hold.passOwed,
                                               .pausedByUser = hold.pausedByUser, .lastRunFailed = hold.lastRunFailed,
                                               .modelUnavailable = hold.modelUnavailable,
                                               .waitingForChain = hold.waitingForChain,
                                               .notReady = hold.notReadyForAutomaticStart};
    };
    neighbours.pauseSearchIndex = [builder](bool byUser) {
        if (builder())
            builder()->pause(byUser);
    };
    neighbours.startSearchIndex = [builder](bool userInitiated) {
        if (builder())
            builder()->start(userInitiated);
    };
    neighbours.searchModelsFolder = [installation]() -> std::optional<std::filesystem::path> {
        if (!*installation)
            return std::nullopt;
        return (*installation)->models()->modelsFolder();
    };
}

void fillSearchIndexPassHooks(SearchIndexParts& parts, SearchIndexPassNeighbours neighbours)
{
    IntelligentCullingService* const* culling = neighbours.culling;
    faces::FaceRecognitionIndexBuilder* const* faceIndex = neighbours.faceIndex;
    negatives::NegativeDetectionService* const* negatives = neighbours.negatives;
    // The first pass found at work is the one named, in this order. With culling and face indexing
    // both busy, the answer is "Intelligent Culling".
    parts.chainBlocker = [culling, faceIndex, negatives]() -> std::optional<std::string> {
        if (*culling && (*culling)->isAnalyzing())
            return "Intelligent Culling";
        if (*faceIndex && (*faceIndex)->isBuilding())
            return "face recognition indexing";
        // A film-negative pass that's running but paused doesn't hold the chain.
        if (*negatives && (*negatives)->isRunning() && !(*negatives)->pausedFor())
            return "film-negative detection";
        return std::nullopt;
    };
    // Thumbnails count here but not in chainBlocker, and film-negative detection the other way
    // round. The thumbnail builder is read without a null check, so its place must be filled
    // before this hook runs.
    parts.otherPassBuilding = [thumbnails = neighbours.thumbnails, culling, faceIndex] {
        return (*thumbnails)->isBuilding() || (*culling && (*culling)->isAnalyzing()) ||
               (*faceIndex && (*faceIndex)->isBuilding());
    };
    parts.negativeDetectionHandOver = [service = *negatives] { service->queueFollowUpWholeCataloguePass(); };
    parts.savedScanHooks = [savedScan = neighbours.savedScan](search::SearchIndexBuilderServices& hooks) {
        fillSearchIndexSavedScanHooks(hooks, [savedScan]() -> ScanFollowUpServices* {
            return *savedScan ? (*savedScan)->services() : nullptr;
        });
    };
}

QCoro::Task<void> recoverSearchIndexAtLaunch(QPointer<SearchIndexInstallation> search)
{
    if (search)
        co_await search->recoverAtLaunch();
}

// The film-negative pass waits behind a saved scan's search step, so that step is settled first.
QCoro::Task<void> resumeOwedPassesAtLaunch(QPointer<SavedScanFollowUpInstallation> savedScan,
                                           QPointer<negatives::NegativeDetectionService> negativeDetection,
                                           QPointer<SearchIndexInstallation> search)
{
    if (savedScan)
        co_await savedScan->settleOwedSearchAtLaunch();
    // Checked only after the await, since `search` and `negativeDetection` can both be destroyed
    // while the saved-scan step is suspended.
    if (search)
        search->resumeAtLaunch();
    if (negativeDetection)
        negativeDetection->resumePendingPassAtLaunch();
}

}  // namespace ovelmere
