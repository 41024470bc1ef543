#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QUuid>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogRecords.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// What the finish of a catalog import needs of the rest of the application: the catalogue
// calls, the folder grants and their prompt, the thumbnail builder's imported-record scopes, the
// cache cleanup, the operation log, the folder-sync times and the interruption notice. An empty
// service is skipped (an empty builder leaves no scope, so the hand-off ends at once).
struct LightroomPostImportServices {
    std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(std::vector<int64_t> ids)> getImagesForIds{};
    std::function<QCoro::Task<uint64_t>(std::vector<int64_t> ids)> removeImagesByIds{};
    std::function<QCoro::Task<coreapi::FilePathsResult>(std::vector<std::string> paths)> filterUncataloguedPaths{};
    // Whether a folder grant held now covers the path.
    std::function<bool(const std::string& path)> isCovered{};
    // Asks for access to the folders of the paths no grant covers; the folders the user chose to
    // remove from the catalogue. Returns only once the user has decided.
    std::function<std::vector<std::string>(std::vector<std::string> paths)> requestAccessOrRemoval{};
    std::function<QCoro::Task<void>(std::vector<std::string> paths)> removeCachedThumbnails{};
    std::function<QCoro::Task<void>(std::optional<int64_t> runId, std::vector<OperationLogEvent> events)>
        appendEvents{};

    std::function<QUuid(int64_t expectedCount)> prepareImportedScope{};
    std::function<bool(const QUuid& scope)> isImportedScopeLive{};
    std::function<void(const QUuid& scope, int64_t completed)> reportImportedScopeProgress{};
    std::function<void(std::vector<coreapi::ImageRecord> records, const QUuid& scope)> handOverImportedRecords{};
    // Gives up on the imported records and leaves this message as the builder's notice.
    std::function<void(std::string message)> failImportedRecordResolution{};

    std::function<QCoro::Task<void>(std::set<std::string> directories)> recordFolderTimes{};
    // Clears the pending interruption notice when it is of this kind, and saves that.
    std::function<void(const std::string& kindToken)> clearInterruptionNotice{};
};

// The texts the hand-off leaves in the operation log and as the builder's notice.
namespace lightroomhandoff {
inline constexpr int kChunk = 500;
inline constexpr const char* kIdentityListEvent =
    "Committed Lightroom rows did not return a complete identity list; thumbnail work was stopped without expanding "
    "to the whole catalog.";
inline constexpr const char* kReadBackEvent =
    "The imported Lightroom thumbnail scope could not be read completely; no unrelated catalog records were queried.";
inline constexpr const char* kRemovalNotStartedEvent =
    "The requested imported-record removal was not performed because thumbnail preparation was paused or timed out "
    "while access was being chosen. No catalog rows were removed by this access decision.";
inline constexpr const char* kIdentityListNotice =
    "Some imported Lightroom records could not be identified. Run Build Thumbnail Cache to retry. Culling and face "
    "indexing were not started.";
inline constexpr const char* kReadBackNotice =
    "Some imported Lightroom records could not be read. Run Build Thumbnail Cache to retry. Culling and face indexing "
    "were not started.";
inline constexpr const char* kVerificationNotice =
    "Ovelmere could not confirm that the imported Lightroom records were removed, so their cached thumbnails were "
    "kept. Run Build Thumbnail Cache to retry.";
std::string recordsRemovedEvent(uint64_t removed);
std::string cacheCleanupSkippedEvent(const std::optional<std::string>& reason);
std::string removalIncompleteEvent(int64_t remaining);
std::string remainingRecordsNotice(int64_t remaining);
}  // namespace lightroomhandoff

}  // namespace ovelmere
