#pragma once

#include <QTextBrowser>

#include "app/help/HelpInlineText.h"
#include "app/help/HelpStyle.h"

namespace ovelmere::help {

// Selectable help text with clickable links that grows to the height its wrapped text needs at
// the width it is given. A clicked link goes to `openLink` as written in the topic.
class HelpLinkedText : public QTextBrowser {
    Q_OBJECT
public:
    HelpLinkedText(const HelpInlineText& text, const QFont& font, const QColor& color, double lineSpacing,
                   OpenLink openLink, QWidget* parent = nullptr);

    // 1 until the text has been measured at a width.
    int measuredHeight() const { return m_measuredHeight; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void measure(int width);
    void follow(const QUrl& url);

    OpenLink m_openLink;
    QString m_pressedAnchor;
    int m_measuredHeight = 1;
    int m_measuredWidth = 0;
};

}  // namespace ovelmere::help
