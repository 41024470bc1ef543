/*
 * Picks the cloud placeholders out of a list of files and fetches them one after another,
 * publishing counters as it goes. Classification runs on background queues and touches no object
 * state, while the download run resumes after each await and writes the members through `assign`,
 * which signals every real change. The counters and the stop flag belong to the object, so one
 * object fits one run at a time.
 */
#include "app/cloud/CloudPlaceholderDownloads.h"

#include <limits>
#include <set>

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudMaterializeEngine.h"
#include "app/infrastructure/files/FileByteCount.h"

namespace ovelmere {

namespace {

constexpr int64_t kUnknownBytes = std::numeric_limits<int64_t>::max();
constexpr double kWaitSeconds = 60;

QThreadPool* serialQueue(const QString& name)
{
    // Without a parent and held only by a static pointer, the pool lasts as long as the process;
    // its single thread is what keeps probes in order.
    auto* created = new QThreadPool;
    created->setMaxThreadCount(1);
    created->setObjectName(name);
    return created;
}

// One probe at a time, in the order asked; the copy gate and the Browse gates each have their own.
QThreadPool& probeQueue(CloudPlaceholderDownloads::ProbeQueue kind)
{
    static QThreadPool* copy = serialQueue(QStringLiteral("cloudGateProbe"));
    static QThreadPool* browse = serialQueue(QStringLiteral("browseCloudGateClassify"));
    return kind == CloudPlaceholderDownloads::ProbeQueue::browse ? *browse : *copy;
}

}  // namespace

// The unknown value is sticky: once the sum is the largest int64_t, adding 0 keeps it and adding
// anything more overflows back to it. So sizes 500, -1, 300 give 500, then unknown, then still
// unknown.
int64_t saturatingByteSum(int64_t sum, int64_t size)
{
    if (size < 0)
        return kUnknownBytes;
    int64_t total = 0;
    if (__builtin_add_overflow(sum, size, &total))
        return kUnknownBytes;
    return total;
}

std::string cloudGateSizePart(int64_t byteCount)
{
    if (byteCount < 0 || byteCount == kUnknownBytes)
        return {};
    return " (about " + fileByteCountText(byteCount) + ")";
}

CloudPlaceholderDownloads::CloudPlaceholderDownloads(CloudMaterializeTriggerRegistry& registry, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
{
}

void CloudPlaceholderDownloads::requestCancel()
{
    // The flag is lowered again when a run begins, so a request made before that has no effect on
    // the run.
    assign(m_cancelRequested, true);
}

QCoro::Task<std::vector<std::string>> CloudPlaceholderDownloads::placeholdersAmong(std::vector<std::string> paths,
                                                                                  ProbeQueue queue)
{
    // The lambda owns the paths, so the probe does not depend on the caller's frame or on a gate
    // object.
    auto scanning = QtConcurrent::run(&probeQueue(queue), [paths = std::move(paths)] {
        std::vector<std::string> placeholders;
        for (const std::string& path : paths)
            if (classifyFileForAction(path) == CloudFileClass::placeholder)
                placeholders.push_back(path);
        return placeholders;
    });
    co_return co_await scanning;
}

QCoro::Task<std::pair<std::vector<CloudGateItem>, int64_t>>
CloudPlaceholderDownloads::placeholderItems(std::vector<CloudGateItem> items, ProbeQueue queue)
{
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const CloudGateItem& item : items)
        paths.push_back(item.filePath);
    const std::vector<std::string> found = co_await placeholdersAmong(std::move(paths), queue);
    // The match is by path: two items naming the same file are both kept, and both sizes count.
    const std::set<std::string> placeholders(found.begin(), found.end());
    std::pair<std::vector<CloudGateItem>, int64_t> kept{{}, 0};
    for (CloudGateItem& item : items) {
        if (placeholders.contains(item.filePath)) {
            kept.second = saturatingByteSum(kept.second, item.fileSize);
            kept.first.push_back(std::move(item));
        }
    }
    co_return kept;
}

QCoro::Task<bool> CloudPlaceholderDownloads::downloadPlaceholders(std::vector<CloudGateItem> items)
{
    // The object may be destroyed while the coroutine is suspended; the pointer then reads null
    // and no member may be touched.
    QPointer self(this);
    int64_t bytesTotal = 0;
    for (const CloudGateItem& item : items)
        bytesTotal = saturatingByteSum(bytesTotal, item.fileSize);
    assign(m_cancelRequested, false);
    assign(m_processed, int64_t{0});
    assign(m_total, static_cast<int64_t>(items.size()));
    assign(m_bytesDone, int64_t{0});
    assign(m_bytesTotal, bytesTotal);
    // Raised last, so a view that sees the run as active already finds this run's totals and
    // zeroed counters.
    assign(m_isDownloading, true);
    bool completed = true;
    for (const CloudGateItem& item : items) {
        if (m_cancelRequested) {
            completed = false;
            break;
        }
        const std::function<bool()> shouldCancel = [self] { return !self || self->m_cancelRequested; };
        const CloudMaterializeOutcome outcome =
            co_await materializeCloudPlaceholder(m_registry, item.filePath, kWaitSeconds, shouldCancel);
        if (!self)
            co_return false;
        // Counted whatever the outcome, so a failed or cancelled file advances both counters by
        // its full recorded size. Only a cancelled one ends the run; after a failure the loop goes
        // on and the result can still be true.
        assign(m_processed, m_processed + 1);
        assign(m_bytesDone, saturatingByteSum(m_bytesDone, item.fileSize));
        if (outcome.kind == CloudMaterializeOutcome::Kind::cancelled) {
            completed = false;
            break;
        }
    }
    assign(m_isDownloading, false);
    co_return completed;
}

}  // namespace ovelmere
