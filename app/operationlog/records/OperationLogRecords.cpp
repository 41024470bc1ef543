/*
 * Translates between the enums of the operation log and the texts stored or shown for them.
 * Severities and outcomes go through switches, run kinds through one table that serves both
 * directions: by position from kind to text, by search from token to kind. The returned views
 * point at string literals and stay valid for the whole program.
 */
#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {
namespace {

// One row of the table: the stored token and the title people read, beside the kind they belong
// to.
struct KindText {
    OperationLogRunKind kind;
    std::string_view token;
    std::string_view title;
};

// Rows must stand in the order of the enumerators, because textOf uses the kind as an index:
// `copy` has value 4 and finds the fifth row. Too many rows fail to compile, but missing ones
// become empty rows of kind `scan`, so a new kind needs its enumerator, its row and the raised
// count together.
constexpr std::array<KindText, kOperationLogRunKindCount> kKinds{{
    {OperationLogRunKind::scan, "scan", "Import Scan"},
    {OperationLogRunKind::lrImport, "lr_import", "Lightroom Import"},
    {OperationLogRunKind::appleImport, "apple_import", "Apple Photos Import"},
    {OperationLogRunKind::sync, "sync", "Folder Sync"},
    {OperationLogRunKind::copy, "copy", "Copy"},
    {OperationLogRunKind::zip, "zip", "Copy to Zip"},
    {OperationLogRunKind::resizedExport, "resized_export", "Copy Resized"},
    {OperationLogRunKind::materialize, "materialize", "Materialize"},
    {OperationLogRunKind::backup, "backup", "Backup"},
    {OperationLogRunKind::restore, "restore", "Restore"},
    {OperationLogRunKind::lrExport, "lr_export", "Lightroom Export"},
    {OperationLogRunKind::intelligentCulling, "intelligent_culling", "Intelligent Culling"},
    {OperationLogRunKind::wholeMachineScan, "whole_machine_scan", "Scan Everything"},
    {OperationLogRunKind::appleSharedAlbumCleanup, "apple_shared_album_cleanup", "Apple Shared Album Cleanup"},
    {OperationLogRunKind::editorStore, "editor_store", "Editor Stores"},
    {OperationLogRunKind::thumbnailCachePrune, "thumbnail_cache_prune", "Prune Thumbnail Cache"},
    {OperationLogRunKind::faceIndex, "face_index", "Face Recognition Index"},
    {OperationLogRunKind::negativeDetection, "negative_detection", "Film-Negative Detection"},
    {OperationLogRunKind::searchIndex, "search_index", "Search Index"},
    {OperationLogRunKind::thumbnailBuild, "thumbnail_build", "Thumbnail Build"},
    {OperationLogRunKind::fileImport, "file_import", "File Import"},
}};

const KindText& textOf(OperationLogRunKind kind)
{
    // The index is not checked; `kind` must be one of the declared enumerators.
    return kKinds[size_t(kind)];
}

}  // namespace

std::string_view severityToken(OperationLogSeverity severity)
{
    switch (severity) {
    case OperationLogSeverity::info: return "info";
    case OperationLogSeverity::warning: return "warning";
    case OperationLogSeverity::error: return "error";
    }
    // Reached only by a value outside the enumerators. With no default label in the switch,
    // compilers can warn about an enumerator that was added but not handled.
    return "info";
}

std::string_view outcomeToken(OperationLogOutcome outcome)
{
    switch (outcome) {
    case OperationLogOutcome::completed: return "completed";
    case OperationLogOutcome::cancelled: return "cancelled";
    case OperationLogOutcome::failed: return "failed";
    }
    // A value outside the enumerators counts as a failure, not as a success.
    return "failed";
}

std::string_view runKindToken(OperationLogRunKind kind)
{
    return textOf(kind).token;
}

std::string_view runKindTitle(OperationLogRunKind kind)
{
    return textOf(kind).title;
}

std::optional<OperationLogRunKind> runKindFromToken(std::string_view token)
{
    for (const KindText& text : kKinds)
        if (text.token == token)
            return text.kind;
    return std::nullopt;
}

std::string runKindTitleOrToken(std::string_view token)
{
    // "zip" gives "Copy to Zip", while a token without a row, such as "other_job", comes back as
    // it is, so a run of an unknown kind can still be named.
    if (const auto kind = runKindFromToken(token))
        return std::string(runKindTitle(*kind));
    return std::string(token);
}

}  // namespace ovelmere
