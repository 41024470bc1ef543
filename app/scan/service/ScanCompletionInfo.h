#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QVariantMap>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

inline constexpr char kScanCompletionInsertedImageIDs[] = "ovelmere.scanCompletion.insertedImageIDs";
inline constexpr char kScanCompletionRowsWritten[] = "ovelmere.scanCompletion.rowsWritten";
inline constexpr char kScanCompletionOrigin[] = "ovelmere.scanCompletion.origin";
inline constexpr char kScanCompletionJobID[] = "ovelmere.scanCompletion.jobID";
inline constexpr char kScanCompletionAttemptID[] = "ovelmere.scanCompletion.attemptID";
inline constexpr char kScanCompletionRunID[] = "ovelmere.scanCompletion.runID";

// What every scan completion carries: the inserted row ids (QList<qint64>, possibly empty)
// and, when known, the rows written (quint32).
QVariantMap scanCompletionBaseUserInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten);

// A File Import's completion: the base, and with a saved job attempt its job id and attempt
// id (QUuid) and run id (qint64), all three or none. Pure; any thread.
QVariantMap scanCompletionUserInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten,
                                   const std::optional<FileImportAttempt>& attempt);

// A folder sync's completion: origin "folder_sync", the rows written (quint32) and, when given,
// the inserted ids (QList<qint64>; an empty list stays an empty list).
QVariantMap folderSyncCompletionInfo(uint32_t rowsWritten, const std::optional<std::vector<int64_t>>& insertedImageIDs);
// An import's completion: the inserted ids always, the rows written when given; no origin.
QVariantMap importCompletionInfo(const std::vector<int64_t>& insertedImageIDs, std::optional<uint32_t> rowsWritten);

// A folder sync's completion that wrote catalogue rows: origin "folder_sync" and a written-row
// count above 0.
bool scanCompletionWroteFolderSyncRows(const QVariantMap& info);
// The readers never fail: an entry absent or not of its type (a list of signed 64-bit ids, an
// unsigned 32-bit count) reads as nothing.
std::optional<std::vector<int64_t>> insertedImageIDs(const std::optional<QVariantMap>& info);
std::optional<uint32_t> rowsWritten(const std::optional<QVariantMap>& info);
// False only for a folder sync known to have written no row; true whenever it cannot tell.
bool scanCompletionMayChangeCatalogue(const std::optional<QVariantMap>& info);

struct ScanCompletionInsertions {
    std::vector<int64_t> ids{};
    std::optional<uint32_t> rowsWritten{};
};

// The inserted ids of a completion that carries them (QList<qint64> or a list of qint64) and
// its written-row count when present; nothing when the ids are absent. Ids that cannot be read
// come back as none with no row count, so that whoever trusts them by their count does not.
std::optional<ScanCompletionInsertions> scanCompletionInsertions(const QVariantMap& info);

}  // namespace ovelmere
