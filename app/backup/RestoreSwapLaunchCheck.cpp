/*
 * Decides at launch whether an earlier restore swap left something behind. The probe reads the
 * marker, takes the staging and shelf paths from it or from the usual places, and records what
 * exists; the check passes that to the journal for a verdict, logs it, and removes the marker
 * unless the swap is half done. With no marker there is nothing to judge. An unreadable marker
 * does not stop the check, as the disk findings are then judged with the fallback marker.
 */
#include "app/backup/RestoreSwapLaunchCheck.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/backup/SetAsideCopies.h"
#include "app/infrastructure/process/ConsoleLine.h"
#include "platform/files/ContentFile.h"

namespace ovelmere {
namespace {

// The journal's lines are read when a restore went wrong: they are notices, shown by default.
void say(const std::string& line)
{
    printConsoleLine(line, platform::LogLevel::notice);
}

bool isPresent(const std::filesystem::path& path)
{
    std::error_code error;
    // Links are not followed, so a dangling link still counts as present. Errors do not throw.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool holdsPreferences(const std::filesystem::path& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    // A folder that is missing or cannot be opened counts as holding none.
    if (!listing)
        return false;
    bool found = false;
    while (const dirent* item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name.empty() || name.front() == '.')
            continue;
        std::string extension = std::filesystem::path(name).extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".json") {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3, 0xF0 is 4. A
        // stray continuation byte such as 0x80 gives 0 and is refused.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

}  // namespace

std::optional<std::filesystem::path> firstShelfHoldingAppData(const std::filesystem::path& applicationSupport)
{
    // Takes the first match in the order the scan lists the copies; shelves without an "appdata"
    // inside are passed over.
    for (const SetAsideCopy& copy : scanSetAsideCopies(applicationSupport).copies)
        if (copy.kind == SetAsideCopy::Kind::shelf && isPresent(copy.url / "appdata"))
            return copy.url;
    return std::nullopt;
}

std::optional<RestoreSwapProbeResult> probeRestoreSwap(const BackupLocations& locations)
{
    const std::filesystem::path marker = locations.restoreSwapMarker();
    // Looked up separately from the read, to tell a missing marker (no swap pending) from one that
    // is there but cannot be read.
    const bool markerExists = isPresent(marker);
    std::string text;
    bool readable = false;
    if (const platform::ContentFile input = platform::ContentFile::open(marker); input.ok()) {
        if (std::optional<std::string> bytes = input.readRest()) {
            text = std::move(*bytes);
            // Bytes that are not UTF-8 count as unreadable. An empty file is readable, but fails
            // to parse later and so is judged from disk as well, without the notice.
            readable = isValidUtf8(text);
        }
    }
    if (!readable) {
        if (!markerExists)
            return std::nullopt;
        // Said once per marker: the launch probes it before it settles a restore and again in its check.
        static std::mutex saidLock;
        static std::set<std::string> said;
        const bool first = [&] {
            const std::lock_guard guard(saidLock);
            // insert() reports true only the first time a path is added. The lock covers just the
            // set, not the printing.
            return said.insert(marker.string()).second;
        }();
        if (first)
            say("Restore swap journal: the marker at " + marker.string()
                + " exists but could not be read as text; judging the container from disk alone.");
        // Drops bytes that were read but are not valid text, so they reach neither the parser nor
        // markerContents.
        text.clear();
    }
    const std::filesystem::path support = locations.applicationSupport();
    const auto parsed = RestoreSwapJournal::Marker::parse(text);
    // The path recorded in the marker wins over the default folder, since it names the folder that
    // swap was using.
    const std::filesystem::path staging =
        parsed && !parsed->staging.empty() ? std::filesystem::path(parsed->staging) : locations.stagingFolder();
    std::optional<std::filesystem::path> shelf;
    // A recorded shelf is taken even if it is gone from disk; the probe then shows it without
    // appdata. The search runs only when the marker names none.
    if (parsed && !parsed->shelf.empty())
        shelf = std::filesystem::path(parsed->shelf);
    else
        shelf = firstShelfHoldingAppData(support);

    RestoreSwapProbeResult result;
    result.markerContents = text;
    result.probe = {.liveAppDataExists = isPresent(locations.appData),
                    .liveCatalogueExists = isPresent(locations.appData / "catalogue.db"),
                    .livePlistExists = isPresent(locations.preferencesFile),
                    .shelfHoldsAppData = shelf && isPresent(*shelf / "appdata"),
                    .stagingHoldsAppData = isPresent(staging / "appdata"),
                    .stagingHoldsPreferences = holdsPreferences(staging / "preferences"),
                    .stagingExists = isPresent(staging)};
    result.shelfPath = shelf ? shelf->string() : std::string();
    result.stagingPath = staging.string();
    result.applicationSupportPath = support.string();
    result.appDataPath = locations.appData.string();
    result.markerPath = marker.string();
    return result;
}

bool removeRestoreSwapMarker(const std::filesystem::path& marker)
{
    // A marker that is already gone also counts as a failure: unlink then sets ENOENT, the line is
    // logged and the answer is false.
    if (::unlink(marker.c_str()) == 0)
        return true;
    say("Restore swap journal: could not remove the marker at " + marker.string() + ": " + std::strerror(errno));
    return false;
}

RestoreSwapLaunchState checkRestoreSwap(const BackupLocations& locations)
{
    using Kind = RestoreSwapJournal::Verdict::Kind;
    const auto probed = probeRestoreSwap(locations);
    // No marker gives a default state with empty paths, and nothing is logged or removed.
    if (!probed)
        return {};
    const auto parsed = RestoreSwapJournal::Marker::parse(probed->markerContents);
    const RestoreSwapJournal::Verdict verdict =
        RestoreSwapJournal::verdict(parsed ? *parsed : RestoreSwapJournal::fallbackMarker(), probed->probe);
    // Only settled outcomes lose the marker. A half-swapped one keeps it, so the next launch
    // judges the restore again until the user has put things back and deleted it. The result of
    // the removal is not used: a marker that stays is simply judged again next time.
    if (verdict.kind == Kind::didNotStart || verdict.kind == Kind::completed)
        removeRestoreSwapMarker(locations.restoreSwapMarker());
    switch (verdict.kind) {
    case Kind::completed:
        say("Restore swap journal: the swap completed; the helper died before removing its own marker. "
                         "Continuing normally.");
        break;
    case Kind::didNotStart:
        say("Restore swap journal: a restore was armed but never moved anything; the container is untouched.");
        break;
    case Kind::halfSwapped:
        say("Restore swap journal: INTERRUPTED restore (" + verdict.description() + "). Shelf="
                         + probed->shelfPath + " staging=" + probed->stagingPath + ". The catalogue will NOT be opened.");
        break;
    case Kind::noSwapPending: break;
    }
    // The paths are those the probe settled on, so the interrupted-restore alert names the same
    // folders that were judged. shelfPath is empty when no shelf was found.
    return {.verdict = verdict,
            .shelfPath = probed->shelfPath,
            .stagingPath = probed->stagingPath,
            .applicationSupportPath = probed->applicationSupportPath,
            .appDataPath = probed->appDataPath,
            .markerPath = probed->markerPath};
}

}  // namespace ovelmere
