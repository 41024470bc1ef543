/*
 * Pins down the alerts shown for an import started from the menu, first those for an import that
 * was refused and then those that report on the chosen items afterwards. The tests build the input
 * by hand, pass it to importRefusalAlert or menuImportReport, and compare title, text and details
 * with literal strings. A change of wording, of paragraph order or of the number of paths listed
 * therefore has to be made here too. Details follow one pattern: a heading with the full count,
 * then one path per line, cut after 32 with the remainder counted in a last line.
 */
#include "app/fileimport/commands/MenuImportReport.h"

#include <gtest/gtest.h>

#include "app/fileimport/pass/ImportSummaryReport.h"

namespace ovelmere {
namespace {

using Refusal = UnfinishedJobs::MenuRefusal;

// The paths are numbered from zero, so the last one listed shows where a list was cut: a list that
// ends in /photos/31 holds 32 paths.
std::vector<std::string> paths(size_t count)
{
    std::vector<std::string> made;
    for (size_t i = 0; i < count; ++i)
        made.push_back("/photos/" + std::to_string(i));
    return made;
}

TEST(MenuImportReport, ARefusalNamesTheImportAndListsTheItemsThatCouldNotBeOpened)
{
    // Two items could not be opened here, yet the reason for the refusal decides alone: quitting
    // gives no alert even when there are items to list.
    EXPECT_EQ(importRefusalAlert(Refusal::quitting, paths(2)), std::nullopt) << "no alert while quitting";

    // With no unopened items the details must be absent, not an empty string, which the nullopt
    // check below tells apart.
    const std::optional<ImportAlert> busy = importRefusalAlert(Refusal::anotherImport, {});
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->title, "Nothing was imported");
    EXPECT_EQ(busy->informativeText, UnfinishedJobs::refusalMessage(Refusal::anotherImport));
    EXPECT_EQ(busy->button, "OK");
    EXPECT_EQ(busy->detailsText, std::nullopt);

    // Of 34 paths the first 32 are listed, /photos/0 to /photos/31, and 34 - 32 = 2 are left for
    // the last line. The heading still gives all 34.
    const std::optional<ImportAlert> unsure = importRefusalAlert(Refusal::uncertain, paths(34));
    ASSERT_TRUE(unsure);
    EXPECT_EQ(unsure->title, "The import has not started");
    ASSERT_TRUE(unsure->detailsText);
    // The line break after /photos/0 belongs to the check: it shows that each path has a line to
    // itself and that the list keeps the order of the input.
    EXPECT_TRUE(unsure->detailsText->starts_with("Chosen items Ovelmere could not open (34)\n/photos/0\n"));
    EXPECT_TRUE(unsure->detailsText->ends_with("\n/photos/31\n2 more.")) << *unsure->detailsText;

    // 33 is the smallest count that goes over the limit. The single path left over is counted as
    // "1 more." and not listed as a 33rd line. The title also differs from the uncertain refusal
    // above, which says only that the import has not started.
    const std::optional<ImportAlert> nothing = importRefusalAlert(Refusal::nothingCaptured, paths(33));
    ASSERT_TRUE(nothing && nothing->detailsText);
    EXPECT_EQ(nothing->title, "Nothing was imported");
    EXPECT_EQ(nothing->informativeText, "Ovelmere could not open the chosen items to start the import. You can "
                                        "choose them again with File > Import.");
    EXPECT_TRUE(nothing->detailsText->ends_with("\n/photos/31\n1 more.")) << *nothing->detailsText;
}

using Disposition = FileImportRootResult::Disposition;
using OnTheirOwn = MenuImportOnTheirOwn::Kind;

// Covers the roots that need no more than a disposition and a discovered count. A root with
// skipped files is written out in full in its own case below.
FileImportRootResult root(const std::string& path, Disposition disposition, int64_t discovered = 0)
{
    return {.path = path, .disposition = disposition, .discovered = discovered};
}

TEST(MenuImportReport, OneAlertSaysWhatBecameOfEveryChosenItem)
{
    // A null title stands for "no alert expected", and text and details are then not compared.
    // Details left out mean that the alert must have none, so a case cannot gain a details list
    // unnoticed.
    const auto check = [](const char* name, const MenuImportReportInput& input, std::optional<std::string> title,
                          const std::string& text = {}, const std::optional<std::string>& details = {}) {
        SCOPED_TRACE(name);
        const std::optional<ImportAlert> alert = menuImportReport(input);
        // A failed ASSERT leaves only this lambda, so the cases after it still run. It also guards
        // the dereference of title below, which is set whenever an alert exists.
        ASSERT_EQ(alert.has_value(), title.has_value());
        if (!alert)
            return;
        EXPECT_EQ(alert->title, *title);
        EXPECT_EQ(alert->informativeText, text);
        EXPECT_EQ(alert->detailsText, details);
        EXPECT_EQ(alert->button, "OK");
    };
    // One item chosen and one imported, with nothing late, held or skipped, leaves nothing to
    // tell, so no alert appears.
    check("a clean job import", {.outcome = {.result = ImportResult{.imported = 1}}, .chosenCount = 1}, std::nullopt);
    // All three items are outside the job, so the result comes from onTheirOwnOutcome alone. Two
    // photos were imported, which makes the title "Some" and not "Nothing", and only the skipped
    // text file is counted and listed.
    check("a text file beside two photos, all on their own",
         {.chosenCount = 3,
          .onTheirOwn = {"/in/a.jpg", "/in/notes.txt", "/in/b.jpg"},
          .onTheirOwnOutcome = {.kind = OnTheirOwn::imported,
                                .result = ImportResult{.imported = 2,
                                                       .rootResults = {root("/in/a.jpg", Disposition::completed, 1),
                                                                       root("/in/notes.txt",
                                                                            Disposition::deliberatelySkipped),
                                                                       root("/in/b.jpg", Disposition::completed, 1)}}}},
         "Some chosen items were not imported",
         "1 chosen file is not a kind of file Ovelmere imports, so it was not imported.",
         "Not a kind of file Ovelmere imports (1)\n/in/notes.txt");
    // Both roots carry the same disposition as the text file above, so the path has to tell a
    // Photos library item from an unsupported kind. The second path only lies inside a library and
    // still counts, which gives 2. Nothing was imported at all, hence the other title.
    check("a Photos library and a file inside another",
         {.chosenCount = 2,
          .onTheirOwn = {"/in/A.photoslibrary", "/in/B.photoslibrary/originals/x.jpg"},
          .onTheirOwnOutcome = {.kind = OnTheirOwn::imported,
                                .result = ImportResult{
                                    .rootResults = {root("/in/A.photoslibrary", Disposition::deliberatelySkipped),
                                                    root("/in/B.photoslibrary/originals/x.jpg",
                                                         Disposition::deliberatelySkipped)}}}},
         "Nothing was imported",
         "2 chosen items are Apple Photos libraries or lie inside one, so they were not imported. To bring in a "
         "Photos library, choose File > Import Apple Photos Library.",
         "Apple Photos library items (2)\n/in/A.photoslibrary\n/in/B.photoslibrary/originals/x.jpg");
    // The late item is in neither result. It reaches the report through its own list, and the one
    // imported file keeps the title at "Some".
    check("one of two late",
         {.outcome = {.result = ImportResult{.imported = 1}}, .chosenCount = 2, .late = {"/net/share"}},
         "Some chosen items were not imported",
         "One chosen item did not answer in time, so it was not imported. Choose it again with File > Import when "
         "its drive answers.",
         "Did not answer in time (1)\n/net/share");
    // Without a waitingReason the text gives no cause, and with no item left behind there are no
    // details.
    check("waiting, no reason known",
         {.outcome = {.waitsForOtherWork = true}, .chosenCount = 1},
         "The import is waiting",
         "Your choices are saved, but the import could not start just now. It will start by itself.");
    // Two messages in one alert: the wait comes first and gives the title, and the item that could
    // not join follows after a blank line. The reason is set into the middle of a sentence, so it
    // has to be a clause without a capital or a full stop.
    check("waiting for a scan, with an item on its own held",
         {.outcome = {.waitsForOtherWork = true},
          .chosenCount = 2,
          .onTheirOwn = {"/in/c.jpg"},
          .onTheirOwnOutcome = {.kind = OnTheirOwn::heldForWait},
          .waitingReason = "a scan is running"},
         "The import is waiting",
         "The import is waiting because a scan is running. It will start by itself when that is done.\n\nOvelmere "
         "could not open one chosen item to add it to the import, so it was not imported. Choose it again with File > "
         "Import when that is done.",
         "Not imported (1)\n/in/c.jpg");
    // The place was taken over by an import that already exists, so it is neither imported nor
    // refused. It gets a title of its own and no details list.
    check("one place already part of an unfinished import",
         {.outcome = {.reselected = 1}, .chosenCount = 1},
         "Already part of an unfinished import",
         "This place is part of an unfinished import, so that import carries on with it. Nothing new was started.");
    // The text says just "some", so the number, 2 of the 3 chosen, appears only in the heading of
    // the details.
    check("access not kept to two of three",
         {.outcome = {.result = ImportResult{.imported = 1}}, .chosenCount = 3, .accessNotKept = {"/x", "/y"}},
         "Some chosen items were not imported",
         "Ovelmere could not keep access to some chosen items, so they were not imported. Choose them again with File "
         "> Import.",
         "Access could not be kept (2)\n/x\n/y");
    // Here waitingReason explains a refusal, not a wait: the job itself ran and imported one file,
    // so the title is not the waiting one.
    check("refused for a backup",
         {.outcome = {.result = ImportResult{.imported = 1}},
          .chosenCount = 2,
          .onTheirOwn = {"/in/d.jpg"},
          .onTheirOwnOutcome = {.kind = OnTheirOwn::refused},
          .waitingReason = "a backup or restore is running"},
         "Some chosen items were not imported",
         "One chosen item could not be imported just now, because a backup or restore is running. Choose it again "
         "with File > Import when that is done.",
         "Not imported (1)\n/in/d.jpg");
    // A folder of the job and a file on its own both skipped an unreadable file: each summary
    // under its heading in one alert, titled by the title they share.
    check("the job and an item on its own both with issues",
         {.outcome = {.result = ImportResult{.imported = 2, .discovered = 3, .unreadablePaths = {"/in/f/bad.jpg"}}},
          .chosenCount = 2,
          .onTheirOwn = {"/in/e.jpg"},
          .onTheirOwnOutcome = {.kind = OnTheirOwn::imported,
                                .result = ImportResult{.discovered = 1,
                                                       .unreadablePaths = {"/in/e.jpg"},
                                                       .rootResults = {{.path = "/in/e.jpg",
                                                                        .discovered = 1,
                                                                        .skipped = 1}}}}},
         "Import complete with skipped files",
         "Your saved choices: Import complete with skipped files\nImported 2 of 3 discovered files.\n\n1 file could "
         "not be read. They may be damaged, unsupported, or temporarily inaccessible.\n\nThe other chosen item: "
         "Import complete with skipped files\nImported 0 of 1 discovered files.\n\n1 file could not be read. They "
         "may be damaged, unsupported, or temporarily inaccessible.",
         "Your saved choices\n\nUnreadable files by folder\n  /in/f  (1)\n\nThe other chosen item\n\nUnreadable "
         "files by folder\n  /in  (1)");
}

TEST(MenuImportReport, ManyItemsNotTakenListThirtyTwoAndCountTheRest)
{
    // Forty paths not taken and one item imported make the 41 chosen. The list stops after 32,
    // which leaves 40 - 32 = 8 for the last line.
    MenuImportReportInput input{.outcome = {.result = ImportResult{.imported = 1}, .notReselected = paths(40)},
                                .chosenCount = 41};
    const std::optional<ImportAlert> alert = menuImportReport(input);
    ASSERT_TRUE(alert && alert->detailsText);
    EXPECT_EQ(alert->informativeText, "Some chosen items belong to an unfinished import that could not take them just "
                                      "now. Choose them again with File > Import.");
    EXPECT_TRUE(alert->detailsText->starts_with("Not taken by the unfinished import (40)\n/photos/0\n"));
    EXPECT_TRUE(alert->detailsText->ends_with("\n/photos/31\n8 more.")) << *alert->detailsText;
}

TEST(MenuImportReport, AJobWithIssuesAndNothingElseShowsItsOwnSummary)
{
    const ImportResult result{.imported = 1, .unreadablePaths = {"/in/broken.jpg"}};
    const std::optional<ImportSkipAlertContent> own = importReportContent(result);
    ASSERT_TRUE(own);
    const std::optional<ImportAlert> alert = menuImportReport({.outcome = {.result = result}, .chosenCount = 1});
    ASSERT_TRUE(alert);
    // Comparing whole alerts shows that a job's summary passes through unchanged, without the
    // "Your saved choices" heading, when there is nothing else to report.
    EXPECT_EQ(*alert, importReportAlert(*own));

    // Beside a late item its summary becomes a paragraph under its heading.
    const std::optional<ImportAlert> both =
        menuImportReport({.outcome = {.result = result}, .chosenCount = 2, .late = {"/net/share"}});
    ASSERT_TRUE(both && both->detailsText);
    // The late item decides the title, and the summary's own title moves into the text.
    EXPECT_EQ(both->title, "Some chosen items were not imported");
    // The blank line in front is part of the match, so the summary has to follow another
    // paragraph, here the one about the late item.
    EXPECT_NE(both->informativeText.find("\n\nYour saved choices: " + own->title + "\n" + own->countLine),
              std::string::npos)
        << both->informativeText;
    EXPECT_NE(both->detailsText->find("Your saved choices\n\n" + own->detailsText), std::string::npos);
}

}  // namespace
}  // namespace ovelmere
