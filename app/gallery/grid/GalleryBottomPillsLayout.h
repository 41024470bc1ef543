#pragma once

#include <QLayout>
#include <QList>

namespace ovelmere {

// The gallery's bottom row of two pills: item 0, the trailing pill, is pinned to the right edge;
// item 1, the page pill, sits centred when there is room and moves left to keep `minimumGap`
// before the trailing pill when there is not. With any other number of items nothing is laid out.
class GalleryBottomPillsLayout : public QLayout {
public:
    GalleryBottomPillsLayout(double gap, double minimumGap, bool keepsPageCentered, QWidget* parent = nullptr);
    ~GalleryBottomPillsLayout() override;

    // The gap the row keeps between the pills and the least it gives way to.
    void setGaps(double gap, double minimumGap);
    // Whether the row's natural width keeps room to centre the page pill.
    void setKeepsPageCentered(bool keeps);

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    double m_gap;
    double m_minimumGap;
    bool m_keepsPageCentered;
    QList<QLayoutItem*> m_items;
};

}  // namespace ovelmere
