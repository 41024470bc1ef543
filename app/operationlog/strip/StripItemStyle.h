#pragma once

#include <initializer_list>

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVariantAnimation>

namespace ovelmere {

// The form every status-strip item shares: sizes are base numbers times the UI text scale,
// texts use the scaled callout style, bars are 180 (check bar 120) wide.
int scaled(double base, double textScale);
// A label in the scaled callout style that shows its text as written, never as markup.
QLabel* makeCalloutLabel(double textScale, QWidget* parent);
// Gives each of `widgets` the scaled callout style again, as at a new UI text scale.
void setCalloutFont(double textScale, std::initializer_list<QWidget*> widgets);
// A symbol drawn as text, so that it shows without an icon theme; secondary colour.
QLabel* makeSymbolLabel(const QString& symbolName, QWidget* parent);
QString symbolGlyph(const QString& symbolName);
// What a screen reader says for a status symbol: its meaning in words, never its symbol name.
QString symbolSpokenName(const QString& symbolName);
// A flat button in the scaled callout style.
QPushButton* makeBorderlessButton(const QString& text, double textScale, QWidget* parent);
// The dismiss button of a notice: the "xmark.circle.fill" symbol.
QPushButton* makeDismissButton(double textScale, const QString& accessibleName, QWidget* parent);

// A hidden place in a stack of strips whose one notice is made anew for each text it shows.
QWidget* makeStripSlot();
// Puts `strip` (or nothing) in the slot in place of `shown`, which goes later: its own dismiss
// button may be what brought the change. The slot shows while it holds a strip.
void fillStripSlot(QWidget* slot, QWidget*& shown, QWidget* strip);

// The Pause/Stop button of pausable strip items: a filled grey rounded rectangle whose fill and
// label follow hover and press, with its accessibility label, hint and tooltip.
class StripPauseButton : public QPushButton {
    Q_OBJECT
public:
    StripPauseButton(const QString& text, const QString& accessibleLabel, const QString& accessibleHint,
                     const QString& help, double textScale, QWidget* parent = nullptr);

    // The label's font and the padding around it follow a new UI text scale.
    void setTextScale(double textScale);
    bool isHovering() const { return m_hovering; }
    // The colours once the hover and press transitions have settled.
    QColor fillColor() const;
    QColor labelColor() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void animate(QVariantAnimation& animation, bool on);

    double m_textScale = 1.0;
    bool m_hovering = false;
    // 0 to 1: how far the drawing has moved towards hovered and pressed (ease-out, 0.12 s and 0.08 s).
    QVariantAnimation m_hover;
    QVariantAnimation m_press;
};

}  // namespace ovelmere
