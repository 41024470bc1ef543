/*
 * Supplies the behaviour behind the discovery records: folder identities, counting that cannot
 * overflow, the verdict on whether a walk was complete, and the sentences shown for drives that
 * were not. A walk changes its drive record through recordError, countExclusion and markStopped;
 * the result then sums and judges the records of all drives. The rest are helpers for error text,
 * for checking that a drive still answers, and for times counted from a shared reference point.
 */
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>

#include "app/savedscan/ScanDirectoryStream.h"

namespace ovelmere {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Subtracted by both time functions at the end, so that their results can be compared with each
// other.
constexpr double kReferenceDateOffset = 978'307'200.0;
constexpr const char* kNotRecorded = "This drive was not looked through. The reason was not recorded.";

std::string trimmed(const std::string& text)
{
    // Takes unsigned char because std::isspace is undefined for negative values, which bytes above
    // 127 can be as plain char.
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    size_t first = 0;
    while (first < text.size() && isBlank(static_cast<unsigned char>(text[first])))
        ++first;
    size_t last = text.size();
    // Stopping at `first` makes text of nothing but blanks come out empty.
    while (last > first && isBlank(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

}  // namespace

// These names are written into saved JSON, so changing one makes records that hold the old name
// unreadable.
const char* placeholderClassName(WholeMachinePlaceholderClass value)
{
    switch (value) {
    case WholeMachinePlaceholderClass::local: return "local";
    case WholeMachinePlaceholderClass::placeholder: return "placeholder";
    case WholeMachinePlaceholderClass::damagedOrNeverUploaded: return "damagedOrNeverUploaded";
    case WholeMachinePlaceholderClass::unknownAllocation: return "unknownAllocation";
    }
    return "local";
}

// Compares with placeholderClassName instead of keeping its own spellings, so the two directions
// cannot drift apart. A new class must be added to this list as well, or its saved name will not
// be recognised.
std::optional<WholeMachinePlaceholderClass> placeholderClassNamed(std::string_view name)
{
    for (const auto value : {WholeMachinePlaceholderClass::local, WholeMachinePlaceholderClass::placeholder,
                             WholeMachinePlaceholderClass::damagedOrNeverUploaded,
                             WholeMachinePlaceholderClass::unknownAllocation})
        if (name == placeholderClassName(value))
            return value;
    return std::nullopt;
}

bool WholeMachineLibrarySighting::isDataless() const
{
    return false;
}

// Follows symbolic links, so a link and its target get the same identity, which is what lets the
// walk notice loops. On failure errno is left for the caller to read.
std::optional<WholeMachineNodeIdentity> WholeMachineNodeIdentity::of(const std::string& path)
{
    struct statx facts {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    WholeMachineNodeIdentity identity{.device = static_cast<int64_t>(makedev(facts.stx_dev_major, facts.stx_dev_minor)),
                                      .inode = facts.stx_ino};
    // Not every file system reports a birth time; without it these fields keep their defaults.
    // Where present, it tells a new folder from a deleted one whose inode number was reused.
    if (facts.stx_mask & STATX_BTIME) {
        identity.birthSeconds = facts.stx_btime.tv_sec;
        identity.birthNanos = facts.stx_btime.tv_nsec;
    }
    return identity;
}

// The colons keep the parts apart: device 1 with inode 23 gives "1:23:...", device 12 with inode 3
// gives "12:3:...".
std::string WholeMachineNodeIdentity::key() const
{
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(birthSeconds) + ":" +
           std::to_string(birthNanos);
}

size_t WholeMachineNodeIdentityHash::operator()(const WholeMachineNodeIdentity& identity) const
{
    size_t hash = std::hash<int64_t>()(identity.device);
    for (const size_t part : {std::hash<uint64_t>()(identity.inode), std::hash<int64_t>()(identity.birthSeconds),
                              std::hash<int64_t>()(identity.birthNanos)})
        hash = hash * 1'000'003u ^ part;
    return hash;
}

int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of b tells which
    // end was passed: the maximum plus 1 stays at the maximum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kMax : std::numeric_limits<int64_t>::min();
    return sum;
}

void saturatingIncrement(int64_t& counter)
{
    counter = saturatingAdd(counter, 1);
}

// The first matching cause wins, and an empty result means the drive was finished. A drive that
// was both disconnected and cancelled is reported as disconnected.
std::optional<std::string> WholeMachineRootDiscovery::unfinishedReason() const
{
    if (checkpointIncompleteReason)
        return checkpointIncompleteReason;
    if (!walked)
        return notWalkedReason ? *notWalkedReason : std::string(kNotRecorded);
    if (becameUnreachableDuringWalk)
        return "The drive was disconnected, or stopped answering, while it was being read.";
    // If it was not recorded who stopped the scan, the neutral sentence is used.
    if (cancelled)
        return stoppedByUser.value_or(false) ? "You stopped the scan while this drive was being looked through."
                                             : "The scan stopped while this drive was being looked through.";
    return std::nullopt;
}

// Decoding accepts any whole number, so this is where a negative count is refused. A new count has
// to be added to the list to be checked.
std::optional<ScanWorklistStore::Failure> WholeMachineRootDiscovery::validateSavedCounts() const
{
    const int64_t counts[] = {directoriesVisited,
                              directoriesUnreadable,
                              entriesUnreadable,
                              filesSeen,
                              mediaCandidates,
                              batchesEmitted,
                              largestBatchFiles,
                              batchesDropped,
                              localCount,
                              placeholderCount,
                              damagedOrNeverUploadedCount,
                              unknownAllocationCount,
                              datalessFlagCount,
                              allocationOnlyPlaceholderCount,
                              zeroBytePlaceholderCount,
                              probeSaysOnlineOnlyCount,
                              probeSaysOnlineOnlyInDamagedBucket,
                              probeSaysOnlineOnlyInUnknownBucket,
                              probeSaysOnlineOnlyInLocalBucket,
                              symlinkedDirectoriesSkipped,
                              symlinkedFilesSkipped,
                              symlinksUnresolvable,
                              symlinkCyclesDetected,
                              packagesSkipped,
                              librarySightingsDropped,
                              errorCount,
                              visitedIdentityCount};
    const bool negative = std::any_of(std::begin(counts), std::end(counts), [](int64_t c) { return c < 0; }) ||
                          std::any_of(exclusions.begin(), exclusions.end(), [](const auto& e) { return e.second < 0; });
    if (!negative)
        return std::nullopt;
    return ScanWorklistStore::Failure{.kind = ScanWorklistStore::Failure::Kind::invalid,
                                      .message = "The saved directory metrics contain a negative count."};
}

// Repeated notes, and notes beyond kNoteBound, are dropped silently. The optional stays unset
// until a first note is kept.
void WholeMachineRootDiscovery::addTechnicalNote(const std::string& note)
{
    std::vector<std::string> notes = technicalNotes.value_or(std::vector<std::string>{});
    if (notes.size() >= kNoteBound || std::find(notes.begin(), notes.end(), note) != notes.end())
        return;
    notes.push_back(note);
    technicalNotes = std::move(notes);
}

void WholeMachineRootDiscovery::recordError(const std::string& text)
{
    // Every error is counted, but only the first kErrorSampleBound texts are kept; with a bound of
    // 3, five errors would give a count of 5 and three samples.
    saturatingIncrement(errorCount);
    if (errorSamples.size() < kErrorSampleBound)
        errorSamples.push_back(text);
}

void WholeMachineRootDiscovery::countExclusion(const std::string& key)
{
    // A key not seen before starts at 0, so its first exclusion makes it 1.
    saturatingIncrement(exclusions[key]);
}

// walkInMemory can call this twice for one stop, so it sets values and counts nothing.
void WholeMachineRootDiscovery::markStopped(WholeMachineDiscoveryCancelToken& token)
{
    cancelled = true;
    stoppedByUser = token.wasStoppedByUser();
}

// Adds up one chosen counter over all drives, as in total(&WholeMachineRootDiscovery::filesSeen);
// without drives it gives 0.
int64_t WholeMachineDiscoveryResult::total(int64_t WholeMachineRootDiscovery::*field) const
{
    int64_t sum = 0;
    for (const WholeMachineRootDiscovery& root : roots)
        sum = saturatingAdd(sum, root.*field);
    return sum;
}

bool WholeMachineDiscoveryResult::endedShortOfItsDrives() const
{
    if (cancelled)
        return true;
    return std::any_of(roots.begin(), roots.end(), [this](const WholeMachineRootDiscovery& root) {
        // A library search falls short if any drive was not walked. In an ordinary scan, a drive
        // left out from the start does not count against the result by itself.
        if (isLibrarySearch)
            return !root.walked || root.cancelled || root.becameUnreachableDuringWalk ||
                   root.checkpointIncompleteReason.has_value();
        return root.becameUnreachableDuringWalk ||
               (root.walked && (root.cancelled || root.checkpointIncompleteReason.has_value()));
    });
}

bool WholeMachineDiscoveryResult::isPartial() const
{
    if (endedShortOfItsDrives())
        return true;
    // Blocked folders make an ordinary scan partial, but not a library search.
    return !isLibrarySearch && std::any_of(roots.begin(), roots.end(), [](const WholeMachineRootDiscovery& root) {
        return root.blockedDirectories.has_value();
    });
}

// Turns a stored reason into a sentence for the user. "Not looked through: no access (denied)"
// loses its opening words, matches the "no access" rule and gives the permission sentence; an
// unknown "disk is busy" becomes "Disk is busy."
std::string wholeMachineUnwalkedReasonText(const std::optional<std::string>& reason)
{
    if (!reason)
        return kNotRecorded;
    std::string text = trimmed(*reason);
    if (text.empty())
        return kNotRecorded;
    constexpr std::string_view prefix = "Not looked through: ";
    if (text.starts_with(prefix))
        text.erase(0, prefix.size());
    // With `prefix` true the text need only begin with `reason`, so details may follow it;
    // otherwise it must match exactly. The first matching rule is used.
    struct Rule {
        const char* reason;
        bool prefix;
        const char* sentence;
    };
    static const Rule rules[] = {
        {"you stopped the scan before", true, "You stopped the scan before it reached this drive."},
        {"no access", true, "Ovelmere was not given permission to read this drive."},
        {"the drive is no longer connected", false, "This drive was no longer connected."},
        {"the saved source could not be verified", false,
         "Ovelmere could not confirm that this is the same drive the scan began with."},
        {"the drive was skipped in the saved scan", false, "This drive was left out when the scan began."},
        {"Time Machine backups are never scanned", false, "This is a Time Machine backup drive. Backups are never scanned."},
        {"Time Machine destination", true, "This is a Time Machine backup drive. Backups are never scanned."},
        {"the root does not exist or is not mounted", false, "This drive was not connected."},
        {"the root itself is not listable", true, "Ovelmere could not open this drive."},
        {"reason not recorded", false, kNotRecorded},
    };
    for (const Rule& rule : rules)
        if (rule.prefix ? text.starts_with(rule.reason) : text == rule.reason)
            return rule.sentence;
    if (text.empty())
        return kNotRecorded;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const char last = text.back();
    if (last != '.' && last != '!' && last != '?')
        text += '.';
    return text;
}

// On Linux, error 13 gives "POSIX 13: Permission denied".
std::string wholeMachineErrorText(int error)
{
    return "POSIX " + std::to_string(error) + ": " + std::strerror(error);
}

bool wholeMachineRootStillAnswers(const std::string& rootPath)
{
    struct statvfs facts {};
    if (::statvfs(rootPath.c_str(), &facts) != 0)
        return false;
    // File system facts alone are not enough: the root folder must also open for listing. The
    // error code is not passed on.
    int openError = 0;
    return ScanDirectoryStream::open(rootPath, ScanDirectoryStream::Selection::all(), openError).has_value();
}

// For example, 978307201 seconds and 500000000 nanoseconds give 1.5.
double wholeMachineReferenceSeconds(int64_t unixSeconds, int64_t nanos)
{
    return static_cast<double>(unixSeconds) - kReferenceDateOffset + static_cast<double>(nanos) / 1e9;
}

// Reads the wall clock, which can be adjusted while running; walkInMemory measures its elapsed
// time with the steady clock instead.
double wholeMachineNow()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count() - kReferenceDateOffset;
}

}  // namespace ovelmere
