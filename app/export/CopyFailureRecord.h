#pragma once

#include <optional>
#include <string>

#include <QUuid>

namespace ovelmere {

// Why an output slot of a copy or export ended without a file.
enum class FailureReason { unreadableSource, destinationError, destinationOccupied, unknown };

// One failed output slot of a copy or export run.
struct CopyFailureRecord {
    QUuid id = QUuid::createUuid();
    std::string path{};  // the source file's path
    FailureReason reason = FailureReason::unknown;
    std::optional<std::string> destinationPath{};  // where it matters (an occupied destination)
    std::optional<std::string> detail{};
    bool operator==(const CopyFailureRecord&) const = default;
};

// A failed file-system call as the copy and export services carry it: the errno value, the side
// of the copy it happened on, and the sentence shown to the user.
struct FileWriteError {
    int code = 0;           // errno: compare with EACCES, ENOSPC, never numbers
    bool readSide = false;  // the source could not be opened or read
    std::string description{};
};

// The reason an error stands for: a source that is missing or refused is unreadable; a
// destination that is refused, full or read-only is a destination error; anything else unknown.
FailureReason failureReasonFor(const FileWriteError& error);

// The words of a reason inside the services' sentences: "unreadable source", "destination
// error", "destination occupied", "unknown".
const char* failureReasonWords(FailureReason reason);

// The operation-log reason code of a failure record ("copy_failed" for an unknown reason).
const char* failureReasonCode(FailureReason reason);

}  // namespace ovelmere
