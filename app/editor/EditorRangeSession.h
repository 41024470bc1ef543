#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/Stages/EngineResults.h"
#include "EditingCore/Stages/RenderCacheKeys.h"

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
    ~EditorRangeSession() override;

    const std::optional<EditorRangeMaskSession>& session() const { return m_session; }
    const std::optional<QString>& message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    bool isSampling() const { return m_sampling; }
    // Full-resolution decodes this window has started.
    int sourceDecodesStarted() const { return m_sourceDecodes; }

    void begin(editing::MaskKind kind, std::optional<editing::Uuid> layerID, editing::MaskCombineMode mode, bool createsLayer);
    void resume(const editing::Uuid& layerID, const editing::Uuid& componentID);
    void end();

    // A click in display unit coordinates (0...1 across the shown image).
    void samplePoint(editing::PointD displayUnit);
    // Whether luminance samples of the session are stored as L*/100 (V3).
    bool luminanceSamplesUseLstar(const EditorRangeMaskSession& session) const;

signals:
    void stateChanged();

private:
    using Recipe = editing::NegativeConversionRecipe;
    struct Captured {
        editing::Uuid requestID;
        std::string path;
        Recipe recipe;
        EditorRangeMaskSession session;
    };

    void setMessage(std::optional<QString> message, bool isError = false);
    std::shared_future<editing::ImageHandle> preparedSource(const std::string& path);
    std::optional<Captured> startRequest(const QString& colorText, const QString& toneText);
    bool isCurrent(const Captured& captured) const;
    void finishRequest(const editing::Uuid& requestID);
    QCoro::Task<void> measurePoint(Captured captured, editing::PointD sourcePoint);
    bool applyPatch(const editing::RangeMaskPatchMeasurement& measurement, const EditorRangeMaskSession& session);
    using Contribution = std::variant<editing::MaskColorRangeContribution, editing::MaskLuminanceRangeContribution>;
    bool commit(const Contribution& contribution, const EditorRangeMaskSession& session, const QString& undoName);
    bool ensureEditableRangeFormat(editing::MaskComponent& component);

    FloatingImageEditorModel& m_editor;
    std::optional<EditorRangeMaskSession> m_session{};
    std::optional<QString> m_message{};
    bool m_messageIsError = false;
    bool m_sampling = false;
    std::optional<editing::Uuid> m_requestID{};
    std::optional<std::pair<std::string, std::shared_future<editing::ImageHandle>>> m_source{};
    int m_sourceDecodes = 0;
};

}  // namespace ovelmere
