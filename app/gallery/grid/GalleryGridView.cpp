/*
 * Lays out, scrolls and paints a page of photo tiles whose records and selection live in the grid
 * model. The flow layout gives tile frames in content coordinates, and the scroll bar's value is
 * the one offset between those and viewport coordinates, for painting and hit-testing alike. A new
 * tile size goes into the layout first; the scroll range follows, then viewportMoved tells
 * listeners that other rows may be in view. Clicks go to the delegate and key moves leave as
 * signals, so neither selects anything here. The place keeper knows tiles by file path, which lets
 * a place outlast a model reset.
 */
#include "app/gallery/grid/GalleryGridView.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "app/gallery/grid/GalleryGridAccessible.h"
#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryPlaceKeeper.h"
#include "app/gallery/grid/GalleryTileDelegate.h"
#include "app/gallery/grid/GalleryTileGeometry.h"

namespace ovelmere {

namespace {

const QColor kGridGrey(146, 146, 146);

}  // namespace

// The layout holds callbacks, not values: it asks for the row count and viewport width when it
// needs them. Until a model is set the count is 0, so geometry can be computed on a view without a
// model.
GalleryGridView::GalleryGridView(QWidget* parent)
    : QAbstractItemView(parent)
    , m_delegate(new GalleryTileDelegate(this))
    , m_layout([this] { return m_model ? m_model->rowCount() : 0; }, [this] { return double(viewport()->width()); })
{
    m_layout.itemSize = m_delegate->tileGeometry().tileSize();
    m_layout.spacing = GalleryTileGeometry::spacing;
    m_keeper = new GalleryPlaceKeeper(m_layout, [this] { updateGeometries(); viewport()->update(); }, this);
    // The file path is the key because row numbers shift when the page's records are replaced. A
    // row outside the page has no key.
    m_keeper->keyOfItem = [this](int row) -> std::optional<QString> {
        if (!m_model || row < 0 || row >= m_model->rowCount())
            return std::nullopt;
        return QString::fromStdString(m_model->records()[static_cast<std::size_t>(row)].filePath);
    };
    // The reverse lookup is a linear scan over the page's records and gives the first match. It
    // returns nothing when the photo has left the page, so the keeper must cope with a key that no
    // longer has a row.
    m_keeper->itemForKey = [this](const QString& key) -> std::optional<int> {
        if (!m_model)
            return std::nullopt;
        const std::string path = key.toStdString();
        const auto& records = m_model->records();
        for (std::size_t row = 0; row < records.size(); ++row)
            if (records[row].filePath == path)
                return static_cast<int>(row);
        return std::nullopt;
    };
    m_keeper->isSelected = [this](int row) { return m_model && row >= 0 && row < m_model->rowCount() && m_model->isSelected(row); };
    m_keeper->attach(this);
    installGalleryGridAccessibility();
    setObjectName(QStringLiteral("galleryGrid"));
    setAccessibleName(QStringLiteral("Photos"));
    setItemDelegate(m_delegate);
    // Qt's own selection is switched off because the selected rows are those the grid model
    // reports; the view's selection model serves here for the current index.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the tiles' width never depends on whether they overflow: a bar that came
    // and went would re-flow the tiles, and the kept place could bring it back each time.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, kGridGrey);
    palette.setColor(QPalette::Window, kGridGrey);
    viewport()->setPalette(palette);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(24);
    // Scrolling by any means ends in this signal, since the bar's value is the scroll position in
    // pixels.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &GalleryGridView::viewportMoved);
}

void GalleryGridView::setGridModel(GalleryGridModel* model)
{
    // The member is set before setModel because QAbstractItemView::setModel calls reset(), and the
    // override there measures the layout through m_model.
    m_model = model;
    setModel(model);
    updateGeometries();
}

void GalleryGridView::setTileWidth(double width)
{
    // An unchanged width returns early, so no relayout is done and no viewportMoved is emitted.
    if (width == m_delegate->tileWidth())
        return;
    m_delegate->setTileWidth(width);
    relayoutTiles();
}

void GalleryGridView::setTextScale(double scale)
{
    if (scale == m_delegate->textScale())
        return;
    m_delegate->setTextScale(scale);
    relayoutTiles();
}

// Shared end of the width and text scale setters. The delegate must already have its new value, as
// the tile size is read back from it before the place is restored and the scroll range recomputed.
void GalleryGridView::relayoutTiles()
{
    m_layout.itemSize = m_delegate->tileGeometry().tileSize();
    m_keeper->restorePlace();
    updateGeometries();
    viewport()->update();
    emit viewportMoved();
}

double GalleryGridView::tileWidth() const
{
    return m_delegate->tileWidth();
}

int GalleryGridView::columnCount() const
{
    return m_layout.columnsAndGap(viewport()->width()).first;
}

std::vector<int> GalleryGridView::visibleRows() const
{
    return rowsIn(viewport()->rect());
}

std::vector<int> GalleryGridView::preparedRows() const
{
    // One line is a tile's height plus the gap, rounded up so that a fractional height does not
    // leave the extra band a pixel short. A height of 180.5 with a gap of 8 gives 189 pixels above
    // and below.
    const int line = static_cast<int>(std::ceil(m_layout.itemSize.height() + m_layout.spacing));
    return rowsIn(viewport()->rect().adjusted(0, -line, 0, line));
}

std::vector<int> GalleryGridView::rowsIn(const QRect& area) const
{
    std::vector<int> rows;
    for (int row = 0; m_model && row < m_model->rowCount(); ++row) {
        const QRect tile = visualRect(m_model->index(row));
        // Rows run top to bottom, so the first tile that starts below the area ends the scan;
        // tiles above it are passed over by the intersection test.
        if (tile.top() > area.bottom())
            break;
        if (tile.intersects(area))
            rows.push_back(row);
    }
    return rows;
}

std::optional<int> GalleryGridView::placeKeyRow() const
{
    // Remembers the first partly visible tile in case no tile fits whole, as in a very low
    // viewport. With four columns and the first line half scrolled away, row 0 is kept here, but
    // row 4 is returned if it fits whole.
    std::optional<int> partly;
    const QRect area = viewport()->rect();
    for (int row : visibleRows()) {
        if (area.contains(visualRect(m_model->index(row))))
            return row;  // rows run left to right, top to bottom: the first is the top left
        if (!partly)
            partly = row;
    }
    return partly;
}

QRect GalleryGridView::contentRect(int row) const
{
    // Rounds outwards to the smallest whole-pixel rectangle that covers the frame: a left edge at
    // 10.4 with width 50 becomes 10 to 61, so no fraction of the tile is cut off.
    return m_layout.frame(row).toAlignedRect();
}

QRect GalleryGridView::visualRect(const QModelIndex& index) const
{
    // Indexes that are invalid or past the end give an empty rectangle, which scrollTo takes as
    // nothing to scroll to.
    if (!index.isValid() || !m_model || index.row() >= m_model->rowCount())
        return {};
    return contentRect(index.row()).translated(-horizontalOffset(), -verticalOffset());
}

void GalleryGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect tile = visualRect(index);
    if (tile.isEmpty())
        return;
    const QRect area = viewport()->rect();
    QScrollBar* bar = verticalScrollBar();
    const int inset = static_cast<int>(GalleryTileGeometry::inset);
    // Each branch adds a viewport distance to the bar's present value, and the bar clamps the
    // result to its range. Without a top or centre hint the grid moves just far enough: in a 600
    // pixel viewport the last pixel is 599, so a tile whose bottom is at 700 scrolls by 101 plus
    // the inset. A tile already in full view does not move.
    if (hint == PositionAtTop)
        bar->setValue(bar->value() + tile.top() - inset);
    else if (hint == PositionAtCenter)
        bar->setValue(bar->value() + tile.center().y() - area.center().y());
    else if (tile.top() < area.top())
        bar->setValue(bar->value() + tile.top() - inset);
    else if (tile.bottom() > area.bottom())
        bar->setValue(bar->value() + tile.bottom() - area.bottom() + inset);
}

QModelIndex GalleryGridView::indexAt(const QPoint& point) const
{
    if (!m_model)
        return {};
    // Undoes the shift made in visualRect: with the bar at 300, a point at y 50 is looked up at
    // content y 350. A negative item means that no tile is there.
    const int item = m_layout.itemAt(QPointF(point.x() + horizontalOffset(), point.y() + verticalOffset()));
    return item < 0 ? QModelIndex() : m_model->index(item);
}

QModelIndex GalleryGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = m_model ? m_model->rowCount() : 0;
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current tile, whichever key is pressed lands on the first one.
    if (!current.isValid())
        return m_model->index(0);
    const int columns = columnCount();
    const GalleryTileGeometry geometry = m_delegate->tileGeometry();
    // At least one line per page, so Page Up and Page Down still move when the viewport is lower
    // than a tile.
    const int rowsPerPage = std::max(1, static_cast<int>(viewport()->height() / (geometry.tileHeight() + GalleryTileGeometry::spacing)));
    int row = current.row();
    switch (action) {
    case MoveLeft: case MovePrevious: row -= 1; break;
    case MoveRight: case MoveNext: row += 1; break;
    case MoveUp: row -= columns; break;
    case MoveDown: row += columns; break;
    case MovePageUp: row -= columns * rowsPerPage; break;
    case MovePageDown: row += columns * rowsPerPage; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = count - 1; break;
    }
    // Moves past either end stop at the first or last tile. With ten tiles in four columns, Down
    // from row 8 asks for 12 and lands on 9.
    return m_model->index(std::clamp(row, 0, count - 1));
}

void GalleryGridView::reset()
{
    QAbstractItemView::reset();
    // The flag is read and cleared in one step, so it covers a single reset and must be set again
    // before the next one that should keep the place.
    if (std::exchange(m_keepsPlaceOnReset, false)) {
        m_keeper->restorePlace();  // the same page again: the tile under the eye stays where it was
    } else {
        // A different page starts from the top: the old anchor and padding go before the range is
        // computed, and the place is recorded last, once the bar is at 0.
        m_layout.anchor.reset();
        m_layout.bottomPadding = 0;
        updateGeometries();
        verticalScrollBar()->setValue(0);
        m_keeper->setSettled(m_keeper->currentGeometry());
        m_keeper->recordPlace();
    }
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

int GalleryGridView::horizontalOffset() const
{
    return 0;
}

int GalleryGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool GalleryGridView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void GalleryGridView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags)
{
    // The tab owns the selection; rubber-band selection is not offered.
}

QRegion GalleryGridView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QModelIndex& index : selection.indexes())
        region += visualRect(index);
    return region;
}

void GalleryGridView::updateGeometries()
{
    const int content = static_cast<int>(std::ceil(m_layout.totalHeight()));
    QScrollBar* bar = verticalScrollBar();
    // The range is the part of the content that does not fit: 1500 pixels of tiles in a 600 pixel
    // viewport scroll from 0 to 900. Content that fits gives 0, not a negative maximum.
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
    QAbstractItemView::updateGeometries();
}

void GalleryGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Screen readers are told of a new current tile just while the grid has the keyboard focus;
    // otherwise the event would pull them away from the focused control. The child number is the
    // row.
    if (current.isValid() && hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void GalleryGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // Only the changed tiles are repainted; the page is not reloaded.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
        viewport()->update(visualRect(m_model->index(row)));
    if (roles.contains(GalleryGridModel::selectedRole))
        m_keeper->recordPlaceIfSettled();
    if (roles.contains(GalleryGridModel::selectedRole) && QAccessible::isActive()) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            QAccessibleEvent event(this, m_model->isSelected(row) ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
            event.setChild(row);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void GalleryGridView::paintEvent(QPaintEvent* event)
{
    if (!m_model)
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QRect tile = visualRect(m_model->index(row));
        // Tiles outside the exposed area are skipped, which keeps a single tile's repaint cheap.
        if (!tile.intersects(area))
            continue;
        option.rect = tile;
        m_delegate->paint(&painter, option, m_model->index(row));
        if (hasFocus() && currentIndex().row() == row) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            // The two pixel pen is centred on a rectangle drawn in by one pixel, so the outline
            // stays inside the tile and repainting that tile is enough to remove it.
            painter.drawRect(QRectF(tile).adjusted(1, 1, -1, -1));
        }
    }
}

void GalleryGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // Both the viewport's height and the number of columns can have changed, so the range is
    // recomputed before listeners ask which rows are visible.
    updateGeometries();
    emit viewportMoved();
}

bool GalleryGridView::forwardClick(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return false;
    setFocus(Qt::MouseFocusReason);
    // NoUpdate moves the current tile, from which later arrow keys start, without touching the
    // selection.
    if (selectionModel())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The delegate gets the tile's rectangle as now scrolled, so it can tell which part of the
    // tile was hit. Its answer says whether it took the click.
    return m_delegate->editorEvent(event, m_model, option, index);
}

void GalleryGridView::mousePressEvent(QMouseEvent* event)
{
    if (!forwardClick(event))
        setFocus(Qt::MouseFocusReason);
}

void GalleryGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    forwardClick(event);
}

// Release and move are left empty so that the base class does not run its own click, drag and
// selection handling on them.
void GalleryGridView::mouseReleaseEvent(QMouseEvent*)
{
}

void GalleryGridView::mouseMoveEvent(QMouseEvent*)
{
}

void GalleryGridView::keyPressEvent(QKeyEvent* event)
{
    // The order matters: the installed handler can take any key, then Select All is matched, then
    // the navigation keys; what remains goes to the base class.
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        event->accept();
        emit selectAllRequested();
        return;
    }
    std::optional<CursorAction> action;
    switch (event->key()) {
    case Qt::Key_Left: action = MoveLeft; break;
    case Qt::Key_Right: action = MoveRight; break;
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Down: action = MoveDown; break;
    case Qt::Key_Home: action = MoveHome; break;
    case Qt::Key_End: action = MoveEnd; break;
    case Qt::Key_PageUp: action = MovePageUp; break;
    case Qt::Key_PageDown: action = MovePageDown; break;
    default: break;
    }
    if (!action || !m_model || m_model->rowCount() == 0) {
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    const QModelIndex next = moveCursor(*action, event->modifiers());
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
    scrollTo(next);
    // Sent even when the move was stopped at an edge and the row is the same as before, with Shift
    // reported so that the receiver can extend its selection.
    emit keyboardMoved(next.row(), event->modifiers() & Qt::ShiftModifier);
}

}  // namespace ovelmere
