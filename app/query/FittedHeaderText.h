#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace ovelmere {

// The smallest share of its font's size a header text shrinks to before it is cut.
inline constexpr double kHeaderTextMinimumScale = 0.85;

struct FittedHeaderText {
    QFont font;
    QString text;  // whole, or cut at the tail with an ellipsis
};

// `text` on one line in `roomPx`: as it stands when it fits, else in a font shrunk as far as
// kHeaderTextMinimumScale, and only when that is still too wide, cut at the tail in the smallest font.
FittedHeaderText fitHeaderText(const QString& text, const QFont& font, int roomPx);

// A one-line caption that gives way before the row overflows: it shrinks, then is cut at the tail.
class FittedHeaderLabel : public QLabel {
public:
    using QLabel::QLabel;

    // By default the text gives way down to a lone "…". With a least width it keeps that much
    // room, or its whole text in the smallest font when that is narrower.
    void setLeastTextWidth(int px);
    QSize minimumSizeHint() const override;
    // The font and text drawn at the label's width now.
    FittedHeaderText fitted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_leastTextWidth = 0;
};

// A flat link on one line that gives way before the row overflows: its text shrinks, then is cut at
// the tail, while text() and the accessible name keep the whole sentence.
class FittedHeaderLink : public QPushButton {
public:
    FittedHeaderLink();

    // As FittedHeaderLabel's.
    void setLeastTextWidth(int px);
    QSize minimumSizeHint() const override;
    // The font and text drawn at the link's width now.
    FittedHeaderText fitted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style adds around the text: margins and frame.
    int chromeWidth() const;

    int m_leastTextWidth = 0;
};

}  // namespace ovelmere
