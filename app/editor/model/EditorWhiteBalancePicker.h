#pragma once

#include <memory>
#include <optional>
#include <variant>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/Uuid.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "app/editor/common/EditorProgressCoordinator.h"
#include "app/editor/model/EditorStartingPoints.h"

namespace ovelmere {

class FloatingImageEditorModel;

// What a white-balance pick aims at: the photo's own white balance or one mask layer's.
struct EditorWhiteBalanceScope {
    std::optional<editing::Uuid> maskLayerID{};  // absent: global

    static EditorWhiteBalanceScope global() { return {}; }
    static EditorWhiteBalanceScope mask(editing::Uuid id) { return {id}; }
    bool isGlobal() const { return !maskLayerID; }
    bool operator==(const EditorWhiteBalanceScope&) const = default;
};

// What a reset about to happen covers: everything, or one mask layer.
struct EditorWhiteBalanceResetScope {
    std::optional<editing::Uuid> maskLayerID{};  // absent: everything
};

// The editor's white-balance eyedropper and colour starting points: the armed target, the
// status line, the one running pick or colour analysis, and the full-resolution decode they
// share. The photo is decoded and measured off the window's thread; every result is applied on
// the main thread only when the recipe, the file and the target are still those it was taken for.
class EditorWhiteBalancePicker : public QObject {
    Q_OBJECT
public:
    explicit EditorWhiteBalancePicker(FloatingImageEditorModel& model);
    ~EditorWhiteBalancePicker() override;

    const std::optional<EditorWhiteBalanceScope>& whiteBalanceTarget() const { return m_target; }
    const std::optional<QString>& whiteBalanceMessage() const { return m_message; }
    bool whiteBalanceMessageIsError() const { return m_messageIsError; }
    bool whiteBalanceSampling() const { return m_sampling; }
    // Unit coordinates of the unrotated source where the last successful pick sampled.
    const std::optional<editing::PointD>& whiteBalanceMarkerSourcePoint() const { return m_markerSourcePoint; }
    bool hasCachedFullSource() const { return m_fullSource != nullptr; }
    int fullSourceDecodeCount() const { return m_decodeCount; }

    // The armed picker is live: global while the white-balance tool is active; a mask scope
    // while the mask tool is active with that existing layer selected.
    bool resolvedWhiteBalanceScope() const;
    void armWhiteBalancePicker(const EditorWhiteBalanceScope& scope);
    // A click on the canvas, in unit coordinates of the displayed photo.
    void pickWhiteBalance(editing::PointD displayUnitPoint);
    void disarmWhiteBalancePicker();
    // Ends a mask-scoped picker (and its eyedropper canvas tool); a global one is left alone.
    void reconcileWhiteBalanceTarget();
    // Called just before a reset changes the recipe.
    void setWhiteBalanceScope(const EditorWhiteBalanceResetScope& reset);
    // An automatic colour starting point: measured on the full-resolution photo, one undo step.
    void applyAutomaticColorStartingPoint(EditorColorStartingPoint point);

    // The model's tool-change reaction.
    void activeToolDidChange(bool enteredWhiteBalance, bool leftWhiteBalance);
    void setMessage(std::optional<QString> message, bool isError);

signals:
    void stateChanged();

private:
    struct Work {
        bool cancelled = false;
    };
    QCoro::Task<editing::SharedImage> loadWhiteBalanceFullSource(std::string path, std::shared_ptr<Work> work);
    QCoro::Task<void> runPick(EditorProgressToken token, std::string path, editing::NegativeConversionRecipe snapshot,
                              editing::PointD sourcePoint, EditorWhiteBalanceScope target, std::shared_ptr<Work> work);
    QCoro::Task<void> runAnalysis(EditorProgressToken token, std::string path, editing::NegativeConversionRecipe snapshot,
                                  EditorColorStartingPoint point, std::shared_ptr<Work> work);
    void finishWhiteBalanceWork(const EditorProgressToken& token);
    void setSampling(bool sampling);
    void setTarget(std::optional<EditorWhiteBalanceScope> target);
    void setMarker(std::optional<editing::PointD> point);
    void dropFullSource();
    void maskStateChanged();

    FloatingImageEditorModel& m_model;
    std::optional<EditorWhiteBalanceScope> m_target{};
    std::optional<QString> m_message{};
    bool m_messageIsError = false;
    bool m_sampling = false;
    std::optional<editing::PointD> m_markerSourcePoint{};
    editing::SharedImage m_fullSource{};
    std::optional<std::string> m_fullSourcePath{};
    int m_decodeCount = 0;
    std::optional<EditorProgressToken> m_progressToken{};
    std::shared_ptr<Work> m_work{};
};

}  // namespace ovelmere
