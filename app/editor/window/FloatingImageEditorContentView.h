#pragma once

#include <QWidget>

class QMenu;
class QSplitter;

namespace ovelmere {

class EditorCanvas;
class EditorInspector;
class EditorMaskOverlay;
class EditorMaskingWorkspace;
class EditorToolStrip;
class FloatingImageEditorModel;

// The root view of an editor window: the canvas column and the inspector column, split by a
// handle, sized by the text size preference, both taking input only while the photo is ready and not being saved.
// Escape leaves the active tool; the canvas's context menu copies and pastes the settings
// through the process-wide settings clipboard.
class FloatingImageEditorContentView : public QWidget {
    Q_OBJECT
public:
    FloatingImageEditorContentView(FloatingImageEditorModel& model, int64_t textSizePreference, QWidget* parent = nullptr);

    EditorCanvas* canvas() const { return m_canvas; }
    EditorInspector* inspector() const { return m_inspector; }
    // The canvas column and the inspector column, with the handle between them.
    QSplitter* columns() const { return m_columns; }
    EditorToolStrip* toolStrip() const { return m_toolStrip; }
    // Shown in the inspector's place while the mask tool is active; null otherwise.
    EditorMaskingWorkspace* maskingWorkspace() const { return m_maskingWorkspace; }
    EditorMaskOverlay* maskOverlay() const { return m_maskOverlay; }
    // The minimum the layout needs: canvas minimum + inspector + 12 wide, 560 high.
    QSize requestedMinimumSize() const;
    // A new text size: the base font, the column widths and the requested minimum follow it.
    void setTextSizePreference(int64_t textSizePreference);
    void copySettings();
    void pasteSettings();
    bool hasCopiedSettings() const;
    // The settings row of the canvas's context menu (no tool active), built for showing.
    QMenu* settingsMenu(QWidget* parent);

signals:
    void requestedMinimumSizeChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshEnabled();
    void switchInspectorColumn();
    // The inspector column's width for the view's current width, until the handle is moved.
    int inspectorWidth() const;
    void applyInspectorWidth();
    void applyTextSizeFont();

    FloatingImageEditorModel& m_model;
    int64_t m_textSize = 0;
    QSplitter* m_columns = nullptr;
    QWidget* m_canvasColumn = nullptr;
    bool m_inspectorWidthChosen = false;
    EditorCanvas* m_canvas = nullptr;
    EditorInspector* m_inspector = nullptr;
    EditorToolStrip* m_toolStrip = nullptr;
    EditorMaskingWorkspace* m_maskingWorkspace = nullptr;
    EditorMaskOverlay* m_maskOverlay = nullptr;
};

}  // namespace ovelmere
