/*
 * Packs the outcome of a scan into a QVariantMap and reads the inserted IDs and row count back
 * out. scanCompletionUserInfo builds on the base map and adds the three job identifiers only when
 * there is an attempt; values that are not known are left out as keys.
 */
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
    // A count of 0 is stored as 0, so a reader can tell it from an unknown count, which has no
    // key.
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

std::optional<ScanCompletionInsertions> scanCompletionInsertions(const QVariantMap& info)
{
    const auto found = info.constFind(QLatin1String(kScanCompletionInsertedImageIDs));
    // No key gives nullopt, while a key with an unusable value gives empty insertions, so the
    // caller can tell the two cases apart.
    if (found == info.constEnd())
        return std::nullopt;
    ScanCompletionInsertions insertions;
    if (found->metaType() == QMetaType::fromType<QList<qint64>>()) {
        for (const qint64 id : found->value<QList<qint64>>())
            insertions.ids.push_back(id);
    } else if (found->metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& item : found->toList()) {
            bool ok = false;
            const qint64 id = item.toLongLong(&ok);
            // One item that is not a number discards the whole list: 5, "x", 7 gives no IDs, not
            // even 5, and the row count is not read either.
            if (!ok)
                return ScanCompletionInsertions{};
            insertions.ids.push_back(id);
        }
    } else {
        return ScanCompletionInsertions{};
    }
    const auto written = info.constFind(QLatin1String(kScanCompletionRowsWritten));
    if (written != info.constEnd()) {
        bool ok = false;
        const uint rows = written->toUInt(&ok);
        // A count that does not convert stays unset, but the IDs already read are kept.
        if (ok)
            insertions.rowsWritten = rows;
    }
    return insertions;
}

}  // namespace ovelmere
