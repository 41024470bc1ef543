/*
 * Turns clicks on the photo into tone or color samples of a range mask. begin() or resume() opens
 * a session and starts the full-resolution decode; samplePoint() then captures the edit state
 * under a request id, and measurePoint() waits for the decode and the measurement. applyPatch()
 * makes a contribution from the measured values and commit() writes it into the recipe. A result
 * is applied only if request, photo, session and recipe are still those of the click. The first
 * sample of a new range creates its component and points the session at it, so later clicks extend
 * that component.
 */
#include "app/editor/EditorRangeSession.h"

#include <algorithm>
#include <exception>

#include <QPointer>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "EditingCore/Engine/RenderEntries.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "app/editor/EditorFutures.h"
#include "app/editor/EditorMaskModel.h"
#include "app/editor/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskCombineMode;
using editing::MaskComponent;
using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;

namespace {

// Subtract is shown to the user as "Exclude".
QString modeWord(MaskCombineMode mode)
{
    switch (mode) {
    case MaskCombineMode::add: return QStringLiteral("Add");
    case MaskCombineMode::intersect: return QStringLiteral("Intersect");
    case MaskCombineMode::subtract: return QStringLiteral("Exclude");
    }
    return QStringLiteral("Add");
}

bool isRangeKind(MaskKind kind)
{
    return kind == MaskKind::luminanceRange || kind == MaskKind::colorRange;
}

const QString kUnsupportedFormat = QStringLiteral("This range uses a newer unsupported format and cannot be edited here.");

}  // namespace

EditorRangeSession::EditorRangeSession(FloatingImageEditorModel& editor, QObject* parent) : QObject(parent), m_editor(editor) {}

EditorRangeSession::~EditorRangeSession() = default;

void EditorRangeSession::setMessage(std::optional<QString> message, bool isError)
{
    // Setting the same message again emits nothing; std::nullopt clears it.
    if (m_message == message && m_messageIsError == isError)
        return;
    m_message = std::move(message);
    m_messageIsError = isError;
    emit stateChanged();
}

void EditorRangeSession::begin(MaskKind kind, std::optional<Uuid> layerID, MaskCombineMode mode, bool createsLayer)
{
    if (!m_editor.proxySource() || !isRangeKind(kind))
        return;
    // Unless the session is to create its own layer, the layer must exist in the current recipe;
    // otherwise nothing changes, not even the active tool.
    if (!createsLayer) {
        const auto& layers = m_editor.recipe().maskLayers;
        if (!layerID || std::none_of(layers.begin(), layers.end(), [&](const MaskLayer& layer) { return layer.id == *layerID; }))
            return;
    }
    if (m_editor.activeTool() != EditorTool::mask)
        m_editor.setActiveTool(EditorTool::mask);
    if (layerID)
        m_editor.masks().setSelectedLayerID(layerID);
    m_editor.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, layerID, std::nullopt});
    // The component id stays empty until the first sample creates the component. The random id is
    // new for each session, and commit() keeps it when it fills in the component.
    m_session = EditorRangeMaskSession{Uuid::random(), kind, layerID, std::nullopt, mode, createsLayer};
    setMessage(modeWord(mode) + (kind == MaskKind::colorRange
                                     ? QStringLiteral(" + Color Range armed — click a color or drag any rectangle.")
                                     : QStringLiteral(" + Luminance Range armed — click a tone or drag any rectangle.")));
    // The returned future can be dropped, because m_source keeps the shared one.
    preparedSource(m_editor.editedPath());  // prewarm: the first click need not wait for the decode
}

void EditorRangeSession::resume(const Uuid& layerID, const Uuid& componentID)
{
    if (!m_editor.proxySource())
        return;
    // Works on a copy of the first match. The session takes over the component's own id and mode,
    // so commit() appends to it and creates nothing.
    std::optional<MaskComponent> component;
    for (const MaskLayer& layer : m_editor.recipe().maskLayers)
        if (layer.id == layerID)
            for (const MaskComponent& candidate : layer.components)
                if (candidate.id == componentID && !component)
                    component = candidate;
    if (!component || !isRangeKind(component->kind))
        return;
    if (m_editor.activeTool() != EditorTool::mask)
        m_editor.setActiveTool(EditorTool::mask);
    m_editor.masks().setSelectedLayerID(layerID);
    m_editor.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, layerID, componentID});
    m_session = EditorRangeMaskSession{Uuid::random(), component->kind, layerID, componentID, component->mode, false};
    setMessage(component->kind == MaskKind::colorRange
                   ? QStringLiteral("Click a color, or drag any rectangle to add the colors inside it.")
                   : QStringLiteral("Click a tone, or drag any rectangle to add the tones inside it."));
    preparedSource(m_editor.editedPath());
}

void EditorRangeSession::end()
{
    // Without anything to end, no signal is sent.
    if (!m_session && !m_message && !m_source && !m_requestID)
        return;
    m_requestID.reset();  // a measurement still running finds itself stale
    m_sampling = false;
    m_session.reset();
    m_message.reset();
    m_messageIsError = false;
    m_source.reset();
    // Only a range tool is dropped; another canvas tool chosen meanwhile stays. The members are
    // already empty here, so a nested end() would return at its first check.
    const std::optional<EditorMaskCanvasTool>& tool = m_editor.masks().activeCanvasTool();
    if (tool && tool->kind == EditorMaskCanvasTool::Kind::range)
        m_editor.masks().dropCanvasTools();
    emit stateChanged();
}

// One decode serves the prewarming and all samples of the same path, since a shared future can be
// waited on repeatedly. Another path replaces it. m_sourceDecodes counts the decodes really
// started.
std::shared_future<editing::ImageHandle> EditorRangeSession::preparedSource(const std::string& path)
{
    if (m_source && m_source->first == path)
        return m_source->second;
    ++m_sourceDecodes;
    std::shared_future<editing::ImageHandle> decoding = editing::NegativeImageLoader::loadFullResolution(path).share();
    m_source = std::pair(path, decoding);
    return decoding;
}

// Chooses the scale of a new tone sample. New components use the lightness scale of
// MaskRangeSemanticsV3; an existing one keeps the scale its version names, so that its samples do
// not mix two scales.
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
    // Reached if the component is gone from the recipe; commit() then does not find it either and
    // adds nothing.
    return true;
}

// Needs an open session, which samplePoint() checks. One sample is read at a time: a click during
// a reading is turned down with a message, not queued. The recipe and session are copied so that
// they can be compared after the waits.
std::optional<EditorRangeSession::Captured> EditorRangeSession::startRequest(const QString& colorText, const QString& toneText)
{
    if (m_sampling) {
        setMessage(QStringLiteral("Still reading the last sample — one moment."));
        return std::nullopt;
    }
    Captured captured{Uuid::random(), m_editor.editedPath(), m_editor.recipe(), *m_session};
    m_requestID = captured.requestID;
    m_sampling = true;
    setMessage(m_session->kind == MaskKind::colorRange ? colorText : toneText);
    return captured;
}

void EditorRangeSession::samplePoint(editing::PointD displayUnit)
{
    if (m_editor.activeTool() != EditorTool::mask || !m_session)
        return;
    // A point that maps to no place in the source is ignored.
    const std::optional<editing::PointD> source = m_editor.sourceUnitPoint(displayUnit);
    if (!source || m_editor.editedPath().empty())
        return;
    if (std::optional<Captured> captured = startRequest(QStringLiteral("Reading that color…"), QStringLiteral("Reading that tone…")))
        measurePoint(std::move(*captured), *source);
}

bool EditorRangeSession::isCurrent(const Captured& captured) const
{
    // After end() the request id and the session are empty, which makes both comparisons fail.
    return m_requestID == captured.requestID && m_editor.editedPath() == captured.path && m_session == captured.session;
}

void EditorRangeSession::finishRequest(const Uuid& requestID)
{
    // Only the request that is still current may reset the state; one overtaken by end() or by a
    // newer request leaves it alone.
    if (m_requestID != requestID)
        return;
    m_requestID.reset();
    m_sampling = false;
    if (!m_session)
        m_source.reset();
    emit stateChanged();
}

QCoro::Task<void> EditorRangeSession::measurePoint(Captured captured, editing::PointD sourcePoint)
{
    QPointer<EditorRangeSession> self(this);
    std::optional<QString> failure;
    std::optional<editing::RangeMaskPatchMeasurement> measurement;
    // Uses the decode begun by begin() or resume(), or starts one if the stored source belongs to
    // another path.
    auto decoding = awaitSharedFuture(preparedSource(captured.path));
    editing::ImageHandle source;
    try {
        source = co_await std::move(decoding);
    } catch (const std::exception& error) {
        // Kept as text for now, because it may be shown only if the request is still current.
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // A decode can also end without an exception and yield no pixels.
    if (!failure && (!source || source->empty()))
        failure = QStringLiteral("The full-resolution photograph could not be read.");
    if (!failure) {
        // Measures with the recipe of the click, not the one in force by now.
        auto measuring = awaitStdFuture(
            editing::measureRangeMaskPatch(m_editor.engine(), source, captured.recipe, std::nullopt, sourcePoint));
        editing::EngineResult<editing::RangeMaskPatchMeasurement> result = co_await std::move(measuring);
        if (!self)
            co_return;
        if (result.ok())
            measurement = *result.value;
        else
            failure = QString::fromUtf8(std::string(editing::errorDescription(*result.error)));
    }
    if (isCurrent(captured)) {
        // An edit leaves isCurrent() true, so the recipe is compared separately: the measurement
        // belongs to the old one, and the user is asked to click again.
        const bool unchanged = m_editor.recipe() == captured.recipe;
        if (measurement && unchanged) {
            // On false no success is announced, and an error message set by
            // ensureEditableRangeFormat() stays visible.
            if (applyPatch(*measurement, captured.session))
                setMessage(captured.session.kind == MaskKind::colorRange
                               ? QStringLiteral("Color sample added. Keep clicking or draw another rectangle; choose Finish when done.")
                               : QStringLiteral("Tone sample added. Keep clicking or draw another rectangle; choose Finish when done."));
        } else if (measurement) {
            setMessage(QStringLiteral("The edit changed while that sample was being read. Try it again."));
        } else if (unchanged) {
            setMessage(failure, true);
        }
    }
    // Runs for outdated results too, so that a request whose photo or session changed does not
    // block further clicks.
    finishRequest(captured.requestID);
}

bool EditorRangeSession::applyPatch(const editing::RangeMaskPatchMeasurement& m, const EditorRangeMaskSession& session)
{
    const editing::MaskRangeSourceGeometry point{editing::MaskRangeSourcePoint{m.sourceX, m.sourceY}};
    if (session.kind == MaskKind::luminanceRange) {
        editing::MaskLuminanceRangeContribution tone{Uuid::random(), point, 0, 0};
        if (luminanceSamplesUseLstar(session)) {
            // The band reaches 0.05 to either side of the lightness and is cut at the ends: 0.5
            // gives 0.45 to 0.55, 0.03 gives 0 to 0.08 and 0.98 gives 0.93 to 1.
            const double l = editing::MaskRangeSemanticsV3::lightnessFraction(m.linearLuminance);
            tone.baseLower = l - 0.05 <= 0 ? 0 : l - 0.05;
            tone.baseUpper = l + 0.05 > 1 ? 1 : l + 0.05;
        } else {
            // Linear luminance can lie outside 0 to 1, and the band then rests on the nearer end
            // so that it is never empty: -0.1 gives 0 to 0.05 and 1.4 gives 0.95 to 1. Inside,
            // 0.02 gives 0 to 0.07.
            const double v = m.linearLuminance;
            tone.baseLower = v <= 0 ? 0 : v > 1 ? 0.95 : std::max(0.0, v - 0.05);
            tone.baseUpper = v <= 0 ? 0.05 : v > 1 ? 1 : std::min(1.0, v + 0.05);
        }
        return commit(tone, session, QStringLiteral("Add Tone Point"));
    }
    if (session.kind == MaskKind::colorRange) {
        // The copied sample gets an id of its own, separate from that of the contribution around
        // it.
        editing::MaskColorSample sample = m.sample;
        sample.id = Uuid::random();
        // A suggested tolerance of 2.5 becomes 4, while 12 stays as it is.
        const double radius = std::clamp(m.suggestedColorTolerance, 4.0, 299.0);
        return commit(editing::MaskColorRangeContribution{Uuid::random(), point, {sample}, radius}, session,
                      QStringLiteral("Add Color Point"));
    }
    return false;
}

// Brings an older component to the version that new samples are written in, or refuses it with a
// message. It changes the recipe copy held by commit(), so the upgrade reaches the editor only
// together with the new sample.
bool EditorRangeSession::ensureEditableRangeFormat(MaskComponent& component)
{
    if (!EditorMaskModel::isEditableRange(component)) {
        setMessage(kUnsupportedFormat, true);
        return false;
    }
    if (component.rangeSemanticsVersion != editing::MaskRangeSemanticsV2::id)
        component.upgradeLegacyRangeSemantics();
    return true;
}

bool EditorRangeSession::commit(const Contribution& contribution, const EditorRangeMaskSession& session, const QString& undoName)
{
    const bool isTone = std::holds_alternative<editing::MaskLuminanceRangeContribution>(contribution);
    // The variant's type must agree with the session's kind, as the std::get calls below rely on
    // it.
    if ((isTone ? MaskKind::luminanceRange : MaskKind::colorRange) != session.kind)
        return false;
    // The changes go into a copy, so a return with false leaves the editor's recipe as it was.
    Recipe recipe = m_editor.recipe();
    const QString name = QString::fromUtf8(editing::displayName(session.kind));

    if (session.addsNewComponent()) {
        MaskComponent component = EditorMaskModel::makeMaskComponent(session.kind);
        // Tone components get version V3 and color components V2. The contributions and expansions
        // of the other kind are reset, so the component describes one range only.
        if (isTone) {
            component.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
            component.luminanceRangeContributions = std::vector{std::get<editing::MaskLuminanceRangeContribution>(contribution)};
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
            // The first component of a layer has nothing beneath it to intersect with or exclude
            // from, so it is added whatever mode was chosen.
            component.mode = MaskCombineMode::add;
            MaskLayer layer(name.toStdString());
            layer.components = {component};
            layerID = layer.id;
            recipe.maskLayers.push_back(layer);
            undo = QStringLiteral("Add ") + name + QStringLiteral(" Mask");
        } else {
            auto layer = std::find_if(recipe.maskLayers.begin(), recipe.maskLayers.end(),
                                      [&](const MaskLayer& candidate) { return session.layerID && candidate.id == *session.layerID; });
            if (layer == recipe.maskLayers.end())
                return false;
            // The same rule for an existing layer without components: a session armed with Exclude
            // adds its first component with Add, and the session below stores that mode.
            mode = layer->components.empty() ? MaskCombineMode::add : session.pendingMode;
            component.mode = mode;
            layer->components.push_back(component);
            layerID = layer->id;
            undo = QStringLiteral("Add ") + name;
        }
        // The recipe goes first, so that the layer and component exist when they are selected.
        m_editor.setRecipe(recipe, undo);
        m_editor.masks().setSelectedLayerID(layerID);
        // With the component id filled in and createsLayer false, the next sample takes the path
        // below and extends this component instead of adding another.
        m_session = EditorRangeMaskSession{session.generation, session.kind, layerID, component.id, mode, false};
        m_editor.masks().setActiveCanvasTool({EditorMaskCanvasTool::Kind::range, layerID, component.id});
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
            // V3 tone components skip the format check, which would otherwise run the legacy
            // upgrade on them, as their version is not V2.
            const bool v3Tone = component.kind == MaskKind::luminanceRange &&
                                component.rangeSemanticsVersion == editing::MaskRangeSemanticsV3::id;
            if (!v3Tone && !ensureEditableRangeFormat(component))
                return false;
            // The component's own kind is tested too, so a tone never ends up in a color range or
            // the reverse.
            if (isTone && component.kind == MaskKind::luminanceRange) {
                if (!component.luminanceRangeContributions)
                    component.luminanceRangeContributions.emplace();
                component.luminanceRangeContributions->push_back(std::get<editing::MaskLuminanceRangeContribution>(contribution));
            } else if (!isTone && component.kind == MaskKind::colorRange) {
                if (!component.colorRangeContributions)
                    component.colorRangeContributions.emplace();
                component.colorRangeContributions->push_back(std::get<editing::MaskColorRangeContribution>(contribution));
            } else {
                return false;
            }
            m_editor.setRecipe(recipe, undoName);
            return true;
        }
        // The layer is there but the component is not, for example after it was deleted; nothing
        // is written.
        return false;
    }
    return false;
}

}  // namespace ovelmere
