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

// The gallery tab: the Photos view with the date tree in its date column and the detail panel
// in its detail column. The date selection narrows the gallery and is announced as a scope;
// the photo the view opens in its detail column is shown in the panel, whose picture the view's
// detail hooks decode here, with a video's facts. A right click on the picture opens the photo's
// menu. Main thread.
class GalleryPanes : public QWidget {
    Q_OBJECT
public:
    GalleryPanes(platform::Preferences& preferences, PhotosView& photos, KeywordStore* keywordStore,
                 QWidget* parent = nullptr);
    ~GalleryPanes() override;

    DateNavigationView* dateTree() const { return m_dates; }
    DetailPanelView* detailPanel() const { return m_detail; }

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
    uint64_t m_videoSerial = 0;
    platform::Preferences* m_preferences = nullptr;
    uint64_t m_textSizeObserver = 0;
};

}  // namespace ovelmere
