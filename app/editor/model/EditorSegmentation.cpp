/*
 * Keeps the masks for the recipe's semantic components, cached by selector key, and produces those
 * that are missing. startIfNeeded launches a background run whose coroutine commits its output and
 * may start a follow-up, while prepareMasks does similar work for a caller that awaits the
 * finished masks. Both share one scene analysis per key, and a completed analysis is cached.
 * Outputs are matched to the present recipe before being stored, and a generation renewed by reset
 * separates results of different sources. People and objects are left to the editor's semantic
 * instances.
 */
#include "app/editor/model/EditorSegmentation.h"

#include <algorithm>

#include <QPointer>

#include "EditingCore/Render/MaskLayerStage.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "platform/ml/ModelStore.h"

namespace ovelmere {

using editing::MaskComponent;
using editing::QXSceneAnalysisKey;
using editing::QXSceneModelStatus;

// Created on first use, which C++ makes thread-safe for a local static, and shared by all callers.
// The callback records in the timing object that the model was resolved.
editing::QXSceneAnalysisEngine& sharedSceneAnalysisEngine()
{
    static auto* engine = new editing::QXSceneAnalysisEngine(platform::modelsFolderBesideProgram(), [] {
        EditorSegmentationTiming::shared().setModelResolved();
    });  // lives until exit
    return *engine;
}

EditorSegmentation::EditorSegmentation(FloatingImageEditorModel& editor, editing::QXSceneAnalysisEngine& engine,
                                       EditorSubjectAnalysis subjectAnalysis, QObject* parent)
    : QObject(parent), m_editor(editor), m_engine(engine), m_subjectAnalysis(std::move(subjectAnalysis))
{
}

// Marks the run and the analysis as cancelled so that work still in flight can end early. The
// run's coroutine also finds its guarded pointer null and returns without touching members.
EditorSegmentation::~EditorSegmentation()
{
    if (m_task)
        m_task->second->cancelled = true;
    if (m_sceneAnalysisTask)
        m_sceneAnalysisTask->token->cancel();
}

// Reduces components to the keys this class produces itself. Components with equal keys share one
// entry, so their mask is made once. Persons and objects are semantic too but are skipped, as they
// are resolved one instance at a time elsewhere.
EditorSegmentationRequest EditorSegmentation::segmentationKeys(const std::vector<MaskComponent>& components)
{
    EditorSegmentationRequest keys;
    for (const MaskComponent& component : components) {
        if (!editing::isSemantic(component.kind) || component.kind == editing::MaskKind::person ||
            component.kind == editing::MaskKind::object)
            continue;
        keys.insert(EditorSegmentationKey::of(component));
    }
    return keys;
}

// How the recipe names an unavailable key: its unrecognized tokens, else all its tokens, else its kind.
static QStringList selectorNames(const EditorSegmentationKey& key)
{
    std::vector<std::string> tokens = unrecognizedTokens(key);
    if (tokens.empty())
        tokens = key.tokens;
    if (tokens.empty())
        return {QString::fromUtf8(editing::rawValue(key.kind))};
    QStringList names;
    for (const std::string& token : tokens)
        names << QString::fromStdString(token);
    return names;
}

// Flattens the layers into one list, in layer order. Components are copied, so the result stays
// valid if the recipe changes during an await.
static std::vector<MaskComponent> recipeComponents(const editing::NegativeConversionRecipe& recipe)
{
    std::vector<MaskComponent> components;
    for (const editing::MaskLayer& layer : recipe.maskLayers)
        components.insert(components.end(), layer.components.begin(), layer.components.end());
    return components;
}

EditorSegmentationRequest EditorSegmentation::currentRequest() const
{
    return segmentationKeys(recipeComponents(m_editor.recipe()));
}

// nullopt means that no outcome is recorded for the key, which is different from a recorded
// outcome saying the mask is unavailable.
std::optional<EditorSegmentationOutcome> EditorSegmentation::outcome(const MaskComponent& component) const
{
    const auto found = m_outcomes.find(EditorSegmentationKey::of(component));
    if (found == m_outcomes.end())
        return std::nullopt;
    return found->second;
}

// Drops what the recipe no longer asks for. Erasing can only shrink the containers, so comparing
// sizes is enough to detect a change. Masks leaving m_cache alone do not trigger the signal, which
// is about outcomes and empty keys.
void EditorSegmentation::prune(const EditorSegmentationRequest& request)
{
    std::erase_if(m_cache, [&](const auto& entry) { return !request.contains(entry.first); });
    const size_t outcomeCount = m_outcomes.size(), emptyCount = m_emptyKeys.size();
    std::erase_if(m_outcomes, [&](const auto& entry) { return !request.contains(entry.first); });
    std::erase_if(m_emptyKeys, [&](const EditorSegmentationKey& key) { return !request.contains(key); });
    if (m_outcomes.size() != outcomeCount || m_emptyKeys.size() != emptyCount)
        emit outcomesChanged();
}

// A single analysis is held, and it serves only its exact key: another generation, proxy size or
// analysis version is a miss.
std::shared_ptr<const EditorSegmentation::Result> EditorSegmentation::cachedSceneAnalysis(const QXSceneAnalysisKey& key) const
{
    if (m_sceneAnalysisCache && m_sceneAnalysisCache->first == key)
        return m_sceneAnalysisCache->second;
    return {};
}

// Without a proxy the size reads 0 by 0. The generation makes two photos of equal size give
// different keys.
QXSceneAnalysisKey EditorSegmentation::currentSceneAnalysisKey() const
{
    const editing::ImageHandle& proxy = m_editor.proxySource();
    return {m_sceneSourceGeneration, proxy ? proxy->width() : 0, proxy ? proxy->height() : 0,
            editing::QXSceneAnalysis::analysisVersion()};
}

// Starts an analysis or joins the one already running for this key. When joining, the progress
// passed in is not used, because the running analysis keeps the one it was started with. The
// editor must have a proxy, since the worker dereferences it; both callers check that first.
std::shared_ptr<EditorSceneAnalysisTask> EditorSegmentation::sceneAnalysisTask(const QXSceneAnalysisKey& key,
                                                                              std::shared_ptr<editing::SceneAnalysisProgress> progress)
{
    if (m_sceneAnalysisTask && m_sceneAnalysisTask->key == key)
        return m_sceneAnalysisTask;
    // A task for another key is replaced, not cancelled; its result fails the key check.
    auto task = std::make_shared<EditorSceneAnalysisTask>();
    task->key = key;
    task->token = std::make_shared<editing::QXSceneAnalysis::CancellationToken>();
    // A promise can only be moved, so shared ownership lets the worker and the engine's callback
    // both hold it until the result is set. The shared future allows several runs to wait for that
    // one result.
    auto promise = std::make_shared<std::promise<std::shared_ptr<const Result>>>();
    task->result = promise->get_future().share();
    ++m_sceneAnalysesStarted;
    // The proxy is converted off the window's thread, then queued on the engine's serial queue.
    (void)QtConcurrent::run(&editorWaitPool(), [&engine = m_engine, proxy = m_editor.proxySource(), key, token = task->token, promise,
                                                progress = std::move(progress)] {
        engine.analyze(sceneImageOf(*proxy), key, progress, token,
                       [promise](std::shared_ptr<const Result> result) { promise->set_value(std::move(result)); });
    });
    m_sceneAnalysisTask = task;
    return task;
}

// Stores an analysis only if it was not cancelled and its key still describes the current source.
// A result that arrives after reset carries the old generation and is dropped here.
void EditorSegmentation::adoptSceneAnalysis(const EditorSegmentationOutput& output)
{
    if (!output.sceneAnalysisKey || !output.sceneAnalysis ||
        output.sceneAnalysis->modelStatus.value == QXSceneModelStatus::Case::cancelled || !m_editor.proxySource())
        return;
    if (*output.sceneAnalysisKey != currentSceneAnalysisKey())
        return;
    m_sceneAnalysisCache = std::pair(*output.sceneAnalysisKey, output.sceneAnalysis);
    // The finished task gives way to the cache, so the next request takes the cached result
    // instead of joining a completed task.
    if (m_sceneAnalysisTask && m_sceneAnalysisTask->key == *output.sceneAnalysisKey)
        m_sceneAnalysisTask.reset();
}

// Works from the recipe as it is now, not as it was when the run began: a mask whose component was
// deleted in the meantime is not stored.
void EditorSegmentation::commit(const EditorSegmentationOutput& output)
{
    const bool cancelled =
        output.sceneAnalysis && output.sceneAnalysis->modelStatus.value == QXSceneModelStatus::Case::cancelled;
    const EditorSegmentationRequest request = currentRequest();
    prune(request);
    bool changed = false;
    for (const auto& [key, mask] : output.masks) {
        // A cancelled analysis spoils only the masks that depend on it; the others from the same
        // output are kept.
        if (!request.contains(key) || (cancelled && needsSceneAnalysis(key)))
            continue;  // a cancelled analysis leaves its masks missing for a later run
        m_cache[key] = mask;
        if (const auto found = output.outcomes.find(key); found != output.outcomes.end())
            m_outcomes[key] = found->second;
        // A blank mask is cached like any other, so it does not count as missing and is not
        // produced again. Its key is noted separately, and removed once a later mask has content.
        if (editing::isBlankMaskBitmap(mask))
            m_emptyKeys.insert(key);
        else
            m_emptyKeys.erase(key);
        changed = true;
    }
    if (changed)
        emit outcomesChanged();
}

void EditorSegmentation::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit runningChanged();
}

// Call after the recipe or source changes. It finds the requested keys without a cached mask, then
// leaves a matching run alone, queues a follow-up or replaces the run. With nothing missing or no
// proxy it starts nothing.
void EditorSegmentation::startIfNeeded()
{
    m_editor.semanticInstances().scheduleMissingResolutions();
    const EditorSegmentationRequest request = currentRequest();
    prune(request);
    EditorSegmentationRequest missing;
    for (const EditorSegmentationKey& key : request)
        if (!m_cache.contains(key))
            missing.insert(key);
    const editing::ImageHandle proxy = m_editor.proxySource();
    if (missing.empty() || !proxy)
        return;

    const QXSceneAnalysisKey analysisKey = currentSceneAnalysisKey();
    const bool needsAnalysis = std::any_of(missing.begin(), missing.end(), needsSceneAnalysis);
    std::shared_ptr<const Result> cached = needsAnalysis ? cachedSceneAnalysis(analysisKey) : nullptr;
    // True when the missing masks would wait for an analysis that is already running for this very
    // source.
    const bool joins = needsAnalysis && !cached && m_sceneAnalysisTask && m_sceneAnalysisTask->key == analysisKey;
    if (m_task) {
        // The run in flight is already producing exactly this set, so repeated calls do not
        // restart it.
        if (m_task->first == missing)
            return;
        if (joins) {
            // Say a run is making A and the recipe now lacks A and B, with B waiting for the same
            // analysis. The run is left to commit A, and the follow-up then finds only B missing.
            m_followUpQueued = true;  // the run in flight awaits the same analysis
            return;
        }
        // The replaced run is not interrupted here; its coroutine sees the flag when its output
        // arrives and discards it.
        m_task->second->cancelled = true;
    }

    // The run's progress: planned from what the analysis needs, told by the analysis and the producer.
    const bool analysisInFlight = m_sceneAnalysisTask && m_sceneAnalysisTask->key == analysisKey;
    auto reporter = std::make_shared<EditorSegmentationProgressReporter>();
    // Planned before the inputs are built, because building them may start an analysis, which
    // would then look as if it had been in flight all along.
    reporter->begin(segmentationProgressPlan(missing, cached != nullptr, analysisInFlight));
    EditorMaskProducerInputs inputs{missing, proxy, cached, needsAnalysis ? std::optional(analysisKey) : std::nullopt,
                                    needsAnalysis && !cached ? sceneAnalysisTask(analysisKey, reporter) : nullptr, m_subjectAnalysis,
                                    reporter};
    auto run = std::make_shared<Run>();
    // Set before the coroutine is called: a QCoro task begins running at the call, and
    // runSegmentation compares its keys with m_task.
    m_task = std::pair(missing, run);
    setRunning(true);
    m_editor.setSegmentationReporter(reporter);
    m_editor.beginSegmentationProgress(segmentationProgressMessage(missing));
    runSegmentation(std::move(inputs), run);
}

// Awaits the masks and publishes them through the members and signals; the caller does not wait
// for it. The keys are copied out first, since inputs is moved into the producer.
QCoro::Task<void> EditorSegmentation::runSegmentation(EditorMaskProducerInputs inputs, std::shared_ptr<Run> run)
{
    QPointer<EditorSegmentation> self(this);
    const EditorSegmentationRequest keys = inputs.keys;
    auto producing = makeSegmentationOutput(std::move(inputs));
    const EditorSegmentationOutput output = co_await std::move(producing);
    // The guarded pointer has to be tested first, as the object may have gone during the await.
    // The flag catches a run replaced by another with the same keys, which the key comparison
    // alone would let through.
    if (!self || run->cancelled || !m_task || m_task->first != keys)
        co_return;
    adoptSceneAnalysis(output);
    commit(output);
    // The flag is taken and the task cleared before the follow-up starts; otherwise startIfNeeded
    // would still see this run in flight. Progress is finished first for the same reason, so that
    // it does not end the new run's display.
    const bool followUp = std::exchange(m_followUpQueued, false);
    m_task.reset();
    setRunning(false);
    m_editor.finishSegmentationProgress();
    if (followUp)
        startIfNeeded();
    if (!output.masks.empty())
        emit masksCommitted();
}

// Stops work the recipe no longer wants. A run is dropped only if none of its keys is requested:
// with A and B in production and only B left, it continues, and commit ignores A.
void EditorSegmentation::cancelStaleWork()
{
    const EditorSegmentationRequest request = currentRequest();
    if (m_task && std::none_of(m_task->first.begin(), m_task->first.end(),
                               [&](const EditorSegmentationKey& key) { return request.contains(key); })) {
        m_task->second->cancelled = true;
        m_task.reset();
        m_followUpQueued = false;
        setRunning(false);
        m_editor.cancelSegmentationProgress();
    }
    // A remaining run may be waiting for the analysis, so the analysis is left alone.
    if (m_task)
        return;
    // The analysis is also spared while a prepareMasks call is under way, since that call may be
    // awaiting it for components outside the present request.
    if (m_preparationCount == 0 && std::none_of(request.begin(), request.end(), needsSceneAnalysis) && m_sceneAnalysisTask) {
        m_sceneAnalysisTask->token->cancel();
        m_sceneAnalysisTask.reset();
    }
}

// Forgets everything tied to the previous photo. Work in flight is cancelled, and the new
// generation turns away results that still arrive.
void EditorSegmentation::reset()
{
    m_editor.semanticInstances().resetForNewSource();
    if (m_task) {
        m_task->second->cancelled = true;
        m_editor.cancelSegmentationProgress();
    }
    m_task.reset();
    m_followUpQueued = false;
    if (m_sceneAnalysisTask)
        m_sceneAnalysisTask->token->cancel();
    m_sceneAnalysisTask.reset();
    m_sceneAnalysisCache.reset();
    m_sceneSourceGeneration = editing::Uuid::random();  // keys made before no longer match
    setRunning(false);
    m_cache.clear();
    // Noted before clearing, so listeners hear once about both containers, and not at all if there
    // was nothing to forget.
    const bool hadOutcomes = !m_outcomes.empty() || !m_emptyKeys.empty();
    m_outcomes.clear();
    m_emptyKeys.clear();
    if (hadOutcomes)
        emit outcomesChanged();
    m_editor.masks().dropOverlayImage();
}

// Maps component ids to masks, starting with the resolved people and objects. Components with the
// same key each get an entry for the shared mask; one without a mask is left out.
editing::ComponentMaskMap EditorSegmentation::componentMasks() const
{
    editing::ComponentMaskMap masks = m_editor.semanticInstances().resolvedMasksByComponent();
    for (const MaskComponent& component : recipeComponents(m_editor.recipe())) {
        if (!editing::isSemantic(component.kind))
            continue;
        if (const auto found = m_cache.find(EditorSegmentationKey::of(component)); found != m_cache.end())
            masks[component.id] = found->second;
    }
    return masks;
}

// Produces what is missing for the given components, or for the whole recipe if none are given,
// then reports the masks together with messages for those it could not get. It does not use
// m_task, so startIfNeeded can neither replace nor cancel it. A recipe without mask layers gives
// an empty result at once.
QCoro::Task<EditorSegmentation::Preparation> EditorSegmentation::prepareMasks(std::optional<std::vector<MaskComponent>> components)
{
    if (m_editor.recipe().maskLayers.empty())
        co_return Preparation{};
    QPointer<EditorSegmentation> self(this);
    // Counted for as long as the call is under way, so that cancelStaleWork leaves the analysis
    // running. The early returns below skip the decrement because the object holding the counter
    // no longer exists.
    ++m_preparationCount;
    // Remembered so that a reset during either await shows up as a different generation.
    const editing::Uuid generation = m_sceneSourceGeneration;
    const std::vector<MaskComponent> asked = components ? std::move(*components) : recipeComponents(m_editor.recipe());
    const EditorSegmentationRequest requested = segmentationKeys(asked);
    prune(currentRequest());

    EditorSegmentationRequest missing;
    for (const EditorSegmentationKey& key : requested)
        if (!m_cache.contains(key))
            missing.insert(key);
    const editing::ImageHandle proxy = m_editor.proxySource();
    bool sourceChanged = false;
    if (!missing.empty() && proxy) {
        const QXSceneAnalysisKey analysisKey = currentSceneAnalysisKey();
        const bool needsAnalysis = std::any_of(missing.begin(), missing.end(), needsSceneAnalysis);
        std::shared_ptr<const Result> cached = needsAnalysis ? cachedSceneAnalysis(analysisKey) : nullptr;
        EditorMaskProducerInputs inputs{missing, proxy, cached, needsAnalysis ? std::optional(analysisKey) : std::nullopt,
                                        needsAnalysis && !cached ? sceneAnalysisTask(analysisKey) : nullptr, m_subjectAnalysis};
        auto producing = makeSegmentationOutput(std::move(inputs));
        const EditorSegmentationOutput output = co_await std::move(producing);
        if (!self)
            co_return Preparation{{}, {}, true};
        // Output made for the earlier photo is neither adopted nor committed.
        sourceChanged = m_sceneSourceGeneration != generation;
        if (!sourceChanged) {
            adoptSceneAnalysis(output);
            commit(output);
            if (!output.masks.empty())
                emit masksCommitted();
        }
    }
    // People and objects are resolved only for a list that holds one, after the other masks:
    // flattening a sky layer does not wait for every person mask of the recipe.
    const bool hasInstances = std::any_of(asked.begin(), asked.end(), [](const MaskComponent& component) {
        return component.kind == editing::MaskKind::person || component.kind == editing::MaskKind::object;
    });
    if (!sourceChanged && hasInstances) {
        auto resolving = m_editor.semanticInstances().resolveMissingSemanticMasks();
        co_await std::move(resolving);
        if (!self)
            co_return Preparation{{}, {}, true};
    }
    --m_preparationCount;
    // Compared again because the source may also have changed while instances were being resolved,
    // after the first check had passed.
    if (sourceChanged || m_sceneSourceGeneration != generation)
        co_return Preparation{{}, {QStringLiteral("The source photograph changed while its masks were being prepared.")}, true};

    QStringList messages;
    QStringList selectors;
    for (const EditorSegmentationKey& key : requested) {
        // An unavailable outcome is reported with its own message even if a mask is cached.
        // Otherwise a key without a mask gets the general message for its kind, and a key with one
        // adds nothing.
        const auto found = m_outcomes.find(key);
        if (found != m_outcomes.end() && found->second.value == EditorSegmentationOutcome::Case::unavailable)
            messages << found->second.message;
        else if (!m_cache.contains(key))
            messages << maskNotPreparedMessage(key.kind);
        else
            continue;
        selectors << selectorNames(key);
    }
    // Several keys can give the same text, so each message is reported once, and sorting makes the
    // order independent of the keys.
    messages.removeDuplicates();
    messages.sort();
    selectors.removeDuplicates();
    co_return Preparation{componentMasks(), messages, false, selectors};
}

}  // namespace ovelmere
