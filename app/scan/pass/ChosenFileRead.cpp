/*
 * Reads one file for an import and sorts the outcome into a result kind. readImportInput takes one
 * of three routes: a path too long to open, a file without a chosen item, or a file that belongs
 * to one. Blocking work runs on context.metadataLane, with opening and reading queued as separate
 * steps and the gate checked between them. Opening failures are thrown as two local types, which
 * decide whether the photo or the chosen item is blamed, and reach the coroutine as an OpenAnswer.
 * An open descriptor passes from step to step and has to be closed on each way out.
 */
#include "app/scan/pass/ChosenFileRead.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QString>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/scan/common/CloudFileClass.h"
#include "app/scan/picks/FileIdentityChecks.h"
#include "app/scan/picks/FileImportProbes.h"
#include "app/scan/reading/FolderListing.h"
#include "app/scan/reading/ScanFileReader.h"
#include "app/scan/reading/ScanUtilities.h"
#include "platform/files/ContentFile.h"
#include "platform/files/PathText.h"
#include "platform/log/Logger.h"

namespace ovelmere {
namespace {

// Counted in characters as a reader sees them, not in bytes.
constexpr size_t kLoggedPathLimit = 1024;

// The file inside a chosen item could not be opened, or is not the file listed.
struct PhotoOpenFailure {
    // Stays 0 when the entry opened but is not a regular file; reason then carries the
    // explanation.
    int code = 0;
    std::string reason{};  // what the entry is, where that says more than the error
};

// Anything else of the opening failed: counts against the chosen item.
struct ItemFailure {
    int code = 0;
};

// A check can fail without setting errno. The fallback keeps such a failure from carrying code 0,
// which would read as success.
int orDefault(int code, int fallback)
{
    return code != 0 ? code : fallback;
}

// What the opening step hands back to the coroutine. With kind handle and a descriptor of 0 or
// more, the receiver owns the descriptor and must close it.
struct OpenAnswer {
    enum class Kind { handle, pick, photo, driveGone };
    Kind kind = Kind::handle;
    int descriptor = -1;  // handle: -1 for a placeholder that was not opened
    int code = 0;
    std::string reason{};  // photo: what the entry is, when known
};

// Accepts plain components only, so the path cannot climb out of the chosen folder: "a/b.jpg"
// passes, while "/a", "a//b", "a/" and "../x" are refused.
bool validRelativePath(const std::string& rel)
{
    if (rel.empty() || rel.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(rel.find('/', start), rel.size());
        const std::string_view piece(rel.data() + start, end - start);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (end == rel.size())
            return true;
        start = end + 1;
    }
}

// Returns a descriptor that the caller must close, or throws. For a chosen file that is a
// duplicate of the item's own descriptor; for a chosen folder the file is opened relative to the
// folder's descriptor, so a folder swapped at the same path is not followed.
int openInsideChosenItem(const PathImportInput& input, int itemDescriptor, bool isFile)
{
    int descriptor = -1;
    if (isFile) {
        // The duplicate stays open after the item's descriptor is closed, but the two share one
        // file offset.
        descriptor = ::fcntl(itemDescriptor, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            throw ItemFailure{orDefault(errno, EIO)};
    } else {
        if (!input.basePath)
            throw PhotoOpenFailure{EINVAL};
        const std::string prefix = folderPathBytesWithSlash(*input.basePath);
        // The slash at the end of the prefix matters: "/p/ab/x.jpg" does not lie inside "/p/a".
        if (!input.path.starts_with(prefix))
            throw PhotoOpenFailure{ESTALE};
        const std::string rel = input.path.substr(prefix.size());
        if (!validRelativePath(rel))
            throw PhotoOpenFailure{EINVAL};
        const std::string text = repairedUtf8(rel);
        open_how how{};
        how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
        // Refuses a symbolic link in any component of the path, where O_NOFOLLOW would look only
        // at the last one. The kernel reports such a link as ELOOP, which gets its own reason
        // below.
        how.resolve = RESOLVE_NO_SYMLINKS;
        descriptor = int(::syscall(SYS_openat2, itemDescriptor, text.c_str(), &how, sizeof how));
        if (descriptor < 0) {
            const int error = orDefault(errno, EIO);
            if (error == ELOOP)
                throw PhotoOpenFailure{error, "a symbolic link stands on its path, and none is followed inside a "
                                              "chosen folder"};
            throw PhotoOpenFailure{error};
        }
        // A FIFO, socket or device opens without waiting (O_NONBLOCK) and is named for what it is.
        struct stat status{};
        // Asks about the opened descriptor, not the name, so the answer holds for the file that
        // will be read. errno is saved before close, which may change it.
        if (::fstat(descriptor, &status) != 0) {
            const int error = orDefault(errno, EIO);
            ::close(descriptor);
            throw PhotoOpenFailure{error};
        }
        if (!S_ISREG(status.st_mode)) {
            ::close(descriptor);
            throw PhotoOpenFailure{0, "it is " + platform::fileKindName(status.st_mode) + ", not a photo"};
        }
    }
    // The same mismatch is blamed differently: on the chosen item when that item is the file, and
    // on the single photo when the item is a folder.
    if (const std::optional<int> error = confirmSameFile(descriptor, input.path)) {
        ::close(descriptor);
        if (isFile)
            throw ItemFailure{orDefault(*error, EIO)};
        throw PhotoOpenFailure{orDefault(*error, EIO)};
    }
    return descriptor;
}

// Opens a file that belongs to no chosen item, on the lane's thread. -1 for a file whose bytes
// are elsewhere (never opened, so never fetched) and for one that does not open: the read by
// its path then says what it is.
int openFileByPath(const std::string& path)
{
    const CloudFileClass where = classifyCloudFile(path);
    if ((where == CloudFileClass::placeholder && !unallocatedLocalFileSize(path)) ||
        where == CloudFileClass::unknownAllocation)
        return -1;
    int descriptor = -1;
    do {
        // O_NONBLOCK keeps a FIFO from stalling the lane, O_NOFOLLOW refuses a link as the last
        // component, and O_NOCTTY keeps a terminal from becoming the controlling one. An open
        // interrupted by a signal is tried again.
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Runs on the lane's thread.
OpenAnswer openPickedFile(const PathImportInput& input)
{
    // Needs a scope; readImportInput calls this only after handling inputs without one.
    const FileImportScopedPick& scope = *input.scope;
    const bool isFile = scope.pick().kind == FileImportPick::Kind::file;
    // A missing drive outranks the kind of failure passed in, because unplugging it makes items
    // and photos fail alike. The code is kept for the log.
    auto failed = [&](OpenAnswer::Kind kind, int code) {
        return OpenAnswer{.kind = pickDriveIsGone(scope.pick()) ? OpenAnswer::Kind::driveGone : kind, .code = code};
    };
    try {
        // Cleared so that a value left by an earlier call is not reported as the cause; if it is
        // still 0 after a failure, EIO is used.
        errno = 0;
        if (!scope.isStillValid())
            throw ItemFailure{orDefault(errno, EIO)};
        // A sparse file on a local disk is opened: its read says what it is.
        const CloudFileClass where = classifyCloudFile(input.path);
        // The empty answer means kind handle with descriptor -1, which readImportInput reports as
        // an online-only placeholder. The file is never opened here.
        if ((where == CloudFileClass::placeholder && !unallocatedLocalFileSize(input.path)) ||
            where == CloudFileClass::unknownAllocation)
            return {};
        errno = 0;
        int descriptor = -1;
        // The descriptor is stored outside the lambda because the call can come back empty even
        // after the lambda has opened the file, and it must then still be closed.
        const std::optional<bool> ran = scope.withVerifiedDescriptor([&](int itemDescriptor) {
            descriptor = openInsideChosenItem(input, itemDescriptor, isFile);
            return true;
        });
        if (!ran) {
            // Saved before close can overwrite it.
            const int error = errno;
            if (descriptor >= 0)  // opened, but the item was not confirmed after
                ::close(descriptor);
            throw ItemFailure{orDefault(error, EIO)};
        }
        return {.descriptor = descriptor};
    } catch (const PhotoOpenFailure& failure) {
        OpenAnswer answer = failed(OpenAnswer::Kind::photo, failure.code);
        answer.reason = failure.reason;
        return answer;
    } catch (const ItemFailure& failure) {
        return failed(OpenAnswer::Kind::pick, failure.code);
    } catch (...) {
        // Other exceptions count against the chosen item, with the best error code that can be
        // drawn from them.
        return failed(OpenAnswer::Kind::pick, openingErrorCode(std::current_exception()));
    }
}

// The verdict of the check made after reading. driveGone is kept beside the kind, and
// readImportInput looks at it first.
struct Reconfirmation {
    enum class Kind { confirmed, pick, photo };
    Kind kind = Kind::confirmed;
    int code = 0;
    bool driveGone = false;
};

// Repeats the checks after the read, since the item or the file may have been replaced meanwhile.
// A lost item falls back to ESTALE and a file mismatch to EIO when no code is known.
Reconfirmation reconfirmPickedFile(const FileImportScopedPick& scope, int descriptor, const std::string& path)
{
    errno = 0;
    if (!scope.isStillValid())
        return {.kind = Reconfirmation::Kind::pick, .code = orDefault(errno, ESTALE),
                .driveGone = pickDriveIsGone(scope.pick())};
    const std::optional<int> error = confirmSameFile(descriptor, path);
    if (!error)
        return {};
    const bool isFolder = scope.pick().kind == FileImportPick::Kind::directory;
    // A changed file inside a chosen folder costs only that photo; a changed chosen file counts
    // against the pick itself.
    return {.kind = isFolder ? Reconfirmation::Kind::photo : Reconfirmation::Kind::pick, .code = orDefault(*error, EIO),
            .driveGone = pickDriveIsGone(scope.pick())};
}

const platform::Logger& scanLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Scan");
    return logger;
}

const char* kindWord(const FileImportScopedPick& scope)
{
    return scope.pick().kind == FileImportPick::Kind::directory ? "folder" : "file";
}

PathImportReadResult verificationRefusedResult(int code, const FileImportScopedPick& scope, const std::string& path)
{
    scanLog().error("File Import could not confirm the chosen " + std::string(kindWord(scope)) + " " +
                    loggedPath(scope.url()) + " while reading " + loggedPath(path) + ": " + systemErrorText(code) +
                    ". It stays open for another try.");
    // The outer path is the file being read, while verification.path names the chosen item; for a
    // folder the two differ.
    return {.kind = PathImportReadResult::Kind::verificationRefused, .path = path,
            .verification = {.path = scope.url(), .code = int32_t(code),
                             .isFolder = scope.pick().kind == FileImportPick::Kind::directory}};
}

PathImportReadResult photoSetAsideResult(int code, const std::string& path, const std::string& reason = {})
{
    scanLog().error("File Import could not open " + loggedPath(path) + " inside the chosen folder: " +
                    (reason.empty() ? systemErrorText(code) : reason) + ". It was set aside as unreadable.");
    // The result carries a reason only when the caller gave one. The text for a bare error code
    // goes to the log alone.
    return {.kind = PathImportReadResult::Kind::photoSetAside, .path = path,
            .reason = reason.empty() ? std::string()
                                     : "Could not open \"" + platform::escapedPathText(path) +
                                           "\" inside the chosen folder: " + reason + "."};
}

PathImportReadResult driveGoneResult(int code, const FileImportScopedPick& scope, const std::string& path)
{
    scanLog().error("File Import: the drive that holds the chosen " + std::string(kindWord(scope)) + " " +
                    loggedPath(scope.url()) + " could not be found (while reading " + loggedPath(path) + ": " +
                    systemErrorText(code) + "). It waits for the drive.");
    return {.kind = PathImportReadResult::Kind::driveGone, .path = path};
}

// Decides which failed reads are noted as snapshots; skips for other reasons are not.
bool skippedAsUnreadable(const ScanRawTaskOutcome& task)
{
    return task.outcome.kind == ScanRawOutcome::Kind::skipped && task.outcome.reason == ImportSkipReason::unreadable;
}

// The read of an opened file, the note of an unreadable one and the re-confirmation, on
// the lane's thread; the descriptor is closed before it returns.
struct PickedRead {
    ScanRawTaskOutcome task{};
    Reconfirmation reconfirmation{};
};

}  // namespace

// Call it before anything else can change errno, which serves as the code when the exception has
// none of its own. A std::system_error with ENOENT in the generic category gives ENOENT; a
// std::runtime_error while errno is 0 gives EIO.
int openingErrorCode(std::exception_ptr error)
{
    const int current = errno;  // before anything below can change it
    int code = current;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        // Only these two categories hold errno values; a number from another category would be
        // misread as one.
        const std::error_category& category = failure.code().category();
        if (category == std::generic_category() || category == std::system_category())
            code = failure.code().value();
    } catch (...) {
    }
    return orDefault(code, EIO);
}

// Cuts between graphemes, so an accented letter or emoji made of several code units is not split.
// With a limit of 3, "abcd" becomes "abc…" and "abc" stays as it is.
std::string cutToCharacters(const std::string& text, size_t limit)
{
    const QString whole = QString::fromStdString(text);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, whole);
    size_t counted = 0;
    while (counted < limit && characters.toNextBoundary() != -1)
        ++counted;
    // Either the text ran out before the limit or the limit fell exactly on its end; in both cases
    // nothing was cut, so no ellipsis is added.
    if (counted < limit || characters.position() == whole.size())
        return text;
    return whole.left(characters.position()).toStdString() + "…";
}

std::string loggedPath(const std::string& path)
{
    return cutToCharacters(path, kLoggedPathLimit);
}

QCoro::Task<PathImportReadResult> readImportInput(ChosenFileReadContext context, PathImportInput input,
                                                 std::shared_ptr<PathImportReaderGate> gate,
                                                 std::function<bool()> isCancelled)
{
    const std::string path = input.path;
    // Asked before anything is opened and again after the opening step, because the gate can close
    // or the pass be cancelled while the coroutine is suspended. An empty isCancelled counts as
    // not cancelled.
    const auto mayOpen = [&] { return !gate->isClosed() && !(isCancelled && isCancelled()); };
    if (!mayOpen())
        co_return PathImportReadResult{.kind = PathImportReadResult::Kind::notOpened, .path = path};

    // Nothing opens by a path the system refuses as too long, below a chosen item or not: the
    // read says so rather than leave it to the cloud gates, which would call it online-only.
    if (pathIsTooLongToOpen(path)) {
        auto reading = QtConcurrent::run(&context.metadataLane, [context, path] {
            ScanRawTaskOutcome task = readScanFile(context.reader, context.metadataSwitch, path);
            // Runs on the lane's thread, right after the failed read, so that little time is left
            // for the file to change before it is noted.
            if (skippedAsUnreadable(task))
                context.failureSnapshotNotes.noteFailure(path, task.preRead);
            return task;
        });
        ScanRawTaskOutcome task = co_await reading;
        co_return PathImportReadResult{.kind = PathImportReadResult::Kind::metadata, .path = path, .outcome = std::move(task)};
    }

    // A file without a chosen item: opened first, so that a read still queued on the lane when
    // the gate closes reads nothing; a still is then read through that descriptor.
    if (!input.scope) {
        auto openingByPath = QtConcurrent::run(&context.metadataLane, [path] { return openFileByPath(path); });
        const int descriptor = co_await openingByPath;
        // The coroutine owns the descriptor between the two steps, so leaving here has to close
        // it.
        if (!mayOpen()) {
            if (descriptor >= 0)
                ::close(descriptor);
            co_return PathImportReadResult{.kind = PathImportReadResult::Kind::notOpened, .path = path};
        }
        auto reading = QtConcurrent::run(&context.metadataLane, [context, path, descriptor] {
            // A video gets no descriptor and is read by its path, as is a file that did not open.
            // The descriptor of a video still stays open until the read is over.
            const std::optional<int> stillDescriptor = descriptor < 0 || isVideoExtension(lowerExtension(path))
                                                           ? std::nullopt
                                                           : std::optional<int>(descriptor);
            ScanRawTaskOutcome task =
                readScanFile(context.reader, context.metadataSwitch, path, std::nullopt, stillDescriptor);
            if (descriptor >= 0)
                ::close(descriptor);
            if (skippedAsUnreadable(task))
                context.failureSnapshotNotes.noteFailure(path, task.preRead);
            return task;
        });
        ScanRawTaskOutcome task = co_await reading;
        co_return PathImportReadResult{.kind = PathImportReadResult::Kind::metadata, .path = path, .outcome = std::move(task)};
    }

    const std::shared_ptr<FileImportScopedPick> scope = input.scope;
    // The lambda copies input, and with it the shared pointer, so the chosen item stays alive
    // while the lane works.
    auto opening = QtConcurrent::run(&context.metadataLane, [input] { return openPickedFile(input); });
    const OpenAnswer opened = co_await opening;
    switch (opened.kind) {
    case OpenAnswer::Kind::pick:
        co_return verificationRefusedResult(opened.code, *scope, path);
    case OpenAnswer::Kind::photo:
        co_return photoSetAsideResult(opened.code, path, opened.reason);
    case OpenAnswer::Kind::driveGone:
        co_return driveGoneResult(opened.code, *scope, path);
    case OpenAnswer::Kind::handle:
        break;
    }
    // Nothing failed here: the bytes are not on this machine, so the file is reported as skipped
    // instead of set aside.
    if (opened.descriptor < 0)
        co_return PathImportReadResult{
            .kind = PathImportReadResult::Kind::metadata, .path = path,
            .outcome = {.path = path, .outcome = ScanRawOutcome::skipped(ImportSkipReason::onlineOnlyPlaceholder)}};
    if (!mayOpen()) {
        ::close(opened.descriptor);
        co_return PathImportReadResult{.kind = PathImportReadResult::Kind::notOpened, .path = path};
    }

    const int descriptor = opened.descriptor;
    // The order inside matters: the descriptor must stay open through the read and the
    // re-confirmation, which compares it with the path, and is closed last.
    auto reading = QtConcurrent::run(&context.metadataLane, [context, scope, path, descriptor] {
        PickedRead read;
        const std::optional<int> stillDescriptor =
            isVideoExtension(lowerExtension(path)) ? std::nullopt : std::optional<int>(descriptor);
        read.task = readScanFile(context.reader, context.metadataSwitch, path, path, stillDescriptor);
        if (skippedAsUnreadable(read.task))
            context.failureSnapshotNotes.noteFailure(path, read.task.preRead);
        read.reconfirmation = reconfirmPickedFile(*scope, descriptor, path);
        ::close(descriptor);
        return read;
    });
    PickedRead read = co_await reading;
    const Reconfirmation& again = read.reconfirmation;
    // The read counts only when the file was confirmed afterwards. In the cases below its outcome
    // is dropped, because the bytes may have come from another file.
    if (again.kind == Reconfirmation::Kind::confirmed)
        co_return PathImportReadResult{.kind = PathImportReadResult::Kind::metadata, .path = path,
                                      .outcome = std::move(read.task)};
    // Tested before the kind, so that an unplugged drive makes the item wait instead of setting a
    // photo aside as unreadable.
    if (again.driveGone)
        co_return driveGoneResult(again.code, *scope, path);
    if (again.kind == Reconfirmation::Kind::photo)
        co_return photoSetAsideResult(again.code, path);
    co_return verificationRefusedResult(again.code, *scope, path);
}

}  // namespace ovelmere
