/*
 * Checks the wording and layout of the scan reports by building small results by hand and
 * comparing the text that comes out. Some tests call a single line builder, while others build a
 * complete report and search it for fragments. Long paragraphs are wrapped, so a phrase that may
 * cross a line end is looked for in unwrapped text, and column layouts are matched against the raw
 * text.
 */
#include "app/wholemachine/report/WholeMachineDiscoveryReport.h"

#include <limits>

#include <gtest/gtest.h>

#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/report/WholeMachineTechnicalText.h"
#include "app/wholemachine/report/WholeMachineWalkReport.h"
#include "app/wholemachine/walk/WholeMachineExclusionKeys.h"

using namespace ovelmere;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Wrapped paragraphs joined back into one line each: a line break and its indent become a space.
std::string unwrapped(const std::string& text)
{
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            flat += text[i];
            continue;
        }
        flat += ' ';
        // Skips the indent after a break, so "could not\n    open" becomes "could not open" and a
        // phrase can be found wherever the wrapping fell.
        while (i + 1 < text.size() && text[i + 1] == ' ')
            ++i;
    }
    return flat;
}

}  // namespace

// /usr with 2 and /bin with 1 add up to 3 under one label, and a key without a group of its own
// lands in "Other reasons". The -5 must neither lower a sum nor add a group. The groups are not
// ordered by size, since the largest, with 4, comes last.
TEST(WholeMachineDiscoveryReport, LeftOutGroupsSumTheirKeysAndSkipNegatives)
{
    const std::map<std::string, int64_t> exclusions = {
        {"hidden", 3}, {"/usr", 2}, {"/bin", 1}, {"some new key", 4}, {"/opt", -5}};
    const auto groups = wholeMachineLeftOutGroups(exclusions);
    EXPECT_EQ(groups, (std::vector<std::pair<std::string, int64_t>>{
                          {"System folders", 3}, {"Hidden files and folders", 3}, {"Other reasons", 4}}));
    EXPECT_TRUE(wholeMachineLeftOutGroups({}).empty());
}

TEST(WholeMachineDiscoveryReport, NotesAreReworded_DeduplicatedAndMerged)
{
    // Two notes about different cloud folders collapse into one sentence when both could be read.
    EXPECT_EQ(wholeMachineReportNotes({"CloudStorage was readable when access was checked.",
                                       "Mobile Documents was readable when access was checked."}),
              std::vector<std::string>{"Your cloud folders were checked before the scan began and could be read."});
    const std::string suffix = " had no permission of its own, so Ovelmere asked for it. It will keep working after a restart.";
    // The merged sentence takes the place of the first matching note and names the drives in their
    // original order, although "Same" stood between them. The repeated "Same" is kept once.
    EXPECT_EQ(wholeMachineReportNotes({"Card" + suffix, "Same", "Same", "NAS" + suffix, "Disk" + suffix}),
              (std::vector<std::string>{"Card, NAS and Disk had no permission of their own, so Ovelmere asked for it. They "
                                        "will keep working after a restart.",
                                        "Same"}));
    // The remark that access was checked before the scan disappears, and the system's text after
    // the failure is dropped in favour of a plain sentence.
    EXPECT_EQ(wholeMachineReportNotes({"Cloud folder access was checked before Go.",
                                       "Mobile Documents could not be read when access was checked. EPERM and more"}),
              std::vector<std::string>{"iCloud Drive could not be read when the scan began. Its files may be missing "
                                       "from this scan."});
    // A single match is left as it is.
    const std::vector<std::string> one = {"iCloud Drive could be read when the scan began.", "Other"};
    EXPECT_EQ(wholeMachineMergedReadableNotes(one, " could be read when the scan began."), one);
    EXPECT_EQ(wholeMachineReportNoteRewrite("CloudStorage was not present when access was checked."),
              "Your cloud apps folder (Dropbox, Google Drive, OneDrive and similar) is not set up on this computer.");
}

TEST(WholeMachineDiscoveryReport, FoldersThatCouldNotBeOpened)
{
    // The tested function appends to the vector it is given, so the vector is cleared before each
    // further call. Otherwise the later checks would also see earlier lines.
    std::vector<std::string> out;
    wholeMachineFoldersNotOpenedLines(
        ScanWorklistStore::BlockedDirectories{.count = 3, .samples = {{"/mnt/nas/Old~1", "No such file or directory"}}},
        true, out);
    const std::string text = joinLines(out);
    EXPECT_EQ(out[0], "    Three folders could not be opened:");
    EXPECT_EQ(out[1], "      /mnt/nas/Old~1");
    // A count of 3 with one sample leaves 2 unlisted, so the remainder comes from the recorded
    // count and not from the list.
    EXPECT_EQ(out[2], "      2 more are not listed here.");
    EXPECT_TRUE(contains(text, "The network drive is showing a stand-in name for each."));
    EXPECT_FALSE(contains(text, "The system's own words"));

    out.clear();
    wholeMachineFoldersNotOpenedLines(ScanWorklistStore::BlockedDirectories{.count = 1, .samples = {{"/a", "Permission denied"}}},
                                      false, out);
    // For a single folder the wording changes to "it". The text is unwrapped first because this
    // phrase is long enough to cross a line end.
    EXPECT_TRUE(contains(unwrapped(joinLines(out)),
                         "Ovelmere could not open it. Choose Resume Saved Scan to try again. The system's own words"));
    out.clear();
    // Without a record, nothing may be added, not even a heading.
    wholeMachineFoldersNotOpenedLines(std::nullopt, false, out);
    EXPECT_TRUE(out.empty());
}

TEST(WholeMachineDiscoveryReport, CloudOnlyBlock)
{
    WholeMachineRootDiscovery finished{.walked = true};
    std::vector<std::string> out;
    // A null offer is valid input. A finished drive with no cloud-only files prints nothing, while
    // the stopped drive below has to say "so far", because its zero covers only the part that was
    // looked through.
    wholeMachineCloudOnlyLines(finished, nullptr, out);
    EXPECT_TRUE(out.empty());

    WholeMachineRootDiscovery stopped{.walked = true, .cancelled = true};
    wholeMachineCloudOnlyLines(stopped, nullptr, out);
    EXPECT_EQ(out[0], "    Photos that could be downloaded from the cloud, so far:");
    EXPECT_TRUE(contains(joinLines(out), "None found in the part that was looked through."));

    out.clear();
    WholeMachineRootDiscovery four{.walked = true};
    four.placeholderCount = 4;
    // All 4 cloud-only files are already catalogued and none is eligible, so the text must explain
    // why nothing is offered instead of just showing a zero.
    const WholeMachineCloudOfferRoot offer{.eligibleCount = 0, .alreadyCatalogued = 4};
    wholeMachineCloudOnlyLines(four, &offer, out);
    const std::string text = unwrapped(joinLines(out));
    EXPECT_TRUE(contains(text, "None that are new. All 4 cloud-only files here are already in your library."));
    EXPECT_TRUE(contains(text, " 4 more are already in your library (added while on this computer"));

    out.clear();
    // The int64_t maximum stands for a size that is not known, so the file count is still given
    // but no number of bytes.
    const WholeMachineCloudOfferRoot saturated{.eligibleCount = 2, .eligibleBytes = std::numeric_limits<int64_t>::max()};
    wholeMachineCloudOnlyLines(four, &saturated, out);
    EXPECT_EQ(out[1], "      2 files, size unavailable.");

    out.clear();
    // Zero bytes is a known size and must be worded differently from the unavailable one above.
    const WholeMachineCloudOfferRoot empty{.eligibleCount = 2, .eligibleBytes = 0};
    wholeMachineCloudOnlyLines(four, &empty, out);
    EXPECT_EQ(out[1], "      2 files, about Zero KB.");
}

// Follows one walked and one unwalked drive through the complete report. The values are chosen to
// reach singular and plural forms, thousands separators and sorting: 1200 folders print as "1,200
// folders", one file as "1 file", and 125 seconds as "2 minutes".
TEST(WholeMachineDiscoveryReport, LookOnlyReportOfTwoDrives)
{
    WholeMachineDiscoveryResult discovery;
    discovery.overallElapsedSeconds = 125;
    WholeMachineRootDiscovery boot{.rootPath = "/", .displayName = "Startup Disk", .kindLabel = "Boot drive", .walked = true};
    boot.directoriesVisited = 1200;
    boot.filesSeen = 1;
    boot.mediaCandidates = 3;
    boot.localBytes = 3000;
    boot.exclusions = {{exclusion::kHidden, 2}};
    // Listed out of path order on purpose, so the check further down can only pass if the report
    // sorts them.
    boot.libraries = {{.path = "/home/u/b.lrcat", .kind = ".lrcat", .classification = "Lightroom catalog"},
                      {.path = "/home/u/a.photoslibrary", .kind = ".photoslibrary", .classification = "Apple Photos library"},
                      {.path = "/home/u/Backups/c.lrcat", .kind = ".lrcat", .classification = "Lightroom BACKUPS copy"}};
    WholeMachineRootDiscovery card{.rootPath = "/media/u/Card", .displayName = "Card", .kindLabel = "External"};
    card.notWalkedReason = "not mounted";
    discovery.roots = {boot, card};

    const std::string report = wholeMachineDiscoveryReport(
        discovery, {.accessLines = {{"Startup Disk", "Already granted", "Readable", "Allowed"},
                                    {"Card", "Drive unavailable", "x", "Not connected"}},
                    .permissionPrompts = 1});
    // rfind with position 0 can match only at the very start, so this tests how the report begins
    // without searching the rest. The streamed report is shown if the check fails.
    EXPECT_EQ(report.rfind("THIS WAS A LOOK ONLY\n\n", 0), 0u) << report;
    EXPECT_TRUE(contains(report, "  In all: 1,200 folders and 1 file on 1 of your 2 drives, in 2 minutes.\n"
                                 "  It found 3 photos and videos and 3 photo libraries.\n"))
        << report;
    EXPECT_TRUE(contains(report, "  Startup Disk   (startup disk)\n"));
    // 3000 bytes appear as 3 KB, so sizes are counted in thousands and not in units of 1024.
    EXPECT_TRUE(contains(unwrapped(report), "Found 3 photos and videos: all on this computer, 3 KB."));
    EXPECT_TRUE(contains(report, "    Left out on purpose:\n      Hidden files and folders                          2\n"))
        << report;
    // Sorted by path as plain text ("B" before "a"); a label of 20 characters or more stands unpadded.
    EXPECT_TRUE(contains(report, "      Lightroom backup copy  /home/u/Backups/c.lrcat\n"
                                 "      Apple Photos library  /home/u/a.photoslibrary\n"
                                 "      Lightroom catalog     /home/u/b.lrcat\n"))
        << report;
    EXPECT_TRUE(contains(report, "  Card   (external drive)   NOT LOOKED AT\n"));
    // The access list prints the last field of each line, "Allowed" or "Not connected", and not
    // the more technical words before it. One prompt is worded as "once".
    EXPECT_TRUE(contains(report, "WHAT OVELMERE WAS ALLOWED TO READ\n\n  Startup Disk          Allowed\n"
                                 "  Card                  Not connected\n\n"
                                 "  \u00b7 You were asked for permission once. Drives you have allowed will not\n"
                                 "    ask again.\n"))
        << report;
    // A run that adds photos has no look-only header; the coordinator's document starts at the heading.
    const std::string run = wholeMachineDiscoveryReport(discovery, {.addsPhotos = true});
    EXPECT_EQ(run.rfind("WHAT THE SCAN LOOKED THROUGH", 0), 0u);
    // Only addsPhotos is set here, so the empty access list and the zero prompts must each produce
    // a sentence of their own.
    EXPECT_TRUE(contains(run, "  No drives were chosen.\n  \u00b7 You were not asked for permission during this scan."));
}

TEST(WholeMachineDiscoveryReport, AccessWordsByStatus)
{
    using S = WholeMachineGrantStatus;
    // The same status is worded differently depending on the flag: a drive that can be read
    // without a saved grant must not be described as having no access.
    EXPECT_EQ(wholeMachineStatusLabel(S::notGranted, true), "Drive grant not verified");
    EXPECT_EQ(wholeMachinePlainStatus(S::notGranted, true), "Can be read now, but no permission was saved");
    EXPECT_EQ(wholeMachineStatusLabel(S::notGranted, false), "No access");
    EXPECT_EQ(wholeMachinePlainStatus(S::notGranted, false), "Not allowed");
    EXPECT_EQ(wholeMachineAccessDetail(S::alreadyReadable, true, std::string("/")),
              "Readable \u00b7 permission saved for the startup disk");
    // The saved path ends in a slash, yet the name shown must be "Card" and not an empty last
    // part.
    EXPECT_EQ(wholeMachineAccessDetail(S::grantedNow, false, std::string("/media/u/Card/")),
              "Not readable \u00b7 permission saved for Card");
    EXPECT_EQ(wholeMachineAccessDetail(S::alreadyReadable, true, std::nullopt),
              "Readable \u00b7 no saved permission for this drive");
    // For an excluded backup drive, the readable flag and the missing grant do not show in the
    // text.
    EXPECT_EQ(wholeMachineAccessDetail(S::excludedTimeMachine, true, std::nullopt), "Backups are never scanned");
}

TEST(WholeMachineTechnicalText, ListsEveryReasonAndHandAlong)
{
    WholeMachineDiscoveryResult discovery;
    WholeMachineRootDiscovery drive{.rootPath = "/media/u/Card", .displayName = "Card", .kindLabel = "External", .walked = true};
    // Neither key is on the fixed list. That leaves each listed reason at 0 and sends these two to
    // the extra lines, where alpha must come before zeta although it was added second.
    drive.exclusions = {{"zeta", 1}, {"alpha", 2}};
    drive.errorCount = 30;
    drive.errorSamples.assign(20, "EIO");
    drive.unreadableHomes = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
    discovery.roots = {drive};
    discovery.batchesEmitted = 5;
    discovery.batchesReceived = 4;
    const std::string text = wholeMachineDiscoveryTechnicalText(discovery, {}, false);
    EXPECT_EQ(text.rfind("THE SCAN OF YOUR FOLDERS, IN DETAIL", 0), 0u);
    EXPECT_TRUE(contains(text, "  Folders that could not be opened : 0"));
    // The twelve spaces before the 0 are the indent of four plus the eight that pad one digit to
    // nine columns.
    for (const auto& [key, words] : wholeMachineExclusionWording())
        EXPECT_TRUE(contains(text, "            0  " + words)) << words;
    EXPECT_LT(text.find("alpha  (a reason not on the list)"), text.find("zeta  (a reason not on the list)"));
    // The drive has no elapsed time, so this also shows that a speed over zero seconds prints as
    // 0.0.
    EXPECT_TRUE(contains(text, "  Speed                         : 0.0 folders a second, 0.0 files a second"));
    EXPECT_TRUE(contains(text, "    and 10 more (only the first 20 are listed)."));
    EXPECT_TRUE(contains(text, "would not open (12), not an error"));
    // Of the twelve homes, the eighth must be followed by the blank line that ends the section,
    // and the ninth must not appear.
    EXPECT_TRUE(contains(text, "      h\n\n"));
    EXPECT_FALSE(contains(text, "      i\n"));
    EXPECT_TRUE(contains(text, "  These two numbers do not match. That is worth looking into."));
    EXPECT_FALSE(contains(wholeMachineDiscoveryTechnicalText(discovery, {}, true), "Batches received"));
    // The name has 30 characters and its column 28. It must be printed whole, with the two
    // separating spaces still after it.
    const std::string withAccess = wholeMachineDiscoveryTechnicalText(
        discovery, {{"Card", "Not checked (left out of this)", "Access not checked", ""}}, false);
    EXPECT_TRUE(contains(withAccess, "Not checked (left out of this)  Access not checked"));
}

// Both walks receive the same cloud-folder note, so the root path is what decides whether it is
// shown. The two panel counts, 2 and 1, must reach the report as 3 prompts.
TEST(WholeMachineWalkReport, CloudFolderNotesOnlyForTheStartupDisk)
{
    WholeMachineDiscoveryResult external;
    external.roots = {{.rootPath = "/media/u/Card", .displayName = "Card", .kindLabel = "External", .walked = true}};
    const WholeMachineWalkReportInputs inputs{
        .cloudFolderNotes = {"CloudStorage was readable when access was checked."},
        .panelsPresented = 2,
        .fallbackPanelsPresented = 1};
    const auto texts = wholeMachineWalkReport(external, inputs);
    EXPECT_FALSE(contains(texts.report, "cloud apps folder"));
    EXPECT_TRUE(contains(texts.report, "You were asked for permission 3 times."));
    EXPECT_FALSE(texts.technical.empty());
    WholeMachineDiscoveryResult boot;
    boot.roots = {{.rootPath = "/", .displayName = "Startup Disk", .kindLabel = "Boot drive", .walked = true}};
    EXPECT_TRUE(contains(wholeMachineWalkReport(boot, inputs).report, "Your cloud apps folder"));

    WholeMachineDiscoveryResult stopped;
    // Of these three drives only Card qualifies. Boot was started before the stop, and NAS was
    // left out for lack of access without being cancelled.
    stopped.roots = {{.displayName = "Boot", .walked = true, .cancelled = true},
                     {.displayName = "Card", .cancelled = true},
                     {.displayName = "NAS", .notWalkedReason = "no access"}};
    EXPECT_EQ(wholeMachineUnreachedDriveNames(stopped), std::vector<std::string>{"Card"});
}
