/*
 * Writes the progress and summary lines of whole-machine scans, with the number and duration
 * formats they share, and works out how full the progress bar is. `wholeMachineWalkProgress`
 * estimates from the time spent in the current drive, while `wholeMachineStreamingProgress`
 * averages the shares given for the drives. No state is kept between calls: the caller passes in
 * the current time and, for streaming, the fraction already shown.
 */
#include "app/wholemachine/ingest/WholeMachineProgressText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QLocale>

namespace ovelmere {

namespace {

// The walk divides the seconds spent in the current drive by this, so it is the time after which a
// drive would count as done if its share were not capped.
constexpr double kReferenceDriveSeconds = 291.0;
constexpr const char* kSeparator = "  \u00b7  ";

std::string plural(int64_t count, const char* one, const char* many)
{
    return wholeMachineCountText(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string wholeMachineCountText(int64_t count)
{
    // The current locale's grouping, always grouped (the C locale leaves its "," out by default).
    QLocale locale;
    // Changes this local copy only; the default locale used elsewhere keeps its options.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    const std::string text = locale.toString(qlonglong(count)).toStdString();
    // A count at the top of the type's range is told as a lower bound, not as an exact number.
    return count == std::numeric_limits<int64_t>::max() ? "at least " + text : text;
}

// Examples: 0.25 gives "250 ms", 12.34 gives "12.3 s" and 3725 gives "1 h 2 m 5 s". A negative
// time, as when the clock was set back, gives "unknown", as do NaN and infinity.
std::string wholeMachineTechnicalDurationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return "unknown";
    char buffer[64];
    if (seconds < 1) {
        std::snprintf(buffer, sizeof buffer, "%.0f ms", seconds * 1000);
        return buffer;
    }
    if (seconds < 60) {
        std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
        return buffer;
    }
    // Whole seconds as a 64-bit count; beyond its range the time is not told.
    if (seconds >= 9.2e18)
        return "unknown";
    // The range check has to come first, since `llround` has no dependable result for a value its
    // type cannot hold.
    const auto whole = static_cast<int64_t>(std::llround(seconds));
    const int64_t hours = whole / 3600;
    const int64_t minutes = whole % 3600 / 60;
    std::string text;
    if (hours > 0)
        text += std::to_string(hours) + " h ";
    if (whole >= 60)
        text += std::to_string(minutes) + " m ";
    return text + std::to_string(whole % 60) + " s";
}

// With 4 drives, 1 completed and 97 seconds spent in the next, the share is 97 / 291, about 0.33,
// and the fraction (1 + 0.33) / 4, about 0.33, under the text "Drive 2 of 4". Without any drive
// the result is a default-made progress.
WholeMachineWalkProgress wholeMachineWalkProgress(const WholeMachineDiscoveryLiveSnapshot& snapshot, int64_t rootsTotal,
                                                  bool stopRequested, double now)
{
    if (rootsTotal < 1)
        return {};
    const int64_t completed = std::clamp<int64_t>(snapshot.rootsCompleted, 0, rootsTotal);
    double share = 0;
    const double inDrive = now - snapshot.currentRootStartedAt;
    // The cap of 0.9 stops a slow drive from looking finished before it is. A start time that lies
    // ahead of `now` or is not finite leaves the share at 0.
    if (snapshot.rootsCompleted < rootsTotal && std::isfinite(inDrive) && inDrive >= 0)
        share = std::min(inDrive / kReferenceDriveSeconds, 0.9);
    WholeMachineWalkProgress progress;
    progress.fraction = std::min((static_cast<double>(completed) + share) / static_cast<double>(rootsTotal), 1.0);
    // The drive being read is one past the completed ones; at the end the number stays at the
    // total, so 3 of 3 does not become "Drive 4 of 3".
    const int64_t shown = completed >= rootsTotal ? rootsTotal : completed + 1;
    progress.text = "Drive " + std::to_string(shown) + " of " + std::to_string(rootsTotal);
    if (!snapshot.currentRootName.empty())
        progress.text += ": " + snapshot.currentRootName;
    progress.text += "\n" + plural(snapshot.directoriesVisited, "folder", "folders") + kSeparator +
                     plural(snapshot.filesSeen, "file", "files") + kSeparator +
                     plural(snapshot.mediaCandidates, "photo or video", "photos and videos") + kSeparator +
                     wholeMachineTechnicalDurationText(now - snapshot.startedAt);
    // `std::string` is needed here because two plain character pointers cannot be added.
    if (!snapshot.currentRootIsBoot)
        progress.text += std::string(kSeparator) + "estimate based on the startup disk\u2019s speed";
    if (stopRequested)
        progress.text += "\nStopping at the end of this folder\u2026";
    return progress;
}

// A drive that is waiting or was not scanned shows no count; the other phases add how many files
// it contributed, even 0.
std::string wholeMachineDriveLineText(const InMemoryDriveLine& line)
{
    using Phase = InMemoryDriveLine::Phase;
    const std::string added = wholeMachineCountText(line.added) + " added";
    std::string status;
    switch (line.phase) {
    case Phase::waiting: status = "waiting"; break;
    case Phase::scanning: status = "scanning, " + added; break;
    case Phase::finished: status = "finished, " + added; break;
    case Phase::stopped: status = "stopped, " + added; break;
    case Phase::notFinished: status = "not finished, " + added; break;
    case Phase::notScanned: status = "not scanned"; break;
    }
    return line.name + ": " + status;
}

// Puts the totals on the first line, leaving out known files and problems when there are none,
// then a blank line and one line per drive.
WholeMachineWalkProgress wholeMachineStreamingProgress(const std::vector<InMemoryDriveLine>& lines,
                                                       const std::vector<WholeMachineIngestDriveTally>& tallies,
                                                       int64_t problems, double startedAt, bool stopRequested,
                                                       double now, double shownFraction)
{
    const int64_t added = wholeMachineTallySum(tallies, &WholeMachineIngestDriveTally::inserted);
    const int64_t known = wholeMachineTallySum(tallies, &WholeMachineIngestDriveTally::skippedAlreadyCatalogued);
    WholeMachineWalkProgress progress;
    progress.text = wholeMachineCountText(added) + " added";
    if (known >= 1)
        progress.text += kSeparator + wholeMachineCountText(known) + " already in your library";
    if (problems >= 1)
        progress.text += kSeparator + wholeMachineCountText(problems) + " with problems";
    progress.text += kSeparator + wholeMachineTechnicalDurationText(now - startedAt) + "\n";
    double shares = 0;
    for (const InMemoryDriveLine& line : lines) {
        progress.text += "\n" + wholeMachineDriveLineText(line);
        shares += line.share;
    }
    if (stopRequested)
        progress.text += "\nStopping\u2026";
    const double mean = lines.empty() ? 0 : shares / double(lines.size());
    // The bar never moves back: shares of 0.8, 0.4 and 0.3 average 0.5, but if 0.6 is already
    // shown it stays at 0.6. The cap of 0.99 applies to the average only.
    progress.fraction = std::max(shownFraction, std::min(mean, 0.99));
    return progress;
}

std::string wholeMachineSoFarLine(int64_t added, int64_t alreadyInLibrary, int64_t notRead)
{
    return "This scan so far: " + wholeMachineCountText(added) + " added, " + wholeMachineCountText(alreadyInLibrary) +
           " already in your library, " + wholeMachineCountText(notRead) + " not read.";
}

// Describes a run that only looked, so each ending with results says that nothing was cataloged.
std::string wholeMachineLookOnlyHeadline(const WholeMachineDiscoveryResult& result)
{
    const auto walked = [](const WholeMachineRootDiscovery& root) { return root.walked; };
    // Also true for an empty list of roots, which gets the same sentence.
    if (std::none_of(result.roots.begin(), result.roots.end(), walked))
        return "None of the drives you selected could be read, so there was nothing to look through. The report below "
               "names each one and why.";
    const int64_t photos = result.total(&WholeMachineRootDiscovery::mediaCandidates);
    const int64_t folders = result.total(&WholeMachineRootDiscovery::directoriesVisited);
    const std::string found = wholeMachineCountText(photos) + (photos == 1 ? " photo or video" : " photos and videos") +
                              " found in " + wholeMachineCountText(folders) + (folders == 1 ? " folder" : " folders");
    const std::string elapsed = wholeMachineTechnicalDurationText(result.overallElapsedSeconds);
    const bool disappeared = std::any_of(result.roots.begin(), result.roots.end(), [](const auto& root) {
        return root.becameUnreachableDuringWalk;
    });
    // Either cause turns the totals into "so far" figures. If both apply, the text names the
    // cancelling and not the lost drive.
    if (result.cancelled || disappeared) {
        const std::string prefix =
            result.cancelled ? "Stopped early" : "Incomplete: a drive disappeared while it was being read";
        return prefix + ", " + found + " so far (" + elapsed + "). Nothing was cataloged.";
    }
    return found + " (" + elapsed + "). Nothing was cataloged, this run only looked.";
}

}  // namespace ovelmere
