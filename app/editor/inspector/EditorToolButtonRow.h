#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPainterPath>
#include <QWidget>

class QMenu;

namespace ovelmere {

class FloatingImageEditorModel;

// A large square tool button: a glyph on a rounded face whose fill and rim follow selection,
// hover, press and the accent rim; the whole face at 0.45 opacity while disabled.
class EditorToolSquareButton : public QAbstractButton {
    Q_OBJECT
public:
    EditorToolSquareButton(const QString& glyph, bool accentRim, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QColor fillColor() const;
    QColor rimColor() const;
    double faceOpacity() const { return isEnabled() ? 1.0 : 0.45; }
    QSize sizeHint() const override { return {51, 51}; }

    // The rounded face, which alone takes presses and hover: the corners around it are not the button.
    QPainterPath faceShape() const;
    bool isHovering() const { return m_hovering; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;

private:
    bool showsHover() const { return isEnabled() && (m_hovering || isDown()); }
    void setHovering(bool hovering);

    bool m_accentRim = false;
    bool m_selected = false;
    bool m_hovering = false;
};

// The inspector's row of tool buttons: masking, Heal, Crop and Detail. Each press toggles one
// model tool; every button is inert until the first preview is shown. While the photo has no
// mask the masking button opens the add-mask menu instead, and Detail stands only while the
// denoise model is preparing or ready.
class EditorToolButtonRow : public QWidget {
    Q_OBJECT
public:
    explicit EditorToolButtonRow(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    EditorToolSquareButton* maskingButton() const { return m_masking; }
    EditorToolSquareButton* healButton() const { return m_heal; }
    EditorToolSquareButton* cropButton() const { return m_crop; }
    EditorToolSquareButton* detailButton() const { return m_detail; }
    // The masking button's menu while the recipe has no mask layer: each kind adds the first mask.
    QMenu* addMaskMenu() const { return m_addMaskMenu; }
    // A mask can be added once the photo is shown, except while the people or object chooser is open.
    bool canAddMask() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void pressMasking();

    FloatingImageEditorModel& m_model;
    QMenu* m_addMaskMenu = nullptr;
    EditorToolSquareButton* m_masking = nullptr;
    EditorToolSquareButton* m_heal = nullptr;
    EditorToolSquareButton* m_crop = nullptr;
    EditorToolSquareButton* m_detail = nullptr;
};

}  // namespace ovelmere
