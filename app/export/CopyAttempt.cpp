/*
 * Takes one copy from its source to its destination in two halves, so that writing the bytes can
 * run apart from the flush and the naming. The first half either ends with a finished Attempt or
 * hands on a PendingFile, which the second half consumes. Both turn a staged-write outcome into an
 * Attempt through the same function, so results and messages agree whichever half ended it. The
 * test hook is the only state shared between calls and sits behind its own mutex.
 */
#include "app/export/CopyAttempt.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "app/cloud/CloudFileClass.h"
#include "app/export/SourceFile.h"
#include "app/export/SourceSkips.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

// The outcome of an attempt that ends before anything is written: a source not whole on the
// disk, or a folder that cannot be made.
std::optional<CopyService::Attempt> attemptBeforeWriting(const fs::path& source, const fs::path& destination)
{
    // Classified before the folder is made, so a source that is passed over leaves no empty folder
    // behind.
    if (isSkippedSource(classifyCloudFile(source.string())))
        return CopyService::Attempt{.kind = CopyService::Attempt::Kind::onlineOnlyPlaceholder};
    const fs::path folder = destination.parent_path();
    std::error_code made;
    fs::create_directories(folder, made);
    if (!made)
        return std::nullopt;
    return CopyService::Attempt{.kind = CopyService::Attempt::Kind::directoryFailed,
                                .stagedWriteUsed = true,
                                .reason = FailureReason::destinationError,
                                .message = "Failed to create directory '" + folder.string() + "': " + made.message()};
}

CopyService::Attempt attemptFor(const StagedWrite::Outcome& outcome, const fs::path& source,
                                const fs::path& destination)
{
    using Kind = CopyService::Attempt::Kind;
    switch (outcome.result) {
    case StagedWrite::Result::written:
        return {.kind = Kind::copied, .stagedWriteUsed = outcome.stagedWriteUsed};
    case StagedWrite::Result::destinationOccupied:
        return {.kind = Kind::destinationOccupied,
                .stagedWriteUsed = outcome.stagedWriteUsed,
                .reason = FailureReason::destinationOccupied,
                .message = "Not copied — a file already exists at '" + destination.string() +
                           "'. Nothing was overwritten."};
    case StagedWrite::Result::failed:
        break;
    }
    // A failure that carries no error becomes code 0 on the write side, which failureReasonFor
    // maps to unknown.
    const FileWriteError error = outcome.error.value_or(FileWriteError{});
    FailureReason reason = failureReasonFor(error);
    // EACCES on the write side counts as a destination error; if the source cannot be read at this
    // moment, the source is named instead.
    if (reason == FailureReason::destinationError && ::access(source.c_str(), R_OK) != 0)
        reason = FailureReason::unreadableSource;
    return {.kind = Kind::copyFailed,
            .stagedWriteUsed = outcome.stagedWriteUsed,
            .reason = reason,
            .message = "Failed to copy '" + source.filename().string() + "' to '" + destination.string() +
                       "': " + error.description};
}

std::mutex writeHookMutex;
std::function<void(const fs::path&)> writeHook;

}  // namespace

void setCopyWriteHookForTesting(std::function<void(const fs::path& destination)> hook)
{
    const std::lock_guard lock(writeHookMutex);
    writeHook = std::move(hook);
}

PreparedCopy prepareCopyAttempt(const fs::path& source, const fs::path& destination,
                                StagedWrite::StagingFolders& staging)
{
    std::function<void(const fs::path&)> hook;
    {
        const std::lock_guard lock(writeHookMutex);
        // Copied out under the lock and called after it is released, so a hook that blocks does
        // not hold the mutex against setCopyWriteHookForTesting or other copies.
        hook = writeHook;
    }
    if (hook)
        hook(destination);
    if (std::optional<CopyService::Attempt> ended = attemptBeforeWriting(source, destination))
        return {.attempt = std::move(*ended)};
    std::variant<StagedWrite::Outcome, StagedWrite::PendingFile> begun = StagedWrite::beginNew(
        destination, [&source, &destination](int file) { return copyFileContents(source, file, destination); },
        staging);
    // An Outcome here means that nothing waits: the write failed, the destination was taken, or
    // the copy already has its name.
    if (const StagedWrite::Outcome* outcome = std::get_if<StagedWrite::Outcome>(&begun))
        return {.attempt = attemptFor(*outcome, source, destination)};
    auto file = std::make_shared<StagedWrite::PendingFile>(std::move(std::get<StagedWrite::PendingFile>(begun)));
    struct stat facts {};
    // A failed fstat leaves the size at 0 and does not fail the copy.
    const int64_t bytes = ::fstat(file->descriptor(), &facts) == 0 ? static_cast<int64_t>(facts.st_size) : 0;
    return {.file = std::move(file), .bytes = bytes};
}

CopyService::Attempt finishCopyAttempt(StagedWrite::PendingFile& file, const fs::path& source)
{
    // Taken before the move on the next line, since the messages need the path after the pending
    // file is given away.
    const fs::path destination = file.destination();
    return attemptFor(StagedWrite::finishNew(std::move(file)), source, destination);
}

}  // namespace ovelmere
