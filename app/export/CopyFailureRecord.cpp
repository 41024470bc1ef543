/*
 * Sorts a failed file-system call into a FailureReason by its errno value and by the side of the
 * copy it struck, and turns a reason into words for messages or a code for the operation log.
 */
#include "app/export/CopyFailureRecord.h"

#include <cerrno>

namespace ovelmere {

FailureReason failureReasonFor(const FileWriteError& error)
{
    // The side is tested first because one errno means different things: EACCES blames the source
    // while reading and the destination while writing. ENOENT has a reason of its own only on the
    // read side.
    if (error.readSide) {
        if (error.code == EACCES || error.code == EPERM || error.code == ENOENT || error.code == ELOOP ||
            error.code == ENOTDIR)
            return FailureReason::unreadableSource;
        return FailureReason::unknown;
    }
    switch (error.code) {
    case EACCES:
    case EPERM:
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EFBIG:
        return FailureReason::destinationError;
    default:
        return FailureReason::unknown;
    }
}

const char* failureReasonWords(FailureReason reason)
{
    switch (reason) {
    case FailureReason::unreadableSource:
        return "unreadable source";
    case FailureReason::destinationError:
        return "destination error";
    case FailureReason::destinationOccupied:
        return "destination occupied";
    case FailureReason::unknown:
        break;
    }
    return "unknown";
}

const char* failureReasonCode(FailureReason reason)
{
    switch (reason) {
    case FailureReason::unreadableSource:
        return "unreadable_source";
    case FailureReason::destinationError:
        return "destination_error";
    case FailureReason::destinationOccupied:
        return "destination_occupied";
    case FailureReason::unknown:
        break;
    }
    return "copy_failed";
}

}  // namespace ovelmere
