#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ovelmere {

// The page control of a paged grid: "First", "Previous", "Page N of M", "Next", "Last" in a rounded
// pill. It loads nothing; it reports the page asked for, unclamped. Main thread.
class PaginationPillView : public QWidget {
    Q_OBJECT
public:
    explicit PaginationPillView(double textScale = 1, QWidget* parent = nullptr);

    void setPages(int currentPage, int totalPages);
    // Sizes its texts, spacings and paddings for another interface text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QString pageText() const;

signals:
    void goTo(int page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_scale;
    int m_current = 1;
    int m_total = 1;
    QPushButton* m_first = nullptr;
    QPushButton* m_previous = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_last = nullptr;
};

}  // namespace ovelmere
