#pragma once

#include <QLabel>

namespace ovelmere {

// `text` wrapped at `width` in `font` into at most `maxLines` lines; when it needs more, its
// middle gives way to "…" so that both its start and its end still show (then `elided` is set).
// At any width above zero at least "…" shows.
QStringList middleElidedLines(const QString& text, const QFont& font, int width, int maxLines,
                              bool* elided = nullptr);

// A plain-text label of at most `maxLines` lines, one by default, that shortens its text in the
// middle to the width it is given, again at every resize and font change. `text()` and the
// accessible name keep the whole text; the tooltip is the whole text while it is shortened and
// empty otherwise. It can shrink to "…", so a row gives it what its other items leave; with more
// than one line its height follows its width. Main thread.
class MiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit MiddleElidedLabel(const QString& text, QWidget* parent = nullptr);
    MiddleElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines drawn at the label's current width, and them joined by line breaks.
    QStringList shownLines() const;
    QString shownText() const { return shownLines().join(QLatin1Char('\n')); }
    // Whether the text is shortened at the label's current width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesAt(int width, bool* elided = nullptr) const;
    int linesHeight(qsizetype lines) const;
    void updateToolTip();

    const int m_maxLines;
};

}  // namespace ovelmere
