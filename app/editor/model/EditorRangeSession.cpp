/*
 * Turns clicks and rectangle drags on the canvas into tone or color samples of a range mask,
 * measured on the full-resolution photograph and stored in the recipe. A session is armed by
 * beginRangeMaskSession for a new component or by resume for an existing one, and takes gestures
 * while the mask tool is active. A gesture goes through startRequest to measure, which awaits the
 * decode, the negative analysis and the engine, then hands the result to an apply method that
 * writes the recipe. One request runs at a time, and its ID, path and session must still match
 * when the measurement ends, or the result is dropped. Requests share one decoded source through
 * preparedSource, and recipe changes made by the session itself are flagged so that
 * recipeDidChange does not end it.
 */
#include "app/editor/model/EditorRangeSession.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QPointer>
#include <QTimer>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "app/editor/common/EditorFutures.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskCombineMode;
using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;

namespace {

QString modeWord(MaskCombineMode mode)
{
    switch (mode) {
    case MaskCombineMode::add: return QStringLiteral("Add");
    case MaskCombineMode::intersect: return QStringLiteral("Intersect");
    case MaskCombineMode::subtract: return QStringLiteral("Exclude");
    }
    // Reached when the value matches none of the enumerators above; the wording then falls back to
    // that of add.
    return QStringLiteral("Add");
}

bool isRangeKind(MaskKind kind)
{
    return kind == MaskKind::luminanceRange || kind == MaskKind::colorRange;
}

editing::MaskRangeSourceGeometry rectangleGeometry(const editing::RectD& rect)
{
    const editing::RectD r = rect.standardized();
    return {editing::MaskRangeSourceRectangle{r.x, r.y, r.width, r.height}};
}

}  // namespace

QString EditorRangeSession::unsupportedFormatText()
{
    return QStringLiteral("This range uses a newer unsupported format and cannot be edited here.");
}

EditorRangeSession::EditorRangeSession(FloatingImageEditorModel& editor, QObject* parent) : QObject(parent), m_editor(editor) {}

// Blocks until the decodes still listed have gone idle. The list is walked rather than m_pending
// alone, because a decode replaced by one for another path is left running and stays in m_decodes.
EditorRangeSession::~EditorRangeSession()
{
    m_requestID.reset();  // a measurement resumed later finds itself stale
    m_session.reset();
    for (const std::shared_ptr<EditorFullResolutionDecode>& decode : m_decodes) {
        decode->cancel();
        decode->waitUntilIdle();
    }
}

void EditorRangeSession::setMessage(std::optional<QString> message, bool isError)
{
    // An unchanged text and error flag send no signal. Callers that also change the session or
    // m_sampling therefore emit stateChanged themselves instead of relying on this call.
    if (m_message == message && m_messageIsError == isError)
        return;
    m_message = std::move(message);
    m_messageIsError = isError;
    emit stateChanged();
}

// Arms a session that has no component yet: the first sample creates it in commit. Without a
// photograph, or with a kind that is not a range, the call does nothing and a session already
// armed stays as it is.
void EditorRangeSession::beginRangeMaskSession(MaskKind kind, std::optional<Uuid> layerID, MaskCombineMode mode, bool createsLayer)
{
    if (!m_editor.proxySource() || !isRangeKind(kind))
        return;
    // A component that joins a layer needs that layer in the recipe now; commit looks it up again,
    // since it may be gone by the time a sample arrives. With createsLayer there is nothing to
    // look up.
    if (!createsLayer) {
        const auto& layers = m_editor.recipe().maskLayers;
        if (!layerID || std::none_of(layers.begin(), layers.end(), [&](const MaskLayer& layer) { return layer.id == *layerID; }))
            return;
    }
    {
        // The braces end the batch before stateChanged is emitted and the decode is requested, so
        // the tool, selection and overlay changes inside belong to one batch.
        const EditorMaskModel::OverlayRefreshBatch batch(m_editor.masks());
        if (m_editor.activeTool() != EditorTool::mask)
            m_editor.setActiveTool(EditorTool::mask);
        if (layerID)
            m_editor.masks().setSelectedLayerID(layerID);
        m_editor.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, layerID, std::nullopt});
        // The random ID is this arming's generation. The empty component ID marks the component as
        // still to be made, and commit fills it in while keeping the generation.
        m_session = EditorRangeMaskSession{Uuid::random(), kind, layerID, std::nullopt, mode, createsLayer};
        setMessage(modeWord(mode) + (kind == MaskKind::colorRange
                                         ? QStringLiteral(" + Color Range armed — click a color or drag any rectangle.")
                                         : QStringLiteral(" + Luminance Range armed — click a tone or drag any rectangle.")));
        // A new mask has nothing to show yet; a new component shows the layer it joins.
        EditorMaskModel& masks = m_editor.masks();
        if (createsLayer) {
            masks.setPlateActive(false);
            masks.setOverlayVisible(false);
        } else {
            masks.setOverlayVisible(true);
        }
    }
    // Emitted separately because setMessage is silent when the same kind and mode are armed twice
    // in a row, although the session is a new one.
    emit stateChanged();
    prewarm();
}

// Reopens an existing range component for more samples. Its kind and mode are read from the
// recipe, not from the caller, and an unknown ID or a component of another kind leaves everything
// untouched.
void EditorRangeSession::resume(const Uuid& layerID, const Uuid& componentID)
{
    if (!m_editor.proxySource())
        return;
    std::optional<MaskComponent> component;
    for (const MaskLayer& layer : m_editor.recipe().maskLayers)
        if (layer.id == layerID)
            for (const MaskComponent& candidate : layer.components)
                if (candidate.id == componentID && !component)
                    component = candidate;
    if (!component || !isRangeKind(component->kind))
        return;
    {
        const EditorMaskModel::OverlayRefreshBatch batch(m_editor.masks());
        if (m_editor.activeTool() != EditorTool::mask)
            m_editor.setActiveTool(EditorTool::mask);
        m_editor.masks().setSelectedLayerID(layerID);
        m_editor.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, layerID, componentID});
        m_session = EditorRangeMaskSession{Uuid::random(), component->kind, layerID, componentID, component->mode, false};
        setMessage(component->kind == MaskKind::colorRange
                       ? QStringLiteral("Click a color, or drag any rectangle to add the colors inside it.")
                       : QStringLiteral("Click a tone, or drag any rectangle to add the tones inside it."));
        m_editor.masks().refreshOverlay();
    }
    emit stateChanged();
    prewarm();
}

// Drops the session with its message, source and pending work. A second call finds nothing left
// and returns without a signal.
void EditorRangeSession::endRangeMaskSession()
{
    if (!m_session && !m_message && !m_source && !m_pending && !m_requestID && !m_preparationToken)
        return;
    m_requestID.reset();  // a measurement still running finds itself stale
    // Must be cleared here: the measurement under way no longer owns m_requestID, so its
    // finishRequest returns early and would leave m_sampling set, refusing the samples of the next
    // session.
    m_sampling = false;
    m_session.reset();
    m_message.reset();
    m_messageIsError = false;
    if (m_pending)
        m_pending->second->cancel();  // its waiting measurements end; a running decode lands in nothing
    m_pending.reset();
    m_source.reset();
    // Watchers started before this point carry the old epoch and stop when they resume, so a
    // decode that lands late cannot fill m_source again or finish a later session's progress.
    ++m_sourceEpoch;
    m_editor.editorProgress().end(std::exchange(m_preparationToken, std::nullopt));
    // The session state is already empty when the canvas tool is dropped. If that leads back into
    // this method, the test at its top ends the second call.
    const std::optional<EditorMaskCanvasTool>& tool = m_editor.masks().activeCanvasTool();
    if (tool && tool->kind == EditorMaskCanvasTool::Kind::range)
        m_editor.masks().dropCanvasTools();
    emit stateChanged();
}

void EditorRangeSession::prewarm()
{
    // The first click need not wait for the decode.
    if (!m_editor.editedPath().empty())
        preparedSource(m_editor.editedPath());
}

// Gives a future for the decoded photograph in one of three ways: the source already landed for
// this path, the decode under way for it, or a new decode. The caller must still check the image,
// since a failed decode also finishes its future.
QFuture<editing::ImageHandle> EditorRangeSession::preparedSource(const std::string& path)
{
    if (m_pending)
        keepIfLanded(*m_pending);  // landed, though its watcher has not been told yet
    if (m_source && m_source->first == path)
        return m_source->second->future();
    // keepIfLanded above has already cleared a pending decode that succeeded, so one that is
    // finished and still pending here has failed. Joining it would hand the same failure to each
    // later request.
    if (!m_pending || m_pending->first != path || m_pending->second->future().isFinished()) {
        // A failed decode is not kept: this request reads the file again. A decode for another
        // file is not called off: the requests awaiting it find themselves stale.
        ++m_sourceDecodes;
        // A decode leaves the list once its future is finished and its work has stopped. One that
        // still runs has to stay, because the destructor waits for what is listed here.
        std::erase_if(m_decodes, [](const auto& decode) { return decode->future().isFinished() && !decode->isRunning(); });
        m_pending = SourceDecode(path, EditorFullResolutionDecode::start(path));
        m_decodes.push_back(m_pending->second);
    }
    // The token is shared: a request that joins or replaces a decode keeps the progress operation
    // already showing instead of beginning another.
    if (!m_preparationToken)
        m_preparationToken = m_editor.editorProgress().begin(
            EditorProgressKind::rangePreparation, EditorProgressMode::estimated,
            QStringLiteral("Preparing the full-resolution range source…"), QStringLiteral("Range source ready."),
            std::chrono::milliseconds(1400));
    watchPreparation(*m_pending, *m_preparationToken, m_sourceEpoch);
    return m_pending->second->future();
}

// Moves a decode into m_source if it produced an image that is not empty, and reports whether it
// did. A false result leaves both m_source and m_pending as they were.
bool EditorRangeSession::keepIfLanded(const SourceDecode& decode)
{
    const QFuture<editing::ImageHandle> future = decode.second->future();
    // The result count is tested first because a decode that threw or was canceled can be finished
    // without a result, and result() would then rethrow or have nothing to return.
    if (!future.isFinished() || future.resultCount() == 0)
        return false;
    const editing::ImageHandle image = future.result();
    if (!image || image->empty())
        return false;
    m_source = decode;
    // The argument may be a reference to the content of m_pending, as it is when preparedSource
    // calls, so decode must not be read after this reset.
    if (m_pending && m_pending->second == decode.second)
        m_pending.reset();
    return true;
}

// Every request that waits for a decode watches it: whichever decode under way ends first
// finishes the operation they share.
QCoro::Task<void> EditorRangeSession::watchPreparation(SourceDecode decode, EditorProgressToken token, int64_t epoch)
{
    // The session can be destroyed while this coroutine is suspended, so the pointer is tested
    // before members are used again. The parameters are taken by value for the same reason: they
    // must outlive the caller's frame.
    QPointer<EditorRangeSession> self(this);
    try {
        QFuture<editing::ImageHandle> decoding = decode.second->future();
        // An exception is swallowed below because the outcome is read from the decode afterwards:
        // a failed one has no usable image, and keepIfLanded returns false.
        co_await decoding;
    } catch (const std::exception&) {
    }
    // An ended session has called the decode off and removed the operation already.
    if (!self || epoch != m_sourceEpoch)
        co_return;
    const bool ready = keepIfLanded(decode);
    // A decode that failed is still pending here. Clearing it lets the next request start a new
    // one.
    if (m_pending && m_pending->second == decode.second)
        m_pending.reset();
    // Several watchers can hold the same token. If prewarm and a first click wait for one decode,
    // the first watcher to resume clears the token and finishes the operation; the second finds no
    // matching token and stops here.
    if (m_preparationToken != token)
        co_return;
    m_preparationToken.reset();
    m_editor.editorProgress().finish(token, ready ? QStringLiteral("Range source ready.") : QStringLiteral("Range source preparation failed."),
                                     ready ? EditorProgressOutcome::success : EditorProgressOutcome::failure);
}

// Tells which scale a tone sample is stored in: the lightness fraction or linear luminance. A new
// component is written as V3 by commit and takes lightness; an existing one keeps the scale of its
// version, as bounds of both scales in one component would not be comparable.
bool EditorRangeSession::luminanceSamplesUseLstar(const EditorRangeMaskSession& session) const
{
    if (session.kind != MaskKind::luminanceRange)
        return false;
    if (session.addsNewComponent() || !session.layerID)
        return true;
    for (const MaskLayer& layer : m_editor.recipe().maskLayers)
        if (layer.id == *session.layerID)
            for (const MaskComponent& component : layer.components)
                if (component.id == *session.componentID)
                    return component.rangeSemanticsVersion &&
                           *component.rangeSemanticsVersion == editing::MaskRangeSemanticsV3::id;
    // The component is no longer in the recipe. The answer has no effect on the stored edit,
    // because commit searches for the same IDs and refuses.
    return true;
}

// The gesture methods call this before startRequest, which dereferences m_session without a test
// of its own.
bool EditorRangeSession::accepts() const
{
    return m_editor.activeTool() == EditorTool::mask && m_session;
}

// Takes a snapshot of the edit and queues its measurement. A gesture made while another is being
// measured is refused with a message, not queued. movedID is set when an existing rectangle is
// dragged, and it later selects replacement instead of addition.
void EditorRangeSession::startRequest(Target target, std::optional<Uuid> movedID, const QString& colorText, const QString& toneText)
{
    if (m_sampling) {
        setMessage(QStringLiteral("Still reading the last sample — one moment."));
        return;
    }
    // The recipe is copied because the measurement is made through it; measure compares the copy
    // with the live recipe before it applies the numbers.
    Captured captured{Uuid::random(), m_editor.editedPath(), m_editor.recipe(), *m_session, target, movedID};
    m_requestID = captured.requestID;
    // Set before the timer is started, so a second gesture in the same turn of the event loop is
    // already refused.
    m_sampling = true;
    setMessage(m_session->kind == MaskKind::colorRange ? colorText : toneText);
    emit stateChanged();
    // A task of its own, begun from the event loop: whatever the gesture's caller does next comes
    // first, however soon the measurement could be done.
    QTimer::singleShot(0, this, [this, captured = std::move(captured)]() mutable { measure(std::move(captured)); });
}

// A click that maps to no source point is ignored without a message, even while another sample is
// being read.
void EditorRangeSession::sampleRangePoint(editing::PointD displayUnit)
{
    if (!accepts())
        return;
    const std::optional<editing::PointD> source = m_editor.sourceUnitPoint(displayUnit);
    if (!source || m_editor.editedPath().empty())
        return;
    startRequest(*source, std::nullopt, QStringLiteral("Reading that color…"), QStringLiteral("Reading that tone…"));
}

void EditorRangeSession::sampleRangeRectangle(editing::RectD displayUnit)
{
    if (!accepts() || m_editor.editedPath().empty())
        return;
    // startRequest makes the same test, but here it comes before the conversion, so a drag made
    // during a measurement gets the answer even if its rectangle would map to nothing.
    if (m_sampling) {
        setMessage(QStringLiteral("Still reading the last sample — one moment."));
        return;
    }
    const std::optional<editing::RectD> source = sourceUnitRect(m_editor.currentDisplayTransform(), displayUnit);
    if (!source)
        return;
    startRequest(*source, std::nullopt, QStringLiteral("Reading those colors…"), QStringLiteral("Reading those tones…"));
}

// Drags an existing rectangle sample and measures it again at its new place. The session must have
// a component, and sampleID must belong to a rectangle in it; a point sample is ignored.
void EditorRangeSession::moveRangeRectangle(const Uuid& sampleID, editing::PointD fromDisplayUnit, editing::PointD toDisplayUnit)
{
    if (!accepts() || !m_session->layerID || !m_session->componentID)
        return;
    std::optional<MaskComponent> component;
    for (const MaskLayer& layer : m_editor.recipe().maskLayers)
        if (layer.id == *m_session->layerID) {
            for (const MaskComponent& candidate : layer.components)
                if (candidate.id == *m_session->componentID) {
                    component = candidate;
                    break;
                }
            break;
        }
    if (!component || component->kind != m_session->kind)
        return;
    // Both ends of the drag are converted before they are subtracted, so the shift is in source
    // units and follows the display transform in force.
    const std::optional<editing::PointD> from = m_editor.sourceUnitPoint(fromDisplayUnit);
    const std::optional<editing::PointD> to = m_editor.sourceUnitPoint(toDisplayUnit);
    if (!from || !to)
        return;
    const std::optional<editing::RectD> current = sourceRectangle(sampleID, *component);
    if (!current || m_editor.editedPath().empty())
        return;
    // The moved rectangle keeps its size and never leaves the photograph.
    const double dx = std::clamp(to->x - from->x, -current->minX(), 1 - current->maxX());
    // With minY 0.6 and maxY 0.9 the shift is limited to -0.6 through 0.1, so a drag of 0.25
    // becomes 0.1 and the top edge lands at 0.7. The lower limit stays at or below the upper one
    // as long as the rectangle is no taller than 1, which std::clamp requires.
    const double dy = std::clamp(to->y - from->y, -current->minY(), 1 - current->maxY());
    const editing::RectD moved{current->minX() + dx, current->minY() + dy, current->standardized().width,
                               current->standardized().height};
    startRequest(moved, sampleID, QStringLiteral("Reading the moved rectangle…"), QStringLiteral("Reading the moved rectangle…"));
}

// The recipe is left out on purpose of this test: a changed recipe does not make the request
// stale, and measure answers it with a message asking to try again.
bool EditorRangeSession::isCurrent(const Captured& captured) const
{
    return m_requestID == captured.requestID && m_editor.editedPath() == captured.path && m_session == captured.session;
}

// Releases the sampling lock, but just for the request that holds it. The ID alone is compared,
// because commit may have replaced m_session by the time a successful measurement gets here.
void EditorRangeSession::finishRequest(const Uuid& requestID)
{
    if (m_requestID != requestID)
        return;
    m_requestID.reset();
    m_sampling = false;
    if (!m_session)
        m_source.reset();
    emit stateChanged();
}

// Runs one request from decode to recipe. Failures are gathered in one text and later stages are
// skipped once it is set, so the checks at the end see either a failure or one of the two
// measurements.
QCoro::Task<void> EditorRangeSession::measure(Captured captured)
{
    if (!isCurrent(captured)) {  // ended or replaced before it began: nothing to read
        finishRequest(captured.requestID);
        co_return;
    }
    QPointer<EditorRangeSession> self(this);
    std::optional<QString> failure;
    std::optional<editing::RangeMaskPatchMeasurement> patch;
    std::optional<editing::RangeMaskRegionMeasurement> region;
    QFuture<editing::ImageHandle> decoding = preparedSource(captured.path);
    editing::ImageHandle source;
    try {
        source = co_await decoding;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // After each wait the object may be gone, so this test has to come before a member is touched.
    // The request needs no cleanup then, as its state went with the object.
    if (!self)
        co_return;
    // A decode can finish without throwing and still give no pixels; that counts as a failure like
    // an exception.
    if (!failure && (!source || source->empty()))
        failure = QStringLiteral("The full-resolution photograph could not be read.");
    std::optional<editing::NegativeAutoAnalysis> analysis;
    if (!failure) {
        auto analysing = m_editor.negativeAnalysis(captured.recipe);
        analysis = co_await std::move(analysing);
        if (!self)
            co_return;
    }
    if (!failure) {
        // The kind of target picks the measurement: a point is measured as a patch, a rectangle as
        // a region. The negative analysis belongs to the same captured recipe, so both inputs
        // describe one state of the edit.
        if (const auto* point = std::get_if<editing::PointD>(&captured.target)) {
            auto measuring =
                awaitStdFuture(editing::measureRangeMaskPatch(m_editor.engine(), source, captured.recipe, analysis, *point));
            editing::EngineResult<editing::RangeMaskPatchMeasurement> result = co_await std::move(measuring);
            if (!self)
                co_return;
            if (result.ok())
                patch = *result.value;
            else
                failure = QString::fromUtf8(std::string(editing::errorDescription(*result.error)));
        } else {
            const editing::RectD rect = std::get<editing::RectD>(captured.target);
            auto measuring = awaitStdFuture(editing::measureRangeMaskRegion(m_editor.engine(), source, captured.recipe, analysis, rect));
            editing::EngineResult<editing::RangeMaskRegionMeasurement> result = co_await std::move(measuring);
            if (!self)
                co_return;
            if (result.ok())
                region = *result.value;
            else
                failure = QString::fromUtf8(std::string(editing::errorDescription(*result.error)));
        }
    }
    // A request that went stale while waiting says nothing and applies nothing, since its message
    // would overwrite that of the session now armed.
    if (isCurrent(captured)) {
        // The numbers were read through the captured recipe. If another edit came in between, they
        // may no longer describe what is on screen, so they are discarded and a retry is
        // suggested.
        const bool unchanged = m_editor.recipe() == captured.recipe;
        const bool color = captured.session.kind == MaskKind::colorRange;
        if (failure) {
            if (unchanged)
                setMessage(failure, true);
        } else if (patch) {
            // When the apply method returns false the message is left alone, as it may have set
            // its own error, such as the one for an unsupported format.
            if (!unchanged)
                setMessage(QStringLiteral("The edit changed while that sample was being read. Try it again."));
            else if (applyPatch(*patch, captured.session))
                setMessage(color ? QStringLiteral("Color sample added. Keep clicking or draw another rectangle; choose Finish when done.")
                                 : QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done."));
        } else if (captured.movedID) {
            // movedID tells a dragged rectangle from a new one; both arrive here as region
            // measurements.
            if (!unchanged)
                setMessage(QStringLiteral("The edit changed while that rectangle was moving. Try it again."));
            else if (applyMovedRegion(*region, captured.session, *captured.movedID))
                setMessage(QStringLiteral("Rectangle moved."));
        } else {
            if (!unchanged)
                setMessage(QStringLiteral("The edit changed while that rectangle was being read. Try it again."));
            else if (applyRegion(*region, captured.session))
                setMessage(color ? QStringLiteral("Color rectangle added. Draw another anywhere to add more; choose Finish when done.")
                                 : QStringLiteral("Tone rectangle added. Draw another anywhere to add more; choose Finish when done."));
        }
    }
    // The lock is released after the result has been applied, so a gesture arriving during the
    // recipe change is still refused.
    finishRequest(captured.requestID);
}

// Widens a measured point into a range and commits it: 0.05 to either side for a tone, or a radius
// around the sampled color.
bool EditorRangeSession::applyPatch(const editing::RangeMaskPatchMeasurement& m, const EditorRangeMaskSession& session)
{
    const editing::MaskRangeSourceGeometry point{editing::MaskRangeSourcePoint{m.sourceX, m.sourceY}};
    if (session.kind == MaskKind::luminanceRange) {
        editing::MaskLuminanceRangeContribution tone{Uuid::random(), point, 0, 0};
        if (luminanceSamplesUseLstar(session)) {
            const double l = editing::MaskRangeSemanticsV3::lightnessFraction(m.linearLuminance);
            // The ends are cut to the 0 to 1 scale: a lightness of 0.03 gives 0 to 0.08, and 0.98
            // gives 0.93 to 1.
            tone.baseLower = l - 0.05 <= 0 ? 0 : l - 0.05;
            tone.baseUpper = l + 0.05 > 1 ? 1 : l + 0.05;
        } else {
            const double v = m.linearLuminance;
            // Linear luminance can lie outside 0 to 1, and plain clipping would then turn the
            // bounds around: 1.4 would give a lower bound of 1.35 under an upper one of 1. Such
            // values take the 0.05 band at the nearer end instead, so 1.4 gives 0.95 to 1 and -0.2
            // gives 0 to 0.05.
            tone.baseLower = v <= 0 ? 0 : v > 1 ? 0.95 : std::max(0.0, v - 0.05);
            tone.baseUpper = v <= 0 ? 0.05 : v > 1 ? 1 : std::min(1.0, v + 0.05);
        }
        return commit(tone, session, QStringLiteral("Add Tone Point"));
    }
    if (session.kind == MaskKind::colorRange) {
        editing::MaskColorSample sample = m.sample;
        // The sample is stored under an ID of its own, separate from that of the contribution
        // around it.
        sample.id = Uuid::random();
        // A suggested tolerance of 2 is raised to 4, so a single click still selects some
        // neighboring colors; 350 is cut to 299.
        const double radius = std::clamp(m.suggestedColorTolerance, 4.0, 299.0);
        return commit(editing::MaskColorRangeContribution{Uuid::random(), point, {sample}, radius}, session,
                      QStringLiteral("Add Color Point"));
    }
    return false;
}

// Builds the color contribution for a rectangle, new or moved. The caller supplies the ID: a
// random one adds a sample, an existing one lets the result replace its predecessor. No samples
// means no contribution.
std::optional<editing::MaskColorRangeContribution> EditorRangeSession::colorRangeContribution(
    const editing::RangeMaskRegionMeasurement& m, const Uuid& id)
{
    if (m.colorSamples.empty())
        return std::nullopt;
    // The first eight samples are kept in the order measured, so twelve become eight and three
    // stay three.
    const size_t kept = std::min<size_t>(m.colorSamples.size(), 8);
    std::vector<editing::MaskColorSample> representatives(m.colorSamples.begin(), m.colorSamples.begin() + std::ptrdiff_t(kept));
    // The radius is held within 0 to 300. A suggestion that is not a number fails both comparisons
    // and becomes 0.
    const double radius = m.suggestedColorTolerance > 300 ? 300 : m.suggestedColorTolerance > 0 ? m.suggestedColorTolerance : 0;
    return editing::MaskColorRangeContribution{id, rectangleGeometry(m.sourceRect), std::move(representatives), radius};
}

bool EditorRangeSession::applyRegion(const editing::RangeMaskRegionMeasurement& m, const EditorRangeMaskSession& session)
{
    if (session.kind == MaskKind::luminanceRange) {
        // The same choice decides both bounds, so a range is not made of a lightness at one end
        // and a luminance at the other.
        const bool lstar = luminanceSamplesUseLstar(session);
        const auto [lower, upper] = editing::MaskRangeSemantics::orderedBounds(lstar ? m.dominantLightnessLower : m.luminanceLower,
                                                                               lstar ? m.dominantLightnessUpper : m.luminanceUpper);
        return commit(editing::MaskLuminanceRangeContribution{Uuid::random(), rectangleGeometry(m.sourceRect), lower, upper}, session,
                      QStringLiteral("Add Tone Rectangle"));
    }
    if (session.kind == MaskKind::colorRange) {
        const std::optional<editing::MaskColorRangeContribution> color = colorRangeContribution(m, Uuid::random());
        // The text set here stays visible, because measure writes its success message just when
        // the apply method returns true.
        if (!color) {
            setMessage(QStringLiteral("No usable color in that rectangle — try a larger one."), true);
            return false;
        }
        return commit(*color, session, QStringLiteral("Add Color Rectangle"));
    }
    return false;
}

// Replaces one contribution with its new measurement and leaves the others as they are. The work
// is done on a copy of the recipe, so a false return at any step leaves the edit unchanged.
bool EditorRangeSession::applyMovedRegion(const editing::RangeMaskRegionMeasurement& m, const EditorRangeMaskSession& session,
                                          const Uuid& contributionID)
{
    if (!session.layerID || !session.componentID)
        return false;
    Recipe recipe = m_editor.recipe();
    // Points into the local recipe copy. It stays valid because no layer or component is added or
    // removed before the copy is handed over.
    MaskComponent* component = nullptr;
    for (MaskLayer& layer : recipe.maskLayers)
        if (layer.id == *session.layerID) {
            for (MaskComponent& candidate : layer.components)
                if (candidate.id == *session.componentID) {
                    component = &candidate;
                    break;
                }
            break;
        }
    // Only the contribution forms have samples to move; no legacy range is converted here.
    if (!component || (component->rangeSemanticsVersion != editing::MaskRangeSemanticsV2::id &&
                       component->rangeSemanticsVersion != editing::MaskRangeSemanticsV3::id))
        return false;
    if (session.kind == MaskKind::luminanceRange) {
        if (!component->luminanceRangeContributions)
            return false;
        auto& list = *component->luminanceRangeContributions;
        auto found = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.id == contributionID; });
        if (found == list.end())
            return false;
        // The scale follows the version stored in the component, so the moved range stays
        // comparable with its neighbors. The contribution keeps its ID below, which lets its
        // marker and a later drag find it again.
        const bool lstar = component->rangeSemanticsVersion == editing::MaskRangeSemanticsV3::id;
        const auto [lower, upper] = editing::MaskRangeSemantics::orderedBounds(lstar ? m.dominantLightnessLower : m.luminanceLower,
                                                                               lstar ? m.dominantLightnessUpper : m.luminanceUpper);
        *found = editing::MaskLuminanceRangeContribution{contributionID, rectangleGeometry(m.sourceRect), lower, upper};
    } else if (session.kind == MaskKind::colorRange) {
        const std::optional<editing::MaskColorRangeContribution> color = colorRangeContribution(m, contributionID);
        editing::MaskColorRangeContribution* found = nullptr;
        if (component->colorRangeContributions)
            for (editing::MaskColorRangeContribution& candidate : *component->colorRangeContributions)
                if (candidate.id == contributionID && !found)
                    found = &candidate;
        // The message is for a rectangle without colors. A contribution that has since disappeared
        // ends the move silently.
        if (!found || !color) {
            if (m.colorSamples.empty())
                setMessage(QStringLiteral("No usable color in the moved rectangle. The previous sample is unchanged."), true);
            return false;
        }
        *found = *color;
    } else {
        return false;
    }
    setRecipeAsSessionWork(recipe, QStringLiteral("Move Range Rectangle"));
    return true;
}

// Writes the recipe with the flag up, so that a recipeDidChange call during setRecipe does not end
// the session whose sample is being stored.
void EditorRangeSession::setRecipeAsSessionWork(const Recipe& recipe, const QString& undoName)
{
    // The former value is restored rather than false: inside withSessionEdit the flag is already
    // up and must stay up until the outer edit is done.
    const bool remembered = std::exchange(m_committingSessionWork, true);
    m_editor.setRecipe(recipe, undoName);
    m_committingSessionWork = remembered;
}

// Runs an edit made elsewhere, and counts it as session work if it concerns the component being
// sampled. For another component the flag stays as it was, so the change can end the session. A
// session whose component is not made yet matches no ID.
void EditorRangeSession::withSessionEdit(const Uuid& layerID, const Uuid& componentID, const std::function<void()>& commit)
{
    if (!m_session || m_session->layerID != layerID || m_session->componentID != componentID) {
        commit();
        return;
    }
    const bool remembered = std::exchange(m_committingSessionWork, true);
    commit();
    m_committingSessionWork = remembered;
}

// Ends the range session when the recipe changes from outside. System corrections, flagged session
// work and changes under another canvas tool leave it alone.
void EditorRangeSession::recipeDidChange(bool systemCorrection)
{
    const std::optional<EditorMaskCanvasTool>& tool = m_editor.masks().activeCanvasTool();
    if (!systemCorrection && !m_committingSessionWork && tool && tool->kind == EditorMaskCanvasTool::Kind::range)
        endRangeMaskSession();
}

// Returns a copy of the component whose samples may be marked on the canvas. The canvas tool and
// the session must name the same layer and component, so nothing is returned before the first
// sample of a new component has been committed.
std::optional<MaskComponent> EditorRangeSession::armedComponent() const
{
    const std::optional<EditorMaskCanvasTool>& tool = m_editor.masks().activeCanvasTool();
    if (m_editor.activeTool() != EditorTool::mask || !tool || tool->kind != EditorMaskCanvasTool::Kind::range || !m_session ||
        !m_session->layerID || !m_session->componentID || tool->layerID != m_session->layerID ||
        tool->componentID != m_session->componentID)
        return std::nullopt;
    for (const MaskLayer& layer : m_editor.recipe().maskLayers) {
        if (layer.id != *m_session->layerID)
            continue;
        for (const MaskComponent& component : layer.components) {
            if (component.id != *m_session->componentID)
                continue;
            // Versions other than V2 and V3 yield no markers, matching applyMovedRegion, which
            // moves samples of these two versions alone.
            if (component.kind != m_session->kind || (component.rangeSemanticsVersion != editing::MaskRangeSemanticsV2::id &&
                                                      component.rangeSemanticsVersion != editing::MaskRangeSemanticsV3::id))
                return std::nullopt;
            return component;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Every contribution of the component's kind with its id and where it was taken.
std::vector<std::pair<Uuid, editing::MaskRangeSourceGeometry>> sampleGeometries(const MaskComponent& component)
{
    std::vector<std::pair<Uuid, editing::MaskRangeSourceGeometry>> found;
    // One generic lambda serves both optional lists, whose element types differ. A missing list
    // adds nothing, and a contribution without a recorded place is left out because there is
    // nowhere to draw it.
    const auto collect = [&found](const auto& list) {
        if (list)
            for (const auto& contribution : *list)
                if (contribution.sourceGeometry)
                    found.emplace_back(contribution.id, *contribution.sourceGeometry);
    };
    if (component.kind == MaskKind::luminanceRange)
        collect(component.luminanceRangeContributions);
    else if (component.kind == MaskKind::colorRange)
        collect(component.colorRangeContributions);
    return found;
}

}  // namespace

std::vector<EditorRangePointMarker> EditorRangeSession::currentRangePointMarkers() const
{
    std::vector<EditorRangePointMarker> markers;
    const std::optional<MaskComponent> component = armedComponent();
    if (!component)
        return markers;
    for (const auto& [id, geometry] : sampleGeometries(*component)) {
        const auto* point = std::get_if<editing::MaskRangeSourcePoint>(&geometry.value);
        if (!point)
            continue;
        const std::optional<editing::PointD> shown = m_editor.displayUnitPoint({point->x, point->y});
        // Samples are stored in source units, so a point can fall outside the area displayed. It
        // is then left out of the markers but stays in the mask; the edges 0 and 1 count as
        // inside.
        if (shown && shown->x >= 0 && shown->x <= 1 && shown->y >= 0 && shown->y <= 1)
            markers.push_back({toQUuid(id), QPointF(shown->x, shown->y)});
    }
    return markers;
}

std::vector<EditorRangeRegionMarker> EditorRangeSession::currentRangeRegionMarkers() const
{
    std::vector<EditorRangeRegionMarker> markers;
    const std::optional<MaskComponent> component = armedComponent();
    if (!component)
        return markers;
    for (const auto& [id, geometry] : sampleGeometries(*component)) {
        const auto* rect = std::get_if<editing::MaskRangeSourceRectangle>(&geometry.value);
        if (!rect)
            continue;
        // Unlike points, rectangles have no bounds test here: whatever displayUnitRect returns is
        // shown, and one it gives no result for is skipped.
        if (const std::optional<editing::RectD> shown =
                displayUnitRect(m_editor.currentDisplayTransform(), {rect->x, rect->y, rect->width, rect->height}))
            markers.push_back({toQUuid(id), QRectF(shown->x, shown->y, shown->width, shown->height)});
    }
    return markers;
}

// An unknown ID and a point sample both give no rectangle, which is how moveRangeRectangle comes
// to ignore them.
std::optional<editing::RectD> EditorRangeSession::sourceRectangle(const Uuid& contributionID, const MaskComponent& component)
{
    for (const auto& [id, geometry] : sampleGeometries(component))
        if (id == contributionID) {
            const auto* rect = std::get_if<editing::MaskRangeSourceRectangle>(&geometry.value);
            if (!rect)
                return std::nullopt;
            return editing::RectD{rect->x, rect->y, rect->width, rect->height};
        }
    return std::nullopt;
}

void EditorRangeSession::reportUnsupportedFormat()
{
    setMessage(unsupportedFormatText(), true);
}

// Brings a component to a form that can take contributions, or reports that it cannot be edited.
// The component is changed in place: commit passes one from its recipe copy, so the upgrade is
// saved together with the new sample and shares its undo step.
bool EditorRangeSession::ensureEditableRangeFormat(MaskComponent& component)
{
    if (!EditorMaskModel::isEditableRange(component)) {
        reportUnsupportedFormat();
        return false;
    }
    if (component.rangeSemanticsVersion != editing::MaskRangeSemanticsV2::id)
        component.upgradeLegacyRangeSemantics();
    return true;
}

// Stores one measured contribution, either in a new component or at the end of an existing one's
// list. Changes are made to a recipe copy, and the early false returns drop it.
bool EditorRangeSession::commit(const Contribution& contribution, const EditorRangeMaskSession& session, const QString& undoName)
{
    const bool isTone = std::holds_alternative<editing::MaskLuminanceRangeContribution>(contribution);
    // Besides rejecting a mismatch with the session, this test fixes which alternative the variant
    // holds, so the std::get calls below cannot throw.
    if ((isTone ? MaskKind::luminanceRange : MaskKind::colorRange) != session.kind)
        return false;
    Recipe recipe = m_editor.recipe();
    const QString name = QString::fromUtf8(editing::displayName(session.kind));

    if (session.addsNewComponent()) {
        MaskComponent component = EditorMaskModel::makeMaskComponent(session.kind);
        if (isTone) {
            // New tone components are V3 and new color components V2. luminanceSamplesUseLstar
            // relies on this when it picks the scale for a first sample, so the two have to change
            // together.
            component.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
            component.luminanceRangeContributions = std::vector{std::get<editing::MaskLuminanceRangeContribution>(contribution)};
            // The fields of the other kind are cleared whatever makeMaskComponent put there, so
            // the component carries contributions of one kind.
            component.colorRangeContributions.reset();
            component.luminanceRangeLowExpansion = 0;
            component.luminanceRangeHighExpansion = 0;
            component.colorRangeExpansion.reset();
            component.rangeLowFeather = component.rangeHighFeather = 0.05;
        } else {
            component.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV2::id);
            component.colorRangeContributions = std::vector{std::get<editing::MaskColorRangeContribution>(contribution)};
            component.luminanceRangeContributions.reset();
            component.luminanceRangeLowExpansion.reset();
            component.luminanceRangeHighExpansion.reset();
            component.colorRangeExpansion = 0;
            component.colorFeather = 2.0;
        }
        Uuid layerID;
        MaskCombineMode mode = MaskCombineMode::add;
        QString undo;
        if (session.createsLayer) {
            component.mode = MaskCombineMode::add;
            MaskLayer layer(name.toStdString());
            layer.components = {component};
            layerID = layer.id;
            recipe.maskLayers.push_back(layer);
            undo = QStringLiteral("Add ") + name + QStringLiteral(" Mask");
        } else {
            auto layer = std::find_if(recipe.maskLayers.begin(), recipe.maskLayers.end(),
                                      [&](const MaskLayer& candidate) { return session.layerID && candidate.id == *session.layerID; });
            // The layer was removed after the session was armed. Nothing is stored, and no other
            // layer is picked in its place.
            if (layer == recipe.maskLayers.end())
                return false;
            // The first component of an empty layer is added whatever mode was armed, as there is
            // nothing yet to intersect with or subtract from. A session armed with subtract on
            // such a layer thus stores add, and takes that mode itself below.
            mode = layer->components.empty() ? MaskCombineMode::add : session.pendingMode;
            component.mode = mode;
            layer->components.push_back(component);
            layerID = layer->id;
            undo = QStringLiteral("Add ") + name;
        }
        // The recipe has to be set before the selection and the canvas tool, which refer to a
        // layer and a component that the editor's recipe does not contain until now.
        setRecipeAsSessionWork(recipe, undo);
        EditorMaskModel& masks = m_editor.masks();
        {
            const EditorMaskModel::OverlayRefreshBatch batch(masks);
            masks.setSelectedLayerID(layerID);
            // The session now names the component it made and no longer creates a layer. A second
            // click therefore appends to this component; without this step it would make another
            // one.
            m_session = EditorRangeMaskSession{session.generation, session.kind, layerID, component.id, mode, false};
            masks.setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, layerID, component.id});
            masks.revealCreatedLayer(layerID);
        }
        emit stateChanged();
        return true;
    }

    if (!session.layerID || !session.componentID)
        return false;
    for (MaskLayer& layer : recipe.maskLayers) {
        if (layer.id != *session.layerID)
            continue;
        for (MaskComponent& component : layer.components) {
            if (component.id != *session.componentID)
                continue;
            const bool v3Tone = component.kind == MaskKind::luminanceRange &&
                                component.rangeSemanticsVersion == editing::MaskRangeSemanticsV3::id;
            // A V3 tone component skips this call because the helper upgrades whatever is not V2,
            // and V3 must not go through the legacy upgrade. The scale of its bounds already
            // matches the new sample.
            if (!v3Tone && !ensureEditableRangeFormat(component))
                return false;
            if (isTone && component.kind == MaskKind::luminanceRange) {
                // An existing component may have no list yet, so an empty one is made before the
                // sample is appended. Samples already there are kept, and duplicates are not
                // looked for.
                if (!component.luminanceRangeContributions)
                    component.luminanceRangeContributions.emplace();
                component.luminanceRangeContributions->push_back(std::get<editing::MaskLuminanceRangeContribution>(contribution));
            } else if (!isTone && component.kind == MaskKind::colorRange) {
                if (!component.colorRangeContributions)
                    component.colorRangeContributions.emplace();
                component.colorRangeContributions->push_back(std::get<editing::MaskColorRangeContribution>(contribution));
            } else {
                // The component's kind no longer fits the contribution; the copy, including an
                // upgrade made just above, is dropped.
                return false;
            }
            setRecipeAsSessionWork(recipe, undoName);
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace ovelmere
