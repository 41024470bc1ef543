#pragma once

#include <QLabel>

namespace ovelmere {

// A plain-text label that wraps its text into at most `maxLines` lines and ends the last one with
// "…" when the text needs more, instead of cutting lines off at its edges. `text()` and the
// accessible text stay whole; the tooltip shows the whole text when it does not fit.
class LineLimitedLabel : public QLabel {
public:
    explicit LineLimitedLabel(int maxLines, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines drawn at `width`: the wrapped text, its last line elided when it needs more
    // (then `elided` is set).
    QStringList shownLines(int width, bool* elided = nullptr) const;
    // Whether the text needs more than `maxLines` lines at the label's width.
    bool isElided() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int linesHeight(int lines) const;

    const int m_maxLines;
};

}  // namespace ovelmere
