#pragma once

#include <QLabel>

namespace ovelmere {

// `text` wrapped at `width` in `font` into at most `maxLines` lines; when it needs more, its
// middle gives way to "…" so that both its start and its end still show.
QStringList middleElidedLines(const QString& text, const QFont& font, int width, int maxLines);

// A plain-text label of at most `maxLines` lines that shortens its text in the middle when it
// needs more. `text()` and the accessible name stay whole; the tooltip shows the whole text
// while it is shortened. Main thread.
class MiddleElidedLinesLabel : public QLabel {
    Q_OBJECT
public:
    MiddleElidedLinesLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    // The lines drawn at the label's current width.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesAt(int width) const;

    const int m_maxLines;
};

}  // namespace ovelmere
