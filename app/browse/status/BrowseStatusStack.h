#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDateTime>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace ovelmere {

class BeveledSizeSlider;
class BrowseJobProgress;
class GalleryThumbnailSizePill;
class PaginationPillView;

// The bottom of the browse tab: the footer (the count, the loading indicator, the selection
// count with Clear, Select All), the strips of the running jobs, and the page row with the
// thumbnail size slider and the page buttons. It shows what it is given and reports the
// user's actions; the tab decides what they do. Main thread.
class BrowseStatusStack : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    struct State {
        uint64_t totalCount = 0;
        bool isLoading = false;
        size_t selectedCount = 0;
        int64_t currentPage = 1;
        uint64_t totalPages = 1;
        bool showThumbnails = true;
    };

    // `textScale`: the window's text scale; the pills' spacings grow with it.
    BrowseStatusStack(const std::vector<BrowseJobProgress*>& jobs, double thumbnailSide, double textScale = 1.0,
                      QWidget* parent = nullptr);

    // A load that begins starts the loading bar again from empty; it fills over an estimated second.
    void showState(const State& state);
    // The clock the loading bar fills by; the system's UTC clock unless one is given.
    void setClock(Clock clock);
    // Places a job's strip under the footer, above the strips given at construction.
    void insertStripUnderFooter(QWidget* strip);
    // Places a strip after the job strips and those placed here before it, above the strips placed
    // above the page row.
    void insertStripAfterJobStrips(QWidget* strip);
    // Places a strip last, just above the page row.
    void addStripAbovePageRow(QWidget* strip);
    // Moves the slider without reporting it.
    void setThumbnailSide(double side);
    QString countText() const;
    // The slider of the size pill shown: the wide one, or the compact one in a narrow row.
    BeveledSizeSlider* sizeSlider() const;
    bool showsCompactSizePill() const;
    PaginationPillView* pagePill() const { return m_pagePill; }
    // Sizes the footer's texts and the page row's pills and gaps for another text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    double textScale() const { return m_textScale; }
    // Whether the wide size pill fits a page row of `rowWidth` with the page pill centred.
    static bool wideSizePillFits(int rowWidth, int widePillWidth, int pagePillWidth, double textScale = 1.0);

signals:
    void clearRequested();
    void selectAllRequested();
    void pageRequested(int64_t page);
    // A side from the slider, on steps of 8 from 32; `dragging` while the knob is held.
    void thumbnailSideChosen(double side, bool dragging);
    void thumbnailDragEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeFooter();
    QWidget* makePageRow(double thumbnailSide);
    void chooseSizePill();
    void refreshLoadingBar();
    void applyFooterScale();

    double m_textScale = 1.0;
    int64_t m_currentPage = 1;
    Clock m_clock;
    bool m_isLoading = false;
    QDateTime m_loadingStartedAt;
    QTimer* m_loadingTimer = nullptr;
    QLabel* m_countLabel = nullptr;
    QProgressBar* m_loadingBar = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_selectedLabel = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_selectAllButton = nullptr;
    QWidget* m_pageRow = nullptr;
    QWidget* m_lastJobStrip = nullptr;  // the last strip of the jobs' group
    QWidget* m_sizePills = nullptr;
    GalleryThumbnailSizePill* m_wideSizePill = nullptr;
    GalleryThumbnailSizePill* m_compactSizePill = nullptr;
    PaginationPillView* m_pagePill = nullptr;
};

}  // namespace ovelmere
