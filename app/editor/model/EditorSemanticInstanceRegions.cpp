// The person-region step of the people chooser: per-person region analyses, their preview and
// the resolution of a region choice.
#include "app/editor/model/EditorSemanticInstances.h"

#include <QtConcurrent/QtConcurrentRun>

#include "EditingCore/Engine/RenderEntries.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSemanticInstanceSupport.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::ByteMask;
using editing::MaskLayer;
using editing::SemanticMaskInstance;
using namespace semanticinstances;

// ---------------------------------------------------------------- person regions

void EditorSemanticInstanceController::preparePersonRegions(Uuid sessionID, Analysis analysis)
{
    // The caller's session may have been closed or replaced in the meantime; its analysis must not
    // be applied to another one.
    if (!m_model.proxySource() || !m_session || m_session->id != sessionID)
        return;
    // The previous run sees its own cancelled handle at its next check and returns without
    // reporting progress, which is why its token is ended here before a new one is begun.
    cancel(m_personRegionAnalysisTask);
    setRegionPreparationRunning(true);
    endProgress(m_regionPreparationProgressToken);
    m_regionPreparationProgressToken = beginProgress(QStringLiteral("Preparing People regions…"), QStringLiteral("People regions ready."));
    m_personRegionAnalysisTask = std::make_shared<Work>();
    // Proxy and rotation are read once and handed over, so all people of this run are analysed on
    // the same image in the same orientation.
    runRegionPreparation(sortedOffsets(m_session->selectedOffsets), std::move(analysis), m_model.proxySource(), normalizedRotation(),
                         sessionID, m_personRegionAnalysisTask);
}

// Returns the region masks of one person, from the cache or from the service on a worker thread.
// Failure is reported by exception, which reaches the caller at its co_await.
QCoro::Task<EditorSemanticInstanceController::RegionAnalysis> EditorSemanticInstanceController::regionAnalysis(
    SemanticMaskInstance instance, editing::ImageHandle source, int64_t rotation)
{
    const std::string key = regionKey(instance.anchor, rotation);
    if (const auto cached = m_personRegionAnalysisCache.find(key); cached != m_personRegionAnalysisCache.end())
        co_return RegionAnalysis(cached->second);
    QPointer<EditorSemanticInstanceController> self(this);
    // The get() blocks, so it runs on the wait pool and the thread that awaits the result stays
    // free. The mask is copied into the job.
    auto running = QtConcurrent::run(&editorWaitPool(), [&store = m_regions, source, mask = instance.mask, rotation] {
        return store.analyze(*source, mask, rotation).get();
    });
    editing::PersonRegionSegmentationService::Outcome outcome = co_await running;
    if (!outcome.analysis) {
        // A missing model keeps its own exception type so that resolvePersonRegions can give it
        // its own status; other failures carry just their text.
        if (outcome.error == editing::PersonRegionSegmentationService::ServiceError::modelUnavailable)
            throw editing::PersonRegionSegmentationService::Error(*outcome.error);
        throw std::runtime_error(outcome.message);
    }
    // The result is still returned when the controller has gone, but then there is no cache to
    // write to. Failures have thrown before this point, so they aren't cached and a later call
    // tries again.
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
    for (const int position : positions) {
        if (work->cancelled || position < 0 || position >= int(analysis.instances.size()))
            co_return;
        try {
            auto analysing = regionAnalysis(analysis.instances[size_t(position)], source, rotation);
            // The right-hand side is evaluated first, so a person whose analysis throws gets no
            // entry in the map.
            result[position] = co_await std::move(analysing);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self || work->cancelled)
            co_return;
        // The first failure ends the loop. People analysed before it stay in the result and are
        // stored with the session below.
        if (failure)
            break;
    }
    // The user may have left the region step or opened another session during the waits. The step
    // is tested before m_session is dereferenced.
    if (!isChoosingPersonRegions() || m_session->id != sessionID)
        co_return;
    setRegionPreparationRunning(false);
    m_personRegionAnalysisTask.reset();
    finishProgress(m_regionPreparationProgressToken, !failure);
    EditorSemanticChooserSession session = *m_session;
    session.personRegionAnalyses = std::move(result);
    // Preparation counts as complete after a failure too. If person 0 succeeded and person 2
    // failed, only 0 has an entry, and regionResolution then gives no answer for a region choice
    // that includes 2.
    session.personRegionPreparationComplete = true;
    session.message = failure.value_or(QStringLiteral("Choose the regions to include."));
    session.messageIsError = failure.has_value();
    setSession(std::move(session));
    // Reads m_session again, so it has to follow setSession.
    refreshRegionStep();
}

// Rebuilds the preview mask and the message from the current choice of regions. It works on a copy
// of the session and puts it back as a whole.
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
        // No regions left after normalizing stands for the entire person, so the whole instance
        // mask is used.
        if (regions.empty()) {
            masks.push_back(analysis.instances[size_t(position)].mask);
            continue;
        }
        const auto found = session.personRegionAnalyses.find(position);
        for (const PersonRegion region : regions)
            if (found != session.personRegionAnalyses.end())
                if (const auto mask = found->second.masks.find(region); mask != found->second.masks.end()) {
                    // Counts pairs of person and region, to be compared with the full number of
                    // pairs below.
                    masks.push_back(mask->second);
                    ++available;
                }
    }
    // With nothing to join, a blank mask of the analysis size is drawn, which replaces the preview
    // of the previous choice.
    const ByteMask preview = editing::unionMask(masks).value_or(
        editing::blankMask(analysis.allInstancesMask.width, analysis.allInstancesMask.height));
    // Tests the raw choice, not the normalized one: nothing chosen is an error, while a choice
    // that normalizes to an empty list means the entire person and passes.
    if (session.selectedPersonRegions.empty()) {
        session.message = QStringLiteral("Choose at least one region.");
        // Availability is judged only once preparation has finished, since before that a missing
        // analysis says nothing about the region. Two people and three regions make 6 pairs: 6
        // found is all, 5 is some, 0 leaves the mask inert.
        session.messageIsError = true;
    } else if (!regions.empty() && session.personRegionPreparationComplete) {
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
    // Read before the session is moved away on the next line.
    const Uuid sessionID = session.id;
    setSession(std::move(session));
    showRegionPreview(preview, sessionID);
}

void EditorSemanticInstanceController::showRegionPreview(const ByteMask& mask, Uuid sessionID)
{
    if (!m_model.proxySource())
        return;
    m_model.masks().cancelOverlayRefresh();  // only the latest choice is drawn
    cancel(m_personRegionPreviewTask);
    // The component and its layer exist for this preview only and aren't added to the recipe. The
    // finished mask reaches the renderer through the map, under the component's id.
    editing::MaskComponent component = EditorMaskModel::makeMaskComponent(MaskKind::person);
    MaskLayer layer("People Region Preview");
    // Built before the component is moved into the layer, because its id is the key.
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
    // A failed or outdated render is dropped without a message. The order matters: self guards the
    // members, and the step check guards the session's id.
    if (!self || work->cancelled || !result.ok() || !isChoosingPersonRegions() || m_session->id != sessionID)
        co_return;
    m_model.masks().showOverlayPreview(std::move(*result.value));
}

// Turns a choice of people and regions into one mask and a status. No value means the question
// can't be answered, for instance because a person has not been analysed; a region that was
// analysed but not found gives a status instead.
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
        // An equal count is taken to mean everyone, so the offsets must be valid and free of
        // duplicates.
        if (offsets.size() == analysis.instances.size())
            return std::pair(analysis.allInstancesMask, Status::resolved);
        for (const int offset : offsets)
            masks.push_back(analysis.instances[size_t(offset)].mask);
    } else {
        // Checked for all people before any mask is collected, so the at() below can't throw.
        for (const int offset : offsets)
            if (!session.personRegionAnalyses.contains(offset))
                return std::nullopt;
        for (const int offset : offsets)
            for (const PersonRegion region : regions) {
                const RegionAnalysis& found = session.personRegionAnalyses.at(offset);
                if (const auto mask = found.masks.find(region); mask != found.masks.end())
                    masks.push_back(mask->second);
            }
        // Two people and two regions ask for 4 masks: 4 found is resolved, 3 is partial, 0 is
        // missing.
        status = masks.empty()                                      ? Status::requestedPersonRegionMissingOrLowConfidence
                 : masks.size() < offsets.size() * regions.size() ? Status::partiallyResolvedPersonRegions
                                                                   : Status::resolved;
    }
    if (std::optional<ByteMask> joined = editing::unionMask(masks))
        return std::pair(std::move(*joined), status);
    // Reached when there was nothing to join. The blank mask carries the status along, but it
    // needs a real size.
    if (analysis.allInstancesMask.width <= 0 || analysis.allInstancesMask.height <= 0)
        return std::nullopt;
    return std::pair(editing::blankMask(analysis.allInstancesMask.width, analysis.allInstancesMask.height), status);
}

QString EditorSemanticInstanceController::personRegionSummary(const std::vector<PersonRegion>& regions)
{
    QStringList names;
    for (const PersonRegion region : editing::normalizedPersonRegions(regions))
        names << QString::fromUtf8(editing::displayName(region));
    return names.isEmpty() ? QStringLiteral("Entire Person") : names.join(QStringLiteral(" + "));
}

QString EditorSemanticInstanceController::regionSuffixedName(const QString& name, const std::vector<PersonRegion>& regions)
{
    // Uses the normalized list, so a choice that amounts to the entire person adds no suffix.
    if (editing::normalizedPersonRegions(regions).empty())
        return name;
    return name + QStringLiteral(" — ") + personRegionSummary(regions);
}

}  // namespace ovelmere
