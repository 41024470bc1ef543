/*
 * Presents the grid to assistive tools as a one-column list and builds a tile object the first
 * time its row is asked for. Qt reaches the list through the installed factory; child() then
 * creates tiles, registers them with QAccessible and keeps their ids in m_tiles. A tile stores
 * only a weak view pointer and a row number, and reads the model and view afresh on each call.
 * Because it stands for a row and not for a photo, a model change discards all tiles. Tile actions
 * leave as signals of the tile delegate, and nothing here changes the selection itself.
 */
#include "app/gallery/grid/GalleryGridAccessible.h"

#include <QPointer>

#include "app/gallery/grid/GalleryGridModel.h"
#include "app/gallery/grid/GalleryGridView.h"
#include "app/gallery/grid/GalleryTileDelegate.h"

namespace ovelmere {

namespace {

// One tile as a list item. It holds the grid weakly and stops being valid when the grid is
// gone or the row left the page.
class GalleryTileAccessible : public QAccessibleInterface,
                              public QAccessibleTableCellInterface,
                              public QAccessibleActionInterface {
public:
    GalleryTileAccessible(GalleryGridView* view, int row) : m_view(view), m_row(row) {}

    // The QPointer turns null when the view is destroyed, so m_view has to be tested first. The
    // row has no lower check because child() creates tiles only for rows from 0 up.
    bool isValid() const override { return m_view && m_view->gridModel() && m_row < m_view->gridModel()->rowCount(); }
    // A tile is painted by the view and has no QObject of its own, which is why child() has to
    // register it by hand to give it an id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text type) const override
    {
        // Only the name and the description are answered; other text types get an empty string, as
        // does a tile that is no longer valid.
        if (!isValid() || (type != QAccessible::Name && type != QAccessible::Description))
            return {};
        const QModelIndex index = m_view->gridModel()->index(m_row);
        if (type == QAccessible::Name)
            return index.data(Qt::AccessibleTextRole).toString();
        // What the tile shows besides its name (placeholder, badge, stars, flag, label), then where it is.
        const QString path = index.data(GalleryGridModel::filePathRole).toString();
        const QString shown = index.data(Qt::AccessibleDescriptionRole).toString();
        // For example, "4 stars" and "/a/b.jpg" are read as "4 stars. /a/b.jpg"; with nothing else
        // shown, the path stands alone.
        return shown.isEmpty() ? path : shown + QStringLiteral(". ") + path;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // visualRect is in viewport coordinates while accessibility wants screen coordinates. The
        // mapping goes through the viewport and not the view, whose origin can differ by its
        // frame.
        const QRect tile = m_view->visualRect(m_view->gridModel()->index(m_row));
        return QRect(m_view->viewport()->mapToGlobal(tile.topLeft()), tile.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.multiSelectable = true;
        state.focusable = true;
        state.selected = m_view->gridModel()->isSelected(m_row);
        // The current row keeps its place when the grid loses keyboard focus, so both tests are
        // needed or a tile would claim focus while another widget has it.
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        const QRect tile = m_view->visualRect(m_view->gridModel()->index(m_row));
        // A tile scrolled out of view stays valid and can still be reached by its row; only its
        // state says that it is not on screen.
        if (!m_view->viewport()->rect().intersects(tile)) {
            state.offscreen = true;
            state.invisible = true;
        }
        return state;
    }

    // Each base class sits at its own address inside the object, so the pointer must be cast to
    // the requested interface before it becomes a void pointer. Returning plain `this` would give
    // callers the wrong address.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Selecting the tile, and its rotate buttons where the tile shows them and they can be used.
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        // An invalid tile yields a null record, so the rotate names are left out and only the
        // press action remains.
        const coreapi::ImageRecord* record = isValid() ? m_view->gridModel()->recordAt(m_row) : nullptr;
        if (record && GalleryTileDelegate::showsRotateButtons(record->filePath) &&
            !m_view->gridModel()->isMaterializing(m_row))
            names << rotateLeftName() << rotateRightName();
        return names;
    }

    void doAction(const QString& name) override
    {
        // A reader may act on a list of names it fetched earlier. Checking against the current
        // names refuses a rotation that has since become unavailable, for instance because the
        // photo began materializing.
        if (!isValid() || !actionNames().contains(name))
            return;
        // Once the name is known to be offered, anything other than press is one of the two
        // rotations, and the flag tells left (true) from right (false).
        if (name == pressAction())
            emit m_view->tileDelegate()->tileClicked(m_row, GalleryTileDelegate::Click::plain);
        else
            emit m_view->tileDelegate()->rotateClicked(m_row, name == rotateLeftName());
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    static QString rotateLeftName() { return QStringLiteral("Rotate left"); }
    static QString rotateRightName() { return QStringLiteral("Rotate right"); }

    bool isSelected() const override { return isValid() && m_view->gridModel()->isSelected(m_row); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<GalleryGridView> m_view;
    int m_row;
};

// Qt offers each object to the installed factories by class name, and null means "not mine", which
// lets other factories and Qt's own answer. The checks come before the static_cast, which verifies
// nothing itself.
QAccessibleInterface* galleryGridFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(GalleryGridView::staticMetaObject.className()) && object && object->isWidgetType())
        return new GalleryGridAccessible(static_cast<GalleryGridView*>(object));
    return nullptr;
}

}  // namespace

GalleryGridAccessible::GalleryGridAccessible(GalleryGridView* view)
    : QAccessibleWidget(view, QAccessible::List)
{
}

GalleryGridAccessible::~GalleryGridAccessible()
{
    // Registered tiles belong to QAccessible's cache and would outlive this object if they were
    // not deleted here.
    forgetTiles();
}

GalleryGridView* GalleryGridAccessible::view() const
{
    return static_cast<GalleryGridView*>(widget());
}

void* GalleryGridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The table interface is a second base that QAccessibleWidget knows nothing about; requests
    // for other types go on to it.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role GalleryGridAccessible::role() const
{
    return QAccessible::List;
}

int GalleryGridAccessible::childCount() const
{
    return rowCount();
}

QAccessibleInterface* GalleryGridAccessible::child(int index) const
{
    if (index < 0 || index >= rowCount())
        return nullptr;
    // Returning the registered tile keeps a row's identity stable: a reader that asks twice gets
    // the same object and id.
    if (auto found = m_tiles.constFind(index); found != m_tiles.constEnd())
        return QAccessible::accessibleInterface(*found);
    // Registration hands the tile to QAccessible, so it must later be removed through its id, as
    // forgetTiles does, and never with a plain delete. The map is mutable because this const
    // method fills it on demand.
    auto* tile = new GalleryTileAccessible(view(), index);
    m_tiles.insert(index, QAccessible::registerAccessibleInterface(tile));
    return tile;
}

int GalleryGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // The row is read from the tile itself, so no search through m_tiles is needed. The const_cast
    // is there only because tableCellInterface() is not a const method.
    if (const QAccessibleTableCellInterface* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface())
        return cell->rowIndex();
    return -1;
}

QAccessibleInterface* GalleryGridAccessible::childAt(int x, int y) const
{
    // The point arrives in screen coordinates and indexAt expects viewport ones. A point in a gap
    // or outside the tiles gives an invalid index and so null.
    const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(local);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* GalleryGridAccessible::cellAt(int row, int column) const
{
    return column == 0 ? child(row) : nullptr;
}

QAccessibleInterface* GalleryGridAccessible::caption() const
{
    return nullptr;
}

QAccessibleInterface* GalleryGridAccessible::summary() const
{
    return nullptr;
}

QString GalleryGridAccessible::columnDescription(int) const
{
    return {};
}

QString GalleryGridAccessible::rowDescription(int) const
{
    return {};
}

int GalleryGridAccessible::columnCount() const
{
    return 1;
}

int GalleryGridAccessible::rowCount() const
{
    // The grid may have no model yet; it then counts as an empty list, and child() refuses each
    // index.
    const GalleryGridModel* model = view()->gridModel();
    return model ? model->rowCount() : 0;
}

int GalleryGridAccessible::selectedCellCount() const
{
    // With a single column, selected cells and selected rows are the same number.
    return selectedRowCount();
}

int GalleryGridAccessible::selectedColumnCount() const
{
    // Columns are never reported as selected, even when every row is; selectedColumns and
    // isColumnSelected agree with this.
    return 0;
}

int GalleryGridAccessible::selectedRowCount() const
{
    return static_cast<int>(selectedRows().size());
}

QList<QAccessibleInterface*> GalleryGridAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    // Goes through child(), so asking for the cells creates and registers a tile for each selected
    // row that has none yet.
    for (int row : selectedRows())
        cells.append(child(row));
    return cells;
}

QList<int> GalleryGridAccessible::selectedColumns() const
{
    return {};
}

QList<int> GalleryGridAccessible::selectedRows() const
{
    QList<int> rows;
    const GalleryGridModel* model = view()->gridModel();
    // Walks the whole model, and each selected-count query repeats the walk, so the cost grows
    // with the number of rows and not with the selection.
    for (int row = 0; model && row < model->rowCount(); ++row)
        if (model->isSelected(row))
            rows.append(row);
    return rows;
}

bool GalleryGridAccessible::isColumnSelected(int) const
{
    return false;
}

bool GalleryGridAccessible::isRowSelected(int row) const
{
    const GalleryGridModel* model = view()->gridModel();
    return model && model->isSelected(row);
}

// Selection changes go through the tab's click rules, not through the reader.
bool GalleryGridAccessible::selectColumn(int)
{
    return false;
}

bool GalleryGridAccessible::unselectColumn(int)
{
    return false;
}

bool GalleryGridAccessible::selectRow(int)
{
    return false;
}

bool GalleryGridAccessible::unselectRow(int)
{
    return false;
}

void GalleryGridAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // After rows are inserted, removed or reset, a cached row number may mean another photo. All
    // tiles are dropped and child() builds new ones when asked.
    forgetTiles();
}

void GalleryGridAccessible::forgetTiles()
{
    // Deleting by id removes both the object and its entry in QAccessible's cache. The map is
    // cleared afterwards, because an id left behind would make child() look up a tile that is
    // gone.
    for (QAccessible::Id id : std::as_const(m_tiles))
        QAccessible::deleteAccessibleInterface(id);
    m_tiles.clear();
}

void installGalleryGridAccessibility()
{
    // The initializer of a function-local static runs once, on the first call, which keeps the
    // factory from being installed again.
    static const bool installed = [] {
        QAccessible::installFactory(&galleryGridFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace ovelmere
