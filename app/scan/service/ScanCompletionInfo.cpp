/*
 * Packs the outcome of a scan or import into a QVariantMap and reads it back. The writers store
 * each value under one exact metatype, and the readers compare that metatype instead of letting
 * QVariant convert, so a value of another type counts as missing. The two yes-or-no questions
 * about folder syncs rest on these readers and differ in how they answer when the origin or the
 * count is missing.
 */
#include "app/scan/service/ScanCompletionInfo.h"

#include <QList>

namespace ovelmere {

QVariantMap scanCompletionBaseUserInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten)
{
    QList<qint64> ids;
    ids.reserve(qsizetype(insertedImageIDs.size()));
    for (const int64_t id : insertedImageIDs)
        ids.push_back(qint64(id));
    QVariantMap info{{kScanCompletionInsertedImageIDs, QVariant::fromValue(ids)}};
    // An unknown count leaves the key out instead of storing 0, which a reader would take for "no
    // row written".
    if (rowsWritten)
        info.insert(kScanCompletionRowsWritten, QVariant::fromValue(quint32(*rowsWritten)));
    return info;
}

QVariantMap folderSyncCompletionInfo(uint32_t rowsWritten, const std::optional<std::vector<int64_t>>& insertedImageIDs)
{
    QVariantMap info{{kScanCompletionOrigin, QStringLiteral("folder_sync")},
                     {kScanCompletionRowsWritten, QVariant::fromValue(quint32(rowsWritten))}};
    if (insertedImageIDs) {
        QList<qint64> ids(insertedImageIDs->begin(), insertedImageIDs->end());
        info.insert(kScanCompletionInsertedImageIDs, QVariant::fromValue(ids));
    }
    return info;
}

QVariantMap importCompletionInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten)
{
    // The map has no origin, so scanCompletionMayChangeCatalogue() answers true for it even with a
    // count of 0.
    return scanCompletionBaseUserInfo(insertedImageIDs, rowsWritten);
}

std::optional<std::vector<int64_t>> insertedImageIDs(const std::optional<QVariantMap>& info)
{
    if (!info)
        return std::nullopt;
    const auto found = info->constFind(QLatin1String(kScanCompletionInsertedImageIDs));
    if (found == info->constEnd())
        return std::nullopt;
    // The typed list is taken as it is; a generic QVariantList goes through the item checks below.
    if (found->metaType() == QMetaType::fromType<QList<qint64>>()) {
        const QList<qint64> ids = found->value<QList<qint64>>();
        return std::vector<int64_t>(ids.begin(), ids.end());
    }
    if (found->metaType() != QMetaType::fromType<QVariantList>())
        return std::nullopt;
    std::vector<int64_t> ids;
    for (const QVariant& item : found->toList()) {
        // One item of another type refuses the whole list: 7 followed by the string "8" gives
        // nothing, not just 7.
        if (item.metaType() != QMetaType::fromType<qint64>())
            return std::nullopt;
        ids.push_back(item.value<qint64>());
    }
    return ids;
}

std::optional<uint32_t> rowsWritten(const std::optional<QVariantMap>& info)
{
    if (!info)
        return std::nullopt;
    const auto found = info->constFind(QLatin1String(kScanCompletionRowsWritten));
    if (found == info->constEnd() || found->metaType() != QMetaType::fromType<quint32>())
        return std::nullopt;
    return found->value<quint32>();
}

bool scanCompletionWroteFolderSyncRows(const QVariantMap& info)
{
    const auto origin = info.constFind(QLatin1String(kScanCompletionOrigin));
    if (origin == info.constEnd() || origin->metaType() != QMetaType::fromType<QString>() ||
        origin->toString() != QLatin1String("folder_sync"))
        return false;
    // A missing count answers false here, since rows are not known to be written;
    // scanCompletionMayChangeCatalogue() answers true for the same map.
    const std::optional<uint32_t> rows = rowsWritten(info);
    return rows && *rows > 0;
}

bool scanCompletionMayChangeCatalogue(const std::optional<QVariantMap>& info)
{
    if (!info)
        return true;
    const auto origin = info->constFind(QLatin1String(kScanCompletionOrigin));
    if (origin == info->constEnd() || origin->metaType() != QMetaType::fromType<QString>() ||
        origin->toString() != QLatin1String("folder_sync"))
        return true;
    const std::optional<uint32_t> rows = rowsWritten(info);
    // For a folder sync, a count of 0 gives false, while 3 or a missing count gives true.
    return !rows || *rows != 0;
}

QVariantMap scanCompletionUserInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten,
                                   const std::optional<FileImportAttempt>& attempt)
{
    QVariantMap info = scanCompletionBaseUserInfo(insertedImageIDs, rowsWritten);
    // Without an attempt the three keys stay out altogether, rather than holding null ids.
    if (!attempt)
        return info;
    info.insert(kScanCompletionJobID, QVariant::fromValue(attempt->jobID));
    info.insert(kScanCompletionAttemptID, QVariant::fromValue(attempt->attemptID));
    info.insert(kScanCompletionRunID, QVariant::fromValue(qint64(attempt->runId)));
    return info;
}

std::optional<ScanCompletionInsertions> scanCompletionInsertions(const QVariantMap& info)
{
    if (!info.contains(QLatin1String(kScanCompletionInsertedImageIDs)))
        return std::nullopt;
    std::optional<std::vector<int64_t>> ids = insertedImageIDs(info);
    // The reader gives nothing both for an absent and for an unreadable entry; the check above has
    // already ruled out the absent one.
    if (!ids)
        return ScanCompletionInsertions{};
    return ScanCompletionInsertions{.ids = std::move(*ids), .rowsWritten = rowsWritten(info)};
}

}  // namespace ovelmere
