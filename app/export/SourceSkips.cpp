#include "app/export/SourceSkips.h"

namespace ovelmere {

bool isSkippedSource(CloudFileClass fileClass)
{
    return fileClass == CloudFileClass::placeholder || fileClass == CloudFileClass::damagedOrNeverUploaded ||
           fileClass == CloudFileClass::unknownAllocation;
}

OperationLogEvent skippedSourceEvent(const std::string& path, CloudFileClass fileClass, std::string_view verb)
{
    OperationLogEvent event{.severity = OperationLogSeverity::warning, .filePath = path, .readsFileFacts = true};
    if (fileClass == CloudFileClass::placeholder) {
        event.reasonCode = "online_only";
        event.message = "Skipped — the source is an online-only cloud placeholder; " + std::string(verb) +
                        " it would silently download it.";
    } else if (fileClass == CloudFileClass::damagedOrNeverUploaded) {
        event.reasonCode = "damaged_zero_byte";
        event.message = "Skipped — the file is 0 bytes on disk. There is nothing stored in the cloud to download.";
    } else {
        event.reasonCode = "status_unreadable";
        event.message = "Skipped — Ovelmere could not read this file’s status on disk, so it was left alone.";
    }
    return event;
}

std::string cloudSkipSummaryParts(const CloudSkipCounts& counts)
{
    std::string parts;
    if (counts.onlineOnly > 0)
        parts += " · " + std::to_string(counts.onlineOnly) + " online-only skipped";
    if (counts.damaged > 0)
        parts += " · " + std::to_string(counts.damaged) + " damaged skipped";
    if (counts.unchecked > 0)
        parts += " · " + std::to_string(counts.unchecked) + " unchecked skipped";
    return parts;
}

}  // namespace ovelmere
