#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ovelmere {

// The small round button floated over the photo for a quarter turn: a dark disc with a white
// turn arrow, light under the pointer; its circle takes the pointer. Sizes follow the editor's
// text scale without limit: a disc of 28 and a symbol of 11 points at scale 1.
class EditorRotationHandle : public QAbstractButton {
public:
    enum class Symbol { turnLeftUp, turnRightUp };

    EditorRotationHandle(Symbol symbol, const QString& help, QWidget* parent = nullptr);

    Symbol symbol() const { return m_symbol; }
    bool isHovering() const { return m_hovering; }
    double discDiameter() const;
    double symbolSize() const;
    // The disc's and the symbol's colours for a state.
    static QColor discColor(bool pressed, bool hovering);
    static QColor symbolColor(bool hovering);
    QSize sizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);

    Symbol m_symbol;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
};

}  // namespace ovelmere
