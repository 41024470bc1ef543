#include "app/scan/ScanCompletionInfo.h"

#include <QList>

namespace ovelmere {

QVariantMap scanCompletionBaseUserInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten)
{
    QList<qint64> ids;
    ids.reserve(qsizetype(insertedImageIDs.size()));
    for (const int64_t id : insertedImageIDs)
        ids.push_back(qint64(id));
    QVariantMap info{{kScanCompletionInsertedImageIDs, QVariant::fromValue(ids)}};
    if (rowsWritten)
        info.insert(kScanCompletionRowsWritten, QVariant::fromValue(quint32(*rowsWritten)));
    return info;
}

QVariantMap scanCompletionUserInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten,
                                   const std::optional<FileImportAttempt>& attempt)
{
    QVariantMap info = scanCompletionBaseUserInfo(insertedImageIDs, rowsWritten);
    if (!attempt)
        return info;
    info.insert(kScanCompletionJobID, QVariant::fromValue(attempt->jobID));
    info.insert(kScanCompletionAttemptID, QVariant::fromValue(attempt->attemptID));
    info.insert(kScanCompletionRunID, QVariant::fromValue(qint64(attempt->runId)));
    return info;
}

}  // namespace ovelmere
