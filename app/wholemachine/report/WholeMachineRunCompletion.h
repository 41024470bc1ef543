#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QJsonObject>

#include "app/operationlog/records/OperationLogRecords.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/savedscan/ScanWorklistStore.h"
#include "app/wholemachine/ingest/WholeMachineIngestRecords.h"
#include "app/wholemachine/report/WholeMachineRunReportLog.h"

namespace ovelmere {

// The parts of a run's completion report, frozen when the run ends and kept with the saved
// scan under "completionReportSnapshot", so that the report reads the same when it is built
// again after a relaunch.
struct WholeMachineCompletionSnapshot {
    std::string discovery{};
    std::string libraries{};
    std::string files{};
    std::string receipts{};
    bool importSucceeded = false;
    std::vector<std::string> messages{};
    std::optional<int64_t> total{};
    std::optional<int64_t> succeeded{};
    std::optional<int64_t> skipped{};
    std::optional<int64_t> failed{};
    std::optional<int64_t> layout{};
    std::optional<QJsonObject> summary{};  // the run summary's own JSON object
    std::optional<std::string> technical{};
    bool operator==(const WholeMachineCompletionSnapshot&) const = default;

    // Absent optionals are left out; no nulls.
    std::string encode() const;
    // Fails (none) when a required key is missing or of the wrong type.
    static std::optional<WholeMachineCompletionSnapshot> decode(const std::string& text);
};

// How far a saved run got, read back at resume.
struct WholeMachineSavedRunState {
    std::optional<std::string> phase{};
    std::optional<WholeMachineCompletionSnapshot> completionSnapshot{};
    ScanWorklistStore::Counts counts{};
    bool discoveryUnfinished = false;
};

namespace WholeMachineRunCompletion {

inline constexpr const char* kWithheldDownloadsNote =
    "This scan carried on by itself after Ovelmere was restarted, so it downloaded nothing. If photos you chose to "
    "download at Go are still missing, open Scan Everything and choose Saved Scan, then Resume Saved Scan.";
inline constexpr const char* kClosingSentence =
    " Thumbnails and the other work that follows a scan are kept track of apart from these numbers.";

// The receipt at the end of a discovery pass over a saved worklist.
std::string discoveryReceipt(const ScanWorklistStore::Counts& counts);
// The receipt at the end of an accepted run whose files live in the worklist, with the
// libraries sentence when `librariesNotAdded` is above 0.
std::string acceptedRunReceipt(const ScanWorklistStore::Counts& counts, int64_t librariesNotAdded);
// "This scan so far: X added, Y already in your library, Z not read." and the closing sentence.
std::string inMemoryReceipt(int64_t added, int64_t alreadyInLibrary, int64_t notRead, int64_t librariesNotAdded);

// What a run's end finds, to decide whether its saved scan has settled.
struct RunEndFacts {
    bool failed = false;
    // The accepted run, the application, the library import or the ingest was asked to stop.
    bool stopAsked = false;
    std::optional<ScanWorklistStore::Counts> counts{};  // none when they could not be read
    // The run walked every drive again while it added what it found: files an older run left
    // listed in the worklist were found again and do not hold it back, and folders it could not
    // open (named in its notes) leave no source unfinished.
    bool inMemory = false;
    bool walkFinished = false;  // the run's own walk reached its end with nothing left out
    bool walkReachedEveryDrive = false;  // the same, but for folders that could not be opened
    // A run after a look adds what the look listed; present for one, true when the look holds
    // it back (made for another catalogue, folders left, drives left out or not read).
    std::optional<bool> lookHoldsBack{};
    int64_t librariesNotAdded = 0;
};
bool sourcesLeftUnfinished(const RunEndFacts& facts);
// Settled: no stop, no failure, no source left, every chosen library added and, but for a run
// in memory, nothing found still to be added.
bool hasSettled(const RunEndFacts& facts);

// The retained report of a run that added files: counts from the snapshot where it holds them,
// else from the tallies.
WholeMachineRetainedReport retainedReport(bool succeeded, bool stopOrQuitPending,
                                          const std::vector<std::string>& completionMessages,
                                          const std::optional<WholeMachineCompletionSnapshot>& snapshot,
                                          const std::vector<WholeMachineIngestDriveTally>& tallies);
// The retained report of a run that only walked.
WholeMachineRetainedReport walkOnlyReport(bool partial, int64_t candidates, const std::string& headline);

// Saved-scan state of a finished run; each throws nothing and answers the store's failure.
ScanWorklistStore::Result<bool> readFollowUpOwed(const ScanWorklistStore& store);
std::optional<ScanWorklistStore::Failure> writeCompletionSnapshot(const WholeMachineCompletionSnapshot& snapshot,
                                                                  const ScanWorklistStore& store);
// A run that adds photos begins: its choices, when it has any, are stored as "choices", the
// scan's completion is tracked, the work after it is owed under a new follow-up generation and
// waits while photos are added ("analysisStage" "importing"), and "phase" is "ingesting". Stops
// at the first failure.
std::optional<ScanWorklistStore::Failure> writeRunStarted(const std::optional<ScanSavedChoices>& choices,
                                                          const ScanWorklistStore& store);
// "ingestSettled" with "analysisStage" "awaitingSearch", or "paused".
std::optional<ScanWorklistStore::Failure> writeSavedPhase(bool awaitingSearch, const ScanWorklistStore& store);
ScanWorklistStore::Result<WholeMachineSavedRunState> readSavedRunState(const ScanWorklistStore& store);
// A saved scan made by Go is carried on in memory: its drives are walked again while what is
// found is added, and the worklist keeps no found files. Older saved scans have no mark.
std::optional<ScanWorklistStore::Failure> writeInMemoryScan(const ScanWorklistStore& store);
// Absent reads false; a value that is no JSON Bool fails.
ScanWorklistStore::Result<bool> readsAsInMemoryScan(const ScanWorklistStore& store);
ScanWorklistStore::Result<bool> readDownloadsWithheldBySelfStart(const ScanWorklistStore& store);
std::optional<ScanWorklistStore::Failure> writeDownloadsWithheldBySelfStart(bool withheld, const ScanWorklistStore& store);
// The saved choices of the run ("choices"); none when absent.
ScanWorklistStore::Result<std::optional<ScanSavedChoices>> readSavedChoices(const ScanWorklistStore& store);
std::optional<ScanWorklistStore::Failure> writeSavedChoices(const ScanSavedChoices& choices, const ScanWorklistStore& store);
// "Saved scan started <date>. …": the saved scan as the sheet describes it.
std::string savedScanDescription(double createdAt);
// For a run that carried on by itself: when the choices asked for downloads (a cloud plan, or
// missing thumbnails fetched), marks the saved scan "downloadsWithheldBySelfStart" and answers
// the note; otherwise answers none and writes nothing.
ScanWorklistStore::Result<std::optional<std::string>> withheldDownloadsNote(const ScanWorklistStore& store);

}  // namespace WholeMachineRunCompletion

}  // namespace ovelmere
