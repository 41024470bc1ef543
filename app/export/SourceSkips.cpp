#include "app/export/SourceSkips.h"

#include "app/cloud/CloudPromptWording.h"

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
    for (const std::string& part : cloudSkipSummaryParts(counts.onlineOnly, counts.damaged, counts.unchecked, false))
        parts += " · " + part;
    return parts;
}

}  // namespace ovelmere
