/*
 * Shows inline runs as HTML in a text browser that leaves opening links to a callback. Each resize
 * leads to a measurement of the wrapped text, and the result becomes the fixed height. A mouse
 * press notes the link under it, which the later click signal uses to restore the link's letter
 * case.
 */
#include "app/help/HelpLinkedText.h"

#include <cmath>

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace ovelmere::help {

HelpLinkedText::HelpLinkedText(const HelpInlineText& text, const QFont& font, const QColor& color, double lineSpacing,
                               OpenLink openLink, QWidget* parent)
    : QTextBrowser(parent)
    , m_openLink(std::move(openLink))
{
    // With this off, the browser still emits anchorClicked but does not load the target itself;
    // follow() takes over.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    document()->setDefaultFont(font);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
    setHtml(inlineTextHtml(text, font.pointSizeF()));
    QTextCursor cursor(document());
    // The spacing is merged into blocks that exist, so this has to follow setHtml().
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    // Points to pixels: 3 points at 96 dpi become 4 pixels between lines.
    spacing.setLineHeight(lineSpacing * logicalDpiY() / 72.0, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);
    setAccessibleName(plainText(text));
    setFixedHeight(1);
    connect(this, &QTextBrowser::anchorClicked, this, &HelpLinkedText::follow);
}

QSize HelpLinkedText::sizeHint() const
{
    return {QTextBrowser::sizeHint().width(), m_measuredHeight};
}

QSize HelpLinkedText::minimumSizeHint() const
{
    return {0, m_measuredHeight};
}

void HelpLinkedText::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    measure(viewport()->width());
}

void HelpLinkedText::measure(int width)
{
    // setFixedHeight() below can cause another resize event. The unchanged width ends that round
    // here; without the check, measuring would set itself off again.
    if (width <= 0 || width == m_measuredWidth)
        return;
    m_measuredWidth = width;
    document()->setTextWidth(width);
    const int height = std::max(1, int(std::ceil(document()->size().height())));
    if (std::abs(height - m_measuredHeight) > 0)
        m_measuredHeight = height;
    setFixedHeight(m_measuredHeight);
    // The scroll bar is hidden, so a leftover offset would leave the first lines out of view.
    verticalScrollBar()->setValue(0);
}

void HelpLinkedText::mousePressEvent(QMouseEvent* event)
{
    // The link as written: the URL the browser hands over has its host lowercased.
    m_pressedAnchor = anchorAt(event->position().toPoint());
    QTextBrowser::mousePressEvent(event);
}

void HelpLinkedText::follow(const QUrl& url)
{
    // The pressed link's letter case only for the link it names: a press that never became a click
    // must not stand in for a link opened from the keyboard later.
    const bool pressed = !m_pressedAnchor.isEmpty() && m_pressedAnchor.compare(url.toString(), Qt::CaseInsensitive) == 0;
    const QString link = pressed ? m_pressedAnchor : url.toString();
    m_pressedAnchor.clear();
    if (m_openLink)
        m_openLink(link);
}

}  // namespace ovelmere::help
