// Stored people and object components found again in an analysis of the current proxy.
#include "app/editor/model/EditorSemanticInstances.h"

#include <QTimer>

#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSemanticInstanceSupport.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::ByteMask;
using editing::MaskComponent;
using editing::MaskLayer;
using editing::SemanticMaskInstance;
using namespace semanticinstances;

// ---------------------------------------------------------------- stored components

void EditorSemanticInstanceController::storeResolution(const MaskComponent& component, const ByteMask& mask, Status status)
{
    // The cache is keyed by the replay key and not by the component id, so components with equal
    // keys share one entry, and the lookups below have to build the key in the same way.
    m_resolutionCache[editing::SemanticMaskReplayKey::from(component)] = {maskHandle(mask), status};
}

void EditorSemanticInstanceController::resolutionsStored()
{
    // Raised at once, while the redraw waits for the event loop. The timer is bound to this
    // object, so it doesn't fire after the controller is destroyed.
    bumpResolutionGeneration();
    // After the current work returns: the render and the overlay read the new masks.
    QTimer::singleShot(0, this, [this] {
        m_model.schedulePreviewRender();
        m_model.masks().refreshOverlay();
    });
}

std::set<editing::MaskKind> EditorSemanticInstanceController::kindsNeedingResolution() const
{
    std::set<MaskKind> kinds;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components)
            if (isInstanceKind(component.kind) && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                kinds.insert(component.kind);
    return kinds;
}

// Components without a cache entry are left out of the map; those that failed are in it with their
// blank mask.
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
    const auto found = m_resolutionCache.find(editing::SemanticMaskReplayKey::from(*component));
    // No value also means that the component is still waiting for its resolution, which is
    // different from a failed one.
    if (found == m_resolutionCache.end())
        return std::nullopt;
    return found->second.status;
}

QString EditorSemanticInstanceController::replayStatusMessage(Status status)
{
    // A partial match still masks something, so it must not get the "inactive" ending that the
    // other statuses share.
    if (status == Status::partiallyResolvedPersonRegions)
        return QStringLiteral("Masking the people it matched — Update to retry the rest.");
    return QString::fromUtf8(editing::message(status)) + QStringLiteral(". This component is inactive until you update it.");
}

// Resolves the stored components of one kind against an analysis. Whole-instance components are
// finished here; people with regions need a further analysis for each person and go to an
// asynchronous replay.
void EditorSemanticInstanceController::resolveStoredComponents(MaskKind kind, const Analysis& analysis)
{
    bool stored = false;
    std::vector<MaskComponent> regionComponents;
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        for (const MaskComponent& component : layer.components) {
            if (component.kind != kind || m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
                continue;
            // Components are copied, because the replay outlives this loop over the recipe.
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
    // Covers just the components stored in this call. The replay announces its own results when it
    // ends.
    if (stored)
        resolutionsStored();
}

void EditorSemanticInstanceController::scheduleMissingResolutions()
{
    const editing::ImageHandle source = m_model.proxySource();
    if (!source)
        return;
    // The set is returned by value, so filling the cache inside the loop doesn't disturb the
    // iteration.
    for (const MaskKind kind : kindsNeedingResolution()) {
        if (const std::optional<Analysis> cached = cachedAnalysis(kind, source)) {
            resolveStoredComponents(kind, *cached);
            continue;
        }
        // One analysis per kind at a time. Its result serves the components of that kind that are
        // uncached when it ends, including those added meanwhile.
        if (m_replayTasks.contains(kind))
            continue;
        auto work = std::make_shared<Work>();
        // Registered before the coroutine starts, because the coroutine erases the entry when it
        // is done; registering afterwards could leave an entry for a finished run and block the
        // kind.
        m_replayTasks[kind] = work;
        replayStoredComponents(kind, source, work);
    }
}

QCoro::Task<void> EditorSemanticInstanceController::replayStoredComponents(MaskKind kind, editing::ImageHandle source, Handle work)
{
    QPointer<EditorSemanticInstanceController> self(this);
    auto analysing = analyze(kind, source);
    const editing::SegmentationService::Outcome outcome = co_await std::move(analysing);
    // A cancelled run leaves the task map and the cache as they are.
    if (!self || work->cancelled)
        co_return;
    m_replayTasks.erase(kind);
    if (outcome.analysis) {
        storeAnalysis(*outcome.analysis, kind, source);
        resolveStoredComponents(kind, *outcome.analysis);
    } else
        markStoredComponentsUnresolved(kind, source);
}

// Stores a blank mask for the components of a kind whose analysis failed. The entry takes them out
// of kindsNeedingResolution, so the failed analysis isn't started again on each pass.
void EditorSemanticInstanceController::markStoredComponentsUnresolved(MaskKind kind, const editing::ImageHandle& source)
{
    if (!source || source->width() <= 0 || source->height() <= 0)
        return;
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
    // Components turned away here stay uncached, so kindsNeedingResolution reports their kind
    // again.
    if (m_personRegionReplayTask || !m_model.proxySource())
        return;  // a later pass takes these components up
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
        // An earlier wait in this loop may have given time for the same key to be stored, for
        // example by a component with an equal key; the analysis is then spared.
        if (m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component)))
            continue;
        auto resolving = resolvePersonRegions(component, analysis, source, rotation);
        const auto resolution = co_await std::move(resolving);
        if (!self || work->cancelled)
            co_return;
        // Checked again after the wait, since resolveMissingSemanticMasks can resolve the same
        // component in the meantime. The first result stays. A resolution without a value is not
        // cached, so the component remains open.
        if (resolution && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component))) {
            storeResolution(component, resolution->first, resolution->second);
            changed = true;
        }
    }
    // Cleared before the redraw is scheduled, so that a pass started from there can begin a new
    // replay.
    m_personRegionReplayTask.reset();
    // One generation step and one redraw for the whole batch, not one for each component.
    if (changed) {
        bumpResolutionGeneration();
        m_model.schedulePreviewRender();
        m_model.masks().refreshOverlay();
    }
}

// Finds the stored people in the analysis, collects their chosen regions and joins the masks.
// Failures come back as a blank mask with a status, which callers cache; no value is returned only
// when the source has no usable size.
QCoro::Task<std::optional<std::pair<ByteMask, editing::SemanticReplayStatus>>> EditorSemanticInstanceController::resolvePersonRegions(
    MaskComponent component, Analysis analysis, editing::ImageHandle source, int64_t rotation)
{
    using Result = std::optional<std::pair<ByteMask, Status>>;
    if (!source || source->width() <= 0 || source->height() <= 0)
        co_return Result{};
    const ByteMask empty = editing::blankMask(int(source->width()), int(source->height()));
    // Tested before any matching or analysis. With the current model version the regions
    // themselves are the problem; with another or no version it is the origin of the choice.
    if (!editing::PersonRegionSemantics::isReplayable(component.personRegions, component.personModelVersion)) {
        const bool currentModel = component.personModelVersion == std::optional<std::string>(kRegionModelVersion);
        co_return Result{std::pair(empty, currentModel ? Status::unsupportedPersonRegion : Status::missingOrUnknownProvenance)};
    }
    const std::vector<PersonRegion> regions = editing::normalizedPersonRegions(component.personRegions);
    const editing::SemanticInstanceResolution matched = editing::resolvedInstances(component, analysis.instances);
    // If the people can't be matched, their status is passed on unchanged and no region analysis
    // is started.
    if (matched.status != Status::resolved)
        co_return Result{std::pair(empty, matched.status)};
    std::vector<ByteMask> masks;
    for (const SemanticMaskInstance& instance : matched.instances) {
        // An exception for one person gives up the whole component, including masks already
        // collected from others. A region that is merely absent is skipped and lowers the status
        // to partial at the end.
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
    // Two matched people with three regions ask for 6 masks; 5 found gives the partial status.
    // Finding none has already returned above.
    const Status status = masks.size() == matched.instances.size() * regions.size() ? Status::resolved
                                                                                     : Status::partiallyResolvedPersonRegions;
    co_return Result{std::pair(std::move(*joined), status)};
}

// Does the same work as scheduleMissingResolutions but can be awaited: when it ends, the analyses
// it asked for have been tried. That is why the region components are resolved here in line and
// not left to the detached replay.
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
        // A failed analysis leaves its components open here; no blank masks are stored for them,
        // unlike in replayStoredComponents.
        if (!outcome.analysis)
            continue;
        storeAnalysis(*outcome.analysis, kind, source);
        // The proxy may have changed during the wait. The analysis is applied only if the
        // controller still holds it for the source this pass began with.
        if (m_analysisSource == source)
            resolveStoredComponents(kind, *outcome.analysis);
    }
    if (!m_personAnalysis || m_analysisSource != source)
        co_return;
    // Copied, because the member can be replaced while the loop below is suspended.
    const Analysis people = *m_personAnalysis;
    const int64_t rotation = normalizedRotation();
    // The components are collected first and resolved afterwards, so that no iterator into the
    // recipe is held across a wait during which the recipe can change.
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
        // The replay started by resolveStoredComponents may be working on the same components.
        // Whichever finishes first fills the entry, and the later result is discarded.
        if (resolution && !m_resolutionCache.contains(editing::SemanticMaskReplayKey::from(component))) {
            storeResolution(component, resolution->first, resolution->second);
            bumpResolutionGeneration();
        }
    }
}

}  // namespace ovelmere
