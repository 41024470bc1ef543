#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "platform/prefs/Preferences.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ovelmere {

class GallerySearchModel;
class GalleryGridModel;
class GalleryGridView;
class GalleryThumbnailLoader;
class ThumbnailDisplayRequest;

// The Photos tab: one page of the catalogue at a time in the gallery grid, in catalogue order,
// with page buttons under it and a centred message when there is nothing to show. Pages come
// from the core; a load whose serial has moved on when an answer arrives is dropped, so of
// two quick page changes only the last is shown. The selection is a set of file paths and
// survives page changes. Main thread.
class PhotosView : public QWidget {
    Q_OBJECT
public:
    explicit PhotosView(platform::Preferences& preferences, QWidget* parent = nullptr);
    ~PhotosView() override;

    // The preference keys the tab reads, with their registered defaults.
    static nlohmann::json defaults();

    // Loads and shows `page` (1-based); a page below 1 does nothing. A page past the end loads
    // the last page instead. Loads may overlap: only the latest one changes what is shown.
    QCoro::Task<void> loadPage(int page);
    // Reloads page 1 and drops selected paths that are no longer catalogued. A change of a
    // display preference (page size, pairing, stacks, duplicates, media type) reloads page 1 too.
    QCoro::Task<void> followUpCatalogueChange();

    void handlePlainClick(int index);
    void handleCmdClick(int index);
    void handleShiftClick(int index);

    int currentPage() const { return m_currentPage; }
    uint64_t totalCount() const { return m_totalCount; }
    int pageCount() const;
    bool isLoading() const { return m_isLoading; }
    bool catalogReadFailed() const { return m_catalogReadFailed; }
    const std::vector<coreapi::ImageRecord>& currentPageImages() const;
    const std::set<std::string>& selection() const { return m_selection; }
    std::optional<int> selectionAnchorIndex() const { return m_selectionAnchorIndex; }

    GalleryGridView* grid() const { return m_grid; }
    GalleryGridModel* gridModel() const { return m_model; }
    GalleryThumbnailLoader* thumbnailLoader() const { return m_loader; }
    void setTileWidth(double width);
    // The tab's find query; pages follow it, and a change of it reloads page 1.
    void setSearchModel(GallerySearchModel* model);
    // The query header bar, placed over the grid.
    void setQueryHeader(QWidget* header);

    // The message shown in place of the grid, "" while the grid shows.
    QString emptyStateTitle() const;

public slots:
    void catalogueDidChange();
    // Stored stacks changed: the current page is loaded again.
    void similarPhotoStacksDidChange();

protected:
    // The first time the tab appears it loads page 1; the catalogue is open by then.
    void showEvent(QShowEvent* event) override;

signals:
    // A load ended with this page shown (published or unchanged).
    void pageShown(int page);

private:
    struct PageResult {
        std::vector<coreapi::ImageRecord> records{};
        uint64_t total = 0;
        bool readFailed = false;
        std::unordered_map<int64_t, uint32_t> stackCounts{};  // image id → photos in its stack
    };

    bool isCurrent(uint64_t serial) const { return m_loadSerial == serial; }
    void finishLoad(uint64_t serial);
    void publish(int page, PageResult result);
    void startThumbnails();
    void abandonThumbnails();
    void selectOnly(int index);
    void applySelection();
    void updateScreen();
    QWidget* makeEmptyState();
    QWidget* makePageBar();

    platform::Preferences& m_preferences;
    QPointer<GallerySearchModel> m_searchModel{};
    bool m_queryReloadQueued = false;
    QString m_pageToken{};
    GalleryGridModel* m_model = nullptr;
    GalleryGridView* m_grid = nullptr;
    GalleryThumbnailLoader* m_loader = nullptr;
    QStackedWidget* m_screens = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDetail = nullptr;
    QLabel* m_loadingLabel = nullptr;
    QLabel* m_pageLabel = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;

    platform::Preferences::ObserverToken m_preferencesObserver = 0;
    uint64_t m_loadSerial = 0;
    std::optional<int> m_requestedPage{};
    bool m_isLoading = false;
    bool m_hasPublished = false;
    bool m_hasAppeared = false;
    bool m_catalogReadFailed = false;
    int m_currentPage = 1;
    uint64_t m_totalCount = 0;
    uint64_t m_pageLimit = 50;
    std::vector<std::shared_ptr<ThumbnailDisplayRequest>> m_thumbnailRequests{};

    std::set<std::string> m_selection{};
    std::map<std::string, coreapi::ImageRecord> m_selectionRecords{};
    std::optional<int> m_selectionAnchorIndex{};
    std::optional<int> m_selectionExtentIndex{};
};

}  // namespace ovelmere
