/*
 * Places a page pill and a thumbnail size pill at the bottom of the gallery, choosing between a
 * regular row, a compact row and two stacked lines by the width at hand. Both size pills exist
 * throughout and mirror each other's size, while place() decides which one is visible. Resizes,
 * layout requests, text scale changes and the page pill being shown all lead to place(), which
 * reads the pills' current size hints.
 */
#include "app/gallery/grid/GalleryPageBar.h"

#include <algorithm>
#include <cmath>

#include <QEvent>

#include "app/gallery/grid/GalleryBottomPillsLayout.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/PaginationPillView.h"

namespace ovelmere {

namespace {

constexpr int kSideMargin = 8;

// A size pill keeps its place in its row while the other arrangement is shown.
void retainSizeWhenHidden(QWidget* widget)
{
    // Qt's widget items report an empty size for a hidden widget unless its policy retains it. The
    // choice of arrangement measures the regular row even while its size pill is hidden, so that
    // pill must keep its width.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

}  // namespace

GalleryPageBar::GalleryPageBar(int thumbnailSize, double textScale, QWidget* parent)
    : QWidget(parent)
    , m_page(new PaginationPillView(textScale, this))
    , m_regular(new GalleryThumbnailSizePill(false, textScale, this))
    , m_compact(new GalleryThumbnailSizePill(true, textScale, this))
    , m_regularRow(new GalleryBottomPillsLayout(12 * textScale, 4 * textScale, true))
    , m_compactRow(new GalleryBottomPillsLayout(12 * textScale, 4 * textScale, false))
    , m_scale(textScale)
{
    setObjectName(QStringLiteral("galleryPageBar"));
    setAccessibleName(QStringLiteral("Page bar"));
    for (GalleryBottomPillsLayout* row : {m_regularRow, m_compactRow})
        row->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    // The page pill is in both rows through an item of its own in each; place() sets the geometry
    // of just the row in use, so the two do not compete for it.
    m_regularRow->addItem(new QWidgetItem(m_regular));
    m_regularRow->addItem(new QWidgetItem(m_page));
    m_compactRow->addItem(new QWidgetItem(m_compact));
    m_compactRow->addItem(new QWidgetItem(m_page));
    for (GalleryThumbnailSizePill* pill : {m_regular, m_compact}) {
        retainSizeWhenHidden(pill);
        // The starting size is set before the signals are connected, so it is not announced as a
        // change.
        pill->setThumbnailSize(thumbnailSize);
    }
    connect(m_regular, &GalleryThumbnailSizePill::thumbnailSizeChanged, this, [this](int size) {
        m_compact->setThumbnailSize(size);
        emit thumbnailSizeChanged(size);
    });
    // A change in the compact pill goes to the regular one, whose handler announces it. The
    // equality test ends the echo: when the regular pill has already moved to the new size, there
    // is nothing to pass back.
    connect(m_compact, &GalleryThumbnailSizePill::thumbnailSizeChanged, this, [this](int size) {
        if (size == m_regular->thumbnailSize())
            return;  // the regular pill's own change, passed on
        m_regular->setThumbnailSize(size);
    });
    m_compact->hide();
    // A hidden pill is not placed: it is placed as it is shown, not a turn of the event loop later.
    m_page->installEventFilter(this);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

GalleryPageBar::~GalleryPageBar()
{
    // The rows are not installed as the widget's layout, so Qt does not delete them; the pills are
    // children of the bar and go with it.
    delete m_regularRow;
    delete m_compactRow;
}

GalleryThumbnailSizePill* GalleryPageBar::sizePill() const
{
    return m_compactShown ? m_compact : m_regular;
}

QSize GalleryPageBar::sizeHint() const
{
    return m_regularRow->sizeHint();
}

QSize GalleryPageBar::minimumSizeHint() const
{
    // Never narrower than the page pill: its buttons and "Page n of m" stay whole.
    const int page = m_page->isHidden() ? 0 : 2 * kSideMargin + m_page->sizeHint().width();
    return {page, lineHeight()};
}

int GalleryPageBar::heightForWidth(int width) const
{
    return fitsOnOneLine(width) ? lineHeight() : 2 * lineHeight();
}

int GalleryPageBar::lineHeight() const
{
    return std::max(m_regularRow->sizeHint().height(), m_compactRow->sizeHint().height());
}

bool GalleryPageBar::fitsOnOneLine(int width) const
{
    if (m_page->isHidden())
        return true;
    // The compact pill counts with its minimum width, as it may shrink before the bar wraps. At
    // scale 1, with a compact minimum of 100 and a page pill of 180, the sum is 16 + 100 + 180 + 4
    // = 300: a width of 300 stays on one line, 299 takes two.
    const int smallest = 2 * kSideMargin + m_compact->minimumSizeHint().width() + m_page->sizeHint().width() +
                         static_cast<int>(std::ceil(4 * m_scale));
    return smallest <= width;
}

void GalleryPageBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool GalleryPageBar::event(QEvent* event)
{
    // With no layout installed, the bar has to answer its children's layout requests itself.
    if (event->type() == QEvent::LayoutRequest) {  // a pill changed its size or was shown or hidden
        place();
        updateGeometry();
    }
    return QWidget::event(event);
}

bool GalleryPageBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page && event->type() == QEvent::Show)
        place();
    return QWidget::eventFilter(watched, event);
}

void GalleryPageBar::setTextScale(double textScale)
{
    if (textScale == m_scale)
        return;
    m_scale = textScale;
    // Gaps and pills take the new scale before place(), which measures them.
    m_regularRow->setGaps(12 * textScale, 4 * textScale);
    m_compactRow->setGaps(12 * textScale, 4 * textScale);
    for (GalleryThumbnailSizePill* pill : {m_regular, m_compact})
        pill->setTextScale(textScale);
    m_page->setTextScale(textScale);
    place();
    updateGeometry();
}

void GalleryPageBar::place()
{
    const bool compact = m_regularRow->sizeHint().width() > width();
    if (compact != m_compactShown) {
        m_compactShown = compact;
        m_regular->setVisible(!compact);
        m_compact->setVisible(compact);
    }
    const bool stacked = !fitsOnOneLine(width());
    // The parent is asked for a new height just when the stacking changes, so repeated placements
    // do not set off further layout rounds.
    if (stacked != m_stacked) {
        m_stacked = stacked;
        updateGeometry();  // the bar's height changes
    }
    if (!stacked) {
        (compact ? m_compactRow : m_regularRow)->setGeometry(rect());
        return;
    }
    const int line = lineHeight();
    // Stacked, the page pill is centred on the first line and the compact pill sits at the right
    // of the second. In a width of 250 the room is 234, so a page pill of 180 starts at 8 + 27 =
    // 35. Both widths are capped at the room, and the two equal lines add up to what
    // heightForWidth reports.
    const int room = std::max(0, width() - 2 * kSideMargin);
    const int pageWidth = std::min(m_page->sizeHint().width(), room);
    m_page->setGeometry(kSideMargin + (room - pageWidth) / 2, 0, pageWidth, line);
    const int sizeWidth = std::min(m_compact->sizeHint().width(), room);
    m_compact->setGeometry(width() - kSideMargin - sizeWidth, line, sizeWidth, line);
}

}  // namespace ovelmere
