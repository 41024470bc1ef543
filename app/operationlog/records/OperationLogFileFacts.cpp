/*
 * Turns log events into the core's entry records in two steps. fileFactsOf() reads sizes and times
 * from the disk, and entryInputs() then joins them to the events by index without touching the
 * disk. This split lets the blocking part run on its own.
 */
#include "app/operationlog/records/OperationLogFileFacts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace ovelmere {

std::string isoUtcText(int64_t secondsSince1970)
{
    const time_t time = time_t(secondsSince1970);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections: 0 seconds gives
    // 1970-01-01T00:00:00Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

OperationLogFileFacts fileFacts(const std::string& path)
{
    if (path.empty())
        return {};
    struct statx status{};
    // No flags are passed, so a symbolic link is followed and the facts are those of its target.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_TYPE, &status) != 0)
        return {};
    OperationLogFileFacts facts;
    // A folder reports no size of its own content.
    if ((status.stx_mask & STATX_SIZE) && !S_ISDIR(status.stx_mode))
        facts.byteSize = int64_t(status.stx_size);
    // The mask tells which fields the file system really filled in. Without this test a missing
    // birth time would read as 1970.
    if (status.stx_mask & STATX_BTIME)
        facts.createdAtISO = isoUtcText(status.stx_btime.tv_sec);
    if (status.stx_mask & STATX_MTIME)
        facts.modifiedAtISO = isoUtcText(status.stx_mtime.tv_sec);
    return facts;
}

std::vector<OperationLogFileFacts> fileFactsOf(const std::vector<OperationLogEvent>& events)
{
    std::vector<OperationLogFileFacts> facts;
    facts.reserve(events.size());
    // An event that reads nothing still gets an empty entry. Skipping it would shift later facts
    // onto the wrong events.
    for (const OperationLogEvent& event : events)
        facts.push_back(event.readsFileFacts && event.filePath ? fileFacts(*event.filePath) : OperationLogFileFacts{});
    return facts;
}

std::vector<coreapi::OperationLogEntryInput> entryInputs(const std::vector<OperationLogEvent>& events,
                                                         const std::vector<OperationLogFileFacts>& facts)
{
    // The shorter length bounds the loop, so neither list is read past its end; surplus items are
    // dropped.
    const size_t count = std::min(events.size(), facts.size());
    std::vector<coreapi::OperationLogEntryInput> inputs;
    inputs.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        const OperationLogEvent& event = events[index];
        inputs.push_back({.severity = std::string(severityToken(event.severity)),
                          .filePath = event.filePath,
                          .reasonCode = event.reasonCode,
                          .message = event.message,
                          .fileByteSize = facts[index].byteSize,
                          .fileCreatedAt = facts[index].createdAtISO,
                          .fileModifiedAt = facts[index].modifiedAtISO});
    }
    return inputs;
}

}  // namespace ovelmere
