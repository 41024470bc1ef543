/*
 * Checks the report shown after an import, from the decision whether there is one to the text box
 * inside the alert. Tests fill an ImportResult by hand and compare the title, count line, advice
 * lines and details text that importReportContent builds from it; the last test puts such a text
 * into a message box. When several things went wrong, one of them decides the title and the others
 * appear as advice or as sections of the details. importReportContent returns an optional, which
 * must hold a value before it is dereferenced.
 */
#include "app/fileimport/pass/ImportSummaryReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace ovelmere {
namespace {

// Numbering starts at 0, so with 32 paths listed the last one shown ends in 31.
std::vector<std::string> pathsNamed(const std::string& stem, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back("/Pictures/" + stem + std::to_string(i) + ".jpg");
    return paths;
}

TEST(ImportSummaryReport, TitlesFollowWhatWentWrong)
{
    // The same result grows step by step: nothing wrong means no report, a set-aside folder gives
    // a title about folders, and a skipped file then takes the title over.
    ImportResult result{.imported = 3, .discovered = 3};
    EXPECT_FALSE(importReportIsWorthShowing(result));
    result.setAsideDirectoryPaths = {"/Pictures/Locked"};
    ASSERT_TRUE(importReportIsWorthShowing(result));
    EXPECT_EQ(importReportContent(result)->title, "A folder could not be read");
    EXPECT_EQ(importReportContent(result)->countLine, "Imported 3 of 3 discovered files.");
    result.unreadablePaths = {"/Pictures/zero.jpg"};
    EXPECT_EQ(importReportContent(result)->title, "Import complete with skipped files");

    // A log whose end was not confirmed is enough for a report, though no path is at fault and the
    // details stay empty.
    const ImportResult logging{.scanLogCloseUnconfirmed = true};
    const ImportSkipAlertContent closing = *importReportContent(logging);
    EXPECT_EQ(closing.title, "Import logging was incomplete");
    EXPECT_EQ(closing.adviceLines, std::vector<std::string>{"Logging could not confirm that it recorded the end of this import."});
    EXPECT_EQ(closing.detailsText, "");

    // With a storage problem the title is the storage message itself, and the count line speaks of
    // what the library confirmed, not of discovered files.
    const ImportResult storage{.imported = 1, .storageIssues = {.unattempted = {"/a"}}};
    EXPECT_EQ(importReportContent(storage)->title,
              "Import stopped before it could check every selected item in the library.");
    EXPECT_EQ(importReportContent(storage)->countLine, "The library confirmed 1 new record.");

    // Two causes at once: the reader's stop takes the title and the first advice line, and the
    // storage sentence follows.
    ImportResult stopped{.storageIssues = {.unconfirmed = {"/a"}}};
    stopped.metadataFailures = {{.path = "/b", .failure = {.message = "Reading stopped.", .stopsImport = true}}};
    const ImportSkipAlertContent stop = *importReportContent(stopped);
    EXPECT_EQ(stop.title, "Import stopped");
    EXPECT_EQ(stop.adviceLines.at(0), "Reading stopped.");
    EXPECT_EQ(stop.adviceLines.at(1), "The library could not confirm that every selected photo was stored.");
}

TEST(ImportSummaryReport, SaysFilesWhosePathsAreTooLongForWhatTheyAre)
{
    // 10 + 4096 characters come before the file name, more than the 4096 bytes Linux allows for a
    // path (PATH_MAX), so such a file cannot be opened by its full path whatever it contains.
    const std::string deep = "/Pictures/" + std::string(4096, 'd');
    ImportResult result{.imported = 1, .discovered = 4};
    // The two long paths surround a short one, so they must be sorted out by length and not by
    // position. The details then count them per folder in two separate sections.
    result.unreadablePaths = {deep + "/a.jpg", "/Pictures/zero.jpg", deep + "/b.jpg"};
    const ImportSkipAlertContent report = *importReportContent(result);
    EXPECT_EQ(report.title, "Import complete with skipped files");
    EXPECT_EQ(report.adviceLines,
              (std::vector<std::string>{"1 file could not be read. They may be damaged, unsupported, or temporarily "
                                        "inaccessible.",
                                        "2 files could not be read: their paths are too long to open. Move them to "
                                        "folders with shorter paths, then choose them with File > Import."}));
    EXPECT_EQ(report.detailsText, "Unreadable files by folder\n  /Pictures  (1)\n\n"
                                  "Files with paths too long to open, by folder\n  " + deep + "  (2)");
}

// Entries no later try reads better (names that are not UTF-8, links to folders) say what would
// help instead of "Once they open…" or Try Again, which the other lookups keep.
TEST(ImportSummaryReport, EntriesLeftOutForGoodSayWhatWouldHelpAndNeverOfferAnotherTry)
{
    // The doubled backslash puts the four characters \xFF into the string, an escaped, printable
    // form of the name and not the raw byte.
    const std::string name = "/Pictures/bad\\xFF.jpg", other = "/Pictures/odd\\xFE.jpg", link = "/Pictures/Trip";
    const std::string nameSample = name + "\nReading the name: its name is not valid UTF-8.";
    const std::string linkSample = link + "\nFollowing the link: it is a symbolic link to a folder.";
    const std::string renameOne = "1 item in the chosen folders was left out because its name is not valid UTF-8, "
                                  "which the library cannot hold. Rename it so that its name can be read (its path is "
                                  "listed below), then choose it with File > Import.";
    const std::string linkOne = "1 symbolic link to a folder was left out, because no link is followed inside a "
                                "chosen folder. To add the photos it leads to, choose that folder itself with File > "
                                "Import.";
    struct Case {
        const char* what;
        bool savedJob;
        ImportLookupIssues issues;
        std::string title;
        std::vector<std::string> advice;
    };
    // Without an entry worth another try there is no Try Again line, even in a saved job. The last
    // case has 3 issues, 2 of them left out for good: the remaining place decides the title and
    // the first two advice lines, and the rename and link advice follow.
    const Case cases[] = {
        {"a name, in a saved job", true, {.count = 1, .samples = {nameSample}, .leftOut = {name}},
         "Import complete with skipped files", {renameOne}},
        {"two names", false, {.count = 2, .samples = {nameSample, nameSample}, .leftOut = {name, other}},
         "Import complete with skipped files",
         {"2 items in the chosen folders were left out because their names are not valid UTF-8, which the library "
          "cannot hold. Rename them so that their names can be read (their paths are listed below), then choose them "
          "with File > Import."}},
        {"a folder link", true, {.count = 1, .samples = {linkSample}, .leftOut = {link}, .folderLinks = {link}},
         "Import complete with skipped files", {linkOne}},
        {"two folder links", false,
         {.count = 2, .samples = {linkSample, linkSample}, .leftOut = {link, link + "2"}, .folderLinks = {link, link + "2"}},
         "Import complete with skipped files",
         {"2 symbolic links to folders were left out, because no link is followed inside a chosen folder. To add the "
          "photos they lead to, choose those folders themselves with File > Import."}},
        {"beside a place that may open later, in a saved job", true,
         {.count = 3, .samples = {"/Pictures/Locked\nReading the directory: POSIX 13", nameSample, linkSample},
          .leftOut = {name, link}, .folderLinks = {link}},
         "Some places in the chosen folders could not be read",
         {"1 place in the chosen folders could not be read.",
          "Check the paths below. Once they open on this computer, choose Try Again on the File Import line at the lower "
          "left for the folder you chose.",
          renameOne, linkOne}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Entries left out do not enter the counts, so the count line reads 2 of 2 in all cases.
        ImportResult result{.imported = 2, .discovered = 2, .lookupIssues = c.issues};
        result.belongsToSavedJob = c.savedJob;
        const std::optional<ImportSkipAlertContent> report = importReportContent(result);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->title, c.title);
        EXPECT_EQ(report->countLine, "Imported 2 of 2 discovered files.");
        EXPECT_EQ(report->adviceLines, c.advice);
        // The details keep the sample even when no retry is offered; the rename advice sends the
        // user to the path listed there.
        for (const std::string& sample : c.issues.samples)
            EXPECT_NE(report->detailsText.find(sample), std::string::npos) << report->detailsText;
    }
}

TEST(ImportSummaryReport, SectionsListThirtyTwoPathsThenTheRest)
{
    ImportResult result;
    // Lists stop at 32 paths: 40 - 32 = 8 and 33 - 32 = 1 are left to the closing lines, so u31 is
    // the last path shown and u32 must be absent.
    result.storageIssues.unconfirmed = pathsNamed("u", 40);
    result.setAsideDirectoryPaths = pathsNamed("folder", 33);
    const std::string details = importReportContent(result)->detailsText;
    EXPECT_NE(details.find("Photos the library may not have stored (40)\n/Pictures/u0.jpg"), std::string::npos);
    EXPECT_NE(details.find("/Pictures/u31.jpg\n\n8 more in View ▸ Logging."), std::string::npos);
    EXPECT_EQ(details.find("/Pictures/u32.jpg"), std::string::npos);
    EXPECT_NE(details.find("Folders that could not be read (33)"), std::string::npos);
    EXPECT_NE(details.find("1 more in View ▸ Logging."), std::string::npos);

    // One unsaved log event changes where the rest is said to be found: Logging may lack some of
    // it, so the system log is named too.
    result.unsavedLogEvents = {{.message = "x"}};
    EXPECT_NE(importReportContent(result)->detailsText.find(
                  "8 more in View ▸ Logging, or in the system log where Logging could not save them."),
              std::string::npos);

    ImportResult failures;
    for (const std::string& path : pathsNamed("m", 33))
        failures.metadataFailures.push_back({.path = path, .failure = {.message = "Bad."}});
    const std::string listed = importReportContent(failures)->detailsText;
    // rfind with position 0 tests for a prefix, so the details must begin with this header and
    // have the first failure directly below it.
    EXPECT_EQ(listed.rfind("Metadata read failures\n/Pictures/m0.jpg\nBad.", 0), 0u) << "no count in its header";
    EXPECT_TRUE(listed.ends_with("\n\n1 more in View ▸ Logging."));

    // The header shows count, 1500, and not the 32 samples at hand.
    const ImportResult lookups{.lookupIssues = {.count = 1500, .samples = std::vector<std::string>(32, "/p\nstep: x")}};
    EXPECT_NE(importReportContent(lookups)->detailsText.find("Source lookup failures (1500)\n"), std::string::npos);
}

// A listed section's counts and the lookup header are plain digits, the metadata failures' rest
// and the folder counts grouped as the user's locale writes them; the folder list ends with
// "…and"; unsaved details are cut by characters as they are seen.
TEST(ImportSummaryReport, CountsFollowTheLocaleAndDetailsAreCutByCharacters)
{
    // A default-constructed QLocale copies the current default. It is put back once the text is
    // built, before the first expectation, so later tests see the locale they started with.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ImportResult result;
    // Large enough for the remainders to show their digit grouping: 1072 - 32 = 1040 stays plain,
    // while 1033 - 32 = 1001 metadata failures read 1,001.
    result.storageIssues.unconfirmed = pathsNamed("u", 1072);
    // 30 folders with one file each: the list names 25 and sums up the other 5.
    for (int folder = 0; folder < 30; ++folder)
        result.onlineOnlyPaths.push_back("/Cloud/f" + std::to_string(folder) + "/a.jpg");
    for (const std::string& path : pathsNamed("m", 1033))
        result.metadataFailures.push_back({.path = path, .failure = {.message = "Bad."}});
    result.lookupIssues = {.count = 1500, .samples = {"/p\nstep: x"}};
    // The cut after 1000 characters falls behind the accent and drops b. Counted in code points,
    // it would fall between e and its accent.
    const std::string combined = std::string(999, 'a') + "e\u0301" + "b";  // 1001 characters, 1002 code points
    result.unsavedLogEvents = {{.filePath = "/Pictures/x.jpg", .message = combined}};
    const std::string details = importReportContent(result)->detailsText;
    QLocale::setDefault(before);

    EXPECT_NE(details.find("Photos the library may not have stored (1072)\n"), std::string::npos);
    EXPECT_NE(details.find("\n\n1040 more in View ▸ Logging, or in the system log"), std::string::npos);
    EXPECT_NE(details.find("\n\n1,001 more in View ▸ Logging, or in the system log"), std::string::npos)
        << "the metadata failures' last entry";
    EXPECT_NE(details.find("Source lookup failures (1500)\n"), std::string::npos);
    EXPECT_NE(details.find("\n  …and 5 more folders"), std::string::npos);
    EXPECT_NE(details.find("/Pictures/x.jpg\n" + std::string(999, 'a') + "e\u0301…"), std::string::npos)
        << "the accent stays with its letter";
}

TEST(ImportSummaryReport, TheAlertCarriesAReadOnlyDetailNamedImportIssues)
{
    // Widgets need an existing QApplication, so one must be there before this test runs. The alert
    // is not shown; the detail box is found as a child widget.
    QMessageBox alert;
    alert.addButton(QStringLiteral("Close"), QMessageBox::AcceptRole);
    addImportIssuesAccessory("Folders that could not be read (1)\n/Pictures/Locked", alert);
    const QList<QPlainTextEdit*> details = alert.findChildren<QPlainTextEdit*>();
    ASSERT_EQ(details.size(), 1);
    // The accessible name is what a screen reader announces for the box; it is not part of the
    // text.
    EXPECT_EQ(details[0]->accessibleName(), "Import issues");
    EXPECT_TRUE(details[0]->isReadOnly());
    EXPECT_EQ(details[0]->toPlainText(), "Folders that could not be read (1)\n/Pictures/Locked");
}

}  // namespace
}  // namespace ovelmere
