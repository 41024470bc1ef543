/*
 * Turns one snapshot of a run's state into the wording, button titles, bar fractions and row
 * figures that the sheet and the progress strip show. The functions only read their arguments and
 * keep nothing between calls, so they can be called in any order, and a caller must ask again
 * after the state changes. The strip's detail text is built on one helper that words the current
 * phase. Its estimate label first asks whether a measured fraction exists, so the two kinds of bar
 * cannot both apply. The catalogue figures walk the same filtered list of visible candidates, so
 * they agree with one another.
 */
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QLocale>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"

namespace ovelmere {

namespace {

using Phase = DrivesPhase;

// Writes the number plainly, with no thousands separators and whatever the user's region: 1234
// gives "1234".
std::string digits(int64_t value)
{
    return std::to_string(value);
}

// Takes the folder's own name from a path, for the sentences that list cloud folders.
// "/home/u/Drive//" gives "Drive"; a path with no slash comes back whole, because npos + 1 wraps
// to 0; "/" gives an empty string.
std::string lastComponent(const std::string& path)
{
    std::string trimmed = path;
    // Trailing slashes go first, since otherwise the last slash would end the path and the name
    // would be empty. The size test keeps a path made only of slashes from being emptied, which
    // would make back() invalid.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    return trimmed.substr(trimmed.find_last_of('/') + 1);
}

// True when at least one chosen drive still has no permission. A refused drive that the user has
// since left out does not count, so setting it to "Don't scan" is enough to silence the grant
// sentence.
bool anySelectedNotGranted(const WholeMachineSheetState& state)
{
    return std::any_of(state.results.begin(), state.results.end(), [&state](const WholeMachineDriveResult& result) {
        return state.selectedRoots.count(result.rootPath) && result.status == WholeMachineGrantStatus::notGranted;
    });
}

// Words the phase alone; wholeMachineStripDetailText adds the note about a run that carries on by
// itself. The switch names its phases without a default, so a compiler that warns about unhandled
// enum values can point to a new phase that has no text here.
std::string stripBaseText(const WholeMachineSheetState& state)
{
    switch (state.phase) {
    case Phase::idle: return {};
    case Phase::loading: return "Looking for mounted drives.";
    case Phase::choosing:
        return state.isFindingLibraries ? state.librarySearchMessage
                                        : "Open Details to choose what to include and press Go.";
    case Phase::granting:
        return "Checking access: " + digits(state.progressCompleted) + " of " + digits(state.progressTotal) + " drives.";
    case Phase::discovering:
        return state.discoveryProgressText + " Counts describe the current drive; the bar includes an estimate.";
    case Phase::done:
        // The word about a partial result sits between the headline and the call to review, so a
        // stopped or incomplete search is not read as a full one.
        return state.discoveryHeadline + (state.discoveryIsPartial ? " Partial discovery." : "") +
               " Review the choices before starting catalog import.";
    case Phase::importingLibraries: return state.libraries.progressText;
    case Phase::ingesting: {
        // Up to three parts are joined in order: the search's own line while it still streams
        // files in, the wait for another writer, then the adding worker's text with its two
        // failure counts. The counts are written even when they are 0.
        std::string text;
        if (state.isStreamingDiscovery)
            text += state.discoveryProgressText + "\n";
        if (state.ingest.isWaitingForWriter)
            text += "Waiting for another catalog writer. ";
        return text + state.ingest.progressText + " " + digits(state.ingest.totalMetadataFailures) + " failed; " +
               digits(state.ingest.membershipChunkFailures) + " membership checks failed.";
    }
    case Phase::finished:
        // Follow-up work is tested before the completion messages, so the strip does not announce
        // a ready report while thumbnails and analysis still run. Of several completion messages
        // only the first is shown.
        if (state.isProcessingFollowUp)
            return state.currentRunStartedByItself ? "The report will be ready after thumbnails and analysis finish."
                                                   : "The report will appear after thumbnails and analysis finish.";
        return state.completionMessages.empty() ? "The Scan Everything report is ready." : state.completionMessages.front();
    case Phase::failed: return state.failureMessage;
    }
    // Reached only if the phase holds a value outside the enum; an empty text is then returned
    // instead of running off the end of the function.
    return {};
}

}  // namespace

// Values outside 1 to 3, such as -1 or 7, fall to the default factor, so a caller can pass the
// stored preference on unchecked.
double wholeMachineTextScale(int64_t textSizePreference)
{
    switch (textSizePreference) {
    case 1: return 1.25;
    case 2: return 1.4;
    case 3: return 1.55;
    default: return 1.1;
    }
}

double wholeMachineMinimizeQuestionWidth(std::optional<double> screenWidth, double textScale)
{
    // The sheet takes the smaller of the screen less 48 and 760 scaled, but at least 420. Dividing
    // by 1.1 makes the default text size give exactly 760. With no screen and the default scale
    // this is min(1184, 760) = 760, and the question is then capped at 400. A screen 400 wide
    // gives 352, raised to 420, and so a question of 396.
    const double sheet = std::max(std::min(screenWidth.value_or(1232) - 48, 760 * textScale / 1.1), 420.0);
    return std::min(std::max(sheet - 24, 260.0), 400.0);
}

std::string wholeMachinePhaseTitle(const WholeMachineSheetState& state)
{
    switch (state.phase) {
    case Phase::idle:
    case Phase::loading: return "Looking for drives\u2026";
    case Phase::choosing: return "Scan Everything";
    case Phase::granting: return "Checking access to your drives\u2026";
    case Phase::discovering: return "Looking through your drives\u2026";
    case Phase::done: return "What Ovelmere found";
    case Phase::importingLibraries: return "Importing your photo libraries\u2026";
    case Phase::ingesting:
        return state.isStreamingDiscovery ? "Scanning and adding photos and videos" : "Adding photos and videos";
    case Phase::finished:
        // Follow-up work outranks the outcome, so the title claims neither completion nor issues
        // until that work has ended. The strip's label below keeps the same order and the same
        // three wordings.
        if (state.isProcessingFollowUp)
            return "Finishing scan processing";
        return state.runCompletedSuccessfully ? "Scan Everything complete" : "Scan Everything finished with issues";
    case Phase::failed: return "Scan Everything";
    }
    return "Scan Everything";
}

std::string wholeMachineStripPhaseLabel(const WholeMachineSheetState& state)
{
    switch (state.phase) {
    case Phase::idle: return {};
    case Phase::loading: return "Finding mounted drives";
    case Phase::choosing:
        // Either flag alone is enough: a drive may still be being checked when the library search
        // is not running, and the user should not be told to choose until both are quiet.
        return state.isFindingLibraries || state.hasDriveWorkInFlight ? "Checking drives and looking for catalogs"
                                                                      : "Choose drives and catalogs";
    case Phase::granting: return "Checking drive access";
    case Phase::discovering: return "Scanning photos and videos";
    case Phase::done: return "Discovery results ready for review";
    case Phase::importingLibraries: return "Importing selected libraries";
    case Phase::ingesting:
        return state.isStreamingDiscovery ? "Scanning and adding photos and videos"
                                          : "Adding photos and videos from your drives";
    case Phase::finished:
        if (state.isProcessingFollowUp)
            return "Finishing scan processing";
        return state.runCompletedSuccessfully ? "Scan Everything complete" : "Scan Everything finished with issues";
    case Phase::failed: return "Scan Everything needs attention";
    }
    return {};
}

std::string wholeMachineStripDetailText(const WholeMachineSheetState& state)
{
    const std::string base = stripBaseText(state);
    // The note is for a run that began without a press, while it loads or is busy; after that the
    // plain phase text returns. It is put on a line of its own above the phase text, and stands
    // alone when there is none, so no empty second line appears.
    if (state.currentRunStartedByItself && (state.phase == Phase::loading || state.isBusy)) {
        const std::string carrying =
            "This scan was not finished when Ovelmere was last closed. It is carrying on by itself.";
        return base.empty() ? carrying : carrying + "\n" + base;
    }
    return base;
}

// Gives the fraction for a measured bar, or nothing when the phase has no bar or only an estimated
// one. wholeMachineStripEstimateLabel depends on that difference: a fraction of 0 is still a
// measured bar, while nullopt lets an estimate take its place.
std::optional<double> wholeMachineStripProgressValue(const WholeMachineSheetState& state)
{
    // NaN is tested by itself because std::clamp would hand it back unchanged, its comparisons all
    // being false. Other values are held within 0 to 1.
    const auto clamp = [](double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); };
    switch (state.phase) {
    case Phase::granting:
        // With no drives counted yet there is nothing to divide by, so no bar is measured.
        // Otherwise 3 of 7 drives gives about 0.43, and a count that runs past its total stays at
        // 1.
        if (state.progressTotal < 1)
            return std::nullopt;
        return clamp(std::min(1.0, double(state.progressCompleted) / double(state.progressTotal)));
    case Phase::discovering: return clamp(state.discoveryProgressFraction);
    case Phase::importingLibraries: return clamp(state.libraries.progressFraction);
    case Phase::ingesting:
        // While files still stream in, the total is not final, and while another writer holds the
        // catalog nothing advances, so a fraction would mislead in both cases.
        if (state.isStreamingDiscovery || state.ingest.isWaitingForWriter)
            return std::nullopt;
        return clamp(state.ingest.progressFraction);
    default: return std::nullopt;
    }
}

std::optional<std::string> wholeMachineStripEstimateLabel(const WholeMachineSheetState& state)
{
    // A measured fraction wins over an estimate. The tests after it run in order of precedence:
    // deferred reads, then the library search, then the streaming scan. With none of them true no
    // bar is labelled, as when the run merely waits for another writer.
    if (wholeMachineStripProgressValue(state))
        return std::nullopt;
    if (state.libraries.deferredPostImportReads > 0)
        return "Estimated preparation progress";
    if (state.isFindingLibraries)
        return "Estimated library search progress";
    if (state.isStreamingDiscovery)
        return "Estimated scan progress";
    return std::nullopt;
}

std::string wholeMachineStripReportButtonTitle(const WholeMachineSheetState& state)
{
    if (state.reportKind == WholeMachineReportKind::results)
        return "View Report";
    if (state.phase == Phase::done)
        return "Review Results";
    return "Details";
}

bool wholeMachineStripShowsStop(const WholeMachineSheetState& state)
{
    return !state.isProcessingFollowUp && (state.phase == Phase::discovering || state.phase == Phase::importingLibraries ||
                                           state.phase == Phase::ingesting);
}

// Takes a stop asked of any part, whatever the phase. wholeMachineStopRequested is narrower: it
// counts a part's own flag only during that part's phase.
bool wholeMachineStripIsStopping(const WholeMachineSheetState& state)
{
    return state.acceptedRunStopRequested || state.isDiscoveryCancelRequested || state.libraries.isStopRequested ||
           state.ingest.isStopRequested;
}

std::string wholeMachineGoHelpText(const WholeMachineSheetState& state)
{
    if (state.phase == Phase::choosing)
        return std::string("Scan the selected drives, import the ticked catalogs, and add eligible loose photos and videos. ") +
               (state.materializeForMissingThumbnails ? "Allow downloads when needed to create missing thumbnails."
                                                      : "Reuse available thumbnails and leave cloud-only files online.") +
               " The report appears after processing.";
    // The download wording needs both the user's consent and an offer that has room; consent by
    // itself falls through to the last text, which says that cloud-only files stay where they are.
    if (state.cloudDownloadConsented && state.cloudOffer.hasRoomForCloudOffer()) {
        const int64_t files = state.cloudOffer.offeredCloudFileCount();
        return "Import the ticked photo libraries first, then add every other photo and video found on the drives you "
               "selected, downloading the " +
               digits(files) + " cloud-only " + (files == 1 ? "file" : "files") + " you ticked (" +
               approximateSizeText(static_cast<uint64_t>(std::max<int64_t>(state.cloudOffer.offeredCloudByteCount(), 0))) +
               ") as it goes. Photos already in your library are skipped without being re-read.";
    }
    return "Import the ticked photo libraries first, then add every other photo and video found on the drives you "
           "selected. Photos already in your library are skipped without being re-read, and files that live only in "
           "the cloud are left there.";
}

std::string wholeMachineAddingStopHelpText(const WholeMachineSheetState& state)
{
    if (state.ingest.hasCloudPlan || state.ingest.materializeForMissingThumbnails)
        return "Stop adding photos and stop downloading. It stops between files; everything already added and everything "
               "already downloaded is kept, and running Scan Everything again picks up where this left off without "
               "re-reading what it already has.";
    return "Stop adding photos. It stops at the next folder; everything already added is kept, and running Scan "
           "Everything again picks up where this left off without re-reading what it already has.";
}

// Picks the stop flag of the part that is running now, so a flag left over from an earlier phase
// does not mark the present one as stopping. The accepted run's flag counts in every phase.
bool wholeMachineStopRequested(const WholeMachineSheetState& state)
{
    bool own = false;
    if (state.phase == Phase::discovering)
        own = state.isDiscoveryCancelRequested;
    else if (state.phase == Phase::importingLibraries)
        own = state.libraries.isStopRequested;
    else if (state.phase == Phase::ingesting)
        own = state.ingest.isStopRequested;
    return own || state.acceptedRunStopRequested;
}

std::string approximateSizeText(uint64_t bytes)
{
    // A total at the largest int64_t is taken as one that saturated, so it carries no real size.
    // The test also keeps the cast below from producing a negative number.
    if (bytes >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return "size unavailable";
    return "about " + fileByteCountText(static_cast<int64_t>(bytes));
}

std::string reportDateStamp(const QDate& day)
{
    return QLocale::c().toString(day, QStringLiteral("yyyy-MM-dd")).toStdString();
}

std::string wholeMachineChoiceText(WholeMachineDriveChoice choice)
{
    switch (choice) {
    case WholeMachineDriveChoice::dontScan: return "Don't scan";
    case WholeMachineDriveChoice::scan: return "Scan";
    case WholeMachineDriveChoice::scanAndLookForCatalogs: return "Scan and look for catalogs";
    }
    return "Don't scan";
}

std::string wholeMachineKindText(WholeMachineVolumeKind kind)
{
    switch (kind) {
    case WholeMachineVolumeKind::boot: return "Boot drive";
    case WholeMachineVolumeKind::external: return "External";
    case WholeMachineVolumeKind::network: return "Network";
    case WholeMachineVolumeKind::timeMachine: return "Time Machine, excluded";
    }
    return {};
}

std::string wholeMachineCapacityText(const WholeMachineVolume& volume)
{
    // The total is asked for first: free space without a total still reads "Size unknown", and a
    // total without free space is shown alone.
    if (!volume.totalCapacityBytes)
        return "Size unknown";
    const std::string total = fileByteCountText(*volume.totalCapacityBytes);
    if (!volume.availableCapacityBytes)
        return total;
    return fileByteCountText(*volume.availableCapacityBytes) + " free of " + total;
}

std::string wholeMachineDriveRowTooltip(const WholeMachineVolume& volume)
{
    if (volume.kind == WholeMachineVolumeKind::timeMachine)
        return "Ovelmere never scans Time Machine backups (" + volume.timeMachineEvidence + ").";
    return wholeMachineKindText(volume.kind) + ", " + volume.rootPath;
}

// Gives the line under a drive and, for work in progress, the seconds its estimated bar should
// take. Network drives get ten times the time of others: 30 against 3 for connecting, 150 against
// 15 for searching. A finished search returns no estimate, which is what takes the bar away.
WholeMachineActivityLine wholeMachineActivityLine(const WholeMachineDriveActivity& activity, WholeMachineVolumeKind kind)
{
    const bool network = kind == WholeMachineVolumeKind::network;
    switch (activity.kind) {
    case WholeMachineDriveActivity::Kind::connecting:
        return network ? WholeMachineActivityLine{"Waking the drive and connecting (estimated)", 30.0}
                       : WholeMachineActivityLine{"Checking the drive (estimated)", 3.0};
    case WholeMachineDriveActivity::Kind::searching:
        return {"Looking for catalogs (estimated): " + wholeMachineCountText(activity.foldersChecked) + " folders checked",
                network ? 150.0 : 15.0};
    case WholeMachineDriveActivity::Kind::searched:
        if (activity.catalogs == 0)
            return {"No catalogs found", std::nullopt};
        if (activity.catalogs == 1)
            return {"1 catalog found", std::nullopt};
        return {wholeMachineCountText(activity.catalogs) + " catalogs found", std::nullopt};
    }
    return {};
}

// Builds up to two independent sentences, one for chosen drives and one for cloud folders. Either
// may appear without the other, and an empty list means the panel has nothing to say.
std::vector<std::string> wholeMachineGrantPanelLines(const WholeMachineSheetState& state)
{
    std::vector<std::string> lines;
    if (anySelectedNotGranted(state))
        lines.push_back(state.rootsAwaitingGrant.empty()
                            ? "Grant access again to include drives that could not be read."
                            : "Grant access to the remaining drives, or set them to Don't scan before starting.");
    if (!state.cloudFoldersNeedingAccess.empty()) {
        std::string names;
        for (const std::string& folder : state.cloudFoldersNeedingAccess)
            names += (names.empty() ? "" : ", ") + lastComponent(folder);
        lines.push_back(state.cloudFolderRequestPending
                            ? "Access is needed for these cloud folders on the startup disk (" + names +
                                  "). Decline the folder request to continue with readable sources."
                            : "Grant access again to include cloud folders that could not be read (" + names + ").");
    }
    return lines;
}

std::string wholeMachinePermissionPanelText(int64_t panelsPresented, int64_t fallbackPanelsPresented)
{
    // Negative counts are taken as 0 and the sum saturates, so it cannot overflow. For 2 panels
    // and 1 fallback panel the text says 3 were shown and 1 of those was a follow-up.
    const int64_t total = saturatingAdd(std::max<int64_t>(panelsPresented, 0), std::max<int64_t>(fallbackPanelsPresented, 0));
    if (total == 0)
        return "No permission panels were needed, Ovelmere already had saved permission for every drive you selected.";
    std::string text = "Permission panels shown: " + digits(total) + ".";
    if (fallbackPanelsPresented > 0)
        text += " " + digits(fallbackPanelsPresented) + " of those was a follow-up for a folder the first pick did not reach.";
    return text + " The next time you run Scan Everything, drives that are already granted will not ask again.";
}

std::string wholeMachineDoneBanner(const WholeMachineSheetState& state)
{
    if (!state.discoveryIsPartial)
        return {};
    return state.discoveryWasCancelled ? "STOPPED EARLY: this is a partial report."
                                       : "INCOMPLETE: Some folders or drives could not be scanned. This is a partial report.";
}

std::string wholeMachineVerdictSentence(WholeMachineDiskVerdict verdict)
{
    switch (verdict) {
    case WholeMachineDiskVerdict::room: return "There is room on this drive.";
    case WholeMachineDiskVerdict::notEnough:
        return "Not enough free space on this drive, Ovelmere keeps a safety margin free, so these are not offered.";
    case WholeMachineDiskVerdict::unreadable:
        return "Free space on this drive could not be read, Ovelmere will not offer a download it cannot size.";
    }
    return {};
}

std::string wholeMachineDownloadToggleLabel(const WholeMachineCloudOffer& offer)
{
    const int64_t files = offer.offeredCloudFileCount();
    const int64_t bytes = offer.offeredCloudByteCount();
    return "Download " + digits(files) + " " + (files == 1 ? "file" : "files") + " (" +
           approximateSizeText(bytes < 0 ? 0 : static_cast<uint64_t>(bytes)) + ") and add them to my library";
}

std::string wholeMachineOfferRowFigure(const WholeMachineCloudOfferRoot& root)
{
    if (root.eligibleCount == 0)
        return "None";
    return digits(root.eligibleCount) + " file" + (root.eligibleCount == 1 ? "" : "s") + "  \u00b7  " +
           approximateSizeText(root.eligibleBytes < 0 ? 0 : static_cast<uint64_t>(root.eligibleBytes));
}

// Counts over the visible, eligible candidates only. A ticked path that is hidden or cannot be
// imported adds to neither number, so the first never exceeds the second.
std::string wholeMachineCatalogueCountText(const WholeMachineSheetState& state)
{
    int64_t eligible = 0;
    int64_t ticked = 0;
    for (const WholeMachineCatalogueCandidate& candidate : wholeMachineVisibleCandidates(state)) {
        if (!candidate.isEligible)
            continue;
        ++eligible;
        ticked += state.libraries.selectedPaths.count(candidate.path) ? 1 : 0;
    }
    return digits(ticked) + " of " + digits(eligible) + " selected";
}

std::string wholeMachineCatalogueSummaryText(const WholeMachineSheetState& state)
{
    int64_t photos = 0;
    int64_t lightroom = 0;
    for (const WholeMachineCatalogueCandidate& candidate : wholeMachineVisibleCandidates(state)) {
        if (!candidate.isEligible || !state.libraries.selectedPaths.count(candidate.path))
            continue;
        photos += candidate.kind == WholeMachineCatalogueCandidate::Kind::applePhotosLibrary ? 1 : 0;
        lightroom += candidate.kind == WholeMachineCatalogueCandidate::Kind::lightroomCatalog ? 1 : 0;
    }
    return "Selected catalogs: " + digits(photos) + " Apple Photos, " + digits(lightroom) + " Lightroom";
}

// Starts from false and turns true only once an eligible candidate has been seen, so an empty
// list, or one of unsupported catalogs alone, does not show "select all" as ticked. The first
// unticked one settles the answer.
bool wholeMachineSelectAllIsOn(const WholeMachineSheetState& state)
{
    bool any = false;
    for (const WholeMachineCatalogueCandidate& candidate : wholeMachineVisibleCandidates(state)) {
        if (!candidate.isEligible)
            continue;
        any = true;
        if (!state.libraries.selectedPaths.count(candidate.path))
            return false;
    }
    return any;
}

}  // namespace ovelmere
