#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class DateNavigationView;
class DetailPanelView;
class GalleryDetailDecoder;
class KeywordStore;
class PhotosView;

// The gallery tab with its side panes: the date tree at its left and the detail panel at its
// right, each able to collapse to its toggle. The gallery widget itself is hosted unchanged;
// the date selection is announced for the gallery to narrow its scope by, and a photo opened
// from the gallery is shown in the detail panel. Main thread.
class GalleryPanes : public QWidget {
    Q_OBJECT
public:
    GalleryPanes(platform::Preferences& preferences, QWidget* gallery, KeywordStore* keywordStore,
                 QWidget* parent = nullptr);
    // The gallery tab's own form: the date tree and the detail panel go into the Photos view's
    // date and detail columns; the date selection narrows the gallery, and the photo the view
    // opens in its detail column is shown there. The view's detail hooks decode the picture and
    // read a video's facts here, and a right click on the picture opens the photo's menu.
    GalleryPanes(platform::Preferences& preferences, PhotosView& photos, KeywordStore* keywordStore,
                 QWidget* parent = nullptr);
    ~GalleryPanes() override;

    DateNavigationView* dateTree() const { return m_dates; }
    DetailPanelView* detailPanel() const { return m_detail; }

    // Shows the record in the detail panel: its preview (a video's poster frame) is decoded off
    // the main thread; a later call wins over an earlier one still decoding.
    QCoro::Task<void> openInDetail(coreapi::ImageRecord record);

    static bool isVideoPath(const std::string& path);

signals:
    // The selected date tags, ascending; empty for All Photos or no selection.
    void dateScopeChanged(const std::vector<std::string>& tags);

private:
    void showDetailRecord(PhotosView& photos, bool clearImage);
    // The detail panel takes the user's text size now and whenever it changes.
    void followTextScale(platform::Preferences& preferences);
    QCoro::Task<void> loadVideoDetails(coreapi::ImageRecord record);

    DateNavigationView* m_dates = nullptr;
    DetailPanelView* m_detail = nullptr;
    GalleryDetailDecoder* m_decoder = nullptr;
    QPointer<PhotosView> m_photos{};
    std::optional<coreapi::VideoDetails> m_videoDetails{};
    std::optional<std::string> m_videoDetailsPath{};
    uint64_t m_openSerial = 0;
    uint64_t m_videoSerial = 0;
    platform::Preferences* m_preferences = nullptr;
    uint64_t m_textSizeObserver = 0;
};

}  // namespace ovelmere
