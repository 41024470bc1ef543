#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"

namespace ovelmere {

enum class CopyCloudChoice { download, skipAndCopyRest, cancel };

struct CopyCloudItem {
    std::string filePath;
    int64_t fileSize = 0;  // as recorded; negative when unknown
};

struct CopyCloudQuestion {
    std::string message;
    std::string informative;
};

// The question before a copy that meets online-only files. Counts plain; the size part is left out when
// the total is unknown.
CopyCloudQuestion copyCloudQuestion(int64_t placeholderCount, int64_t totalCount, int64_t byteCount);
// Adds recorded sizes, a negative size counting as unknown (the largest value), without overflow.
int64_t saturatingByteSum(int64_t sum, int64_t size);

// Passes the photos of a copy through one question when some of their files are online only, and
// downloads those one after another if asked. Main thread; the counters are for the views, which set
// `requestCancel` to stop a run.
class CopyCloudGate : public QObject {
    Q_OBJECT
public:
    // Shows the question and answers the user's choice; the default is a modal message box.
    using Confirm = std::function<CopyCloudChoice(const CopyCloudQuestion&)>;

    CopyCloudGate(CloudMaterializeTriggerRegistry& registry, Confirm confirm = {}, QObject* parent = nullptr);

    // True when the copy may go ahead.
    QCoro::Task<bool> offerDownloadBeforeCopy(std::vector<CopyCloudItem> items);
    // The placeholders among the paths, in order, classified on the probe pool.
    static QCoro::Task<std::vector<std::string>> scanForPlaceholders(std::vector<std::string> paths);
    // True when every item was handled, false when stopped early.
    QCoro::Task<bool> downloadPlaceholders(std::vector<CopyCloudItem> items);

    bool isMaterializingForCopy() const { return m_isMaterializing; }
    int64_t processedCount() const { return m_processed; }
    int64_t totalCount() const { return m_total; }
    int64_t bytesDone() const { return m_bytesDone; }
    int64_t bytesTotal() const { return m_bytesTotal; }
    bool cancelRequested() const { return m_cancelRequested; }
    void requestCancel();

signals:
    void changed();

private:
    template <typename T>
    void assign(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    CloudMaterializeTriggerRegistry& m_registry;
    Confirm m_confirm;
    bool m_isMaterializing = false;
    int64_t m_processed = 0;
    int64_t m_total = 0;
    int64_t m_bytesDone = 0;
    int64_t m_bytesTotal = 0;
    bool m_cancelRequested = false;
};

}  // namespace ovelmere
