/*
 * Maps each processing result kind to text spelled like its enumerator; a value outside the
 * enumeration falls past the switch and reads as "deferred", the kind a default-constructed result
 * has.
 */
#include "app/scan/records/FileImportProcessingResult.h"

namespace ovelmere {

const char* processingResultText(FileImportProcessingResult::Kind kind)
{
    switch (kind) {
    case FileImportProcessingResult::Kind::verified: return "verified";
    case FileImportProcessingResult::Kind::stationaryFailure: return "stationaryFailure";
    case FileImportProcessingResult::Kind::waiting: return "waiting";
    case FileImportProcessingResult::Kind::deferred: return "deferred";
    case FileImportProcessingResult::Kind::paused: return "paused";
    }
    return "deferred";
}

}  // namespace ovelmere
