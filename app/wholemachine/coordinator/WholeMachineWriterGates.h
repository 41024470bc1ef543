#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ovelmere {

// What the backup and restore service tells about catalogue writers. Main thread.
struct BackupRestoreWriterFacts {
    std::function<bool()> isBackingUp{};
    std::function<bool()> isRestoring{};
    // True while another catalogue writer is busy; empty while none is installed.
    std::function<bool()> writersBusyCheck{};
};

// Whether a backup or restore forbids a new catalogue writer from starting now: a backup or a
// restore runs, or the writers-busy check reports a busy writer. With no check installed nobody
// can say the writers are idle, so they count as busy. Stops at the first answer: the check is
// not called while a backup or restore runs.
bool backupRestoreBlocksWriters(const BackupRestoreWriterFacts& facts);

// The File Import status line as this gate touches it.
struct FileImportStatusLine {
    std::function<std::optional<std::string>()> shownMessage{};
    std::function<void(std::optional<std::string> notice, bool answersClick)> setTransientNotice{};
};

inline constexpr const char* kFileImportWaitsForSavedScan =
    "An unfinished File Import is waiting until the saved scan can be read.";

// Before unfinished File Import jobs resume at launch: while the saved scan of an interrupted
// run holds File Import and no photo save holds the launch, puts the one-line notice into an
// empty status line. A line already shown stays.
void noteFileImportWaitingForSavedScan(bool unfinishedImportsExist, bool fileImportHeldForSavedScan,
                                       bool photoSaveHoldsLaunch, const FileImportStatusLine& status);

// The hold is over: the notice goes, but only while it is still the line shown.
void clearFileImportWaitingNotice(const FileImportStatusLine& status);

}  // namespace ovelmere
