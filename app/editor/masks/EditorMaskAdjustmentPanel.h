#pragma once

#include <optional>
#include <set>
#include <vector>

#include <QWidget>

#include "EditingCore/ConversionModels/MaskLayer.h"
#include "EditingCore/ConversionModels/Uuid.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class EditorColorGradingControls;
class EditorSliderRow;
class FloatingImageEditorModel;

// The selected mask layer's own controls: a title naming the layer and its local adjustments in five
// collapsible panels (Tone, Tone Curve, Color, Presence, Color Grading), all collapsed when the
// panel is made and again whenever a mask is created or selected. Each slider drag is one undo
// step "Adjust " + label; a row edits the value it shows, and a change hides the overlay. Main
// thread.
class EditorMaskAdjustmentPanel : public QWidget {
    Q_OBJECT
public:
    explicit EditorMaskAdjustmentPanel(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    enum class Panel { tone, toneCurve, color, presence, colorGrading };

    // Rebuilds the rows for another layer; the same layer only refreshes them. A layer not in the
    // recipe yet (a new mask waiting for its first sample) is titled with `pendingName`.
    void setLayer(std::optional<editing::Uuid> layerID, const QString& pendingName = {});
    // Disables the panels' bodies (their headers still open and close them) while a component
    // is being added; the controls keep their ordinary look.
    void setAdjustmentsDisabled(bool disabled);
    bool adjustmentsDisabled() const { return m_adjustmentsDisabled; }
    // The workspace's text scale, at which the two title lines are set.
    void setTextScale(double scale);
    EditorSliderRow* row(const QString& label) const;
    bool isCollapsed(Panel panel) const;
    void toggleCollapsed(Panel panel);
    void collapseAll();
    static QString panelTitleText(Panel panel);

private:
    void rebuild();
    void refresh();
    void applyTitleFonts();
    void writeLayerValue(const editing::Uuid& layerID, double editing::MaskLayer::*field, double value);

    inline static const std::set<Panel> kAllPanels{Panel::tone, Panel::toneCurve, Panel::color, Panel::presence, Panel::colorGrading};

    FloatingImageEditorModel& m_model;
    std::optional<editing::Uuid> m_layerID{};
    QVBoxLayout* m_column = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_scope = nullptr;
    std::vector<EditorSliderRow*> m_rows{};
    EditorColorGradingControls* m_grading = nullptr;  // refreshed with the rows
    std::vector<QWidget*> m_bodies{};
    QString m_pendingName{};
    bool m_adjustmentsDisabled = false;
    double m_textScale = 1;
    std::set<Panel> m_collapsed = kAllPanels;
};

}  // namespace ovelmere
