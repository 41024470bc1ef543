#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/operationlog/CancellableProgressItem.h"

#include "app/operationlog/StripServiceStates.h"

namespace ovelmere {

// The Cancel button's tooltip for this many running downloads.
std::string singlePhotoDownloadCancelHelp(size_t downloads);

// The downloads of cloud-only files that single photos started: the oldest one's progress with
// how many more run, and Cancel, which asks every download to stop (disabled once all were asked).
// Shows nothing while no download runs. Main thread.
class SinglePhotoDownloadStatus : public CancellableProgressItem {
    Q_OBJECT
public:
    // `onCancel` asks the download at that index of the list to stop.
    SinglePhotoDownloadStatus(double textScale, std::function<void(size_t)> onCancel, QWidget* parent = nullptr);

    void setState(const std::vector<SinglePhotoDownloadState>& downloads);

private:
    std::function<void(size_t)> m_onCancel;
    size_t m_count = 0;
};

}  // namespace ovelmere
