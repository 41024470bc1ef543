#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/cloud/CloudMaterializeTriggerRegistry.h"

namespace ovelmere {

// A catalogued file a gate may download.
struct CloudGateItem {
    std::string filePath;
    int64_t fileSize = 0;  // as recorded; negative when unknown
};

// Adds recorded sizes, a negative size counting as unknown (the largest value), without overflow.
int64_t saturatingByteSum(int64_t sum, int64_t size);
// " (about 24 MB)" in the user's locale; empty when the total is negative or unknown.
std::string cloudGateSizePart(int64_t byteCount);

// What a gate before thumbnails or copies shares: the placeholders among the files asked about, and
// one download run of them after another, 60 s at most each, with the counters the views show. Main
// thread; the views set `requestCancel` to stop a run.
class CloudPlaceholderDownloads : public QObject {
    Q_OBJECT
public:
    explicit CloudPlaceholderDownloads(CloudMaterializeTriggerRegistry& registry, QObject* parent = nullptr);

    // Each kind of gate classifies on a serial probe queue of its own, one probe at a time.
    enum class ProbeQueue { copy, browse };
    // The placeholders among the paths, in order, classified on the kind's serial probe queue.
    static QCoro::Task<std::vector<std::string>> placeholdersAmong(std::vector<std::string> paths,
                                                                   ProbeQueue queue = ProbeQueue::copy);
    // The items whose files are placeholders, in order, and their byte total.
    static QCoro::Task<std::pair<std::vector<CloudGateItem>, int64_t>> placeholderItems(
        std::vector<CloudGateItem> items, ProbeQueue queue = ProbeQueue::copy);
    // True when every item was handled, false when stopped early.
    QCoro::Task<bool> downloadPlaceholders(std::vector<CloudGateItem> items);

    // The book the gate's downloads are requested through.
    CloudMaterializeTriggerRegistry& registry() const { return m_registry; }
    bool isDownloading() const { return m_isDownloading; }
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
    bool m_isDownloading = false;
    int64_t m_processed = 0;
    int64_t m_total = 0;
    int64_t m_bytesDone = 0;
    int64_t m_bytesTotal = 0;
    bool m_cancelRequested = false;
};

}  // namespace ovelmere
