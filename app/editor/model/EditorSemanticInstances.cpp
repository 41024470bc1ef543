/*
 * Runs the chooser that turns people or objects detected in the photograph into mask components of
 * the recipe. A session starts with an analysis of the proxy image, taken from a one-source cache
 * or computed on a worker, and then gathers choices in m_session. An object click commits at once,
 * while people go through a second step for regions before applySelection commits. The commit
 * edits a copy of the recipe, hands it to the model and fills the resolution cache from the
 * analysis already held. Waiting coroutines share a cancel flag with the controller and check it,
 * mostly along with the session id, before they touch state again.
 */
#include "app/editor/model/EditorSemanticInstances.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "EditingCore/ConversionModels/SemanticReplay.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorMaskTypes.h"
#include "app/editor/model/EditorPersonHeadshots.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentationTypes.h"
#include "app/editor/model/EditorSemanticInstanceSupport.h"
#include "app/editor/model/EditorWhiteBalancePicker.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere {

using editing::ByteMask;
using editing::MaskComponent;
using editing::MaskLayer;
using editing::SemanticMaskInstance;
using namespace semanticinstances;

namespace {

// The duration handed to estimated progress. It does not limit how long an analysis may run.
constexpr std::chrono::milliseconds kEstimatedAnalysis{2400};

QImage greyImage(const ByteMask& mask)
{
    QImage image(mask.width, mask.height, QImage::Format_Grayscale8);
    // Rows are copied one at a time because QImage pads each scan line to a multiple of four
    // bytes. A mask 5 wide has 5 bytes per row, but its image has 8, so one block copy would skew
    // the picture. The mask must hold at least width times height bytes.
    for (int y = 0; y < mask.height; ++y)
        std::copy_n(mask.bytes.data() + std::size_t(y) * std::size_t(mask.width), mask.width, image.scanLine(y));
    return image;
}

QString kindName(editing::MaskKind kind)
{
    return QString::fromUtf8(editing::displayName(kind));
}

}  // namespace

editing::SegmentationService& sharedInstanceSegmentation()
{
    // A function-local static is built on the first call, even when several threads race for it.
    // Being a plain pointer, it is not destroyed during static teardown, so a late worker can
    // still use the service.
    static auto* service = new editing::SegmentationService(platform::modelsFolderBesideProgram());  // lives until exit
    return *service;
}

EditorSemanticInstanceController::EditorSemanticInstanceController(FloatingImageEditorModel& model,
                                                                   editing::SegmentationService& segmentation,
                                                                   editing::PersonRegionRuntimeStore& regions,
                                                                   EditorPersonLabelStore* labelStore, QObject* parent)
    : QObject(parent), m_model(model), m_segmentation(segmentation), m_regions(regions), m_labelStore(labelStore)
{
}

EditorSemanticInstanceController::~EditorSemanticInstanceController()
{
    // Coroutines still waiting keep their own reference to their Work, so the flag set here stays
    // readable after the controller's members are gone.
    for (Handle* handle : {&m_analysisTask, &m_personRegionAnalysisTask, &m_personRegionPreviewTask, &m_personRegionReplayTask,
                           &m_personLabelsLoadTask})
        cancel(*handle);
    for (auto& [kind, task] : m_replayTasks)
        cancel(task);
}

// Cancelling is cooperative: it sets the flag that the running coroutine looks at after its next
// wait, then lets go of the handle. Work already on a worker thread is not interrupted. A null
// handle is fine, so calling this twice does no harm.
void EditorSemanticInstanceController::cancel(Handle& handle)
{
    if (handle)
        handle->cancelled = true;
    handle.reset();
}

// ---------------------------------------------------------------- observed setters

void EditorSemanticInstanceController::setSession(std::optional<EditorSemanticChooserSession> session)
{
    // There is no comparison here, so each call emits, even when the new session equals the old
    // one. Methods edit a copy of the session and pass it in once, which gives listeners one
    // signal per finished change.
    m_session = std::move(session);
    emit stateChanged();
}

void EditorSemanticInstanceController::setAnalysisRunning(bool running)
{
    // std::exchange yields the old value, so the signal goes out only on a real change and callers
    // may pass false freely.
    if (std::exchange(m_analysisRunning, running) != running)
        emit stateChanged();
}

void EditorSemanticInstanceController::setRegionPreparationRunning(bool running)
{
    if (std::exchange(m_personRegionPreparationRunning, running) != running)
        emit stateChanged();
}

void EditorSemanticInstanceController::bumpResolutionGeneration()
{
    // The counter rises before either signal, so a listener that reads it from its slot sees the
    // new generation.
    ++m_resolutionGeneration;
    emit stateChanged();
    emit resolutionsChanged();
}

void EditorSemanticInstanceController::setPersonLabels(std::vector<EditorPersonLabel> labels)
{
    // Equal labels end here without a signal, so syncing the same people again causes no further
    // updates.
    if (labels == m_personLabels)
        return;
    m_personLabels = std::move(labels);
    emit stateChanged();
    emit resolutionsChanged();
}

// The result may hold no token. finishProgress and endProgress both accept that, so callers need
// not test it.
std::optional<EditorProgressToken> EditorSemanticInstanceController::beginProgress(const QString& message, const QString& completion)
{
    return m_model.editorProgress().begin(EditorProgressKind::segmentation, EditorProgressMode::estimated, message, completion,
                                          kEstimatedAnalysis);
}

void EditorSemanticInstanceController::finishProgress(std::optional<EditorProgressToken>& token, bool success)
{
    if (!token)
        return;
    // The member is emptied before the progress object is called, so a token is reported once and
    // a second finish or end does nothing.
    const EditorProgressToken finished = *std::exchange(token, std::nullopt);
    m_model.editorProgress().finish(finished, std::nullopt, success ? EditorProgressOutcome::success : EditorProgressOutcome::failure);
}

void EditorSemanticInstanceController::endProgress(std::optional<EditorProgressToken>& token)
{
    if (!token)
        return;
    m_model.editorProgress().end(*std::exchange(token, std::nullopt));
}

// The pointer leads into the model's current recipe, so use it at once and don't keep it across a
// recipe change or a co_await. Both ids must match: a component that sits in another layer gives
// null.
const MaskComponent* EditorSemanticInstanceController::findComponent(const Uuid& layerID, const Uuid& componentID) const
{
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        if (layer.id == layerID)
            for (const MaskComponent& component : layer.components)
                if (component.id == componentID)
                    return &component;
    return nullptr;
}

int64_t EditorSemanticInstanceController::normalizedRotation() const
{
    // In C++ the remainder keeps the sign of the dividend, hence the correction below. For
    // example, 450 gives 90, -90 stays -90 and becomes 270, and -360 gives 0.
    const int64_t rotation = m_model.recipe().rotationDegrees % 360;
    return rotation < 0 ? rotation + 360 : rotation;
}

// ---------------------------------------------------------------- the session

void EditorSemanticInstanceController::beginSession(MaskKind kind, const EditorSemanticMaskIntent& intent)
{
    // With no layer to select, the current selection is left for startSession to record as the
    // prior one.
    startSession(kind, intent, std::nullopt);
}

// Shared start for new masks and for editing an existing component. The selecting argument names a
// layer to select first, and it takes effect even where the kind is not person or object, or no
// proxy exists.
void EditorSemanticInstanceController::startSession(MaskKind kind, const EditorSemanticMaskIntent& intent, std::optional<Uuid> selecting)
{
    EditorMaskModel& masks = m_model.masks();
    if (!isInstanceKind(kind) || !m_model.proxySource()) {
        if (selecting)
            masks.setSelectedLayerID(selecting);  // chosen even when no chooser opens
        return;
    }
    EditorSemanticChooserSession session;
    {
        const EditorMaskModel::OverlayRefreshBatch batch(masks);
        if (selecting)
            masks.setSelectedLayerID(selecting);
        // An open session must be cancelled before the prior selection is recorded below. Say
        // layer A was selected and a createLayer session cleared the selection: cancelling it
        // brings A back, so the next session records A rather than nothing.
        if (m_session)
            cancelSession();
        // cancelSession has done this already if a session was open. This call covers a task left
        // without one.
        cancel(m_analysisTask);

        masks.finishBrushRecompositionProgress();
        masks.dropCanvasTools();
        m_model.whiteBalance().reconcileWhiteBalanceTarget();  // a mask-scoped pick ends with the change of masks
        m_model.rangeSession().endRangeMaskSession();
        if (m_model.activeTool() != EditorTool::mask)
            m_model.setActiveTool(EditorTool::mask);
        loadPersonLabelsIfNeeded();

        session.kind = kind;
        session.intent = intent;
        // Must be read before the createLayer case below clears the selection, because
        // cancelSession uses it to put that selection back.
        session.priorSelectedLayerID = masks.selectedLayerID();
        session.message = QStringLiteral("Analyzing the photograph…");
        if (intent.value == EditorSemanticMaskIntent::Case::update && kind == MaskKind::person)
            if (const MaskComponent* component = findComponent(intent.layerID, intent.componentID)) {
                const std::vector<PersonRegion> regions = editing::normalizedPersonRegions(component->personRegions);
                // A component without regions covers the whole person, which the chooser shows as
                // the single choice entirePerson.
                session.selectedPersonRegions = regions.empty() ? std::set<PersonRegion>{PersonRegion::entirePerson}
                                                                : std::set<PersonRegion>(regions.begin(), regions.end());
            }
        // With nothing selected, cancelSession can tell whether a layer was chosen while the
        // chooser was open: it restores the prior layer only if the selection is still empty.
        if (intent.value == EditorSemanticMaskIntent::Case::createLayer)
            masks.setSelectedLayerID(std::nullopt);
        masks.setOverlayVisible(true);
    }

    // Copied out because the session is moved from on the next line. The coroutine compares this
    // id later to see whether its session is still the open one.
    const Uuid sessionID = session.id;
    setSession(std::move(session));
    setAnalysisRunning(true);
    endProgress(m_analysisProgressToken);
    m_analysisProgressToken = beginProgress(QStringLiteral("Analyzing the photograph…"), QStringLiteral("Analysis complete."));
    // A QCoro task starts running at the call and suspends only at its first real wait. With a
    // cached object analysis it reaches its end inside the call below, so the session, the running
    // flag, the token and this handle must all be in place first.
    m_analysisTask = std::make_shared<Work>();
    runInstanceAnalysis(kind, sessionID, m_model.proxySource(), m_model.recipe().rotationDegrees, intent, m_analysisTask);
}

void EditorSemanticInstanceController::editComponent(const Uuid& layerID, const Uuid& componentID)
{
    // A component that is gone, or whose kind is neither person nor object, is ignored. The
    // pointer is not used after the call below, which takes the kind by value.
    const MaskComponent* component = findComponent(layerID, componentID);
    if (!component || !isInstanceKind(component->kind))
        return;
    startSession(component->kind, EditorSemanticMaskIntent::update(layerID, componentID), layerID);
}

// Closes the chooser without changing the recipe. It may be called with no session open: the tasks
// and progress are still stopped, and the selection and overlay are left as they are.
void EditorSemanticInstanceController::cancelSession()
{
    // Copied before m_session is cleared, since the intent, the prior layer and the step are
    // needed further down.
    const std::optional<EditorSemanticChooserSession> closing = m_session;
    cancel(m_analysisTask);
    setAnalysisRunning(false);
    endProgress(m_analysisProgressToken);
    cancelPersonRegionWork();
    if (m_session)
        setSession(std::nullopt);
    if (!closing)
        return;
    EditorMaskModel& masks = m_model.masks();
    const EditorMaskModel::OverlayRefreshBatch batch(masks);
    // Only a createLayer session cleared the selection, so only that one restores it. A layer
    // selected in the meantime is kept.
    if (closing->intent.value == EditorSemanticMaskIntent::Case::createLayer && !masks.selectedLayerID())
        masks.setSelectedLayerID(closing->priorSelectedLayerID);
    if (closing->personStep == EditorPersonChooserStep::regions) {
        // The region preview goes at once; the layer's own overlay follows when drawn.
        masks.dropOverlayImage();
        masks.refreshOverlay();
    }
}

// Stops preparation and preview of regions but leaves m_personRegionReplayTask running, because
// replay serves masks already in the recipe rather than the open chooser.
void EditorSemanticInstanceController::cancelPersonRegionWork()
{
    cancel(m_personRegionAnalysisTask);
    cancel(m_personRegionPreviewTask);
    setRegionPreparationRunning(false);
    endProgress(m_regionPreparationProgressToken);
}

// Drops all that was derived from the old photograph. The session is cleared directly and not
// through cancelSession, so no earlier layer selection is brought back.
void EditorSemanticInstanceController::resetForNewSource()
{
    cancel(m_analysisTask);
    setAnalysisRunning(false);
    endProgress(m_analysisProgressToken);
    cancelPersonRegionWork();
    cancel(m_personRegionReplayTask);
    if (m_session)
        setSession(std::nullopt);
    // Each task is flagged before the map is emptied. Clearing alone would only drop the
    // controller's handles, and the coroutines would run on to their results.
    for (auto& [kind, task] : m_replayTasks)
        cancel(task);
    m_replayTasks.clear();
    m_personAnalysis.reset();
    m_objectAnalysis.reset();
    m_analysisSource.reset();
    m_personRegionAnalysisCache.clear();
    // The generation moves only if resolutions were really dropped, so an empty cache causes no
    // needless signals.
    if (!m_resolutionCache.empty()) {
        m_resolutionCache.clear();
        bumpResolutionGeneration();
    }
}

// True only with a session present, so callers that return when it is false may dereference
// m_session afterwards.
bool EditorSemanticInstanceController::isChoosingPersonRegions() const
{
    return m_session && m_session->kind == MaskKind::person && m_session->personStep == EditorPersonChooserStep::regions;
}

std::optional<EditorSemanticInstanceController::Analysis> EditorSemanticInstanceController::cachedAnalysis(
    MaskKind kind, const editing::ImageHandle& source) const
{
    // Both cached analyses belong to the single source in m_analysisSource. A null or different
    // source is a miss, and so is a kind that has not been analyzed for this source yet.
    if (!source || m_analysisSource != source)
        return std::nullopt;
    return kind == MaskKind::person ? m_personAnalysis : m_objectAnalysis;
}

void EditorSemanticInstanceController::storeAnalysis(const Analysis& analysis, MaskKind kind, const editing::ImageHandle& source)
{
    // Both kinds are dropped when the source changes. Otherwise a person analysis of the new
    // photograph would sit beside an object analysis of the old one, and cachedAnalysis could not
    // tell them apart.
    if (m_analysisSource != source) {
        m_personAnalysis.reset();
        m_objectAnalysis.reset();
        m_analysisSource = source;
    }
    (kind == MaskKind::person ? m_personAnalysis : m_objectAnalysis) = analysis;
    // Runs for cached analyses too, because runInstanceAnalysis stores its analysis again on each
    // pass.
    if (kind == MaskKind::person)
        syncPersonLabels(analysis.instances);
}

QCoro::Task<editing::SegmentationService::Outcome> EditorSemanticInstanceController::analyze(MaskKind kind, editing::ImageHandle source)
{
    // The proxy is copied for the service off the window's thread.
    auto running = QtConcurrent::run(&editorWaitPool(), [&service = m_segmentation, source, kind] {
        // get() blocks until the service is done, which is why it runs in the wait pool and not on
        // the window's thread. The service is captured by reference and must outlive this worker,
        // even if the controller is destroyed first. The source is captured by value and stays
        // alive for the copy.
        return service.instanceAnalysis(*source, kind, true).get();
    });
    co_return co_await running;
}

QString EditorSemanticInstanceController::selectionCountMessage(const EditorSemanticChooserSession& session) const
{
    if (session.selectedOffsets.empty())
        return QStringLiteral("Choose at least one person.");
    return QString::number(session.selectedOffsets.size()) + QStringLiteral(" selected.");
}

// The arguments are taken by value because the coroutine outlives its caller's locals; references
// would dangle after the first suspension. The rule after each wait is to check self first, then
// the cancel flag, and only then members.
QCoro::Task<void> EditorSemanticInstanceController::runInstanceAnalysis(MaskKind kind, Uuid sessionID, editing::ImageHandle source,
                                                                        int64_t rotation, EditorSemanticMaskIntent intent, Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    // On a hit the service is skipped, but the rest of the path is the same, including the
    // progress finish and the storing.
    std::optional<Analysis> analysis = cachedAnalysis(kind, source);
    QString failure;
    if (!analysis) {
        auto analysing = analyze(kind, source);
        editing::SegmentationService::Outcome outcome = co_await std::move(analysing);
        if (!self || work->cancelled)
            co_return;
        analysis = std::move(outcome.analysis);
        failure = QString::fromStdString(outcome.message);
    }
    // Needed besides the check above, because the cached path skips that one. The id comparison
    // stops a late result from landing in a session opened since.
    if (work->cancelled || !m_session || m_session->id != sessionID)
        co_return;
    setAnalysisRunning(false);
    EditorSemanticChooserSession session = *m_session;
    if (!analysis) {
        // The session stays open after a failure, so the message remains visible in the chooser.
        finishProgress(m_analysisProgressToken, false);
        // Without the model file the failure says which file goes where.
        const std::optional<QString> missing = instanceModelMissingSentence(kind, m_segmentation.modelsFolder());
        session.message = QStringLiteral("Instance analysis failed: ") + (missing ? *missing : failure);
        session.messageIsError = true;
        setSession(std::move(session));
        co_return;
    }
    finishProgress(m_analysisProgressToken, true);
    storeAnalysis(*analysis, kind, source);
    session.analysis = analysis;
    const int64_t n = int64_t(analysis->instances.size());
    if (kind != MaskKind::person) {
        if (n > 0)
            session.message = QStringLiteral("Click the object in the photograph.");
        else {
            session.message = QStringLiteral("No selectable foreground objects were detected. No mask was created.");
            session.messageIsError = false;
        }
        setSession(std::move(session));
        co_return;
    }

    setSession(session);  // the people are listed while their headshots are cut
    std::vector<EditorPersonInstance> people;
    // The people go in instance order, since headshot() later reads the results by the same
    // offsets that selectedOffsets holds.
    for (const SemanticMaskInstance& instance : analysis->instances)
        people.push_back({greyImage(instance.mask), instance.anchor});
    auto picturing = QtConcurrent::run(&editorWaitPool(), [source] {
        const editing::SceneImage rgba = sceneImageOf(*source);
        // A QImage built over a foreign buffer does not own it. The copy() makes it own its pixels
        // before rgba is destroyed at the end of the lambda. The stride is given as width times 4,
        // so rows are read without padding.
        return QImage(rgba.rgba.data(), int(rgba.width), int(rgba.height), int(rgba.width) * 4, QImage::Format_RGBA8888).copy();
    });
    const QImage photo = co_await picturing;
    if (!self || work->cancelled)
        co_return;
    auto cutting = personHeadshots(photo, std::move(people), rotation);
    std::vector<std::optional<QImage>> headshots = co_await std::move(cutting);
    if (!self || work->cancelled || !m_session || m_session->id != sessionID)
        co_return;
    session = *m_session;  // a choice made during the wait is kept
    session.personHeadshots = std::move(headshots);
    if (n > 0) {
        const std::optional<int64_t> faces = analysis->detectedFaceCount;
        // The note appears only when there are more faces than masks. With 2 masks and 3 faces the
        // text names both counts; with 2 masks and 2 faces, or no face count, it is just "2 people
        // detected."
        if (faces && *faces > n)
            session.message = QString::number(n) +
                              (n == 1 ? QStringLiteral(" person mask detected. ") : QStringLiteral(" person masks detected. ")) +
                              QStringLiteral("Vision also found ") + QString::number(*faces) +
                              QStringLiteral(" faces, so the People result may be incomplete.");
        else
            session.message = QString::number(n) + (n == 1 ? QStringLiteral(" person detected.") : QStringLiteral(" people detected."));
        if (intent.value == EditorSemanticMaskIntent::Case::update)
            if (const MaskComponent* component = findComponent(intent.layerID, intent.componentID)) {
                // A component that selects everyone takes in whoever this analysis finds, without
                // matching its stored anchors. With 4 people found, the offsets become 0 to 3.
                if (component->selectsAllDetectedPeople) {
                    for (int i = 0; i < int(n); ++i)
                        session.selectedOffsets.insert(i);
                    session.selectsAllPeople = true;
                } else {
                    std::vector<editing::SemanticInstanceAnchor> anchors;
                    for (const SemanticMaskInstance& instance : analysis->instances)
                        anchors.push_back(instance.anchor);
                    // Stored anchors are matched to the people found now, because offsets are
                    // positions in one analysis and are not kept in the recipe. If no match comes
                    // back, nobody is preselected here and the user chooses anew.
                    if (const auto matched = editing::SemanticReplay::matchAnchors(component->semanticAnchors, anchors))
                        for (const size_t index : *matched)
                            session.selectedOffsets.insert(int(index));
                }
            }
    } else {
        session.message = QStringLiteral("No people were detected. No mask was created.");
        session.messageIsError = false;
    }
    setSession(std::move(session));
}

// Handles a click on the photograph in an object session. A hit commits at once, while a miss or a
// missing analysis only changes the message and leaves the session open.
void EditorSemanticInstanceController::selectObject(editing::PointD point)
{
    if (!m_session || m_session->kind != MaskKind::object)
        return;
    EditorSemanticChooserSession session = *m_session;
    if (!session.analysis) {
        if (m_analysisRunning) {
            // Three cases meet here: a running analysis asks for patience, an earlier error
            // message is kept so that its cause stays readable, and otherwise the lack of an
            // analysis is reported.
            session.message = QStringLiteral("Still analyzing the photograph — one moment.");
            session.messageIsError = false;
        } else if (!session.messageIsError) {
            session.message = QStringLiteral("The photograph has not been analyzed yet.");
            session.messageIsError = true;
        }
        setSession(std::move(session));
        return;
    }
    const std::vector<SemanticMaskInstance>& instances = session.analysis->instances;
    if (instances.empty()) {
        session.message = QStringLiteral("No selectable foreground objects were detected. No mask was created.");
        session.messageIsError = false;
        setSession(std::move(session));
        return;
    }
    const SemanticMaskInstance* hit = editing::instanceAt(point, instances);
    if (!hit) {
        // The point of a miss is recorded too, but without a commit. The next hit replaces it.
        session.guidancePoint = point;
        session.message = QStringLiteral("That click did not hit a detected object. Try inside the object.");
        session.messageIsError = true;
        setSession(std::move(session));
        return;
    }
    session.guidancePoint = point;
    // The hit points into the instance vector, so subtracting its start gives the offset: the
    // third instance gives 2. This must come before the session is moved below, as that vector
    // belongs to it.
    session.selectedOffsets = {int(hit - instances.data())};
    session.message = QStringLiteral("Object selected.");
    session.messageIsError = false;
    // Stored before the commit, because commitSession takes its choices from m_session.
    setSession(std::move(session));
    commitSession(false);
}

// ---------------------------------------------------------------- people and regions

void EditorSemanticInstanceController::togglePerson(int offset)
{
    if (!m_session || m_session->kind != MaskKind::person || !m_session->analysis || offset < 0 ||
        offset >= int(m_session->analysis->instances.size()))
        return;
    EditorSemanticChooserSession session = *m_session;
    // erase returns how many entries it removed. A 1 means the person was selected and is now off,
    // and a 0 means the offset must be added.
    if (!session.selectedOffsets.erase(offset))
        session.selectedOffsets.insert(offset);
    // Any single toggle ends the everyone mode, even if all are ticked again. With 3 people,
    // switching one off and on leaves offsets 0, 1 and 2 but a false flag, so the mask is stored
    // for those three anchors and not for everyone.
    session.selectsAllPeople = false;
    session.message = selectionCountMessage(session);
    session.messageIsError = false;
    setSession(std::move(session));
}

void EditorSemanticInstanceController::selectAllPeople()
{
    if (!m_session || m_session->kind != MaskKind::person || !m_session->analysis || m_session->analysis->instances.empty())
        return;
    EditorSemanticChooserSession session = *m_session;
    const int n = int(session.analysis->instances.size());
    session.selectedOffsets.clear();
    for (int i = 0; i < n; ++i)
        session.selectedOffsets.insert(i);
    // The flag matters beyond the offsets: it goes into the component as selectsAllDetectedPeople,
    // and a later edit then selects everyone found at that time.
    session.selectsAllPeople = true;
    session.message = QStringLiteral("All ") + QString::number(n) + QStringLiteral(" selected.");
    session.messageIsError = false;
    setSession(std::move(session));
}

void EditorSemanticInstanceController::continueToRegions()
{
    // Only the people step with at least one person chosen may go on, so a repeated call in the
    // regions step does not restart the preparation.
    if (!m_session || m_session->kind != MaskKind::person || m_session->personStep != EditorPersonChooserStep::people ||
        !m_session->analysis || m_session->selectedOffsets.empty())
        return;
    EditorSemanticChooserSession session = *m_session;
    session.personStep = EditorPersonChooserStep::regions;
    session.personRegionPreparationComplete = false;
    session.personRegionAnalyses.clear();
    session.message = QStringLiteral("Preparing People regions…");
    session.messageIsError = false;
    const Uuid sessionID = session.id;
    // The id and the analysis are copied out before the session is moved. The region step must
    // also be stored before the two calls below, so that isChoosingPersonRegions() already holds
    // for them.
    const Analysis analysis = *session.analysis;
    setSession(std::move(session));
    refreshRegionStep();
    preparePersonRegions(sessionID, analysis);
}

void EditorSemanticInstanceController::returnToPeople()
{
    if (!isChoosingPersonRegions())
        return;
    // Region work stops before its results are cleared, so a late one does not refill them. The
    // chosen people and regions stay as they were, and only the per-person analyses are dropped,
    // as the choice of people may now change.
    cancelPersonRegionWork();
    EditorSemanticChooserSession session = *m_session;
    session.personStep = EditorPersonChooserStep::people;
    session.personRegionAnalyses.clear();
    session.personRegionPreparationComplete = false;
    session.message = selectionCountMessage(session);
    session.messageIsError = false;
    setSession(std::move(session));
    m_model.masks().dropOverlayImage();  // the region preview
    m_model.masks().refreshOverlay();
}

void EditorSemanticInstanceController::toggleRegion(PersonRegion region)
{
    // entirePerson is tested on its own and accepted whether or not the list of supported regions
    // names it.
    const bool offered = region == PersonRegion::entirePerson ||
                         std::find(editing::kPersonRegionSupportedRegions.begin(), editing::kPersonRegionSupportedRegions.end(),
                                   region) != editing::kPersonRegionSupportedRegions.end();
    if (!isChoosingPersonRegions() || !offered)
        return;
    EditorSemanticChooserSession session = *m_session;
    if (region == PersonRegion::entirePerson)
        session.selectedPersonRegions = {PersonRegion::entirePerson};
    else {
        // The whole person and single regions exclude each other. Picking a region while
        // entirePerson is set leaves just that region, and picking it again leaves an empty set,
        // which applySelection refuses until something is chosen.
        session.selectedPersonRegions.erase(PersonRegion::entirePerson);
        if (!session.selectedPersonRegions.erase(region))
            session.selectedPersonRegions.insert(region);
    }
    session.messageIsError = false;
    setSession(std::move(session));
    refreshRegionStep();
}

std::optional<QString> EditorSemanticInstanceController::regionAvailability(PersonRegion region) const
{
    // No text is given until preparation is complete, since missing results would otherwise read
    // as a region that could not be identified.
    if (region == PersonRegion::entirePerson || !isChoosingPersonRegions() || !m_session->personRegionPreparationComplete)
        return std::nullopt;
    int found = 0;
    const int chosen = int(m_session->selectedOffsets.size());
    // A person without an analysis entry counts as not having the region. If 2 of 3 chosen people
    // have it, the text is "Available for 2 of 3 people"; with all 3 it is "Available", and with
    // none the last line applies.
    for (const int offset : m_session->selectedOffsets) {
        const auto analysis = m_session->personRegionAnalyses.find(offset);
        if (analysis != m_session->personRegionAnalyses.end() && analysis->second.masks.contains(region))
            ++found;
    }
    if (found == chosen)
        return QStringLiteral("Available");
    if (found > 0)
        return QStringLiteral("Available for ") + QString::number(found) + QStringLiteral(" of ") + QString::number(chosen) +
               QStringLiteral(" people");
    return QStringLiteral("Not identified reliably");
}

bool EditorSemanticInstanceController::offersSeparateMasks() const
{
    // Separate masks make sense only for a new layer and two or more people. An update or an added
    // component has one target layer.
    return m_session && m_session->kind == MaskKind::person && m_session->selectedOffsets.size() > 1 &&
           m_session->intent.value == EditorSemanticMaskIntent::Case::createLayer;
}

QString EditorSemanticInstanceController::applyTitle() const
{
    // The update case is tested first, so its title stays the same however many people are chosen.
    if (m_session && m_session->intent.value == EditorSemanticMaskIntent::Case::update)
        return QStringLiteral("Apply People & Regions");
    if (m_session && m_session->selectedOffsets.size() > 1)
        return QStringLiteral("Create Combined Mask");
    return QStringLiteral("Create Person Mask");
}

void EditorSemanticInstanceController::applySelection(bool separately)
{
    if (!isChoosingPersonRegions() || m_session->selectedPersonRegions.empty())
        return;
    // The condition is checked again here, so a request for separate masks that no longer fits is
    // dropped rather than turned into a combined one.
    if (separately && !offersSeparateMasks())
        return;
    commitSession(separately);
}

std::optional<QImage> EditorSemanticInstanceController::headshot(int offset) const
{
    // The list is shorter than the people, or empty, until the headshots are cut. An entry inside
    // the range may also hold no picture.
    if (!m_session || offset < 0 || offset >= int(m_session->personHeadshots.size()))
        return std::nullopt;
    return m_session->personHeadshots[size_t(offset)];
}

// ---------------------------------------------------------------- commit

void EditorSemanticInstanceController::commitSession(bool separateLayers)
{
    if (!m_session)
        return;
    // A full copy, because m_session is cleared further down while the intent, the analysis and
    // the offsets are still in use. The intent reference below points into this copy for the same
    // reason.
    const EditorSemanticChooserSession session = *m_session;
    if (!session.analysis || session.selectedOffsets.empty()) {
        // A refusal keeps the session open with all its choices and changes only the message.
        EditorSemanticChooserSession refused = session;
        refused.message = QStringLiteral("Choose an instance before creating the mask.");
        refused.messageIsError = true;
        setSession(std::move(refused));
        return;
    }
    const std::vector<int> positions = sortedOffsets(session.selectedOffsets);
    const bool person = session.kind == MaskKind::person;

    MaskComponent templateComponent = EditorMaskModel::makeMaskComponent(session.kind);
    // The template collects the chosen anchors in ascending offset order, whatever order they were
    // clicked in. Each branch of the switch then uses it in its own way.
    for (const int position : positions)
        templateComponent.semanticAnchors.push_back(session.analysis->instances[size_t(position)].anchor);
    if (person) {
        templateComponent.selectsAllDetectedPeople = session.selectsAllPeople;
        templateComponent.semanticMaskVersion = editing::kPersonInstanceAnchorVersion;
        templateComponent.personRegions = editing::normalizedPersonRegions({session.selectedPersonRegions.begin(),
                                                                            session.selectedPersonRegions.end()});
        // After normalizing, no regions means the whole person. Such a mask does not depend on the
        // region model, so it carries no region model version.
        templateComponent.personModelVersion =
            templateComponent.personRegions.empty() ? std::nullopt : std::optional<std::string>(kRegionModelVersion);
    } else {
        if (!session.guidancePoint)
            return;
        templateComponent.selectsAllDetectedPeople = false;
        templateComponent.objectGuidance = editing::ObjectMaskGuidance{editing::ObjectMaskGuidanceKind::click,
                                                                       {{session.guidancePoint->x, session.guidancePoint->y}}};
        templateComponent.semanticMaskVersion = editing::kObjectClickAnchorVersion;
    }

    // All edits go to this copy. The early exits below therefore leave the model's recipe
    // untouched, and setRecipe applies the whole change at once under one undo name.
    editing::NegativeConversionRecipe changed = m_model.recipe();
    // The pointer leads into changed.maskLayers and holds only until a layer is added to that
    // vector.
    const auto layerAt = [&](const Uuid& id) -> MaskLayer* {
        for (MaskLayer& layer : changed.maskLayers)
            if (layer.id == id)
                return &layer;
        return nullptr;
    };
    QString undoName;
    Uuid target;
    std::vector<std::pair<Uuid, std::vector<int>>> made;  // component id, the positions it came from
    const EditorSemanticMaskIntent& intent = session.intent;
    switch (intent.value) {
    case EditorSemanticMaskIntent::Case::update: {
        MaskLayer* layer = layerAt(intent.layerID);
        // If the layer is gone, the iterator is an empty placeholder. The test below looks at the
        // layer first, so the placeholder is never compared.
        auto component = layer ? std::find_if(layer->components.begin(), layer->components.end(),
                                              [&](const MaskComponent& c) { return c.id == intent.componentID; })
                               : std::vector<MaskComponent>::iterator{};
        if (!layer || component == layer->components.end()) {
            cancelSession();
            return;
        }
        // Fields are copied one by one instead of replacing the component, so its id, combine mode
        // and other settings survive the edit.
        component->semanticAnchors = templateComponent.semanticAnchors;
        component->selectsAllDetectedPeople = templateComponent.selectsAllDetectedPeople;
        component->objectGuidance = templateComponent.objectGuidance;
        component->semanticMaskVersion = templateComponent.semanticMaskVersion;
        if (person) {
            component->personRegions = templateComponent.personRegions;
            component->personModelVersion = templateComponent.personModelVersion;
        }
        // The name is rebuilt only while this component is the layer's only one. With two or more,
        // it would describe just a part of the layer.
        if (layer->components.size() == 1)
            layer->name = (person ? peopleMaskName(*component) : kindName(session.kind)).toStdString();
        undoName = person ? QStringLiteral("Change People") : QStringLiteral("Change Object");
        target = intent.layerID;
        made.emplace_back(component->id, positions);
        break;
    }
    case EditorSemanticMaskIntent::Case::addComponent: {
        MaskLayer* layer = layerAt(intent.layerID);
        if (!layer) {
            cancelSession();
            return;
        }
        // The first component of a layer has nothing to subtract from or intersect with, so it is
        // always an add. A subtract intent on an empty layer is stored as add, and its undo name
        // then begins with "Add" too.
        templateComponent.mode = layer->components.empty() ? editing::MaskCombineMode::add : intent.mode;
        const QString word = templateComponent.mode == editing::MaskCombineMode::intersect ? QStringLiteral("Intersect")
                             : templateComponent.mode == editing::MaskCombineMode::subtract ? QStringLiteral("Exclude")
                                                                                            : QStringLiteral("Add");
        undoName = word + QStringLiteral(" ") + kindName(session.kind);
        made.emplace_back(templateComponent.id, positions);
        layer->components.push_back(templateComponent);
        target = intent.layerID;
        break;
    }
    case EditorSemanticMaskIntent::Case::createLayer:
        if (!separateLayers) {
            MaskLayer layer((person ? peopleMaskName(templateComponent) : kindName(session.kind)).toStdString());
            layer.components.push_back(templateComponent);
            made.emplace_back(templateComponent.id, positions);
            // The id is taken before the layer is moved into the recipe.
            target = layer.id;
            changed.maskLayers.push_back(std::move(layer));
            undoName = QStringLiteral("Add ") + kindName(session.kind) + QStringLiteral(" Mask");
        } else {
            // One layer with one component is made per person: offsets 0 and 2 give two layers,
            // each with a single anchor. The regions are shared, but selectsAllDetectedPeople is
            // not copied from the template, as each mask stands for its own person.
            for (const int position : positions) {
                MaskComponent single = EditorMaskModel::makeMaskComponent(MaskKind::person);
                single.semanticAnchors = {session.analysis->instances[size_t(position)].anchor};
                single.semanticMaskVersion = editing::kPersonInstanceAnchorVersion;
                single.personRegions = templateComponent.personRegions;
                single.personModelVersion = templateComponent.personModelVersion;
                MaskLayer layer(peopleMaskName(single).toStdString());
                layer.components.push_back(single);
                made.emplace_back(single.id, std::vector<int>{position});
                // target equals a default Uuid until the first layer is made, so the first of the
                // new layers ends up selected.
                if (target == Uuid())
                    target = layer.id;
                changed.maskLayers.push_back(std::move(layer));
            }
            undoName = QStringLiteral("Add People Masks");
        }
        break;
    }
    m_model.setRecipe(changed, undoName);

    // The analysis in hand resolves the new components at once.
    bool stored = false;
    // Walks the recipe as the model now holds it, not the edited copy, so the cache keys are built
    // from the components that will be looked up.
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components) {
            const auto origin = std::find_if(made.begin(), made.end(), [&](const auto& entry) { return entry.first == component.id; });
            // Components this commit did not touch are skipped, as are those whose key is already
            // cached, for instance after an edit that returns to an earlier choice.
            if (origin == made.end() || m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                continue;
            if (component.kind == MaskKind::person && !editing::normalizedPersonRegions(component.personRegions).empty()) {
                if (const auto resolution = regionResolution(session, origin->second)) {
                    storeResolution(component, resolution->first, resolution->second);
                    stored = true;
                }
                // If the session has no region result for these people, nothing is stored. Falling
                // through would cache the mask of the whole person under the key of a component
                // limited to regions.
                continue;
            }
            const editing::SemanticMaskResolution resolution = editing::resolvedMask(component, *session.analysis);
            storeResolution(component, resolution.mask, resolution.status);
            stored = true;
        }

    // The session is closed directly and not through cancelSession, which is meant for giving up:
    // it would restore the prior layer instead of leading to the new one.
    setSession(std::nullopt);
    cancel(m_analysisTask);
    setAnalysisRunning(false);
    cancelPersonRegionWork();
    EditorMaskModel& masks = m_model.masks();
    const EditorMaskModel::OverlayRefreshBatch batch(masks);
    masks.setSelectedLayerID(target);
    masks.setOverlayVisible(true);
    // An update changes a component that was there before, so only new layers and added components
    // are revealed.
    if (intent.value != EditorSemanticMaskIntent::Case::update)
        masks.revealCreatedLayer(target);
    // The generation, the preview and the overlay move only if a mask was stored just now.
    if (stored) {
        bumpResolutionGeneration();
        m_model.schedulePreviewRender();
        masks.refreshOverlay();
    }
}

// Builds a layer name from the labels of the anchored people, then adds the regions. Labels are
// looked up in m_personLabels as it stands, so a person whose label is not there yet counts as
// unnamed.
QString EditorSemanticInstanceController::peopleMaskName(const MaskComponent& component)
{
    loadPersonLabelsIfNeeded();
    QStringList names;
    bool allNamed = true;
    for (const editing::SemanticInstanceAnchor& anchor : component.semanticAnchors) {
        const std::optional<size_t> index = personLabelIndex(anchor, m_personLabels);
        const QString name = index ? trimmed(m_personLabels[*index].customName) : QString();
        // One unnamed person is enough to drop the names: with two of three named, the result is
        // "3 People", not a partial list.
        if (name.isEmpty())
            allNamed = false;
        else
            names << name;
    }
    QString name;
    const qsizetype n = names.size();
    // allNamed starts out true and stays so for a component without anchors, so the count must be
    // tested as well before names.front() is reached. Up to four names are joined with " + ". From
    // five on the name is "All People" if everyone is selected, otherwise a count such as "5
    // People".
    if (allNamed && n > 0) {
        if (component.selectsAllDetectedPeople)
            name = n >= 5 ? QStringLiteral("All People") : names.join(QStringLiteral(" + "));
        else
            name = n == 1 ? names.front() : n >= 5 ? QString::number(n) + QStringLiteral(" People") : names.join(QStringLiteral(" + "));
    } else if (component.selectsAllDetectedPeople)
        name = QStringLiteral("All People");
    else
        name = component.semanticAnchors.size() == 1 ? QStringLiteral("Person")
                                                     : QString::number(component.semanticAnchors.size()) + QStringLiteral(" People");
    return regionSuffixedName(name, component.personRegions);
}

}  // namespace ovelmere
