#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "app/operationlog/processingstatus/ProcessingServiceStates.h"

namespace ovelmere {

enum class ExportTermination { completed, cancelled };

// The parts of a finished copy, ZIP or resized export that its result line reads.
struct CopyResultCounts {
    std::string id{};  // the result's identity, matched by the RAW-only note
    ExportTermination termination = ExportTermination::completed;
    int64_t copiedCount = 0;
    int64_t totalSlots = 0;
    int64_t failureCount = 0;
    int64_t identicalAtDestinationSkipped = 0;
    int64_t sourceSkippedOnlineOnly = 0;
    int64_t sourceSkippedDamaged = 0;
    int64_t sourceSkippedUnchecked = 0;
};

struct ZipResultCounts {
    std::string id{};
    ExportTermination termination = ExportTermination::completed;
    int64_t zippedCount = 0;
    int64_t totalSlots = 0;
    int64_t failureCount = 0;
    std::optional<std::string> finalizeError{};
    int64_t sourceSkippedOnlineOnly = 0;
    int64_t sourceSkippedDamaged = 0;
    int64_t sourceSkippedUnchecked = 0;
};

struct ResizedExportResultCounts {
    ExportTermination termination = ExportTermination::completed;
    int64_t exportedCount = 0;
    int64_t totalSlots = 0;
    int64_t failureCount = 0;
    int64_t sourceSkippedOnlineOnly = 0;
    int64_t sourceSkippedDamaged = 0;
    int64_t sourceSkippedUnchecked = 0;
};

// How many RAW-only photos a JPEG-only copy or ZIP left out, for the result with `resultID`.
struct SkippedRawOnlyNote {
    std::string resultID{};
    int64_t count = 0;
};

// A status line: a freedesktop icon name standing for the symbol, and the text.
struct GalleryResultLine {
    QString symbol{};
    QString text{};
    bool operator==(const GalleryResultLine&) const = default;
};

inline constexpr char kResultDoneSymbol[] = "emblem-ok-symbolic";          // checkmark.circle
inline constexpr char kResultWarningSymbol[] = "dialog-warning-symbolic";  // exclamationmark.triangle
inline constexpr char kResultCancelledSymbol[] = "process-stop-symbolic";  // xmark.circle

// " · 2 online-only skipped · 1 damaged skipped", or empty.
QString cloudSkipSuffix(int64_t onlineOnly, int64_t damaged, int64_t unchecked);
// "1 photo without a JPEG skipped (JPEG only)"; none below 1.
std::optional<QString> rawOnlySkippedNote(int64_t count);

GalleryResultLine copyResultLine(const CopyResultCounts& result, const std::optional<SkippedRawOnlyNote>& note);
GalleryResultLine zipResultLine(const ZipResultCounts& result, const std::optional<SkippedRawOnlyNote>& note);
GalleryResultLine resizedExportResultLine(const ResizedExportResultCounts& result);
// The culling summary's counts: the headline and the photos processed, analysed, skipped and
// failed; `totalCandidateCount` comes from the service beside the summary, and `stageText` is the
// failure stage in words.
GalleryResultLine cullingSummaryCountsLine(const CullingSummary& summary, int64_t totalCandidateCount,
                                           const QString& stageText);
// The gallery's culling summary: the counts, then the stacks the pass made and the photos it
// marked, and where to see them.
GalleryResultLine cullingSummaryLine(const CullingSummary& summary, int64_t totalCandidateCount,
                                     const QString& stageText);

}  // namespace ovelmere
