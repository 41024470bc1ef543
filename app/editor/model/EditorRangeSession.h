#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/RenderCacheKeys.h"
#include "app/editor/common/EditorProgressCoordinator.h"
#include "app/editor/common/EditorWhiteBalanceOverlay.h"
#include "app/editor/passes/EditorFullResolutionDecode.h"

namespace ovelmere {

class FloatingImageEditorModel;

// What an armed range session samples into: a new component (and maybe a new layer) or an
// existing one. Every arming makes a new generation.
struct EditorRangeMaskSession {
    editing::Uuid generation = editing::Uuid::random();
    editing::MaskKind kind = editing::MaskKind::luminanceRange;
    std::optional<editing::Uuid> layerID{};
    std::optional<editing::Uuid> componentID{};
    editing::MaskCombineMode pendingMode = editing::MaskCombineMode::add;
    bool createsLayer = false;

    bool addsNewComponent() const { return !componentID; }
    friend bool operator==(const EditorRangeMaskSession&, const EditorRangeMaskSession&) = default;
};

// Range sampling of one editor window: the armed session, its status line, one measurement at a
// time on the full-resolution photograph (decoded once per session and shared by every sample),
// and each measurement committed as one contribution of the range component. Main thread; the
// decode and the measurements run off it.
class EditorRangeSession : public QObject {
    Q_OBJECT
public:
    explicit EditorRangeSession(FloatingImageEditorModel& editor, QObject* parent = nullptr);
    // Calls off every decode it started and waits out one still running.
    ~EditorRangeSession() override;

    const std::optional<EditorRangeMaskSession>& session() const { return m_session; }
    const std::optional<QString>& message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    bool isSampling() const { return m_sampling; }
    // Full-resolution decodes this window has started.
    int sourceDecodesStarted() const { return m_sourceDecodes; }
    // The full-resolution image of `path`: the ready source when it is of that file, else the
    // decode under way for it, else a new decode, shown on the progress strip until the first
    // decode under way ends. A ready source stays until a decode of another file succeeds.
    QFuture<editing::ImageHandle> preparedSource(const std::string& path);

    void beginRangeMaskSession(editing::MaskKind kind, std::optional<editing::Uuid> layerID, editing::MaskCombineMode mode, bool createsLayer);
    void resume(const editing::Uuid& layerID, const editing::Uuid& componentID);
    void endRangeMaskSession();

    // A click, a dragged rectangle and the drag of a rectangle sample, in display unit
    // coordinates (0...1 across the shown image). Each starts one measurement; a second one
    // while the first is read is refused.
    void sampleRangePoint(editing::PointD displayUnit);
    void sampleRangeRectangle(editing::RectD displayUnit);
    void moveRangeRectangle(const editing::Uuid& sampleID, editing::PointD fromDisplayUnit, editing::PointD toDisplayUnit);
    // Whether luminance samples of the session are stored as L*/100 (V3).
    bool luminanceSamplesUseLstar(const EditorRangeMaskSession& session) const;

    // Runs `commit`, marked as work of the session when it targets the armed component, so the
    // recipe funnel keeps the session.
    void withSessionEdit(const editing::Uuid& layerID, const editing::Uuid& componentID, const std::function<void()>& commit);
    bool isCommittingRangeSessionWork() const { return m_committingSessionWork; }
    // A range in a newer format was asked to change: the status line says it cannot be.
    void reportUnsupportedFormat();
    // The words of that refusal, for controls that show it before anything is asked.
    static QString unsupportedFormatText();
    // The recipe funnel's step: any other change than the session's own work or a system
    // correction ends the session while the range canvas tool is active.
    void recipeDidChange(bool systemCorrection);

    // The component the armed session samples into while its samples may be shown, and where
    // they were taken in display unit coordinates (samples outside the shown crop are left out;
    // rectangles are clipped).
    std::optional<editing::MaskComponent> armedComponent() const;
    std::vector<EditorRangePointMarker> currentRangePointMarkers() const;
    std::vector<EditorRangeRegionMarker> currentRangeRegionMarkers() const;
    // The stored rectangle of a sample of the component; none for a point or a missing sample.
    static std::optional<editing::RectD> sourceRectangle(const editing::Uuid& contributionID, const editing::MaskComponent& component);
    // The colour contribution of a rectangle: its first eight colours, the tolerance within
    // 0...300; none without colours.
    static std::optional<editing::MaskColorRangeContribution> colorRangeContribution(
        const editing::RangeMaskRegionMeasurement& measurement, const editing::Uuid& id);

signals:
    void stateChanged();

private:
    using Recipe = editing::NegativeConversionRecipe;
    using Target = std::variant<editing::PointD, editing::RectD>;
    struct Captured {
        editing::Uuid requestID;
        std::string path;
        Recipe recipe;
        EditorRangeMaskSession session;
        Target target;
        std::optional<editing::Uuid> movedID{};  // the rectangle sample being moved
    };

    void setMessage(std::optional<QString> message, bool isError = false);
    void prewarm();
    using SourceDecode = std::pair<std::string, std::shared_ptr<EditorFullResolutionDecode>>;
    QCoro::Task<void> watchPreparation(SourceDecode decode, EditorProgressToken token, int64_t epoch);
    bool keepIfLanded(const SourceDecode& decode);
    bool accepts() const;
    void startRequest(Target target, std::optional<editing::Uuid> movedID, const QString& colorText, const QString& toneText);
    bool isCurrent(const Captured& captured) const;
    void finishRequest(const editing::Uuid& requestID);
    QCoro::Task<void> measure(Captured captured);
    bool applyPatch(const editing::RangeMaskPatchMeasurement& measurement, const EditorRangeMaskSession& session);
    bool applyRegion(const editing::RangeMaskRegionMeasurement& measurement, const EditorRangeMaskSession& session);
    bool applyMovedRegion(const editing::RangeMaskRegionMeasurement& measurement, const EditorRangeMaskSession& session,
                          const editing::Uuid& contributionID);
    using Contribution = std::variant<editing::MaskColorRangeContribution, editing::MaskLuminanceRangeContribution>;
    bool commit(const Contribution& contribution, const EditorRangeMaskSession& session, const QString& undoName);
    bool ensureEditableRangeFormat(editing::MaskComponent& component);
    void setRecipeAsSessionWork(const Recipe& recipe, const QString& undoName);

    FloatingImageEditorModel& m_editor;
    std::optional<EditorRangeMaskSession> m_session{};
    std::optional<QString> m_message{};
    bool m_messageIsError = false;
    bool m_sampling = false;
    bool m_committingSessionWork = false;
    std::optional<editing::Uuid> m_requestID{};
    // The ready source: its file and the decode that landed its image.
    std::optional<SourceDecode> m_source{};
    // The decode started last while it is under way, and its file.
    std::optional<SourceDecode> m_pending{};
    int64_t m_sourceEpoch = 0;  // bumped when the session ends: a decode landing later is not kept
    std::vector<std::shared_ptr<EditorFullResolutionDecode>> m_decodes{};  // every one not known to be over
    std::optional<EditorProgressToken> m_preparationToken{};
    int m_sourceDecodes = 0;
};

}  // namespace ovelmere
