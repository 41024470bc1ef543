/*
 * Builds still-image records from file system facts alone, and picks the warnings that belong to
 * the videos a batch really stored. No image is opened here, so photo values stay empty and the
 * record says that its capture date was not read.
 */
#include "app/scan/records/FileFactsRecords.h"

#include "app/scan/common/EventLoopYield.h"
#include "app/scan/reading/FolderListing.h"

namespace ovelmere {
namespace {

// Counted in records; a smaller number keeps the interface more responsive but suspends the work
// more often.
constexpr size_t kYieldEvery = 250;

}  // namespace

ImageMetadata factOnlyStillPayload(const FinderFileFacts& facts)
{
    // The name is what follows the last slash: "/a/b.JPG" gives "b.JPG", and a path without a
    // slash is its own name.
    const size_t slash = facts.path.rfind('/');
    const std::string name = slash == std::string::npos ? facts.path : facts.path.substr(slash + 1);
    const std::string extension = lowerExtension(name);
    return ImageMetadata{.filePath = facts.path,
                         .fileSize = facts.sizeBytes,
                         .fileName = name,
                         .fileExtension = extension.empty() ? std::nullopt : std::optional<std::string>(extension),
                         .createdTimestamp = wholeSecondsSince1970(facts.created),
                         .modifiedTimestamp = wholeSecondsSince1970(facts.modified),
                         .isVideo = false,
                         .captureDateWasRead = false};
}

// The list is taken by value because the coroutine suspends between records, and a reference to
// the caller's list could dangle by then.
QCoro::Task<std::vector<ImageMetadata>> factOnlyRecords(std::vector<FinderFileFacts> facts)
{
    std::vector<ImageMetadata> records;
    records.reserve(facts.size());
    for (const FinderFileFacts& file : facts) {
        records.push_back(factOnlyStillPayload(file));
        // Checked after the push, so the size is at least 1: 500 files give way after the 250th
        // and the 500th.
        if (records.size() % kYieldEvery == 0)
            co_await yieldToEventLoop();
    }
    co_return records;
}

std::vector<OperationLogEvent> videoSubstitutionWarnings(const std::vector<PendingBatchVideo>& pending,
                                                         int64_t storedCount)
{
    std::vector<OperationLogEvent> events;
    for (const PendingBatchVideo& video : pending) {
        // Positions count from 0: with storedCount 2, positions 0 and 1 are reported and position
        // 2 is not.
        if (video.position >= storedCount)
            continue;
        std::vector<OperationLogEvent> more = videoSubstitutionEvents(video.path, video.substitutions);
        events.insert(events.end(), more.begin(), more.end());
    }
    return events;
}

}  // namespace ovelmere
