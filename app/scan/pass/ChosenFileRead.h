#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include "app/metadata/ImageMetadataReader.h"
#include "app/scan/pass/PathImportPass.h"
#include "app/scan/reading/StillFileExtraction.h"
#include "app/scan/reading/UnreadableFileMemory.h"

namespace ovelmere {

// The answer of one File Import read.
struct PathImportReadResult {
    enum class Kind {
        metadata,             // read: the outcome may still be a skip or a metadata failure
        verificationRefused,  // the chosen item could not be confirmed; it stays open for another try
        notOpened,            // the reader gate was closed or the task cancelled before the file was opened
        driveGone,            // the chosen item's drive is no longer mounted
        photoSetAside,        // the file inside the chosen folder could not be opened: set aside as unreadable
    };
    Kind kind = Kind::notOpened;
    std::string path{};
    ScanRawTaskOutcome outcome{};                 // metadata
    FileImportVerificationFailure verification{};  // verificationRefused
    std::string reason{};                          // photoSetAside: why, as a sentence, when known
};

// What the reads of a pass share.
struct ChosenFileReadContext {
    ImageMetadataReader& reader;
    const MetadataSwitch& metadataSwitch;
    QThreadPool& metadataLane;
    UnreadableFileMemory::FailureSnapshotNotes& failureSnapshotNotes;
};

// Reads one file of a File Import. A file below a chosen item is opened only relative to the
// item's held descriptor (no symbolic link at any component), the item and the file are
// confirmed before and after the read, and the read's outcome is dropped when either no
// longer matches. A file without a chosen item is opened by its path. An unreadable file is
// noted only when it did not change while it was read. The gate and `isCancelled` (none: never
// cancelled) are asked on entry and again once the file is open. Every blocking step runs on the
// metadata lane; resumes on the main thread. Never throws.
QCoro::Task<PathImportReadResult> readImportInput(ChosenFileReadContext context, PathImportInput input,
                                                 std::shared_ptr<PathImportReaderGate> gate,
                                                 std::function<bool()> isCancelled = {});

// The error number an unexpected failure of opening a chosen item's file stands for: a system
// error's own number, else the thread's error number; 5 (EIO) when that is 0. Call it in the
// handler, before errno can change.
int openingErrorCode(std::exception_ptr error);

// At most `limit` user-perceived characters of `text`, then "…" when it was longer.
std::string cutToCharacters(const std::string& text, size_t limit);
// The file's path as the log shows it: at most 1024 characters, then "…".
std::string loggedPath(const std::string& path);

}  // namespace ovelmere
