#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/operationlog/strip/CancellableProgressItem.h"

class QTimer;

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

// The Cancel button's tooltip for this many running downloads.
std::string singlePhotoDownloadCancelHelp(size_t downloads);

// The downloads of cloud-only files that single photos started: the oldest one's line with how
// many more run, its bar filling over the download's estimate (the file's provider tells no
// progress), and Cancel, which asks every download to stop (disabled once all were asked). Shows
// nothing while no download runs. Main thread.
class SinglePhotoDownloadStatus : public CancellableProgressItem {
    Q_OBJECT
public:
    // `onCancel` asks the download at that index of the list to stop.
    SinglePhotoDownloadStatus(double textScale, std::function<void(size_t)> onCancel, QWidget* parent = nullptr);

    void setState(const std::vector<SinglePhotoDownloadState>& downloads);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The bar fills over the first download's estimate; its line says "Still working" past it.
    void refresh();

    std::function<void(size_t)> m_onCancel;
    size_t m_count = 0;
    std::optional<SinglePhotoDownloadState> m_first{};
    QTimer* m_ticks = nullptr;
};

}  // namespace ovelmere
