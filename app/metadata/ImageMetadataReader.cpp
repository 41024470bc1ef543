/*
 * Reads a photo's metadata through separate worker processes and turns whatever comes back into a
 * MetadataReadOutcome. A call passes from readProperties() through readOnce(), which holds the
 * admission, and readAdmitted(), which owns the open file, to readDescriptor(), which talks to a
 * reader, and classify(), which judges the answer. The first snapshot of the file is compared
 * again after admission, on the opened descriptor and after the reply, so properties are returned
 * only if the file still looks the same. Readers are shared through a pool, and failures to start
 * one are reported against a shared streak.
 */
#include "app/metadata/ImageMetadataReader.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/metadata/ReaderProcesses.h"
#include "platform/files/ContentFile.h"
#include "platform/files/PathText.h"

namespace ovelmere {
namespace {

constexpr char kWorkerName[] = "OvelmereTagwell";

// Exit codes that show the worker itself came up, even if it never began a decode. classify() ends
// the launch-failure streak on them.
bool isStartedCode(int code)
{
    return code == 0 || code == 65 || code == 66 || code == 67 || code == 68 || code == 70;
}

// Leaves out 65 and 68, which isStartedCode() accepts: after those the worker did run, but it is
// retired instead of getting another photo.
bool isReusableCode(int code)
{
    return code == 0 || code == 66 || code == 67 || code == 70;
}

MetadataReadOutcome onlineOnly()
{
    return MetadataReadOutcome::failed(
        "The source became online only before its metadata could be read. Make it available offline, then retry.");
}

// Like onlineOnly(), this is a failed() outcome, which leaves the file open for retry.
// unreadable() is used where the file itself is to blame.
MetadataReadOutcome changedWhileWaiting()
{
    return MetadataReadOutcome::failed(
        "The file changed while waiting for the metadata reader. It remains available for retry.");
}

// The nanoseconds are kept so that a rewrite to the same size within the same second still gives a
// different snapshot, where the file system records times that finely.
StatSnapshot snapshotOf(const struct stat& status)
{
    return StatSnapshot{.device = static_cast<int64_t>(status.st_dev),
                        .inode = static_cast<uint64_t>(status.st_ino),
                        .size = static_cast<int64_t>(status.st_size),
                        .modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec),
                        .modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

// A snapshot of a regular, non-empty file, or the answer for one that is not.
// (This system has no dataless cloud placeholders; EDEADLK keeps its meaning anyway.)
std::variant<StatSnapshot, MetadataReadOutcome> checked(int result, const struct stat& status)
{
    if (result != 0) {
        // errno is copied before anything else can overwrite it, so callers must pass the result
        // on straight after their stat call.
        const int error = errno;
        return error == EDEADLK ? onlineOnly() : MetadataReadOutcome::unreadable(errnoText(error));
    }
    // The kind is judged before the size, so a directory, or a link seen by lstat(), is reported
    // as what it is and not as empty.
    if (!S_ISREG(status.st_mode))
        return MetadataReadOutcome::unreadable("it is " + platform::fileKindName(status.st_mode) +
                                               ", not a regular file");
    if (status.st_size < 1)
        return MetadataReadOutcome::unreadable("it is empty");
    return snapshotOf(status);
}

std::variant<StatSnapshot, MetadataReadOutcome> look(const std::filesystem::path& file)
{
    struct stat status {};
    const int result = ::lstat(file.c_str(), &status);  // a link is never read through
    return checked(result, status);
}

// "IMG_1.CR2" gives "cr2", "scan.tar.GZ" gives "gz", and a name without an extension gives an
// empty string.
std::string lowerCasedExtension(const std::filesystem::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    // tolower() is undefined for negative values other than EOF, and bytes of non-ASCII names can
    // be negative as plain char, hence the cast to unsigned char.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// For verdicts drawn from how the reader ended, by time limit or signal, and not from a code it
// returned. The log line keeps the reason, with the path escaped.
MetadataReadOutcome unreadableAfterReader(const std::filesystem::path& file, const std::string& why)
{
    metadataReaderLog().notice("Could not read \"" + platform::escapedPathText(file.native()) + "\": " + why + ".");
    return MetadataReadOutcome::unreadable(why);
}

// True only for a finished decode with properties from a reader that is still running. Everything
// else, a plain verdict such as 66 included, makes readDescriptor() ask a new reader if this one
// has served other photos.
bool isOrdinaryAnswer(const Exchange& exchange)
{
    const auto* ending = std::get_if<PhotoEnding>(&exchange);
    return ending && !ending->readerExited && ending->exitCode == 0 && ending->beganDecode && ending->properties;
}

}  // namespace

std::filesystem::path ImageMetadataReader::defaultWorkerPath()
{
    // Looks for the worker beside the running program: /opt/viewer/bin/app gives
    // /opt/viewer/bin/OvelmereTagwell. The error_code overload reports a failed lookup without
    // throwing.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : program.parent_path()) / kWorkerName;
}

ImageMetadataReader::ImageMetadataReader(std::filesystem::path workerPath, const MetadataReaderSettings& settings,
                                         WorkerAdmission& admission, ReaderPool& pool, LaunchFailureStreak& streak,
                                         OpenFileSampler& sampler)
    : m_workerPath(std::move(workerPath)),
      m_settings(settings),
      m_admission(admission),
      m_pool(pool),
      m_streak(streak),
      m_sampler(sampler)
{
}

// Device and inode are compared only when the caller supplied them. Size and modification date are
// required, so leaving out either one counts as a mismatch.
bool ImageMetadataReader::attributesMatch(const ExpectedFileAttributes& expected, const StatSnapshot& snapshot)
{
    if (expected.systemNumber && *expected.systemNumber != snapshot.device)
        return false;
    if (expected.systemFileNumber && *expected.systemFileNumber != snapshot.inode)
        return false;
    if (!expected.size || *expected.size != snapshot.size)
        return false;
    if (!expected.modificationDate)
        return false;
    // At present-day values a double holds seconds in steps of about 0.24 microseconds, so exact
    // equality would fail on rounding alone. With an expected 1700000000.25, a file at 250000400
    // ns is 0.4 microseconds off and matches, while one 2 microseconds off does not.
    const double seen = static_cast<double>(snapshot.modifiedSeconds) +
                        static_cast<double>(snapshot.modifiedNanoseconds) / 1e9;
    return std::fabs(*expected.modificationDate - seen) <= 0.000001;
}

MetadataReadOutcome ImageMetadataReader::readProperties(const std::filesystem::path& file,
                                                        const std::optional<ExpectedFileAttributes>& expected)
{
    // Checked on each call before the file is looked at, so a missing worker is reported as a
    // stopFailure and not held against a photo.
    if (::access(m_workerPath.c_str(), X_OK) != 0)
        return stopFailure("The part of Ovelmere that reads photo details is missing from the application. Install "
                           "Ovelmere again before continuing.",
                           std::string("The worker program ") + kWorkerName + " was not found in the application bundle.");
    return readWithoutDownloads(file, expected);
}

MetadataReadOutcome ImageMetadataReader::readWithoutDownloads(const std::filesystem::path& file,
                                                              const std::optional<ExpectedFileAttributes>& expected)
{
    m_sampler.sampleIfDue();
    // The reading thread's cloud-download setting has no counterpart here: this system
    // has no dataless placeholders that a read could materialize.
    MetadataReadOutcome outcome = readOnce(file, expected);
    // Pauses this thread after a failed launch, so the next file does not run straight into the
    // same shortage. readOnce() has returned by now, so no admission is held during the sleep.
    // There is no pause when the failure stops the import anyway.
    if (outcome.kind == MetadataReadOutcome::Kind::failed && outcome.failure.isLaunchFailure &&
        !outcome.failure.stopsImport)
        std::this_thread::sleep_for(std::chrono::duration<double>(m_settings.launchFailurePause));
    return outcome;
}

MetadataReadOutcome ImageMetadataReader::readOnce(const std::filesystem::path& file,
                                                  const std::optional<ExpectedFileAttributes>& expected)
{
    auto first = look(file);
    if (auto* answer = std::get_if<MetadataReadOutcome>(&first))
        return std::move(*answer);
    const StatSnapshot s0 = std::get<StatSnapshot>(first);
    // Compared before admission, so a file already known to have changed takes no slot. Without
    // expected attributes this check is skipped.
    if (expected && !attributesMatch(*expected, s0))
        return MetadataReadOutcome::failed(
            "The file changed before its metadata could be read. It remains available for retry.");
    // A refusal means nothing was admitted, so this path must not call release().
    if (std::optional<MetadataReadFailure> refused = m_admission.admit())
        return MetadataReadOutcome::failed(std::move(*refused));
    // The early returns that follow admission all sit inside readAdmitted(), so each of them comes
    // back to the one release() below. A return added between these two lines would keep the slot
    // taken.
    MetadataReadOutcome outcome = readAdmitted(file, s0);
    m_admission.release();
    return outcome;
}

MetadataReadOutcome ImageMetadataReader::readAdmitted(const std::filesystem::path& file, const StatSnapshot& first)
{
    // Admission may have taken a while, so the path is looked at again and must show the same
    // snapshot before it is opened.
    auto second = look(file);
    if (auto* answer = std::get_if<MetadataReadOutcome>(&second))
        return std::move(*answer);
    if (std::get<StatSnapshot>(second) != first)
        return changedWhileWaiting();
    // The path can still change after the look above. O_NONBLOCK keeps the open from hanging if it
    // has become a pipe, O_NOFOLLOW makes a link fail with ELOOP, and O_CLOEXEC keeps the
    // descriptor from being inherited by a program started meanwhile.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        // Running out of descriptors is a condition of the process or the system, not of the
        // photo, so it counts as a launch failure and the file gets no verdict.
        if (error == ENFILE || error == EMFILE)
            return launchFailure(m_streak, "The open-file limit prevented the metadata reader from starting.",
                                 "opening the source file", error);
        if (error == EDEADLK)
            return onlineOnly();
        return MetadataReadOutcome::unreadable(error == ELOOP ? "it is a symbolic link" : errnoText(error));
    }
    // The descriptor is owned here. readDescriptor() and classify() only borrow it, so their many
    // returns need no close of their own.
    MetadataReadOutcome outcome = readDescriptor(file, descriptor, first);
    ::close(descriptor);
    return outcome;
}

MetadataReadOutcome ImageMetadataReader::readDescriptor(const std::filesystem::path& file, int descriptor,
                                                        const StatSnapshot& first)
{
    struct stat status {};
    // Asks the descriptor and not the path, which settles that the file now open is the one seen
    // earlier, even if the name was given to another file just before the open.
    const int result = ::fstat(descriptor, &status);
    auto opened = checked(result, status);
    if (auto* answer = std::get_if<MetadataReadOutcome>(&opened))
        return std::move(*answer);
    if (std::get<StatSnapshot>(opened) != first)
        return changedWhileWaiting();

    const std::string extension = lowerCasedExtension(file);
    std::shared_ptr<Reader> reader = m_pool.take(m_workerPath.string());
    // A pool with nothing to offer is an ordinary case: a new reader is started, and a failed
    // start already carries the outcome to return.
    if (!reader) {
        ReaderStart start = spawnReader(m_workerPath.string(), m_streak);
        if (auto* failed = std::get_if<MetadataReadOutcome>(&start))
            return std::move(*failed);
        reader = std::get<std::shared_ptr<Reader>>(start);
    }
    // From here on photosServed includes this photo, so 1 means the reader has seen nothing else.
    Exchange exchange = awaitReply(*reader, descriptor, extension, m_settings.exchangeTimeLimit);

    // A verdict or fault from a reader that already served another photo is never
    // recorded against this photo: a fresh reader reads it again.
    if (reader->photosServed >= 2 && !isOrdinaryAnswer(exchange) && !std::holds_alternative<ExitUnverified>(exchange)) {
        const ReaderEnding ending = endReader(*reader, m_admission, m_settings);
        m_pool.retire(reader);
        // A replacement is started only once the old reader is known to have exited, so one
        // admission does not cover two live workers.
        if (ending != ReaderEnding::exited) {
            // failureFor() needs a CutShort. If the exchange ended in some other way, one is made
            // up from its summary and marked as infrastructure, which puts the blame on the reader
            // and not on the photo.
            const auto* cut = std::get_if<CutShort>(&exchange);
            const CutShort reason = cut ? *cut
                                        : CutShort{.message = "A reader that had served other photos was ended (" +
                                                              exchangeSummary(exchange) + ").",
                                                   .infrastructure = true};
            return failureFor(reason, ending, m_streak);
        }
        // Takes this photo out of the count again: photosServed at 5 is logged as 4 photos served
        // before.
        const std::string served = std::to_string(reader->photosServed - 1);
        if (const std::optional<int> verdict = exchangeVerdictCode(exchange))
            metadataReaderLog().notice(
                "A reader that had served " + served + " photos answered " + std::to_string(*verdict) +
                " for the next one, which is a verdict about the photo and not \"read fine\". Only a reader that has "
                "touched no other photo may give such a verdict, so that reader was ended and the photo is given to "
                "a new reader, whose answer is the one recorded.");
        else
            metadataReaderLog().notice("A reader that had served " + served +
                                         " photos did not give an ordinary answer for the next one (" +
                                         exchangeSummary(exchange) + "). It was ended, and the photo is given to a "
                                         "new reader.");
        // The new reader's exchange gets the full time limit again, so one photo can take about
        // twice exchangeTimeLimit. Its answer goes to classify() whatever it is, with no third
        // attempt.
        ReaderStart start = spawnReader(m_workerPath.string(), m_streak);
        if (auto* failed = std::get_if<MetadataReadOutcome>(&start))
            return std::move(*failed);
        reader = std::get<std::shared_ptr<Reader>>(start);
        exchange = awaitReply(*reader, descriptor, extension, m_settings.exchangeTimeLimit);
    }
    return classify(exchange, reader, file, descriptor, first);
}

// Settles both the outcome and the reader: each path hands the reader to the pool once, through
// checkIn() or retire(). The descriptor must still be open, because a successful read checks the
// file again through it.
MetadataReadOutcome ImageMetadataReader::classify(const Exchange& exchange, const std::shared_ptr<Reader>& reader,
                                                  const std::filesystem::path& file, int descriptor,
                                                  const StatSnapshot& first)
{
    if (const auto* cut = std::get_if<CutShort>(&exchange)) {
        // A cut-short exchange may leave the worker running, so it is ended before the pool drops
        // it. How that ending went also decides whether a timeout may count as a verdict.
        const ReaderEnding ending = endReader(*reader, m_admission, m_settings);
        m_pool.retire(reader);
        // A reader that has read nothing else and runs out of time on this file has given
        // a verdict about the file: offering it again on every scan would cost the whole
        // limit each time.
        if (ending == ReaderEnding::exited && reader->photosServed == 1 && !cut->infrastructure &&
            cut->code == ETIMEDOUT)
            return unreadableAfterReader(file, "the metadata reader ran past its time limit on it");
        return failureFor(*cut, ending, m_streak);
    }
    if (std::holds_alternative<ExitUnverified>(exchange)) {
        m_pool.retire(reader);
        return launchFailure(m_streak, "The metadata reader exit could not be verified.", "waiting for the worker",
                             std::nullopt);
    }
    const PhotoEnding& ending = std::get<PhotoEnding>(exchange);
    // Only a reader's first photo says anything about starting up, since a kept reader proved that
    // earlier. After a signal the exit code is not consulted, so only a begun decode counts.
    if (reader->photosServed == 1 && (ending.beganDecode || (!ending.signal && isStartedCode(ending.exitCode))))
        m_streak.reset();

    if (ending.signal) {
        m_pool.retire(reader);
        const std::string signal = std::to_string(*ending.signal);
        // A reader that served only this file and died in it (a crash in a decoding library,
        // or its own CPU limit) was killed by the file: it is unreadable until it changes.
        if (ending.beganDecode && reader->photosServed == 1)
            return unreadableAfterReader(file, "the metadata reader stopped with signal " + signal + " while reading it");
        if (ending.beganDecode)
            return MetadataReadOutcome::failed("The metadata reader stopped unexpectedly (signal " + signal +
                                               "). This file remains available for retry.");
        // The worker died before it touched the photo, so this is a failed start and the photo is
        // not marked unreadable.
        return launchFailure(m_streak, "The metadata reader stopped unexpectedly (signal " + signal + ") before it was ready.",
                             "starting the worker (it ended with signal " + signal + ")", std::nullopt);
    }

    // All four conditions must hold. The photo count is a strict limit and the memory one is not:
    // with keepPhotos at 50, a reader is kept after its 49th photo and retired after its 50th,
    // while a footprint of exactly keepMemoryMegabytes still passes.
    const bool keep = !ending.readerExited && isReusableCode(ending.exitCode) &&
                      reader->photosServed < m_settings.keepPhotos &&
                      ending.footprintMegabytes <= m_settings.keepMemoryMegabytes;
    if (ending.footprintMegabytes > m_settings.keepMemoryMegabytes)
        metadataReaderLog().notice("A reader is retired after " + std::to_string(reader->photosServed) +
                                   " photos because it holds " + std::to_string(ending.footprintMegabytes) +
                                   " MB of memory. The next photo gets a new reader.");
    // mayKeep is the veto of the single case and keep the general rule, and both must agree. Once
    // checked in, the reader may be taken by another read, so the code after settle() works from
    // ending and leaves reader alone.
    auto settle = [&](bool mayKeep) {
        if (mayKeep && keep)
            m_pool.checkIn(reader);
        else
            m_pool.retire(reader);
    };

    const int code = ending.exitCode;
    switch (code) {
    case 0:
        // Exit code 0 alone is not success. Without a begun decode the worker never became ready,
        // which is a launch failure; a decode without properties is a bad reply that leaves the
        // file open for retry.
        if (!ending.beganDecode) {
            settle(false);
            return launchFailure(m_streak, "The metadata reader returned an invalid response.",
                                 "starting the worker (it exited without becoming ready)", std::nullopt);
        }
        if (!ending.properties) {
            settle(false);
            return MetadataReadOutcome::failed(
                "The metadata reader returned an invalid response. This file remains available for retry.");
        }
        // The reader did its work, so it goes back to the pool before the file is checked. A file
        // that changed meanwhile says nothing against the reader.
        settle(true);
        {
            // Both views are needed: the descriptor shows a write into the same file, while the
            // path shows a new file moved over the old name, which leaves the open one untouched.
            // A stat call that fails is treated like a change.
            struct stat byDescriptor {};
            struct stat byPath {};
            if (::fstat(descriptor, &byDescriptor) == 0 && ::stat(file.c_str(), &byPath) == 0 &&
                snapshotOf(byDescriptor) == first && snapshotOf(byPath) == first)
                return MetadataReadOutcome::withProperties(*ending.properties);
        }
        return MetadataReadOutcome::failed(
            "The file changed while its metadata was being read. It remains available for retry.");
    case 65:
        settle(false);
        return MetadataReadOutcome::failed(
            "The source became unavailable while its metadata was being read. It remains available for retry.");
    // A verdict about the photo, so the reader itself may be kept. A reused reader's 66, 67 or 70
    // does not get this far, because readDescriptor() has the photo read again by a new one.
    case 66:
        settle(true);
        return MetadataReadOutcome::unreadable("no image reader took it for an image");
    case 67:
        settle(true);
        return MetadataReadOutcome::unreadable("its image properties could not be read");
    // Failed and not unreadable: the fault lies in handing over the result, so the file may be
    // tried again, but this reader is not kept.
    case 68:
        settle(false);
        return MetadataReadOutcome::failed(
            "The metadata for this file could not be returned safely. The file remains available for retry.");
    case 70:
        settle(true);
        metadataReaderLog().notice("No RAW reader on this computer took this file as the kind its name says (reader "
                                   "ended with 70). It is counted as a file that could not be read. " +
                                   platform::escapedPathText(file.native()));
        return MetadataReadOutcome::unreadable("no RAW reader took it for the kind its name says");
    // For an unknown code, the start of the decode decides the blame: exit 127 before it is a
    // failed launch, while exit 3 after it is a failure of this read that can be retried.
    default:
        settle(false);
        if (ending.beganDecode)
            return MetadataReadOutcome::failed("The metadata reader failed (exit " + std::to_string(code) +
                                               "). This file remains available for retry.");
        return launchFailure(m_streak, "The metadata reader failed (exit " + std::to_string(code) + ") before it was ready.",
                             "starting the worker (it exited with code " + std::to_string(code) + ")", std::nullopt);
    }
}

}  // namespace ovelmere
