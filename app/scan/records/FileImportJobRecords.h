#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QUuid>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The saved records of a File Import job, kept on its "file_import" operation-log run as
// `choiceJson` and `controlJson`. Written compact with keys in ascending order, upper-case
// UUIDs, Base64 bytes and dates as seconds since 2001-01-01 UTC; an absent optional is left
// out. Read strictly: a missing key or a value of the wrong type makes the record unreadable,
// unknown keys are ignored and null stands for an absent optional.

// Seconds since 2001-01-01 00:00:00 UTC, the date form of the records.
double jobRecordDateNow();

// The saved choice: what was picked and which catalogue the job writes to.
struct FileImportJobChoice {
    int version = 2;
    QUuid jobID{};
    ScanCatalogueBindingValue binding{};
    std::vector<FileImportPick> picks{};
    bool operator==(const FileImportJobChoice&) const = default;

    // Version 2, a binding with both parts, at least one pick, absolute paths without NUL
    // bytes, distinct item ids.
    bool isWellFormed() const;
    // Under the run's work binding ("incarnation:fileIdentity"); nothing when it is malformed.
    std::optional<FileImportJobChoice> rebound(const std::optional<std::string>& workBinding) const;
};

enum class FileImportStage { intake, thumbnail, cullingHandoff };
const char* stageText(FileImportStage stage);
std::optional<FileImportStage> stageFromText(const std::string& text);

// The retry bookkeeping of one stage, or of the intake of one item.
struct FileImportTries {
    struct Progress {
        uint64_t settledItems = 0;
        uint64_t finishedRoots = 0;
        uint64_t committedInserts = 0;
        uint64_t coveredThumbnails = 0;
        bool operator==(const Progress&) const = default;
    };
    struct StageEvidence {
        Progress best{};
        Progress atStart{};
        std::optional<double> startedAt{};
        std::optional<double> aliveAt{};
        bool operator==(const StageEvidence&) const = default;
    };
    // A try still running that died sooner than this after its start, without progress and
    // outside a debugger, counts against its stage.
    static constexpr double kShortLivedSeconds = 180.0;

    int64_t runId = 0;
    int64_t triesWithoutProgress = 0;
    bool running = false;
    int64_t libraryCountAtStart = 0;
    bool startedUnderDebugger = false;
    std::optional<uint64_t> addedAtIntakeStart{};
    std::optional<StageEvidence> evidence{};
    bool operator==(const FileImportTries&) const = default;

    void noteProgress(const Progress& progress);
    // Ends a running try; a try that moved no counter may count (at most up to 2).
    void finishTry(const Progress& progress, bool countsWithoutProgress);
    // The record to work with when a stage starts.
    static FileImportTries reconciled(const std::optional<FileImportTries>& stored, int64_t runID,
                                      const Progress& progress);
    void markAlive(double at);
};

// What a job begun under the version 1 records needs once its control is a current one.
struct FileImportLegacySelection {
    ScanCatalogueBindingValue binding{};
    std::map<int64_t, FileImportPick> picks{};  // by index into the version 1 paths
    std::set<std::string> settledPaths{};       // bytes
    std::set<int64_t> forgottenIndices{};
    std::optional<uint64_t> coveredThrough{};
    bool operator==(const FileImportLegacySelection&) const = default;
};

// The saved control: how far the job has come.
struct FileImportJobControl {
    int version = 2;
    QUuid jobID{};
    QUuid attemptID{};
    QUuid revision{};
    QUuid cullingRequestID{};
    FileImportStage stage = FileImportStage::intake;
    std::set<QUuid> settledItemIDs{};
    std::set<QUuid> forgottenItemIDs{};
    std::optional<uint64_t> settledFailureCount{};
    std::optional<QUuid> retryItemID{};
    std::optional<std::map<QUuid, FileImportPick>> reselectedPicks{};  // by the item replaced
    std::optional<FileImportLegacySelection> legacySelection{};
    std::map<std::string, FileImportTries> triesByStage{};
    std::optional<QUuid> intakeItemID{};
    std::optional<std::map<std::string, FileImportTries>> intakeTriesByItem{};  // by upper-case item id
    bool operator==(const FileImportJobControl&) const = default;

    // A new job's control: fresh attempt, revision and culling ids, in intake.
    static FileImportJobControl fresh(const QUuid& jobID);

    bool isConsistent(const FileImportJobChoice& choice, int64_t runID) const;
    bool intakeItemIsConsistent(const QUuid& itemID, const std::set<QUuid>& choiceItemIDs) const;
    // Moves the stage-wide intake tries to the item they follow (the retry item, or the only
    // open pick); without one they are dropped. `retryItemID` is cleared.
    FileImportJobControl movingIntakeTriesToItem(const FileImportJobChoice& choice) const;
    std::optional<FileImportTries> intakeTries(const QUuid& itemID) const;
    std::optional<FileImportTries> tries(FileImportStage stage) const;
    void setTries(const FileImportTries& tries, FileImportStage stage);
};

// The version 1 records: read; a control is written back only to record its coverage.
struct FileImportChoice {
    int version = 1;
    std::vector<std::string> paths{};
};
struct FileImportControl {
    int version = 1;
    std::vector<std::string> settledPaths{};
    std::optional<std::set<int64_t>> forgottenIndices{};
    std::optional<uint64_t> coveredThrough{};
};

// A version 1 choice made current from its legacy selection; nothing when they do not fit. A
// pick whose index is among the forgotten ones stays in the choice (the job reads it as forgotten).
std::optional<FileImportJobChoice> convertingLegacyChoice(const std::vector<std::string>& legacyPaths,
                                                          const QUuid& jobID,
                                                          const FileImportLegacySelection& selection);

// A readable saved pair: `legacy` with the settled paths of a version 1 pair, else tracked.
struct FileImportSavedControl {
    bool legacy = false;
    std::set<std::string> settledPaths{};
    FileImportJobChoice choice{};
    FileImportJobControl control{};
};

std::optional<std::string> encodedJobRecordJSON(const FileImportJobChoice& choice);
std::optional<std::string> encodedJobRecordJSON(const FileImportJobControl& control);
std::optional<std::string> encodedJobRecordJSON(const FileImportControl& control);

std::optional<FileImportJobChoice> decodeJobChoice(const std::string& json);
std::optional<FileImportJobControl> decodeJobControl(const std::string& json);
std::optional<FileImportChoice> decodeLegacyChoice(const std::string& json);
std::optional<FileImportControl> decodeLegacyControl(const std::string& json);

// The one reader of a saved File Import job: the legacy pair, then a legacy choice with a
// current control, then the current pair. Nothing when the run is not a readable job.
std::optional<FileImportSavedControl> decodeSavedJob(const coreapi::CarryOnJob& job);

// The stable item id of path `index` of a version 1 job read under `binding`.
QUuid legacyItemID(const ScanCatalogueBindingValue& binding, int64_t runID, int64_t index, const std::string& path);

// Upper-case hyphenated text of an id, the form the records use.
std::string uuidRecordText(const QUuid& id);

}  // namespace ovelmere
