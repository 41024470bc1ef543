#pragma once

#include <QLabel>

namespace ovelmere {

// `text` wrapped at `width` in `font` into at most `maxLines` lines, the last ended with "…" when
// more text follows (then `elided` is set). A line break in the text ends a line.
QStringList lineLimitedText(const QString& text, const QFont& font, int width, int maxLines, bool* elided = nullptr);

// Draws `lines` in `label`'s contents rectangle, one line spacing apart, as its alignment and
// the text's direction place them; for a label's paintEvent.
void paintLabelLines(QLabel& label, const QStringList& lines);

// A plain-text label that wraps its text into at most `maxLines` lines (fewer when it is given
// less height) and ends the last one with "…" when the text needs more, instead of cutting lines
// off at its edges. `text()` and the accessible text stay whole; the tooltip shows the whole text
// when it does not fit. Draws no frame, margin or indent of its own: contents margins place it.
class LineLimitedLabel : public QLabel {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines drawn at `width`: the wrapped text, its last line elided when it needs more
    // (then `elided` is set).
    QStringList shownLines(int width, bool* elided = nullptr) const;
    // Whether the text needs more lines than the label shows at its size.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesWithin(int width, int limit, bool* elided) const;
    // The lines that fit the label's own size.
    int fittingLines() const;
    int linesHeight(int lines) const;

    const int m_maxLines;
};

}  // namespace ovelmere
