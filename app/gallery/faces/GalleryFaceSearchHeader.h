#pragma once

#include <QWidget>

#include "app/query/FittedHeaderText.h"

class QLabel;
class QMenu;
class QToolButton;

namespace ovelmere {

class GalleryFaceSearch;
class PhotosView;

// The face-search slot of the query header: "Face Search:", the face search's title and a button
// that ends it. A search started from the face picker shows its title as a button that reopens
// the picker with its choices; while a face search runs, that button waits. The title keeps one
// line: short of room it shrinks, then is cut at the tail, never below a short floor, so the
// header's minimum width holds every part whole. Hidden while no face search is shown. Main thread.
class GalleryFaceSearchHeader : public QWidget {
    Q_OBJECT
public:
    // `textScale` is the user's text scale, applied to the caption and the title.
    GalleryFaceSearchHeader(PhotosView& view, GalleryFaceSearch& search, double textScale = 1.0,
                            QWidget* parent = nullptr);

    // Follows the tab's face search and the progress of a running one.
    void refresh();
    // The same two commands for the query bar's compact menu, then a divider: "Edit Face Search…"
    // (a picker search only) and "Clear Face Search". Nothing while no face search is shown.
    static void addCompactItems(QMenu* menu, PhotosView& view, GalleryFaceSearch& search);

    FittedHeaderLink* titleButton() const { return m_titleButton; }
    FittedHeaderLabel* titleLabel() const { return m_titleLabel; }
    QToolButton* clearButton() const { return m_clear; }
    QLabel* caption() const { return m_caption; }
    // The find query's part of the row, after the clear button.
    void setQuerySlot(QWidget* slot);
    // Follows a text-size change: the caption, the title and the title's least width.
    void setTextScale(double textScale);

private:
    PhotosView& m_view;
    GalleryFaceSearch& m_search;
    QLabel* m_caption = nullptr;
    FittedHeaderLink* m_titleButton = nullptr;
    FittedHeaderLabel* m_titleLabel = nullptr;
    QToolButton* m_clear = nullptr;
};

}  // namespace ovelmere
