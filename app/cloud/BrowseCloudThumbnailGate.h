#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/cloud/CloudPlaceholderDownloads.h"

namespace ovelmere {

struct BrowseCloudQuestion {
    std::string message;
    std::string informative;
};

// The question for a page's photos that are stored only in the cloud; counts plain, no size part
// when the total is unknown.
BrowseCloudQuestion browseCloudQuestion(int64_t count, int64_t byteCount);

// Passes the photos of a page that still need thumbnails through one question when their files are
// online only, and downloads them one after another if the user agrees. Main thread.
class BrowseCloudThumbnailGate : public CloudPlaceholderDownloads {
    Q_OBJECT
public:
    // Shows the question; true only for "Download and show thumbnails". The default is a modal box.
    using Confirm = std::function<bool(const BrowseCloudQuestion&)>;

    BrowseCloudThumbnailGate(CloudMaterializeTriggerRegistry& registry, Confirm confirm = {}, QObject* parent = nullptr);

    // True when the user agreed and the download run has ended (finished or stopped); false when
    // nothing was left to download or the user declined.
    QCoro::Task<bool> offerDownload(std::vector<CloudGateItem> items);

private:
    Confirm m_confirm;
};

}  // namespace ovelmere
