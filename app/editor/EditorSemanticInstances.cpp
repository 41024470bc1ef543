/*
 * Runs the chooser that turns detected people and objects into mask components, and keeps the
 * resolved mask of stored components in a cache keyed by their content. A session starts with an
 * analysis of the proxy image, gathers choices, and ends in a commit that edits the recipe and
 * fills the cache from the analysis in hand. Recipe components without a cache entry are replayed
 * later, in the background or by an awaited pass. The slow steps are coroutines that check after a
 * wait whether the controller, their work handle or the session is still current. Analyses belong
 * to one source handle, and person labels are found by anchor, not by offset.
 */
#include "app/editor/EditorSemanticInstances.h"

#include <algorithm>

#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "EditingCore/ConversionModels/SemanticReplay.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "app/editor/EditorFutures.h"
#include "app/editor/EditorMaskModel.h"
#include "app/editor/EditorMaskTypes.h"
#include "app/editor/EditorPersonHeadshots.h"
#include "app/editor/EditorRangeSession.h"
#include "app/editor/EditorSegmentationTypes.h"
#include "app/editor/FloatingImageEditorModel.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere {

using editing::ByteMask;
using editing::MaskComponent;
using editing::MaskLayer;
using editing::SemanticMaskInstance;

namespace {

// Expected duration that paces the estimated progress bar, for the instance analysis and the
// region preparation alike. It limits nothing: the bar closes when finishProgress or endProgress
// is called.
constexpr std::chrono::milliseconds kEstimatedAnalysis{2400};

editing::ImageHandle maskHandle(const ByteMask& mask)
{
    return maskImageOf(mask.bytes, mask.width, mask.height);
}

QImage greyImage(const ByteMask& mask)
{
    QImage image(mask.width, mask.height, QImage::Format_Grayscale8);
    // Rows are copied one at a time because the mask is packed while QImage pads its scan lines to
    // four bytes. At width 5, row y starts at byte 5*y in the mask but at 8*y in the image, so one
    // block copy would shear the picture.
    for (int y = 0; y < mask.height; ++y)
        std::copy_n(mask.bytes.data() + std::size_t(y) * std::size_t(mask.width), mask.width, image.scanLine(y));
    return image;
}

QString trimmed(const std::optional<std::string>& name)
{
    // A missing name and one made of blanks both come out empty, so callers need just isEmpty() to
    // see that a person is unnamed.
    return name ? QString::fromStdString(*name).trimmed() : QString();
}

QString kindName(editing::MaskKind kind)
{
    return QString::fromUtf8(editing::displayName(kind));
}

std::vector<int> sortedOffsets(const std::set<int>& offsets)
{
    return {offsets.begin(), offsets.end()};  // a set iterates ascending
}

std::string regionKey(const editing::SemanticInstanceAnchor& anchor, int64_t rotation)
{
    // The rotation is in the key because the region analysis takes it as input, and the model
    // version keeps results of different versions apart. The source image is not in the key, which
    // is why resetForNewSource empties the cache.
    return anchor.toJson().dump() + "|" + std::to_string(rotation) + "|" +
           EditorSemanticInstanceController::kRegionModelVersion;
}

bool isInstanceKind(editing::MaskKind kind)
{
    // Gate for the session and for replay: components of other kinds in the recipe are passed over
    // here and never enter the resolution cache.
    return kind == editing::MaskKind::person || kind == editing::MaskKind::object;
}

}  // namespace

editing::SegmentationService& sharedInstanceSegmentation()
{
    // Built on the first call; the language makes that initialization thread-safe. Since the
    // object is not deleted, no destructor of it runs at exit while a pool thread might still use
    // it.
    static auto* service = new editing::SegmentationService(platform::modelsFolderBesideProgram());  // lives until exit
    return *service;
}

// The model, the segmentation service and the region store are kept by reference and must outlive
// the controller. The two services must also outlive running background work, whose lambdas refer
// to them directly. The label store may be null; labels are then neither loaded nor written.
EditorSemanticInstanceController::EditorSemanticInstanceController(FloatingImageEditorModel& model,
                                                                   editing::SegmentationService& segmentation,
                                                                   editing::PersonRegionRuntimeStore& regions,
                                                                   EditorPersonLabelStore* labelStore, QObject* parent)
    : QObject(parent), m_model(model), m_segmentation(segmentation), m_regions(regions), m_labelStore(labelStore)
{
}

EditorSemanticInstanceController::~EditorSemanticInstanceController()
{
    // Waiting coroutines own a share of their Work object, so the flag set here still reaches them
    // after the controller is gone.
    for (Handle* handle : {&m_analysisTask, &m_personRegionAnalysisTask, &m_personRegionPreviewTask, &m_personRegionReplayTask,
                           &m_personLabelsLoadTask})
        cancel(*handle);
    for (auto& [kind, task] : m_replayTasks)
        cancel(task);
}

// Cancelling is cooperative. The flag is set first and then the controller's share is dropped; the
// coroutine keeps its own share and returns at its next check. A pool thread that is already
// computing runs on and its result is dropped. An empty handle is accepted.
void EditorSemanticInstanceController::cancel(Handle& handle)
{
    if (handle)
        handle->cancelled = true;
    handle.reset();
}

// ---------------------------------------------------------------- observed setters

void EditorSemanticInstanceController::setSession(std::optional<EditorSemanticChooserSession> session)
{
    // The single place that writes m_session. Callers copy the session, change the copy and hand
    // it back, so listeners see a finished state instead of half of a change. The signal goes out
    // even if the new value equals the old one.
    m_session = std::move(session);
    emit stateChanged();
}

void EditorSemanticInstanceController::setAnalysisRunning(bool running)
{
    // The exchange stores the new value and compares it with the old one in a single step, so
    // repeated calls with the same value stay silent.
    if (std::exchange(m_analysisRunning, running) != running)
        emit stateChanged();
}

void EditorSemanticInstanceController::setRegionPreparationRunning(bool running)
{
    if (std::exchange(m_personRegionPreparationRunning, running) != running)
        emit stateChanged();
}

// Belongs after a change to the resolution cache. Callers that store several masks in a row call
// it once at the end, except resolveMissingSemanticMasks, whose region loop calls it per stored
// mask.
void EditorSemanticInstanceController::bumpResolutionGeneration()
{
    ++m_resolutionGeneration;
    emit stateChanged();
    emit resolutionsChanged();
}

void EditorSemanticInstanceController::setPersonLabels(std::vector<EditorPersonLabel> labels)
{
    // An equal list ends here, which spares listeners a needless rebuild. A real change also sends
    // resolutionsChanged, as componentSummary builds its text from these labels.
    if (labels == m_personLabels)
        return;
    m_personLabels = std::move(labels);
    emit stateChanged();
    emit resolutionsChanged();
}

// The returned token may be empty; finishProgress and endProgress both accept that. Whoever stores
// the token must end the former one first, or its bar would have no owner left to close it.
std::optional<EditorProgressToken> EditorSemanticInstanceController::beginProgress(const QString& message, const QString& completion)
{
    return m_model.editorProgress().begin(EditorProgressKind::segmentation, EditorProgressMode::estimated, message, completion,
                                          kEstimatedAnalysis);
}

void EditorSemanticInstanceController::finishProgress(std::optional<EditorProgressToken>& token, bool success)
{
    if (!token)
        return;
    // The member is emptied before the progress model is called, so a second finish or end for the
    // same run does nothing, even if it comes from a handler of this call.
    const EditorProgressToken finished = *std::exchange(token, std::nullopt);
    m_model.editorProgress().finish(finished, std::nullopt, success ? EditorProgressOutcome::success : EditorProgressOutcome::failure);
}

// Closes a bar without reporting success or failure, for work that was cancelled or replaced.
// finishProgress is the one for work that ran to its end.
void EditorSemanticInstanceController::endProgress(std::optional<EditorProgressToken>& token)
{
    if (!token)
        return;
    m_model.editorProgress().end(*std::exchange(token, std::nullopt));
}

// The pointer leads into the model's current recipe and is good just until that recipe changes.
// Don't keep it across setRecipe or a co_await; null means that the layer or the component is
// gone.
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
    // The remainder keeps the sign of the dividend in C++, so negative angles need the added turn:
    // -90 gives -90 and then 270, while 450 gives 90. The result lies in 0 to 359, and equal
    // orientations share one region cache key.
    const int64_t rotation = m_model.recipe().rotationDegrees % 360;
    return rotation < 0 ? rotation + 360 : rotation;
}

// ---------------------------------------------------------------- the session

void EditorSemanticInstanceController::beginSession(MaskKind kind, const EditorSemanticMaskIntent& intent)
{
    // Nothing is changed before this test, so a refused call leaves the open session and the
    // current tool as they are.
    if (!isInstanceKind(kind) || !m_model.proxySource())
        return;
    // The old session is closed first because cancelSession may give back the layer selection it
    // had cleared. Otherwise the new session would note the cleared selection as the prior one.
    if (m_session)
        cancelSession();
    cancel(m_analysisTask);

    EditorMaskModel& masks = m_model.masks();
    masks.finishBrushRecompositionProgress();
    masks.dropCanvasTools();
    m_model.rangeSession().end();
    if (m_model.activeTool() != EditorTool::mask)
        m_model.setActiveTool(EditorTool::mask);
    // Started this early so that the stored names have a chance to be there when the people are
    // listed. The session does not wait for it.
    loadPersonLabelsIfNeeded();

    EditorSemanticChooserSession session;
    session.kind = kind;
    session.intent = intent;
    // Has to be read before the selection is cleared further down; cancelSession puts this value
    // back.
    session.priorSelectedLayerID = masks.selectedLayerID();
    session.message = QStringLiteral("Analyzing the photograph…");
    if (intent.value == EditorSemanticMaskIntent::Case::update && kind == MaskKind::person)
        if (const MaskComponent* component = findComponent(intent.layerID, intent.componentID)) {
            // An empty normalized list stands for the whole person, so it is shown as the explicit
            // entirePerson choice. An empty set would instead mean that nothing is chosen, which
            // applySelection refuses.
            const std::vector<PersonRegion> regions = editing::normalizedPersonRegions(component->personRegions);
            session.selectedPersonRegions =
                regions.empty() ? std::set<PersonRegion>{PersonRegion::entirePerson} : std::set<PersonRegion>(regions.begin(), regions.end());
        }
    // A new layer is about to be made, so no existing one stays selected. cancelSession reads a
    // selection that is still empty as a sign that nothing else was selected meanwhile.
    if (intent.value == EditorSemanticMaskIntent::Case::createLayer)
        masks.setSelectedLayerID(std::nullopt);
    masks.setOverlayVisible(true);

    // Copied before the session is moved from on the next line.
    const Uuid sessionID = session.id;
    setSession(std::move(session));
    setAnalysisRunning(true);
    endProgress(m_analysisProgressToken);
    m_analysisProgressToken = beginProgress(QStringLiteral("Analyzing the photograph…"), QStringLiteral("Analysis complete."));
    // Session, running flag, progress token and handle must be in place before the call below. A
    // QCoro task starts at once, and with a cached analysis it reaches its session check without a
    // wait, so it would find no session if that were set afterwards.
    m_analysisTask = std::make_shared<Work>();
    runInstanceAnalysis(kind, sessionID, m_model.proxySource(), m_model.recipe().rotationDegrees, intent, m_analysisTask);
}

void EditorSemanticInstanceController::editComponent(const Uuid& layerID, const Uuid& componentID)
{
    const MaskComponent* component = findComponent(layerID, componentID);
    if (!component || !isInstanceKind(component->kind))
        return;
    // Copied because component points into the recipe and must not be relied on once the model is
    // called.
    const MaskKind kind = component->kind;
    m_model.masks().setSelectedLayerID(layerID);
    beginSession(kind, EditorSemanticMaskIntent::update(layerID, componentID));
}

void EditorSemanticInstanceController::cancelSession()
{
    // Intent, earlier selection and step are needed after the session has been cleared, so a copy
    // is taken. With no session open, the calls below still stop leftover work.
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
    // The earlier layer comes back only if the selection is still empty. A layer that was selected
    // while the chooser was open stays selected.
    if (closing->intent.value == EditorSemanticMaskIntent::Case::createLayer && !masks.selectedLayerID())
        masks.setSelectedLayerID(closing->priorSelectedLayerID);
    if (closing->personStep == EditorPersonChooserStep::regions)
        masks.refreshOverlay();  // drops the region preview
}

// Stops the work that serves the open chooser. The replay of stored components has its own handle
// and is left running, since it does not depend on a session.
void EditorSemanticInstanceController::cancelPersonRegionWork()
{
    cancel(m_personRegionAnalysisTask);
    cancel(m_personRegionPreviewTask);
    setRegionPreparationRunning(false);
    endProgress(m_regionPreparationProgressToken);
}

// Drops what was derived from the former image. Unlike cancelSession it does not restore the layer
// selection.
void EditorSemanticInstanceController::resetForNewSource()
{
    cancel(m_analysisTask);
    setAnalysisRunning(false);
    endProgress(m_analysisProgressToken);
    cancelPersonRegionWork();
    cancel(m_personRegionReplayTask);
    if (m_session)
        setSession(std::nullopt);
    // The flags must be set before the map is cleared. replayStoredComponents tests its flag
    // before it erases its entry, so a late run of the old image cannot remove the entry of a
    // newer run for the same kind.
    for (auto& [kind, task] : m_replayTasks)
        cancel(task);
    m_replayTasks.clear();
    m_personAnalysis.reset();
    m_objectAnalysis.reset();
    m_analysisSource.reset();
    m_personRegionAnalysisCache.clear();
    // With an empty cache no mask changed, so the generation stays as it is and no signal is sent.
    if (!m_resolutionCache.empty()) {
        m_resolutionCache.clear();
        bumpResolutionGeneration();
    }
}

bool EditorSemanticInstanceController::isChoosingPersonRegions() const
{
    // True implies that m_session is set, which lets callers dereference it right after this test.
    // The coroutines use it after a wait, followed by a comparison of the session id.
    return m_session && m_session->kind == MaskKind::person && m_session->personStep == EditorPersonChooserStep::regions;
}

std::optional<EditorSemanticInstanceController::Analysis> EditorSemanticInstanceController::cachedAnalysis(
    MaskKind kind, const editing::ImageHandle& source) const
{
    // A stored analysis counts only for the very handle it was made from, and a null source never
    // matches. The result is also empty if the source fits but this kind has not been analyzed
    // yet.
    if (!source || m_analysisSource != source)
        return std::nullopt;
    return kind == MaskKind::person ? m_personAnalysis : m_objectAnalysis;
}

void EditorSemanticInstanceController::storeAnalysis(const Analysis& analysis, MaskKind kind, const editing::ImageHandle& source)
{
    // Both kinds share one source handle, so a new source drops both analyses. If people came from
    // image A and objects now arrive for image B, keeping the people would let cachedAnalysis
    // return A's people for B.
    if (m_analysisSource != source) {
        m_personAnalysis.reset();
        m_objectAnalysis.reset();
        m_analysisSource = source;
    }
    (kind == MaskKind::person ? m_personAnalysis : m_objectAnalysis) = analysis;
    // Labels exist for people only; their order, position words and names are brought in line with
    // the new instances here.
    if (kind == MaskKind::person)
        syncPersonLabels(analysis.instances);
}

// Takes no work handle: the analysis runs to its end, and the caller decides after the wait
// whether the outcome is still wanted. A failure arrives as an outcome with an empty analysis and
// a message.
QCoro::Task<editing::SegmentationService::Outcome> EditorSemanticInstanceController::analyze(MaskKind kind, editing::ImageHandle source)
{
    // The proxy is copied for the service off the window's thread.
    auto running = QtConcurrent::run(&editorWaitPool(), [&service = m_segmentation, source, kind] {
        // get() blocks, so it sits on a thread of the wait pool and not on the window's thread.
        // The captured handle keeps the image alive even if the model moves on to another source.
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

QCoro::Task<void> EditorSemanticInstanceController::runInstanceAnalysis(MaskKind kind, Uuid sessionID, editing::ImageHandle source,
                                                                        int64_t rotation, EditorSemanticMaskIntent intent, Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    // With a cached analysis the whole block below is skipped, so the first part of this coroutine
    // runs inside beginSession itself.
    std::optional<Analysis> analysis = cachedAnalysis(kind, source);
    QString failure;
    if (!analysis) {
        auto analysing = analyze(kind, source);
        editing::SegmentationService::Outcome outcome = co_await std::move(analysing);
        // self is tested first because members may not be touched once the controller is
        // destroyed. work is this coroutine's own share and can be read in either case.
        if (!self || work->cancelled)
            co_return;
        analysis = std::move(outcome.analysis);
        failure = QString::fromStdString(outcome.message);
    }
    // The id matters because another session may have been opened meanwhile; a result must not
    // land in a chooser it was not started for.
    if (work->cancelled || !m_session || m_session->id != sessionID)
        co_return;
    setAnalysisRunning(false);
    EditorSemanticChooserSession session = *m_session;
    if (!analysis) {
        finishProgress(m_analysisProgressToken, false);
        // The session stays open to show the error. Its analysis remains empty, so person toggles
        // are ignored, and a click on the photograph leaves this message in place.
        session.message = QStringLiteral("Instance analysis failed: ") + failure;
        session.messageIsError = true;
        setSession(std::move(session));
        co_return;
    }
    finishProgress(m_analysisProgressToken, true);
    storeAnalysis(*analysis, kind, source);
    session.analysis = analysis;
    const int64_t n = int64_t(analysis->instances.size());
    // Objects need no list and no headshots. The session now waits for a click, which selectObject
    // turns into a commit. Finding no object is a plain message, not an error.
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
    // Built in the order of the instances, so that entry i belongs to offset i. headshot() depends
    // on this when it looks up a picture by offset.
    std::vector<EditorPersonInstance> people;
    for (const SemanticMaskInstance& instance : analysis->instances)
        people.push_back({greyImage(instance.mask), instance.anchor});
    auto picturing = QtConcurrent::run(&editorWaitPool(), [source] {
        const editing::SceneImage rgba = sceneImageOf(*source);
        // A QImage made over a foreign buffer does not own it. copy() takes the pixels along,
        // since the scene image is destroyed when this lambda returns. The stride is width * 4, as
        // the RGBA rows are taken without padding.
        return QImage(rgba.rgba.data(), int(rgba.width), int(rgba.height), int(rgba.width) * 4, QImage::Format_RGBA8888).copy();
    });
    const QImage photo = co_await picturing;
    // Just the controller and the flag are tested here, because nothing of the session is read
    // before the next wait. The full test follows after the headshots.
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
        // More faces than person masks is a hint that people were missed. With 2 masks and 3 faces
        // the text names both numbers; with 3 masks and 3 faces, or no face count, it gives just
        // the number of people.
        if (faces && *faces > n)
            session.message = QString::number(n) +
                              (n == 1 ? QStringLiteral(" person mask detected. ") : QStringLiteral(" person masks detected. ")) +
                              QStringLiteral("Vision also found ") + QString::number(*faces) +
                              QStringLiteral(" faces, so the People result may be incomplete.");
        else
            session.message = QString::number(n) + (n == 1 ? QStringLiteral(" person detected.") : QStringLiteral(" people detected."));
        // An update opens with the people the component already holds ticked. The component is
        // looked up again after the waits, as it may have been deleted since.
        if (intent.value == EditorSemanticMaskIntent::Case::update)
            if (const MaskComponent* component = findComponent(intent.layerID, intent.componentID)) {
                // The stored flag means everyone, so the offsets follow the present analysis and
                // not the stored anchors. If it was saved with 2 people and 3 are found now,
                // offsets 0, 1 and 2 are ticked.
                if (component->selectsAllDetectedPeople) {
                    for (int i = 0; i < int(n); ++i)
                        session.selectedOffsets.insert(i);
                    session.selectsAllPeople = true;
                } else {
                    std::vector<editing::SemanticInstanceAnchor> anchors;
                    for (const SemanticMaskInstance& instance : analysis->instances)
                        anchors.push_back(instance.anchor);
                    // The result holds positions in the list of fresh anchors, which are the
                    // offsets of the instances. Without a match nothing is ticked here, and
                    // choices made during the waits remain.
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

void EditorSemanticInstanceController::selectObject(editing::PointD point)
{
    if (!m_session || m_session->kind != MaskKind::object)
        return;
    EditorSemanticChooserSession session = *m_session;
    if (!session.analysis) {
        // A click may come before the analysis has ended. It is answered with a message and not
        // remembered, so the user has to click again.
        if (m_analysisRunning) {
            session.message = QStringLiteral("Still analyzing the photograph — one moment.");
            session.messageIsError = false;
        } else if (!session.messageIsError) {
            // Reached only if no error is on show, so the reason for a failed analysis is not
            // overwritten by this general text.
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
    // instances refers to the vector inside the local session copy. The pointer found here is
    // therefore good until that copy is moved away at the end.
    const SemanticMaskInstance* hit = editing::instanceAt(point, instances);
    if (!hit) {
        session.message = QStringLiteral("That click did not hit a detected object. Try inside the object.");
        session.messageIsError = false;
        setSession(std::move(session));
        return;
    }
    // commitSession refuses an object without this point, which is stored as the click guidance of
    // the component.
    session.guidancePoint = point;
    // hit points into the instance array, so the distance to its start is the offset: a hit on the
    // third element gives 2. The braces replace an earlier choice instead of adding to it.
    session.selectedOffsets = {int(hit - instances.data())};
    session.message = QStringLiteral("Object selected.");
    session.messageIsError = false;
    setSession(std::move(session));
    // One click is enough for an object. The session must have been written back before, as
    // commitSession reads m_session.
    commitSession(false);
}

// ---------------------------------------------------------------- people and regions

void EditorSemanticInstanceController::togglePerson(int offset)
{
    if (!m_session || m_session->kind != MaskKind::person || !m_session->analysis || offset < 0 ||
        offset >= int(m_session->analysis->instances.size()))
        return;
    EditorSemanticChooserSession session = *m_session;
    // erase returns how many entries it removed. Zero means that the person was not ticked, so the
    // same call then adds them.
    if (!session.selectedOffsets.erase(offset))
        session.selectedOffsets.insert(offset);
    // A toggle by hand drops the flag even if everyone ends up ticked. The component then stands
    // for these particular people and not for whoever is detected.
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
    // Kept apart from the offsets because it is stored in the component: a later update ticks
    // everyone found then. Ticking each person by hand does not set it.
    session.selectsAllPeople = true;
    session.message = QStringLiteral("All ") + QString::number(n) + QStringLiteral(" selected.");
    session.messageIsError = false;
    setSession(std::move(session));
}

void EditorSemanticInstanceController::continueToRegions()
{
    if (!m_session || m_session->kind != MaskKind::person || m_session->personStep != EditorPersonChooserStep::people ||
        !m_session->analysis || m_session->selectedOffsets.empty())
        return;
    EditorSemanticChooserSession session = *m_session;
    session.personStep = EditorPersonChooserStep::regions;
    // Region results of an earlier visit may belong to another choice of people, so this step
    // starts without them.
    session.personRegionPreparationComplete = false;
    session.personRegionAnalyses.clear();
    session.message = QStringLiteral("Preparing People regions…");
    session.messageIsError = false;
    const Uuid sessionID = session.id;
    const Analysis analysis = *session.analysis;
    // Written back first, because both calls below look at m_session: one returns unless the
    // regions step is active, the other unless the session id fits. The id and the analysis were
    // copied before this move.
    setSession(std::move(session));
    refreshRegionStep();
    preparePersonRegions(sessionID, analysis);
}

void EditorSemanticInstanceController::returnToPeople()
{
    if (!isChoosingPersonRegions())
        return;
    // Stopped before the step changes, so that no region result or preview arrives in the people
    // list. Finished results stay in the region cache, which makes a return to the regions step
    // quick for the same people.
    cancelPersonRegionWork();
    EditorSemanticChooserSession session = *m_session;
    session.personStep = EditorPersonChooserStep::people;
    session.personRegionAnalyses.clear();
    session.personRegionPreparationComplete = false;
    session.message = selectionCountMessage(session);
    session.messageIsError = false;
    setSession(std::move(session));
    // Takes the region preview off the canvas, which refreshRegionStep had put in place of the
    // normal overlay.
    m_model.masks().refreshOverlay();
}

void EditorSemanticInstanceController::toggleRegion(PersonRegion region)
{
    // Regions outside the supported list are ignored. A component holding one would be refused
    // with unsupportedPersonRegion when it is replayed.
    const bool offered = region == PersonRegion::entirePerson ||
                         std::find(editing::kPersonRegionSupportedRegions.begin(), editing::kPersonRegionSupportedRegions.end(),
                                   region) != editing::kPersonRegionSupportedRegions.end();
    if (!isChoosingPersonRegions() || !offered)
        return;
    EditorSemanticChooserSession session = *m_session;
    // The whole person and single regions exclude each other. From {entirePerson}, toggling region
    // A gives {A} and toggling A again gives an empty set, for which refreshRegionStep asks for a
    // choice. Choosing entirePerson replaces whatever was there, and repeating it changes nothing.
    if (region == PersonRegion::entirePerson)
        session.selectedPersonRegions = {PersonRegion::entirePerson};
    else {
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
    // No text for the whole person, which needs no region analysis, nor while the preparation
    // runs, when a missing entry would wrongly read as not identified.
    if (region == PersonRegion::entirePerson || !isChoosingPersonRegions() || !m_session->personRegionPreparationComplete)
        return std::nullopt;
    int found = 0;
    const int chosen = int(m_session->selectedOffsets.size());
    // Counts the chosen people whose analysis holds a mask for this region. With 3 chosen and 2
    // masks the text is "Available for 2 of 3 people". A person whose analysis is missing counts
    // as not found.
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
    // One mask per person makes sense just for a new mask of two or more people; an update or an
    // added component concerns one component in an existing layer.
    return m_session && m_session->kind == MaskKind::person && m_session->selectedOffsets.size() > 1 &&
           m_session->intent.value == EditorSemanticMaskIntent::Case::createLayer;
}

QString EditorSemanticInstanceController::applyTitle() const
{
    if (m_session && m_session->intent.value == EditorSemanticMaskIntent::Case::update)
        return QStringLiteral("Apply People & Regions");
    if (m_session && m_session->selectedOffsets.size() > 1)
        return QStringLiteral("Create Combined Mask");
    return QStringLiteral("Create Person Mask");
}

void EditorSemanticInstanceController::applySelection(bool separately)
{
    // The preparation need not have finished. Components whose regions are still unknown are then
    // committed without a mask and picked up by a later replay.
    if (!isChoosingPersonRegions() || m_session->selectedPersonRegions.empty())
        return;
    // An impossible request for separate masks is dropped instead of being turned into a combined
    // one.
    if (separately && !offersSeparateMasks())
        return;
    commitSession(separately);
}

std::optional<QImage> EditorSemanticInstanceController::headshot(int offset) const
{
    // The list is empty until the pictures have been cut, which happens after the people are
    // already on show. Callers must cope with having no picture.
    if (!m_session || offset < 0 || offset >= int(m_session->personHeadshots.size()))
        return std::nullopt;
    return m_session->personHeadshots[size_t(offset)];
}

// ---------------------------------------------------------------- commit

void EditorSemanticInstanceController::commitSession(bool separateLayers)
{
    if (!m_session)
        return;
    // A copy, because the session is cleared further down while the intent and the analysis are
    // still read.
    const EditorSemanticChooserSession session = *m_session;
    if (!session.analysis || session.selectedOffsets.empty()) {
        EditorSemanticChooserSession refused = session;
        refused.message = QStringLiteral("Choose an instance before creating the mask.");
        refused.messageIsError = true;
        setSession(std::move(refused));
        return;
    }
    // Ascending offsets make the anchors, and with separate masks the layers, follow the order of
    // the detected instances and not the order of the clicks.
    const std::vector<int> positions = sortedOffsets(session.selectedOffsets);
    const bool person = session.kind == MaskKind::person;

    MaskComponent templateComponent = EditorMaskModel::makeMaskComponent(session.kind);
    for (const int position : positions)
        templateComponent.semanticAnchors.push_back(session.analysis->instances[size_t(position)].anchor);
    if (person) {
        templateComponent.selectsAllDetectedPeople = session.selectsAllPeople;
        templateComponent.semanticMaskVersion = editing::kPersonInstanceAnchorVersion;
        // For the whole person the list becomes empty, and an empty list is read as the whole
        // person throughout.
        templateComponent.personRegions = editing::normalizedPersonRegions({session.selectedPersonRegions.begin(),
                                                                            session.selectedPersonRegions.end()});
        // The version is recorded only with regions. resolvePersonRegions compares it with the
        // current one and refuses to replay regions that carry another.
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

    // The changes are made on a copy and handed over in one setRecipe call, so nothing is altered
    // on the early returns below and the edit carries one undo name.
    editing::NegativeConversionRecipe changed = m_model.recipe();
    // Returns a pointer into changed.maskLayers, which a push_back on that vector may invalidate.
    // The cases that use it add no layers.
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
        auto component = layer ? std::find_if(layer->components.begin(), layer->components.end(),
                                              [&](const MaskComponent& c) { return c.id == intent.componentID; })
                               : std::vector<MaskComponent>::iterator{};
        // The layer or the component may have been deleted while the chooser was open. The session
        // is then closed without a change to the recipe. The test of layer comes first, so the
        // placeholder iterator is not compared.
        if (!layer || component == layer->components.end()) {
            cancelSession();
            return;
        }
        // The fields are copied singly so that the component keeps its id, its combine mode and
        // whatever else the chooser does not set.
        component->semanticAnchors = templateComponent.semanticAnchors;
        component->selectsAllDetectedPeople = templateComponent.selectsAllDetectedPeople;
        component->objectGuidance = templateComponent.objectGuidance;
        component->semanticMaskVersion = templateComponent.semanticMaskVersion;
        if (person) {
            component->personRegions = templateComponent.personRegions;
            component->personModelVersion = templateComponent.personModelVersion;
        }
        // A layer takes its name from its component only while it holds just that one. With
        // several, the name stands for the group and stays.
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
        // The first component has nothing to subtract from or intersect with, so it is added
        // whatever mode was asked for.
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
            // The combined mask: one layer with one component that holds the anchors of all chosen
            // people, or of the single object.
            MaskLayer layer((person ? peopleMaskName(templateComponent) : kindName(session.kind)).toStdString());
            layer.components.push_back(templateComponent);
            made.emplace_back(templateComponent.id, positions);
            target = layer.id;
            changed.maskLayers.push_back(std::move(layer));
            undoName = QStringLiteral("Add ") + kindName(session.kind) + QStringLiteral(" Mask");
        } else {
            // Separate masks get one layer with one anchor per person and share the regions of the
            // template. Offsets 0, 2 and 3 give three layers in that order, and the flag for
            // everyone is not carried over.
            for (const int position : positions) {
                MaskComponent single = EditorMaskModel::makeMaskComponent(MaskKind::person);
                single.semanticAnchors = {session.analysis->instances[size_t(position)].anchor};
                single.semanticMaskVersion = editing::kPersonInstanceAnchorVersion;
                single.personRegions = templateComponent.personRegions;
                single.personModelVersion = templateComponent.personModelVersion;
                MaskLayer layer(peopleMaskName(single).toStdString());
                layer.components.push_back(single);
                made.emplace_back(single.id, std::vector<int>{position});
                // target still equals a default Uuid only before the first layer, so the first new
                // layer is the one selected afterwards.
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
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components) {
            // made ties a component id to the offsets it came from, so the loop finds the new or
            // changed components in the recipe as the model now holds it. A component whose key is
            // already cached is passed over and keeps that entry.
            const auto origin = std::find_if(made.begin(), made.end(), [&](const auto& entry) { return entry.first == component.id; });
            if (origin == made.end() || m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                continue;
            if (component.kind == MaskKind::person && !editing::normalizedPersonRegions(component.personRegions).empty()) {
                // Empty if the regions of one of these people have not been analyzed yet. The
                // component then stays out of the cache, and kindsNeedingResolution reports it for
                // a replay.
                if (const auto resolution = regionResolution(session, origin->second)) {
                    storeResolution(component, resolution->first, resolution->second);
                    stored = true;
                }
                continue;
            }
            const editing::SemanticMaskResolution resolution = editing::resolvedMask(component, *session.analysis);
            storeResolution(component, resolution.mask, resolution.status);
            stored = true;
        }

    // Closed directly and not through cancelSession, which would bring back the earlier layer
    // selection if none is set now.
    setSession(std::nullopt);
    cancel(m_analysisTask);
    setAnalysisRunning(false);
    cancelPersonRegionWork();
    EditorMaskModel& masks = m_model.masks();
    masks.setSelectedLayerID(target);
    masks.setOverlayVisible(true);
    // intent refers to the local copy of the session and so survives the clearing above.
    if (intent.value != EditorSemanticMaskIntent::Case::update)
        masks.revealCreatedLayer(target);
    // With nothing stored there is no new mask to show, so neither the render nor the overlay is
    // asked to run again.
    if (stored) {
        bumpResolutionGeneration();
        m_model.schedulePreviewRender();
        masks.refreshOverlay();
    }
}

QString EditorSemanticInstanceController::peopleMaskName(const MaskComponent& component)
{
    loadPersonLabelsIfNeeded();
    QStringList names;
    bool allNamed = true;
    // One person without a name makes the whole list fall back to a count, since a partial list
    // would misstate who is masked.
    for (const editing::SemanticInstanceAnchor& anchor : component.semanticAnchors) {
        const std::optional<size_t> index = personLabelIndex(anchor, m_personLabels);
        const QString name = index ? trimmed(m_personLabels[*index].customName) : QString();
        if (name.isEmpty())
            allNamed = false;
        else
            names << name;
    }
    QString name;
    // Two named people X and Y give "X + Y", and from five names on the text becomes "5 People",
    // or "All People" with the flag set. If Y is unnamed the result is "2 People". A single
    // unnamed person gives "Person".
    const qsizetype n = names.size();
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

// ---------------------------------------------------------------- person regions

void EditorSemanticInstanceController::preparePersonRegions(Uuid sessionID, Analysis analysis)
{
    if (!m_model.proxySource() || !m_session || m_session->id != sessionID)
        return;
    cancel(m_personRegionAnalysisTask);
    setRegionPreparationRunning(true);
    endProgress(m_regionPreparationProgressToken);
    m_regionPreparationProgressToken = beginProgress(QStringLiteral("Preparing People regions…"), QStringLiteral("People regions ready."));
    // Set before the run starts. If the regions are cached the coroutine can finish inside the
    // call, and it clears this member itself, so setting it afterwards would leave a finished task
    // looking active.
    m_personRegionAnalysisTask = std::make_shared<Work>();
    runRegionPreparation(sortedOffsets(m_session->selectedOffsets), std::move(analysis), m_model.proxySource(), normalizedRotation(),
                         sessionID, m_personRegionAnalysisTask);
}

// Serves the chooser and the replay of stored components from one cache. Failures are thrown and
// not cached, so a later call tries again. instance is a reference and must live in the caller's
// frame until the wait is over.
QCoro::Task<EditorSemanticInstanceController::RegionAnalysis> EditorSemanticInstanceController::regionAnalysis(
    const SemanticMaskInstance& instance, editing::ImageHandle source, int64_t rotation)
{
    const std::string key = regionKey(instance.anchor, rotation);
    if (const auto cached = m_personRegionAnalysisCache.find(key); cached != m_personRegionAnalysisCache.end())
        co_return RegionAnalysis(cached->second);
    QPointer<EditorSemanticInstanceController> self(this);
    // The mask is copied into the lambda and the image handle is shared, so the pool thread reads
    // nothing owned by the controller or by a caller that may vanish.
    auto running = QtConcurrent::run(&editorWaitPool(), [&store = m_regions, source, mask = instance.mask, rotation] {
        return store.analyze(*source, mask, rotation).get();
    });
    editing::PersonRegionSegmentationService::Outcome outcome = co_await running;
    if (!outcome.analysis) {
        // The missing model has its own exception type because resolvePersonRegions reports it
        // with a status of its own. Other failures carry just their message.
        if (outcome.error == editing::PersonRegionSegmentationService::ServiceError::modelUnavailable)
            throw editing::PersonRegionSegmentationService::Error(*outcome.error);
        throw std::runtime_error(outcome.message);
    }
    // Only the cache needs the controller. The result itself is returned even if the controller is
    // gone, and the callers test that themselves.
    if (self)
        m_personRegionAnalysisCache[key] = *outcome.analysis;
    co_return RegionAnalysis(*outcome.analysis);
}

QCoro::Task<void> EditorSemanticInstanceController::runRegionPreparation(std::vector<int> positions, Analysis analysis,
                                                                         editing::ImageHandle source, int64_t rotation,
                                                                         Uuid sessionID, Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    std::map<int, RegionAnalysis> result;
    std::optional<QString> failure;
    // People are analyzed one after another. The first failure ends the loop, but the results
    // gathered before it are still handed to the session.
    for (const int position : positions) {
        if (work->cancelled || position < 0 || position >= int(analysis.instances.size()))
            co_return;
        try {
            auto analysing = regionAnalysis(analysis.instances[size_t(position)], source, rotation);
            result[position] = co_await std::move(analysing);
        } catch (const std::exception& error) {
            // Only the text is kept here. The test below must come first, as the controller may
            // have been destroyed during the wait that threw.
            failure = QString::fromUtf8(error.what());
        }
        if (!self || work->cancelled)
            co_return;
        if (failure)
            break;
    }
    if (!isChoosingPersonRegions() || m_session->id != sessionID)
        co_return;
    setRegionPreparationRunning(false);
    // Reset without setting the flag: this run is complete, and no one else needs to be told to
    // stop.
    m_personRegionAnalysisTask.reset();
    finishProgress(m_regionPreparationProgressToken, !failure);
    // Copied afresh from m_session, so that regions toggled during the preparation are kept.
    EditorSemanticChooserSession session = *m_session;
    session.personRegionAnalyses = std::move(result);
    // Set after a failure too. It says that no more results will come, so regionAvailability may
    // now report people without an analysis as not identified.
    session.personRegionPreparationComplete = true;
    session.message = failure.value_or(QStringLiteral("Choose the regions to include."));
    session.messageIsError = failure.has_value();
    setSession(std::move(session));
    // Comes last because it reads the analyses just stored. It may also replace the message set
    // above with one about the chosen regions.
    refreshRegionStep();
}

// Recomputes message and preview from the session and can be called as often as needed. It runs on
// entry to the step, after a toggle and when the preparation has ended.
void EditorSemanticInstanceController::refreshRegionStep()
{
    if (!isChoosingPersonRegions() || !m_session->analysis)
        return;
    EditorSemanticChooserSession session = *m_session;
    const Analysis& analysis = *session.analysis;
    const std::vector<int> positions = sortedOffsets(session.selectedOffsets);
    const std::vector<PersonRegion> regions =
        editing::normalizedPersonRegions({session.selectedPersonRegions.begin(), session.selectedPersonRegions.end()});
    std::vector<ByteMask> masks;
    int available = 0;
    for (const int position : positions) {
        // An empty normalized list means the whole person, whose mask comes from the instance
        // analysis. This is why a preview can appear before the regions are ready.
        if (regions.empty()) {
            masks.push_back(analysis.instances[size_t(position)].mask);
            continue;
        }
        // While the preparation runs there is no entry for this person, so nothing is added and a
        // preview of regions alone stays blank.
        const auto found = session.personRegionAnalyses.find(position);
        for (const PersonRegion region : regions)
            if (found != session.personRegionAnalyses.end())
                if (const auto mask = found->second.masks.find(region); mask != found->second.masks.end()) {
                    masks.push_back(mask->second);
                    ++available;
                }
    }
    // unionMask may give nothing, as with an empty list. A blank mask of the analysis size then
    // clears the earlier preview instead of leaving it on the canvas.
    const ByteMask preview = editing::unionMask(masks).value_or(
        editing::blankMask(analysis.allInstancesMask.width, analysis.allInstancesMask.height));
    // Tests the raw set and not the normalized list, as that list is empty both for no choice and
    // for the whole person.
    if (session.selectedPersonRegions.empty()) {
        session.message = QStringLiteral("Choose at least one region.");
        session.messageIsError = true;
    } else if (!regions.empty() && session.personRegionPreparationComplete) {
        // Availability is counted in pairs of person and region. 2 people and 3 regions make 6
        // pairs: 6 masks mean everything was found, 4 mean that some regions add nothing, and 0 is
        // reported as an error.
        const int pairs = int(positions.size() * regions.size());
        if (available == 0) {
            session.message = QStringLiteral("Those regions were not identified reliably; the saved mask will remain inert.");
            session.messageIsError = true;
        } else if (available == pairs) {
            session.message = QStringLiteral("All selected regions are available.");
            session.messageIsError = false;
        } else {
            session.message = QStringLiteral("Some regions were not identified reliably and will contribute nothing.");
            session.messageIsError = false;
        }
    }
    const Uuid sessionID = session.id;
    setSession(std::move(session));
    showRegionPreview(preview, sessionID);
}

void EditorSemanticInstanceController::showRegionPreview(const ByteMask& mask, Uuid sessionID)
{
    if (!m_model.proxySource())
        return;
    // Quick toggles start several renders. Cancelling the former one keeps an older picture from
    // arriving after a newer one.
    cancel(m_personRegionPreviewTask);
    MaskComponent component = EditorMaskModel::makeMaskComponent(MaskKind::person);
    MaskLayer layer("People Region Preview");
    // The layer and its component exist for the preview alone and are not put in the recipe. The
    // map must be filled before the component is moved into the layer, because it is keyed by the
    // component's id.
    editing::ComponentMaskMap masks{{component.id, maskHandle(mask)}};
    layer.components.push_back(std::move(component));
    m_personRegionPreviewTask = std::make_shared<Work>();
    runRegionPreview(std::move(layer), std::move(masks), sessionID, m_personRegionPreviewTask);
}

QCoro::Task<void> EditorSemanticInstanceController::runRegionPreview(MaskLayer layer, editing::ComponentMaskMap masks, Uuid sessionID,
                                                                     Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    auto rendering = editing::renderMaskPreview(m_model.engine(), std::move(layer), m_model.recipe(), m_model.proxySource(),
                                                std::nullopt, std::move(masks));
    auto waiting = awaitStdFuture(std::move(rendering));
    editing::EngineResult<editing::PreviewBitmap> result = co_await std::move(waiting);
    // A failed render is ignored and the overlay stays as it was. The session and step are tested
    // as well, so a preview does not show up over the people list or in another session.
    if (!self || work->cancelled || !result.ok() || !isChoosingPersonRegions() || m_session->id != sessionID)
        co_return;
    m_model.masks().showOverlayPreview(std::move(*result.value));
}

// Gives the mask and status for the chosen offsets out of the session's own results, without a new
// analysis. resolvePersonRegions does the matching job for stored components, which must first be
// matched to instances by anchor.
std::optional<std::pair<ByteMask, EditorSemanticInstanceController::Status>> EditorSemanticInstanceController::regionResolution(
    const EditorSemanticChooserSession& session, const std::vector<int>& offsets) const
{
    if (!session.analysis || offsets.empty())
        return std::nullopt;
    const Analysis& analysis = *session.analysis;
    const std::vector<PersonRegion> regions =
        editing::normalizedPersonRegions({session.selectedPersonRegions.begin(), session.selectedPersonRegions.end()});
    std::vector<ByteMask> masks;
    Status status = Status::resolved;
    if (regions.empty()) {
        // The offsets come from a set and are distinct, so equal counts mean that everyone is
        // chosen and the ready-made mask of all instances can be used.
        if (offsets.size() == analysis.instances.size())
            return std::pair(analysis.allInstancesMask, Status::resolved);
        for (const int offset : offsets)
            masks.push_back(analysis.instances[size_t(offset)].mask);
    } else {
        // A person without an analysis is not the same as a region that was looked for and not
        // found. Returning nothing leaves the component to a later replay, whereas a status would
        // settle it in the cache.
        for (const int offset : offsets)
            if (!session.personRegionAnalyses.contains(offset))
                return std::nullopt;
        for (const int offset : offsets)
            for (const PersonRegion region : regions) {
                const RegionAnalysis& found = session.personRegionAnalyses.at(offset);
                if (const auto mask = found.masks.find(region); mask != found.masks.end())
                    masks.push_back(mask->second);
            }
        // For 2 people and 2 regions, 4 masks count as resolved, 1 to 3 as partial and 0 as
        // missing.
        status = masks.empty()                                      ? Status::requestedPersonRegionMissingOrLowConfidence
                 : masks.size() < offsets.size() * regions.size() ? Status::partiallyResolvedPersonRegions
                                                                   : Status::resolved;
    }
    if (std::optional<ByteMask> joined = editing::unionMask(masks))
        return std::pair(std::move(*joined), status);
    if (analysis.allInstancesMask.width <= 0 || analysis.allInstancesMask.height <= 0)
        return std::nullopt;
    // A blank mask with its status is still a result: the component is cached as masking nothing
    // and is not analyzed again on each pass.
    return std::pair(editing::blankMask(analysis.allInstancesMask.width, analysis.allInstancesMask.height), status);
}

QString EditorSemanticInstanceController::personRegionSummary(const std::vector<PersonRegion>& regions)
{
    QStringList names;
    for (const PersonRegion region : editing::normalizedPersonRegions(regions))
        names << QString::fromUtf8(editing::displayName(region));
    // No normalized region means the whole person, so the text is not left empty.
    return names.isEmpty() ? QStringLiteral("Entire Person") : names.join(QStringLiteral(" + "));
}

QString EditorSemanticInstanceController::regionSuffixedName(const QString& name, const std::vector<PersonRegion>& regions)
{
    // A mask of the whole person keeps the plain name; the suffix appears only when regions narrow
    // it down.
    if (editing::normalizedPersonRegions(regions).empty())
        return name;
    return name + QStringLiteral(" — ") + personRegionSummary(regions);
}

// ---------------------------------------------------------------- person labels

std::optional<std::string> EditorSemanticInstanceController::editedFilePath() const
{
    // The model shows an image without a file by an empty path. Callers get an empty optional
    // then, and labels are neither loaded nor written.
    if (m_model.editedPath().empty())
        return std::nullopt;
    return m_model.editedPath();
}

void EditorSemanticInstanceController::loadPersonLabelsIfNeeded()
{
    // Cheap to call repeatedly: it returns if the labels are loaded, if a load is under way or if
    // there is no store. Many methods therefore call it first without testing anything.
    if (m_personLabelsLoaded || m_personLabelsLoadTask || !m_labelStore)
        return;
    const std::optional<std::string> path = editedFilePath();
    if (!path)
        return;
    // Must be set before the coroutine starts, since loadPersonLabels takes its own share of the
    // handle from this member.
    m_personLabelsLoadTask = std::make_shared<Work>();
    loadPersonLabels(*path);
}

QCoro::Task<void> EditorSemanticInstanceController::loadPersonLabels(std::string path)
{
    QPointer<EditorSemanticInstanceController> self(this);
    // A share of its own, so that the flag can still be read after the destructor or
    // personLabelsDidLoad has reset the member.
    const Handle work = m_personLabelsLoadTask;
    auto reading = m_labelStore->labels(std::move(path));
    std::vector<EditorPersonLabel> labels = co_await std::move(reading);
    if (!self || work->cancelled)
        co_return;
    personLabelsDidLoad(std::move(labels));
}

void EditorSemanticInstanceController::personLabelsDidLoad(std::vector<EditorPersonLabel> labels)
{
    m_personLabelsLoadTask.reset();
    if (m_personLabelsLoaded)
        return;
    // Has to be set before the held sync runs. syncPersonLabels would otherwise put its instances
    // aside again and wait for a load that is already over.
    m_personLabelsLoaded = true;
    if (!labels.empty())
        setPersonLabels(std::move(labels));
    // Instances that arrived before the labels are matched now, when the stored names are
    // available to be carried over.
    if (m_pendingLabelSyncInstances)
        syncPersonLabels(*std::exchange(m_pendingLabelSyncInstances, std::nullopt));
    bool renamed = false;
    // The list is emptied by the exchange before the loop, and the renames are applied in the
    // order they were typed, so the last one for a person wins.
    for (const EditorPersonLabel& pending : std::exchange(m_pendingRenames, {})) {
        std::vector<EditorPersonLabel> next = m_personLabels;
        if (applyRename(pending, next)) {
            renamed = true;
            setPersonLabels(std::move(next));
        }
    }
    if (renamed)
        persistPersonLabels();
}

// Changes the given list and tells whether it differs afterwards. A pending label without a custom
// name clears an existing name. If the anchor is unknown the whole label is added, ordinal and
// position included.
bool EditorSemanticInstanceController::applyRename(const EditorPersonLabel& pending, std::vector<EditorPersonLabel>& labels) const
{
    const std::optional<size_t> index = personLabelIndex(pending.anchor, labels);
    if (!index) {
        labels.push_back(pending);
        return true;
    }
    if (labels[*index].customName == pending.customName)
        return false;
    labels[*index].customName = pending.customName;
    return true;
}

void EditorSemanticInstanceController::syncPersonLabels(const std::vector<SemanticMaskInstance>& instances)
{
    if (instances.empty())
        return;
    // Without the stored labels, names could not be carried over, and writing the list back could
    // lose them. The latest instances are held instead and replace those of an earlier call.
    if (!m_personLabelsLoaded) {
        m_pendingLabelSyncInstances = instances;
        loadPersonLabelsIfNeeded();
        return;
    }
    // This list may be shorter than the instances: for a single person it holds one empty entry.
    // The index is therefore tested in the loop.
    const std::vector<std::optional<std::string>> positions = personPositionNames(instances);
    std::vector<EditorPersonLabel> pool = m_personLabels, result;
    for (size_t i = 0; i < instances.size(); ++i) {
        const std::optional<std::string> position = i < positions.size() ? positions[i] : std::nullopt;
        EditorPersonLabel label{instances[i].anchor, int64_t(i) + 1, position, std::nullopt};
        if (const std::optional<size_t> found = personLabelIndex(instances[i].anchor, pool)) {
            label.customName = pool[*found].customName;
            // A matched label leaves the pool, so two similar instances cannot both take the same
            // name.
            pool.erase(pool.begin() + std::ptrdiff_t(*found));
        }
        result.push_back(std::move(label));
    }
    // Named people who are not detected this time are kept at the end of the list with their old
    // ordinal and position, so the name is there if they are found again. Unnamed leftovers are
    // dropped.
    for (EditorPersonLabel& left : pool)
        if (left.customName && !left.customName->empty())
            result.push_back(std::move(left));
    // Written to the store only on a real difference, so analyzing the same photograph again
    // causes no write.
    if (result != m_personLabels) {
        setPersonLabels(std::move(result));
        persistPersonLabels();
    }
}

std::optional<size_t> EditorSemanticInstanceController::personLabelIndex(const editing::SemanticInstanceAnchor& anchor,
                                                                         const std::vector<EditorPersonLabel>& labels)
{
    // Exact anchors are tried over the whole list before the tolerant comparison. In a single
    // pass, a merely similar anchor early in the list would win over the exact one further on.
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i].anchor == anchor)
            return i;
    for (size_t i = 0; i < labels.size(); ++i) {
        const auto matched = editing::SemanticReplay::matchAnchors({labels[i].anchor}, {anchor});
        // One label is compared with one anchor, so the only acceptable answer is a list holding
        // index 0.
        if (matched && *matched == std::vector<size_t>{0})
            return i;
    }
    return std::nullopt;
}

std::vector<std::optional<std::string>> EditorSemanticInstanceController::personPositionNames(
    const std::vector<SemanticMaskInstance>& instances)
{
    if (instances.size() < 2)
        return {std::nullopt};
    if (instances.size() == 2) {
        const editing::MaskBrushPoint a = instances[0].anchor.centroid, b = instances[1].anchor.centroid;
        // The axis on which the two lie further apart decides, and a tie goes to left and right.
        // Centers (0.3, 0.5) and (0.6, 0.4) differ by 0.3 across and 0.1 down, which gives "Left"
        // and "Right". The words follow the order of the instances. Smaller y counts as upper.
        if (std::abs(a.x - b.x) >= std::abs(a.y - b.y))
            return a.x <= b.x ? std::vector<std::optional<std::string>>{"Left", "Right"}
                              : std::vector<std::optional<std::string>>{"Right", "Left"};
        return a.y <= b.y ? std::vector<std::optional<std::string>>{"Upper", "Lower"}
                          : std::vector<std::optional<std::string>>{"Lower", "Upper"};
    }
    std::vector<std::optional<std::string>> names;
    for (const SemanticMaskInstance& instance : instances) {
        const editing::MaskBrushPoint c = instance.anchor.centroid;
        // From three people on, the frame is split into fixed zones: (0.2, 0.2) is "Upper Left"
        // and (0.5, 0.8) is "Lower Center". People in the same zone get the same word, so it does
        // not identify anyone by itself; the ordinal in defaultName does.
        std::string word = c.x < 0.34 ? "Left" : c.x > 0.66 ? "Right" : "Center";
        if (c.y < 0.28)
            word = "Upper " + word;
        else if (c.y > 0.72)
            word = "Lower " + word;
        names.emplace_back(std::move(word));
    }
    return names;
}

QString EditorSemanticInstanceController::defaultName(const EditorPersonLabel& label)
{
    QString name = QStringLiteral("Person ") + QString::number(label.ordinal);
    if (label.position && !label.position->empty())
        name += QStringLiteral(" — ") + QString::fromStdString(*label.position);
    return name;
}

void EditorSemanticInstanceController::persistPersonLabels()
{
    // Without a store or a file the labels live in memory only, and the rest of the class works
    // the same.
    const std::optional<std::string> path = editedFilePath();
    if (m_labelStore && path)
        m_labelStore->setLabels(m_personLabels, *path, {});
}

std::optional<EditorPersonLabel> EditorSemanticInstanceController::label(const editing::SemanticInstanceAnchor& anchor) const
{
    // Returns a copy, so the result stays good when the label list is replaced later.
    if (const std::optional<size_t> index = personLabelIndex(anchor, m_personLabels))
        return m_personLabels[*index];
    return std::nullopt;
}

std::optional<std::string> EditorSemanticInstanceController::customName(int offset)
{
    // May start the load, so the first calls can return no name until setPersonLabels signals the
    // change.
    loadPersonLabelsIfNeeded();
    if (!m_session || !m_session->analysis || offset < 0 || offset >= int(m_session->analysis->instances.size()))
        return std::nullopt;
    const std::optional<EditorPersonLabel> found = label(m_session->analysis->instances[size_t(offset)].anchor);
    return found ? found->customName : std::nullopt;
}

QString EditorSemanticInstanceController::displayName(int offset)
{
    const QString name = trimmed(customName(offset));
    // Offsets start at 0 but people are counted from 1, so an unnamed offset 0 reads "Person 1".
    return name.isEmpty() ? QStringLiteral("Person ") + QString::number(offset + 1) : name;
}

// Describes the person by ordinal and position even if a custom name exists, whereas displayName
// prefers the custom name.
QString EditorSemanticInstanceController::identityText(int offset)
{
    loadPersonLabelsIfNeeded();
    if (m_session && m_session->analysis && offset >= 0 && offset < int(m_session->analysis->instances.size()))
        if (const std::optional<EditorPersonLabel> found = label(m_session->analysis->instances[size_t(offset)].anchor))
            return defaultName(*found);
    return QStringLiteral("Person ") + QString::number(offset + 1);
}

void EditorSemanticInstanceController::renamePerson(int offset, const QString& name)
{
    if (!m_session || !m_session->analysis || offset < 0 || offset >= int(m_session->analysis->instances.size()))
        return;
    const QString cleaned = name.trimmed();
    const std::vector<SemanticMaskInstance>& instances = m_session->analysis->instances;
    const std::vector<std::optional<std::string>> positions = personPositionNames(instances);
    // Built in full, with ordinal and position, because applyRename adds it as a new label if the
    // anchor has none yet. A name of nothing but blanks becomes an empty optional, which removes
    // the custom name.
    const EditorPersonLabel pending{instances[size_t(offset)].anchor, int64_t(offset) + 1,
                                    size_t(offset) < positions.size() ? positions[size_t(offset)] : std::nullopt,
                                    cleaned.isEmpty() ? std::nullopt : std::optional(cleaned.toStdString())};
    // While the load is still open the new name is shown at once and also queued, because loaded
    // labels replace the current list when they arrive.
    if (!m_personLabelsLoaded)
        m_pendingRenames.push_back(pending);
    std::vector<EditorPersonLabel> next = m_personLabels;
    const bool changed = applyRename(pending, next);
    if (changed)
        setPersonLabels(std::move(next));
    // Before the load has ended the list may lack labels that the store holds, so it is not
    // written yet.
    if (m_personLabelsLoaded) {
        if (changed)
            persistPersonLabels();
    } else
        loadPersonLabelsIfNeeded();
}

QString EditorSemanticInstanceController::componentSummary(const MaskComponent& component)
{
    // Objects have no names, and a mask of everyone or one without anchors lists no particular
    // people.
    if (component.kind == MaskKind::object || component.selectsAllDetectedPeople || component.semanticAnchors.empty())
        return maskComponentFallbackSummary(component);
    loadPersonLabelsIfNeeded();
    QStringList names;
    for (const editing::SemanticInstanceAnchor& anchor : component.semanticAnchors) {
        const std::optional<size_t> index = personLabelIndex(anchor, m_personLabels);
        const QString name = index ? trimmed(m_personLabels[*index].customName) : QString();
        // The size is tested before the name is added, so four named people are still listed and
        // the fifth leads to the count.
        if (name.isEmpty() || names.size() == 4)
            return maskComponentFallbackSummary(component);  // the count when someone is unnamed or more than four
        names << name;
    }
    return names.join(QStringLiteral(" + ")) + QStringLiteral(" — ") + personRegionSummary(component.personRegions);
}

// ---------------------------------------------------------------- stored components

void EditorSemanticInstanceController::storeResolution(const MaskComponent& component, const ByteMask& mask, Status status)
{
    // The key comes from the component's content, so components with equal keys share one mask,
    // and a component edited in a way that alters its key needs a new resolution. An existing
    // entry is overwritten; callers that must not do so test the cache first.
    m_resolutionCache[editing::SemanticMaskReplayKey::from(component)] = {maskHandle(mask), status};
}

void EditorSemanticInstanceController::resolutionsStored()
{
    bumpResolutionGeneration();
    // After the current work returns: the render and the overlay read the new masks.
    QTimer::singleShot(0, this, [this] {
        m_model.schedulePreviewRender();
        m_model.masks().refreshOverlay();
    });
}

std::set<editing::MaskKind> EditorSemanticInstanceController::kindsNeedingResolution() const
{
    // A set, so one analysis per kind serves however many components wait for it. Components with
    // a blank mask and an error status are cached as well and do not count as missing.
    std::set<MaskKind> kinds;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components)
            if (isInstanceKind(component.kind) && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                kinds.insert(component.kind);
    return kinds;
}

editing::ComponentMaskMap EditorSemanticInstanceController::resolvedMasksByComponent() const
{
    editing::ComponentMaskMap masks;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components)
            if (isInstanceKind(component.kind))
                if (const auto found = m_resolutionCache.find(editing::SemanticMaskReplayKey::from(component));
                    found != m_resolutionCache.end())
                    masks[component.id] = found->second.mask;
    return masks;
}

std::optional<editing::SemanticReplayStatus> EditorSemanticInstanceController::replayStatus(const Uuid& layerID,
                                                                                           const Uuid& componentID) const
{
    const MaskComponent* component = findComponent(layerID, componentID);
    if (!component || !isInstanceKind(component->kind))
        return std::nullopt;
    // No entry means that the resolution is still open, which is different from a status that
    // reports a failure. Both this and an unknown component come back empty.
    const auto found = m_resolutionCache.find(editing::SemanticMaskReplayKey::from(*component));
    if (found == m_resolutionCache.end())
        return std::nullopt;
    return found->second.status;
}

QString EditorSemanticInstanceController::replayStatusMessage(Status status)
{
    // The partial case has its own text because such a component does mask something; the closing
    // sentence about being inactive would be false for it.
    if (status == Status::partiallyResolvedPersonRegions)
        return QStringLiteral("Masking the people it matched — Update to retry the rest.");
    return QString::fromUtf8(editing::message(status)) + QStringLiteral(". This component is inactive until you update it.");
}

void EditorSemanticInstanceController::resolveStoredComponents(MaskKind kind, const Analysis& analysis)
{
    bool stored = false;
    // Collected as copies, because the region replay waits between components and the recipe may
    // change meanwhile.
    std::vector<MaskComponent> regionComponents;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components) {
            if (component.kind != kind || m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                continue;
            // Regions need a second, slower analysis per person. The other components are resolved
            // here from the analysis alone.
            if (kind == MaskKind::person && !editing::normalizedPersonRegions(component.personRegions).empty()) {
                regionComponents.push_back(component);
                continue;
            }
            const editing::SemanticMaskResolution resolution = editing::resolvedMask(component, analysis);
            storeResolution(component, resolution.mask, resolution.status);
            stored = true;
        }
    if (!regionComponents.empty())
        startPersonRegionReplay(std::move(regionComponents), analysis);
    // Reports only the masks stored in this loop. The region replay announces its own when it is
    // done.
    if (stored)
        resolutionsStored();
}

// Can be called after each recipe change: cached components are not listed, and a cached analysis
// is used without a new run.
void EditorSemanticInstanceController::scheduleMissingResolutions()
{
    const editing::ImageHandle source = m_model.proxySource();
    if (!source)
        return;
    for (const MaskKind kind : kindsNeedingResolution()) {
        if (const std::optional<Analysis> cached = cachedAnalysis(kind, source)) {
            resolveStoredComponents(kind, *cached);
            continue;
        }
        // One run per kind is enough, since it goes through the recipe after its wait and so also
        // finds components added in the meantime.
        if (m_replayTasks.contains(kind))
            continue;
        auto work = std::make_shared<Work>();
        // The entry must exist before the coroutine starts, since the coroutine removes it when it
        // is done.
        m_replayTasks[kind] = work;
        replayStoredComponents(kind, source, work);
    }
}

QCoro::Task<void> EditorSemanticInstanceController::replayStoredComponents(MaskKind kind, editing::ImageHandle source, Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    auto analysing = analyze(kind, source);
    const editing::SegmentationService::Outcome outcome = co_await std::move(analysing);
    if (!self || work->cancelled)
        co_return;
    // Comes after the cancel test, as the entry may by then belong to a newer run. Removing it
    // lets scheduleMissingResolutions start this kind again.
    m_replayTasks.erase(kind);
    if (outcome.analysis) {
        storeAnalysis(*outcome.analysis, kind, source);
        resolveStoredComponents(kind, *outcome.analysis);
    } else
        markStoredComponentsUnresolved(kind, source);
}

void EditorSemanticInstanceController::markStoredComponentsUnresolved(MaskKind kind, const editing::ImageHandle& source)
{
    if (!source || source->width() <= 0 || source->height() <= 0)
        return;
    // After a failed analysis the components are cached with a blank mask. Without an entry they
    // would count as missing, and each scheduling pass would start the same analysis again.
    const ByteMask empty = editing::blankMask(int(source->width()), int(source->height()));
    bool stored = false;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components)
            if (component.kind == kind && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component))) {
                storeResolution(component, empty, Status::noInstances);
                stored = true;
            }
    if (stored)
        resolutionsStored();
}

void EditorSemanticInstanceController::startPersonRegionReplay(std::vector<MaskComponent> components, Analysis analysis)
{
    if (m_personRegionReplayTask || !m_model.proxySource())
        return;  // a later pass takes these components up
    // Set before the call, because with cached regions the coroutine may finish inside it and
    // reset this member.
    m_personRegionReplayTask = std::make_shared<Work>();
    runPersonRegionReplay(std::move(components), std::move(analysis), m_model.proxySource(), normalizedRotation(),
                          m_personRegionReplayTask);
}

QCoro::Task<void> EditorSemanticInstanceController::runPersonRegionReplay(std::vector<MaskComponent> components, Analysis analysis,
                                                                          editing::ImageHandle source, int64_t rotation, Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    bool changed = false;
    for (const MaskComponent& component : components) {
        if (work->cancelled)
            co_return;
        // Two components with equal keys need one resolution, so the second is passed over once
        // the first is stored.
        if (m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
            continue;
        auto resolving = resolvePersonRegions(component, analysis, source, rotation);
        const auto resolution = co_await std::move(resolving);
        if (!self || work->cancelled)
            co_return;
        // Tested again because a commit may have stored this key during the wait; that entry is
        // kept.
        if (resolution && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component))) {
            storeResolution(component, resolution->first, resolution->second);
            changed = true;
        }
    }
    // Opens the way for the next replay. Until then startPersonRegionReplay turns new requests
    // down.
    m_personRegionReplayTask.reset();
    // Announced once for the whole batch, so several components cause one render and not one each.
    if (changed) {
        bumpResolutionGeneration();
        m_model.schedulePreviewRender();
        m_model.masks().refreshOverlay();
    }
}

// Works out the mask of one stored component with regions. An empty result means that nothing can
// be stored; a blank mask with a status means that the answer is known and the component masks
// nothing. The arguments are taken by value because they must last across the waits.
QCoro::Task<std::optional<std::pair<ByteMask, editing::SemanticReplayStatus>>> EditorSemanticInstanceController::resolvePersonRegions(
    MaskComponent component, Analysis analysis, editing::ImageHandle source, int64_t rotation)
{
    using Result = std::optional<std::pair<ByteMask, Status>>;
    if (!source || source->width() <= 0 || source->height() <= 0)
        co_return Result{};
    const ByteMask empty = editing::blankMask(int(source->width()), int(source->height()));
    // Regions saved under another model version, or under none, are not recomputed with the
    // current model, since the mask could differ from the one the user accepted.
    if (component.personModelVersion != std::optional<std::string>(kRegionModelVersion))
        co_return Result{std::pair(empty, Status::missingOrUnknownProvenance)};
    const std::vector<PersonRegion> regions = editing::normalizedPersonRegions(component.personRegions);
    for (const PersonRegion region : regions)
        if (std::find(editing::kPersonRegionSupportedRegions.begin(), editing::kPersonRegionSupportedRegions.end(), region) ==
            editing::kPersonRegionSupportedRegions.end())
            co_return Result{std::pair(empty, Status::unsupportedPersonRegion)};
    const editing::SemanticInstanceResolution matched = editing::resolvedInstances(component, analysis.instances);
    // If the stored anchors do not resolve to instances, the reason is passed on as it is and no
    // region analysis is started.
    if (matched.status != Status::resolved)
        co_return Result{std::pair(empty, matched.status)};
    std::vector<ByteMask> masks;
    // A failure for one person ends the whole component with a blank mask, whereas a region that
    // is just not found leaves the others in place.
    for (const SemanticMaskInstance& instance : matched.instances) {
        try {
            auto analysing = regionAnalysis(instance, source, rotation);
            const RegionAnalysis found = co_await std::move(analysing);
            for (const PersonRegion region : regions)
                if (const auto mask = found.masks.find(region); mask != found.masks.end())
                    masks.push_back(mask->second);
        } catch (const editing::PersonRegionSegmentationService::Error& error) {
            co_return Result{std::pair(empty, error.kind() == editing::PersonRegionSegmentationService::ServiceError::modelUnavailable
                                                  ? Status::personRegionModelUnavailable
                                                  : Status::requestedPersonRegionMissingOrLowConfidence)};
        } catch (const std::exception&) {
            co_return Result{std::pair(empty, Status::requestedPersonRegionMissingOrLowConfidence)};
        }
    }
    std::optional<ByteMask> joined = editing::unionMask(masks);
    if (!joined)
        co_return Result{std::pair(empty, Status::requestedPersonRegionMissingOrLowConfidence)};
    // The same count as in regionResolution: 2 people and 2 regions need 4 masks, and with 3 the
    // joined mask is kept but marked as partial.
    const Status status = masks.size() == matched.instances.size() * regions.size() ? Status::resolved
                                                                                     : Status::partiallyResolvedPersonRegions;
    co_return Result{std::pair(std::move(*joined), status)};
}

// The pass for callers that must wait until the masks are there. It has no work handle and runs on
// until the controller is gone. Unlike the background replay, a failed analysis leaves the
// components open here instead of marking them, so a later pass can try again.
QCoro::Task<void> EditorSemanticInstanceController::resolveMissingSemanticMasks()
{
    QPointer<EditorSemanticInstanceController> self(this);
    const editing::ImageHandle source = m_model.proxySource();
    if (!source)
        co_return;
    for (const MaskKind kind : kindsNeedingResolution()) {
        if (const std::optional<Analysis> cached = cachedAnalysis(kind, source)) {
            resolveStoredComponents(kind, *cached);
            continue;
        }
        auto analysing = analyze(kind, source);
        const editing::SegmentationService::Outcome outcome = co_await std::move(analysing);
        if (!self)
            co_return;
        if (!outcome.analysis)
            continue;
        storeAnalysis(*outcome.analysis, kind, source);
        if (m_analysisSource == source)
            resolveStoredComponents(kind, *outcome.analysis);
    }
    // The source may have been replaced during the waits. The regions need people found in this
    // very image, so the pass stops if they are not at hand.
    if (!m_personAnalysis || m_analysisSource != source)
        co_return;
    // Copied because resetForNewSource or another analysis may drop the member while the loop
    // below waits.
    const Analysis people = *m_personAnalysis;
    const int64_t rotation = normalizedRotation();
    // resolveStoredComponents hands components with regions to a background replay that this task
    // cannot await. They are gathered here and resolved in line, so they are dealt with when the
    // task ends.
    std::vector<MaskComponent> waiting;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components)
            if (component.kind == MaskKind::person && !editing::normalizedPersonRegions(component.personRegions).empty() &&
                !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                waiting.push_back(component);
    for (const MaskComponent& component : waiting) {
        auto resolving = resolvePersonRegions(component, people, source, rotation);
        const auto resolution = co_await std::move(resolving);
        if (!self)
            co_return;
        // The background replay may have stored the same key first; its entry is then left in
        // place and no second signal is sent.
        if (resolution && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component))) {
            storeResolution(component, resolution->first, resolution->second);
            bumpResolutionGeneration();
        }
    }
}

}  // namespace ovelmere
