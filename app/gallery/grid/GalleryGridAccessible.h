#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace ovelmere {

class GalleryGridView;

// What a screen reader sees of the gallery grid: a list whose items are the tiles, one row
// each, named by their file names, with their selected and focused states, and the rows and
// the selection through the table interface. Main thread.
class GalleryGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GalleryGridAccessible(GalleryGridView* view);
    ~GalleryGridAccessible() override;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::Role role() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    QAccessibleInterface* cellAt(int row, int column) const override;
    QAccessibleInterface* caption() const override;
    QAccessibleInterface* summary() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int columnCount() const override;
    int rowCount() const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override;
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectColumn(int column) override;
    bool unselectColumn(int column) override;
    bool selectRow(int row) override;
    bool unselectRow(int row) override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    GalleryGridView* view() const;

private:
    void forgetTiles();

    mutable QHash<int, QAccessible::Id> m_tiles;
};

// Registers the factory that gives every `GalleryGridView` its accessible interface. Once
// per process; later calls do nothing.
void installGalleryGridAccessibility();

}  // namespace ovelmere
