#pragma once

#include <QRect>
#include <QWidget>

class QSpacerItem;

namespace ovelmere {

class BeveledSizeSlider;

// A slider over the scores 0 to 100 with the shown score beside it; writes whole numbers. The
// slider widens with the text scale up to 1.25, the shown score with any scale. The score is
// painted by the row itself, each digit in a cell as wide as the widest digit so that it does not
// shift as the value changes, and it is no accessible object: screen readers hear the slider.
class QueryScoreSlider : public QWidget {
    Q_OBJECT
public:
    QueryScoreSlider(double fallback, const QString& help, double textScale = 1.0, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString displayedScore() const;

    // The slider position for a text: the number clamped to 0…100, `fallback` when it is no number.
    static double parseScore(const QString& text, double fallback);
    // A position as text: rounded, halves away from zero, clamped to 0…100; "0" when not finite.
    static QString formatScore(double position);
    static QString displayedScore(const QString& text, double fallback);

    BeveledSizeSlider* slider() const { return m_slider; }
    // Where the score is painted, in this widget's coordinates.
    QRect shownScoreRect() const;
    // The width the score's text takes when painted: the digits' cells and any other characters.
    int shownScoreTextWidth() const;

signals:
    void scoreChosen(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showScore();

    double m_fallback;
    QString m_text{};
    BeveledSizeSlider* m_slider = nullptr;
    QSpacerItem* m_shown = nullptr;
    QString m_shownText{};
};

}  // namespace ovelmere
