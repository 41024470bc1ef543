#pragma once

#include <vector>

#include <QPointer>
#include <QWidget>

class QPushButton;
class QVariantAnimation;
class QScrollArea;
class QVBoxLayout;

namespace ovelmere {

class EditorColorGradingControls;
class EditorSection;
class EditorSliderRow;
class FloatingImageEditorModel;

// The inspector column of an editor window: the histogram, the tool row and the active tool's
// surface, then the adjustment sections ("Tone", "Tone Curve", "Color", "Black & White",
// "Presence", "Color Grading", "Calibration") and the detail tool's surface in a scrolling column
// ending in "Reset All" and "Save…". Every control writes the model's recipe; the rows refresh when it changes.
class EditorInspector : public QWidget {
    Q_OBJECT
public:
    explicit EditorInspector(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    EditorSliderRow* row(const QString& sectionKey, const QString& label) const;
    EditorSection* section(const QString& key) const;
    QPushButton* resetAllButton() const { return m_resetAll; }
    QPushButton* saveButton() const { return m_save; }
    // Shows `workspace` (which brings its own status strip) in place of the adjustment sections
    // and the strip, below the histogram and the tool row; none brings the sections back.
    void showMaskingWorkspace(QWidget* workspace);
    // The detail tool's surface at the end of the sections, while that tool is active.
    QWidget* detailSurface() const { return m_detailSurface; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void resetAll();
    void refreshDetailSurface();
    // Moves the column in a quarter of a second until the detail surface's top is at its top;
    // a column not shown yet does so once it shows.
    void scrollToDetailSurface();

    FloatingImageEditorModel& m_model;
    std::vector<EditorSection*> m_sections{};
    std::vector<std::pair<QString, EditorSliderRow*>> m_rows{};
    QPushButton* m_resetAll = nullptr;
    QPushButton* m_save = nullptr;
    EditorColorGradingControls* m_grading = nullptr;
    QVBoxLayout* m_column = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_workspace = nullptr;
    QWidget* m_detailHolder = nullptr;
    QWidget* m_detailSurface = nullptr;
    bool m_scrollToDetailWhenShown = false;
    QPointer<QVariantAnimation> m_scrollAnimation{};
};

}  // namespace ovelmere
