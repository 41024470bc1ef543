#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/cloud/CloudPlaceholderDownloads.h"

namespace ovelmere {

enum class CopyCloudChoice { download, skipAndCopyRest, cancel };

using CopyCloudItem = CloudGateItem;

struct CopyCloudQuestion {
    std::string message;
    std::string informative;
};

// The question before a copy that meets online-only files. Counts plain; the size part is left out when
// the total is unknown.
CopyCloudQuestion copyCloudQuestion(int64_t placeholderCount, int64_t totalCount, int64_t byteCount);

// Passes the photos of a copy through one question when some of their files are online only, and
// downloads those one after another if asked. Main thread.
class CopyCloudGate : public CloudPlaceholderDownloads {
    Q_OBJECT
public:
    // Shows the question and answers the user's choice; the default is a modal message box.
    using Confirm = std::function<CopyCloudChoice(const CopyCloudQuestion&)>;

    CopyCloudGate(CloudMaterializeTriggerRegistry& registry, Confirm confirm = {}, QObject* parent = nullptr);

    // True when the copy may go ahead.
    QCoro::Task<bool> offerDownloadBeforeCopy(std::vector<CopyCloudItem> items);
    bool isMaterializingForCopy() const { return isDownloading(); }

private:
    Confirm m_confirm;
};

}  // namespace ovelmere
