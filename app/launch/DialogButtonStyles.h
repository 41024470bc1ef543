#pragma once

#include <QPushButton>

namespace ovelmere {

// The application's own dialog buttons, alike on every background: a filled blue rounded
// rectangle for the button that proceeds, a dark grey one that underlines on hover for Cancel.
void applyPrimaryDialogButtonStyle(QPushButton& button);
void applyCancelDialogButtonStyle(QPushButton& button);

// A small icon button that paints its own neutral grey background, tint and focus border.
class AppNeutralIconButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    bool isHovering() const { return m_hovering; }
    // The fill for the current state; tests and painting share it.
    QColor backgroundColor() const;
    QColor borderColor() const;
    int borderWidth() const;
    bool isFirstResponder() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hovering = false;
};

}  // namespace ovelmere
