#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// A file's facts as the file system reports them; dates in seconds since 1970.
struct FinderFileFacts {
    std::string path{};
    uint64_t sizeBytes = 0;
    double created = 0;
    double modified = 0;
};

// A still record from file facts alone: path, name, lower-cased extension (absent without
// one), size and whole-second dates; every photo value empty, capture date not read.
ImageMetadata factOnlyStillPayload(const FinderFileFacts& facts);

// The records of many files, in order; gives the event loop back after every 250th record.
// Main thread.
QCoro::Task<std::vector<ImageMetadata>> factOnlyRecords(std::vector<FinderFileFacts> facts);

// A video of a stored batch whose reader left values unread, by its place in the batch.
struct PendingBatchVideo {
    int64_t position = 0;
    std::string path{};
    VideoMetadataSubstitutions substitutions{};
};

// The warnings of the pending videos the batch stored: those placed before `storedCount`.
std::vector<OperationLogEvent> videoSubstitutionWarnings(const std::vector<PendingBatchVideo>& pending,
                                                         int64_t storedCount);

}  // namespace ovelmere
