#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractItemView>

#include "app/gallery/grid/GalleryAnchoredFlowLayout.h"

namespace ovelmere {

class GalleryGridModel;
class GalleryPlaceKeeper;
class GalleryTileDelegate;

// The gallery's grid of tiles over a `GalleryGridModel`, with its own geometry
// (`GalleryTileGeometry`) and a `GalleryTileDelegate` that paints and hit-tests each tile.
// The grid keeps no selection of its own: it shows the model's and reports clicks and
// keyboard moves, which the tab turns into selection changes. Screen readers see it as a
// list of named tiles with their rows and selection. Main thread.
class GalleryGridView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit GalleryGridView(QWidget* parent = nullptr);

    void setGridModel(GalleryGridModel* model);
    GalleryGridModel* gridModel() const { return m_model; }
    GalleryTileDelegate* tileDelegate() const { return m_delegate; }

    // Offered every key press first; a handler that returns true consumes it.
    void setKeyHandler(std::function<bool(QKeyEvent*)> handler) { m_keyHandler = std::move(handler); }

    void setTileWidth(double width);
    double tileWidth() const;
    // The user's text scale: the tiles' names grow with it, and the tiles with their names.
    // Reached by name when the window's text size changes.
    Q_INVOKABLE void setTextScale(double scale);
    int columnCount() const;
    // Rows whose tiles the viewport shows, wholly or in part, in order.
    std::vector<int> visibleRows() const;
    // The visible rows and those of one more line of tiles above and below: the tiles that hold
    // thumbnails, so that a short scroll finds its tiles drawn. In order.
    std::vector<int> preparedRows() const;
    // The row the viewport is at: the top left tile that is wholly visible, else the top left
    // one that is partly visible; none on an empty page.
    std::optional<int> placeKeyRow() const;
    GalleryAnchoredFlowLayout& anchoredLayout() { return m_layout; }
    GalleryPlaceKeeper* placeKeeper() const { return m_keeper; }
    // The next reset shows the same page again: the place keeper restores the user's place
    // instead of scrolling to the top.
    void setKeepsPlaceOnReset(bool keeps) { m_keepsPlaceOnReset = keeps; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

signals:
    // Ctrl+A inside the grid: the tab selects its whole scope, not only the page.
    void selectAllRequested();
    // A keyboard move landed on `row`; with `extend` the move held Shift.
    void keyboardMoved(int row, bool extend);
    // The viewport scrolled, changed size or its tiles were laid out again: other tiles may be
    // in view.
    void viewportMoved();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void relayoutTiles();
    // Rows whose tiles meet `area` (viewport coordinates), in order.
    std::vector<int> rowsIn(const QRect& area) const;
    QRect contentRect(int row) const;
    bool forwardClick(QMouseEvent* event);

    GalleryGridModel* m_model = nullptr;
    GalleryTileDelegate* m_delegate = nullptr;
    std::function<bool(QKeyEvent*)> m_keyHandler{};
    GalleryAnchoredFlowLayout m_layout;
    GalleryPlaceKeeper* m_keeper = nullptr;
    bool m_keepsPlaceOnReset = false;
};

}  // namespace ovelmere
