#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QMetaType>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// How serious one event is; the catalogue stores the token.
enum class OperationLogSeverity { info, warning, error };
std::string_view severityToken(OperationLogSeverity severity);

// How a run ended; an open run has none.
enum class OperationLogOutcome { completed, cancelled, failed };
std::string_view outcomeToken(OperationLogOutcome outcome);

// The kind of job a run records. The order is part of the contract: the download pass for
// cloud-only photos picks its kind as `copy` + the position of its purpose.
enum class OperationLogRunKind {
    scan, lrImport, appleImport, sync, copy, zip, resizedExport, materialize, backup, restore, lrExport,
    intelligentCulling, wholeMachineScan, appleSharedAlbumCleanup, editorStore, thumbnailCachePrune, faceIndex,
    negativeDetection, searchIndex, thumbnailBuild, fileImport,
};
inline constexpr size_t kOperationLogRunKindCount = 21;

std::string_view runKindToken(OperationLogRunKind kind);
std::string_view runKindTitle(OperationLogRunKind kind);
// The kind whose token equals `token` exactly (case-sensitive); none for any other text.
std::optional<OperationLogRunKind> runKindFromToken(std::string_view token);
// The kind's title, or the token itself when it names no known kind.
std::string runKindTitleOrToken(std::string_view token);

// One event a job hands to the recorder.
struct OperationLogEvent {
    OperationLogSeverity severity = OperationLogSeverity::info;
    std::optional<std::string> filePath{};
    std::string reasonCode{};  // snake_case, of the job's own vocabulary
    std::string message{};
    bool readsFileFacts = false;  // the recorder reads and stores the size and dates of `filePath`
    bool operator==(const OperationLogEvent&) const = default;
};

// What was read about an event's file when it was appended. Dates are ISO 8601 UTC texts with
// whole seconds and "Z"; all three are absent together when nothing could be read.
struct OperationLogFileFacts {
    std::optional<int64_t> byteSize{};
    std::optional<std::string> createdAtISO{};
    std::optional<std::string> modifiedAtISO{};
    bool operator==(const OperationLogFileFacts&) const = default;
};

// A stored culling progress sample, as announced by operationLogProgressDidChange.
struct OperationLogProgressChange {
    int64_t runID = 0;
    int64_t entryID = 0;
    coreapi::CullingSample sample{};
    bool operator==(const OperationLogProgressChange&) const = default;
};

}  // namespace ovelmere

Q_DECLARE_METATYPE(ovelmere::OperationLogProgressChange)
