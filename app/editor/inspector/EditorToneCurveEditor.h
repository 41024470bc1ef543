#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "EditingCore/ConversionModels/ToneCurveSettings.h"
#include "app/editor/common/EditorModelTypes.h"
#include "app/editor/model/EditorToneCurveEditScope.h"

class QBoxLayout;
class QLabel;
#include <QMessageBox>
class QPushButton;
class QToolButton;

namespace ovelmere {

namespace platform {
class Preferences;
}
class EditorAdjustPicker;
class FloatingImageEditorModel;

// The channel a tone curve editor shows; the choice is the application preference
// "editorToneCurveAdjustMode", shared by every editor.
enum class EditorToneCurveAdjustMode { luminance, master, red, green, blue };
const std::vector<EditorToneCurveAdjustMode>& toneCurveAdjustModes();
const char* rawValue(EditorToneCurveAdjustMode mode);
std::optional<EditorToneCurveAdjustMode> toneCurveAdjustModeFromRawValue(const std::string& raw);
QString label(EditorToneCurveAdjustMode mode);
QString shortLabel(EditorToneCurveAdjustMode mode);
editing::ToneCurveChannel channel(EditorToneCurveAdjustMode mode);

class EditorToneCurveEditor;

// How the channel row fits its width: segments with the full labels, with the short labels, or
// a pull-down "Adjust · <channel>".
enum class EditorToneCurveChannelForm { fullLabels, shortLabels, pullDown };

// The square graph: histogram, grid, curves and points, and the press, drag, double-click and
// Delete editing of the current channel's points.
class EditorToneCurveGraph : public QWidget {
    Q_OBJECT
public:
    explicit EditorToneCurveGraph(EditorToneCurveEditor& editor);

    double side() const;
    // As tall as it is wide: the square takes the editor's whole width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return {240, 240}; }
    // Graph location (the square's own coordinates) of a widget position, and back.
    QPointF toGraph(QPointF widgetPosition) const;
    QPointF toWidget(editing::ToneCurvePoint point) const;
    std::optional<size_t> hitTest(QPointF location) const;
    bool isInEndPointZone(QPointF location) const;
    void setHistogram(const std::optional<HistogramData>& histogram, bool showsRGB);
    // Ends a running press (mode change, disappearance, lost grab).
    void cancelPress();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void beginPress(QPointF start);
    void paintHistogram(QPainter& painter, double side) const;
    editing::ToneCurvePoint curvePoint(QPointF location) const;

    EditorToneCurveEditor& m_editor;
    std::optional<HistogramData> m_histogram{};
    bool m_histogramShowsRGB = true;
    std::optional<size_t> m_gesturePointIndex{};
    bool m_gestureStarted = false;
    bool m_pressAbandoned = false;  // ended when the window was left; its rest is ignored
    QPointF m_pressStart{};
};

// Reshapes one tone curve a channel at a time: the channel picker, the graph, the readout of
// the selected point, "Reset Selected", "Reset All Curves" and the usage hint. Holds no curve of
// its own: it reads and writes the scope's curve through the model.
class EditorToneCurveEditor : public QWidget {
    Q_OBJECT
public:
    EditorToneCurveEditor(FloatingImageEditorModel& model, platform::Preferences* preferences, EditorToneCurveEditScope scope,
                          QWidget* parent = nullptr);
    ~EditorToneCurveEditor() override;

    FloatingImageEditorModel& model() const { return m_model; }
    const EditorToneCurveEditScope& scope() const { return m_scope; }
    EditorToneCurveAdjustMode mode() const;
    void setMode(EditorToneCurveAdjustMode mode);
    editing::ToneCurveSettings settings() const;
    std::vector<editing::ToneCurvePoint> points() const;

    std::optional<size_t> selectedPointIndex() const { return m_selectedPointIndex; }
    void setSelectedPointIndex(std::optional<size_t> index);
    const std::optional<QString>& pointLimitMessage() const { return m_pointLimitMessage; }
    void showPointLimit(const QString& message);

    void removeSelectedPoint();
    void resetSelectedCurve();
    void resetAllCurves();

    EditorToneCurveGraph* graph() const { return m_graph; }
    QLabel* readout() const { return m_readout; }
    QPushButton* modeButton(EditorToneCurveAdjustMode mode) const;
    EditorToneCurveChannelForm channelForm() const;
    QToolButton* modeMenuButton() const;
    QPushButton* resetSelectedButton() const { return m_resetSelected; }
    QPushButton* resetAllButton() const { return m_resetAll; }
    QMessageBox* pointLimitAlert() const { return m_alert; }

    // True while the reset buttons sit side by side.
    bool resetsSideBySide() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void modeDidChange();
    void refresh();

    FloatingImageEditorModel& m_model;
    platform::Preferences* m_preferences = nullptr;
    EditorToneCurveEditScope m_scope;
    uint64_t m_observer = 0;
    EditorToneCurveAdjustMode m_fallbackMode = EditorToneCurveAdjustMode::master;  // without preferences
    std::optional<size_t> m_selectedPointIndex{};
    std::optional<QString> m_pointLimitMessage{};
    EditorAdjustPicker* m_picker = nullptr;
    EditorToneCurveGraph* m_graph = nullptr;
    QLabel* m_readout = nullptr;
    QPushButton* m_resetSelected = nullptr;
    QPushButton* m_resetAll = nullptr;
    QBoxLayout* m_resets = nullptr;
    QPointer<QMessageBox> m_alert{};
};

}  // namespace ovelmere
