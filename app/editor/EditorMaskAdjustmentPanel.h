#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "EditingCore/ConversionModels/Uuid.h"

class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class EditorSliderRow;
class FloatingImageEditorModel;

// The selected mask layer's own controls: the brush controls while its brush is armed (Paint /
// Erase, Size, Feather, Intensity) and its local adjustments (Tone, Color, Presence). Each
// slider drag is one undo step "Adjust " + label; a row edits the value it shows. Main thread.
class EditorMaskAdjustmentPanel : public QWidget {
    Q_OBJECT
public:
    explicit EditorMaskAdjustmentPanel(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    // Rebuilds the rows for another layer; the same layer only refreshes them.
    void setLayer(std::optional<editing::Uuid> layerID);
    EditorSliderRow* row(const QString& label) const;
    QPushButton* paintButton() const { return m_paint; }
    QPushButton* eraseButton() const { return m_erase; }

private:
    void rebuild();
    void refresh();

    FloatingImageEditorModel& m_model;
    std::optional<editing::Uuid> m_layerID{};
    QVBoxLayout* m_column = nullptr;
    QWidget* m_brush = nullptr;
    QPushButton* m_paint = nullptr;
    QPushButton* m_erase = nullptr;
    std::vector<EditorSliderRow*> m_rows{};
};

}  // namespace ovelmere
