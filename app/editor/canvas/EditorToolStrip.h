#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "app/editor/common/EditorModelTypes.h"

namespace ovelmere {

class FloatingImageEditorModel;

// A small text pill of a view picker; the accent fill marks the selected one.
class EditorToolPillButton : public QAbstractButton {
    Q_OBJECT
public:
    EditorToolPillButton(const QString& title, const QString& help, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_selected = false;
    bool m_hovering = false;
};

// The bar above the canvas with the compare picker (Original, Edited, Split) and the zoom picker
// (Fit, 1:1); both are dimmed and inert while an editing tool is active.
class EditorToolStrip : public QWidget {
    Q_OBJECT
public:
    explicit EditorToolStrip(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    EditorToolPillButton* comparePill(EditorCompareMode mode) const;
    EditorToolPillButton* zoomPill(EditorZoomMode mode) const;
    QWidget* comparePicker() const { return m_compare; }
    QWidget* zoomPicker() const { return m_zoom; }
    double pickerOpacity() const;

protected:
    bool event(QEvent* event) override;

private:
    void applyTextScale();
    void refresh();

    FloatingImageEditorModel& m_model;
    QWidget* m_compare = nullptr;
    QWidget* m_zoom = nullptr;
    std::vector<std::pair<EditorCompareMode, EditorToolPillButton*>> m_comparePills{};
    std::vector<std::pair<EditorZoomMode, EditorToolPillButton*>> m_zoomPills{};
};

}  // namespace ovelmere
