/*
 * Lays out four buttons around a page text and paints the pill behind them. A click works out its
 * page from m_current and m_total and emits goTo; the display changes only when setPages is called
 * with the new numbers.
 */
#include "app/gallery/grid/PaginationPillView.h"

#include <cmath>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include "app/gallery/grid/UIPalette.h"

namespace ovelmere {

PaginationPillView::PaginationPillView(double textScale, QWidget* parent)
    : QWidget(parent)
    , m_scale(textScale)
{
    setAccessibleName(QStringLiteral("Pages"));
    auto* row = new QHBoxLayout(this);
    // The target is worked out at the click, not when the button is made, so it follows the latest
    // setPages: on page 3 of 5, Next emits goTo(4) and Last goTo(5).
    auto button = [&](const QString& title, auto target) {
        auto* b = new QPushButton(title);
        b->setAccessibleName(title + QStringLiteral(" Page"));  // "Next" alone says little to a screen reader
        connect(b, &QPushButton::clicked, this, [this, target] { emit goTo(target(m_current, m_total)); });
        row->addWidget(b);
        return b;
    };
    m_first = button(QStringLiteral("First"), [](int, int) { return 1; });
    m_previous = button(QStringLiteral("Previous"), [](int current, int) { return current - 1; });
    m_text = new QLabel;
    row->addWidget(m_text);
    m_next = button(QStringLiteral("Next"), [](int current, int) { return current + 1; });
    m_last = button(QStringLiteral("Last"), [](int, int total) { return total; });
    // Both calls reach through the button and label pointers and the layout, so they must come
    // after all of these exist.
    setTextScale(textScale);
    setPages(1, 1);
}

void PaginationPillView::setTextScale(double textScale)
{
    m_scale = textScale;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // At scale 1 the margin of 16 above and below the row covers the 8 that paintEvent leaves
    // outside the pill and 8 more inside it.
    row->setSpacing(static_cast<int>(20 * textScale));
    row->setContentsMargins(static_cast<int>(16 * textScale), static_cast<int>(16 * textScale),
                            static_cast<int>(16 * textScale), static_cast<int>(16 * textScale));
    QFont body = font();
    body.setPointSizeF(13 * textScale);
    for (QPushButton* b : {m_first, m_previous, m_next, m_last}) {
        b->setFont(body);
        // As wide as its title: the style's wider minimum would crowd the size pill beside it.
        b->setMaximumWidth(QFontMetrics(body).horizontalAdvance(b->text()) + static_cast<int>(std::lround(24 * textScale)));
    }
    m_text->setFont(body);
}

void PaginationPillView::setPages(int currentPage, int totalPages)
{
    m_current = currentPage;
    m_total = totalPages;
    m_text->setText(pageText());
    m_text->setAccessibleName(pageText());
    // Since the targets are not clamped, these states keep clicks within range: page 1 of 3
    // enables only Next and Last, page 3 of 3 only First and Previous, and page 1 of 1 none.
    m_first->setEnabled(currentPage >= 2);
    m_previous->setEnabled(currentPage >= 2);
    m_next->setEnabled(currentPage < totalPages);
    m_last->setEnabled(currentPage < totalPages);
}

QString PaginationPillView::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_current).arg(m_total);
}

void PaginationPillView::paintEvent(QPaintEvent*)
{
    // The pill inside 8 × s of room above and below, with its one-point outline drawn inside the edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double margin = 8 * m_scale;
    const double radius = 11 * m_scale;
    const QRectF pill = QRectF(rect()).adjusted(0, margin, 0, -margin);
    QPainterPath shape;
    shape.addRoundedRect(pill, radius, radius);
    painter.fillPath(shape, UIPalette::gray81);
    painter.setPen(QPen(UIPalette::gray26, 1));
    // A pen one point wide is centred on its path, so moving the path in by half a point keeps the
    // whole stroke within the filled shape.
    painter.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace ovelmere
