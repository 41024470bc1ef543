#pragma once

#include <set>
#include <string>

#include <QUuid>

#include "app/scan/records/FileImportJobRecords.h"

namespace ovelmere {

// The answer of one File Import processing step (the thumbnail hand-over, the culling
// hand-off): proven, failed for now, waiting for drives or folders, put off, or paused.
// Every answer carries the step's progress; a waiting answer also names what it waits for.
struct FileImportProcessingResult {
    enum class Kind { verified, stationaryFailure, waiting, deferred, paused };
    Kind kind = Kind::deferred;
    FileImportTries::Progress progress{};
    std::set<std::string> roots{};  // bookmark bytes of the volume roots waited for
    std::set<QUuid> items{};        // the picks waited for
    // Why a failed step failed, one sentence for the person with what would help; empty when
    // no cause is known beyond the failure itself.
    std::string cause{};
    bool operator==(const FileImportProcessingResult&) const = default;

    static FileImportProcessingResult of(Kind kind, FileImportTries::Progress progress = {})
    {
        return {.kind = kind, .progress = progress};
    }
    bool finished() const { return kind == Kind::verified; }
};

const char* processingResultText(FileImportProcessingResult::Kind kind);

}  // namespace ovelmere
