/*
 * Builds the plain-text report of a walk from its result alone: one section per drive, then the
 * totals, then at most one closing note on why the walk is incomplete. The sections and totals
 * share one line helper, which keeps the values in a column.
 */
#include "app/wholemachine/WholeMachineWalkReport.h"

#include "app/wholemachine/WholeMachineExclusionKeys.h"
#include "app/wholemachine/WholeMachineProgressText.h"

namespace ovelmere {

namespace {

constexpr size_t kLabelWidth = 31;

std::string line(const std::string& label, const std::string& value)
{
    // The width counts the colon: "  Time:" is 7 characters and gets 24 spaces, then one more
    // before the value. A longer label is not cut; "  Folders that could not be read:" is 33
    // characters and pushes its value to the right.
    std::string padded = label + ":";
    if (padded.size() < kLabelWidth)
        padded.resize(kLabelWidth, ' ');
    return padded + " " + value + "\n";
}

std::string driveSection(const WholeMachineRootDiscovery& drive)
{
    std::string text = drive.displayName.empty() ? drive.rootPath : drive.displayName + " (" + drive.rootPath + ")";
    text += "\n";
    // Comes before the walked check, so a drive that was never walked still shows its reason,
    // without rows of counts.
    if (const auto reason = drive.unfinishedReason())
        text += "  " + *reason + "\n";
    if (!drive.walked)
        return text;
    text += line("  Folders looked through", wholeMachineCountText(drive.directoriesVisited));
    text += line("  Files seen", wholeMachineCountText(drive.filesSeen));
    text += line("  Photos and videos found", wholeMachineCountText(drive.mediaCandidates));
    if (drive.directoriesUnreadable > 0)
        text += line("  Folders that could not be read", wholeMachineCountText(drive.directoriesUnreadable));
    if (drive.blockedDirectories && drive.blockedDirectories->count > 0)
        text += line("  Folders waiting for a retry", wholeMachineCountText(drive.blockedDirectories->count));
    for (const WholeMachineLibrarySighting& library : drive.libraries)
        text += "  " + library.classification + ": " + library.path + "\n";
    // One group can cover several exclusion keys. A key the drive never recorded adds nothing, and
    // a group that sums to 0 gets no line.
    for (const auto& [label, keys] : wholeMachineExclusionGroups()) {
        int64_t count = 0;
        for (const std::string& key : keys)
            if (const auto found = drive.exclusions.find(key); found != drive.exclusions.end())
                count = saturatingAdd(count, found->second);
        if (count > 0)
            text += line("  Left out: " + label, wholeMachineCountText(count));
    }
    text += line("  Time", wholeMachineElapsedText(drive.elapsedSeconds));
    return text;
}

}  // namespace

std::string wholeMachineWalkReport(const WholeMachineDiscoveryResult& result)
{
    std::string text = "DRIVES\n";
    for (const WholeMachineRootDiscovery& drive : result.roots)
        text += "\n" + driveSection(drive);
    text += "\nTOTALS\n";
    text += line("Photos and videos found", wholeMachineCountText(result.total(&WholeMachineRootDiscovery::mediaCandidates)));
    text += line("Folders looked through", wholeMachineCountText(result.total(&WholeMachineRootDiscovery::directoriesVisited)));
    // A checkpoint error takes precedence over the general note, so the two are never printed
    // together.
    if (result.checkpointError)
        text += "\nThe scan stopped. What was finished is kept. " + *result.checkpointError + "\n";
    else if (result.isPartial())
        text += "\nNot every drive was looked through to the end; the saved scan carries on from where it stopped.\n";
    return text;
}

}  // namespace ovelmere
