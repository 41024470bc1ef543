#include "app/cloud/CopyCloudGate.h"

#include <limits>
#include <set>

#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/cloud/CloudMaterializeEngine.h"

namespace ovelmere {

namespace {

constexpr int64_t kUnknownBytes = std::numeric_limits<int64_t>::max();
constexpr double kCopyWaitSeconds = 60;

// One probe at a time, in the order asked.
QThreadPool& cloudGateProbeQueue()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        created->setObjectName(QStringLiteral("cloudGateProbe"));
        return created;
    }();
    return *pool;
}

CopyCloudChoice askWithMessageBox(const CopyCloudQuestion& question)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(QString::fromStdString(question.message));
    box.setInformativeText(QString::fromStdString(question.informative));
    box.setAccessibleName(QString::fromStdString(question.message));
    QPushButton* skip = box.addButton(QStringLiteral("Skip and copy the rest"), QMessageBox::AcceptRole);
    QPushButton* download = box.addButton(QStringLiteral("Download and copy all"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == skip)
        return CopyCloudChoice::skipAndCopyRest;
    if (box.clickedButton() == download)
        return CopyCloudChoice::download;
    return CopyCloudChoice::cancel;
}

}  // namespace

int64_t saturatingByteSum(int64_t sum, int64_t size)
{
    if (size < 0)
        return kUnknownBytes;
    int64_t total = 0;
    if (__builtin_add_overflow(sum, size, &total))
        return kUnknownBytes;
    return total;
}

CopyCloudQuestion copyCloudQuestion(int64_t placeholderCount, int64_t totalCount, int64_t byteCount)
{
    std::string size;
    if (byteCount >= 0 && byteCount != kUnknownBytes)
        size = " (about " + QLocale().formattedDataSize(byteCount, 1, QLocale::DataSizeSIFormat).toStdString() + ")";
    return {"Some photos are only in the cloud",
            std::to_string(placeholderCount) + " of the " + std::to_string(totalCount)
                + " photos you\u2019re copying are stored only in the cloud" + size
                + ". Download them to copy them too, or skip them and copy the rest."};
}

CopyCloudGate::CopyCloudGate(CloudMaterializeTriggerRegistry& registry, Confirm confirm, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_confirm(confirm ? std::move(confirm) : Confirm(&askWithMessageBox))
{
}

void CopyCloudGate::requestCancel()
{
    assign(m_cancelRequested, true);
}

QCoro::Task<std::vector<std::string>> CopyCloudGate::scanForPlaceholders(std::vector<std::string> paths)
{
    auto scanning = QtConcurrent::run(&cloudGateProbeQueue(), [paths = std::move(paths)] {
        std::vector<std::string> placeholders;
        for (const std::string& path : paths)
            if (classifyCloudFile(path) == CloudFileClass::placeholder)
                placeholders.push_back(path);
        return placeholders;
    });
    co_return co_await scanning;
}

QCoro::Task<bool> CopyCloudGate::offerDownloadBeforeCopy(std::vector<CopyCloudItem> items)
{
    QPointer self(this);
    std::vector<std::string> paths;
    for (const CopyCloudItem& item : items)
        paths.push_back(item.filePath);
    const std::vector<std::string> found = co_await scanForPlaceholders(std::move(paths));
    if (!self)
        co_return false;
    const std::set<std::string> placeholders(found.begin(), found.end());
    std::vector<CopyCloudItem> kept;
    int64_t bytes = 0;
    for (const CopyCloudItem& item : items) {
        if (placeholders.contains(item.filePath)) {
            kept.push_back(item);
            bytes = saturatingByteSum(bytes, item.fileSize);
        }
    }
    if (kept.empty())
        co_return true;
    switch (m_confirm(copyCloudQuestion(static_cast<int64_t>(kept.size()), static_cast<int64_t>(items.size()), bytes))) {
    case CopyCloudChoice::skipAndCopyRest: co_return true;
    case CopyCloudChoice::cancel: co_return false;
    case CopyCloudChoice::download: break;
    }
    if (!self)
        co_return false;
    co_return co_await downloadPlaceholders(std::move(kept));
}

QCoro::Task<bool> CopyCloudGate::downloadPlaceholders(std::vector<CopyCloudItem> items)
{
    QPointer self(this);
    int64_t bytesTotal = 0;
    for (const CopyCloudItem& item : items)
        bytesTotal = saturatingByteSum(bytesTotal, item.fileSize);
    assign(m_cancelRequested, false);
    assign(m_processed, int64_t{0});
    assign(m_total, static_cast<int64_t>(items.size()));
    assign(m_bytesDone, int64_t{0});
    assign(m_bytesTotal, bytesTotal);
    assign(m_isMaterializing, true);
    bool completed = true;
    for (const CopyCloudItem& item : items) {
        if (m_cancelRequested) {
            completed = false;
            break;
        }
        const std::function<bool()> shouldCancel = [self] { return !self || self->m_cancelRequested; };
        const CloudMaterializeOutcome outcome =
            co_await materializeCloudPlaceholder(m_registry, item.filePath, kCopyWaitSeconds, shouldCancel);
        if (!self)
            co_return false;
        assign(m_processed, m_processed + 1);
        assign(m_bytesDone, saturatingByteSum(m_bytesDone, item.fileSize));
        if (outcome.kind == CloudMaterializeOutcome::Kind::cancelled) {
            completed = false;
            break;
        }
    }
    assign(m_isMaterializing, false);
    co_return completed;
}

}  // namespace ovelmere
