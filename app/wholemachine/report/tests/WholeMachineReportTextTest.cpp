/*
 * Pins the wording, line wrapping and section order of the plain-text scan report, mostly by
 * comparing whole strings, so a changed space or line break fails a test. The small text helpers
 * for wrapping, lists and number words are checked first, then the opening and library sections
 * built from a WholeMachineScanSummary, and then the document that joins the sections. Summaries
 * are filled with only the fields a case needs; the rest keep their defaults, which stand for
 * facts the report must leave out. Dates are checked against fixed locales, so the machine's own
 * locale does not matter.
 */
#include "app/wholemachine/report/WholeMachineReportText.h"
#include "app/wholemachine/report/WholeMachineTechnicalText.h"

#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// The result has line breaks between lines and none after the last, which is why the expected
// texts below end without one.
std::string joined(const std::vector<std::string>& lines)
{
    return joinLines(lines);
}

// A run's failure notes follow its technical details after one empty line, under their heading,
// one indented note to a line, whatever line breaks the details end with.
TEST(WholeMachineTechnicalText, FailureNotesFollowTheDetailsAfterOneEmptyLine)
{
    struct Case {
        std::string details;
        std::string expected;
    };
    const std::string notes = "WHAT STOPPED THE RUN, IN THE SYSTEM'S OWN WORDS\n  a: one\n  b: two\n";
    // The starting texts end in no, one or two line breaks. The last already has its empty line,
    // so nothing may be put between it and the heading, and with no details at all the heading
    // opens the text.
    const std::vector<Case> cases{
        {"", notes},
        {"details", "details\n\n" + notes},
        {"details\n", "details\n\n" + notes},
        {"details\n\n", "details\n\n" + notes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        std::string technical = c.details;
        // Only the first call passes true, and the heading appears once in the expected text,
        // ahead of both notes.
        appendRunFailureNote(technical, "a: one", true);
        appendRunFailureNote(technical, "b: two", false);
        EXPECT_EQ(technical, c.expected);
    }
}

}  // namespace

TEST(WholeMachineReportText, WrapsAtSeventyTwoWithPrefixes)
{
    EXPECT_TRUE(wholeMachineWrapText("", 72, "  ").empty());
    EXPECT_TRUE(wholeMachineWrapText(" \n\t ", 72, "  ").empty());
    // A word longer than the width is neither cut nor dropped: 4 spaces and 100 letters stay
    // together on one line of 104 characters.
    const std::string path(100, 'p');
    EXPECT_EQ(wholeMachineWrapText(path, 72, "    "), std::vector<std::string>{"    " + path});
    // The first prefix takes 4 of the 11 columns and "aaaa" brings the line to 8; adding " bbbb"
    // would make 13, so it wraps. Later lines take the fourth argument as their prefix, which
    // keeps the words aligned under the bullet.
    const auto lines = wholeMachineWrapText("aaaa bbbb cccc\ndddd", 11, "  \u00b7 ", std::string("    "));
    EXPECT_EQ(lines, (std::vector<std::string>{"  \u00b7 aaaa", "    bbbb", "    cccc", "    dddd"}));
    // The middle dot counts as one character.
    EXPECT_EQ(wholeMachineWrapText("ab cd", 9, "  \u00b7 "), std::vector<std::string>{"  \u00b7 ab cd"});
    EXPECT_EQ(wholeMachineListText({}), "");
    EXPECT_EQ(wholeMachineListText({"A"}), "A");
    EXPECT_EQ(wholeMachineListText({"A", "B", "C"}), "A, B and C");
    // Small numbers become words with a capital, larger ones stay digits. The to-do list below
    // depends on this: "Three folders" for Card, "12 folders" for Archive.
    EXPECT_EQ(wholeMachineNumberWord(3), "Three");
    EXPECT_EQ(wholeMachineNumberWord(12), "12");
}

TEST(WholeMachineReportText, FinishedRunOpening)
{
    // 125 seconds are given as whole minutes, so the text says 2 minutes. The words "all 3" need
    // both drive counts to agree; the last check lowers one of them to 2.
    WholeMachineScanSummary summary{.drivesTotal = 3, .drivesLookedThrough = 3, .elapsedSeconds = 125};
    EXPECT_EQ(joined(wholeMachineOutcomeLines(summary, true, {})),
              "THE SCAN FINISHED\n\nOvelmere looked through all 3 of your drives in 2 minutes. Everything it\n"
              "found that could be read is in your library.");
    // With no drive count and no time, the sentence leaves both out instead of writing "0 drives"
    // or "0 seconds".
    EXPECT_EQ(joined(wholeMachineOutcomeLines(WholeMachineScanSummary{}, true, {})),
              "THE SCAN FINISHED\n\nOvelmere looked through your drives. Everything it found that could be\n"
              "read is in your library.");
    summary.drivesLookedThrough = 2;
    EXPECT_NE(joined(wholeMachineOutcomeLines(summary, false, {})).find("2 of your 3 drives"), std::string::npos);
}

TEST(WholeMachineReportText, StopReasonsAndToDoList)
{
    WholeMachineScanSummary summary{.stoppedEarly = true};
    summary.drivesNotFinished = {{"Archive", 12}, {"Card", 3}};
    // Each message tries a different rule. The first stop message gives the cause, with its
    // opening removed, "Ovelmere" turned into "It" and a full stop added. The second stop message
    // is dropped, the repeated advice is listed once, and the note about finished follow-up work
    // stays out of the opening.
    const std::vector<std::string> messages = {"The scan stopped. Ovelmere could not write to the catalog",
                                               "The scan stopped. Second reason", "Check the cable.", "Check the cable.",
                                               "Thumbnails, culling, grouping and face indexing finished."};
    const std::string text = joined(wholeMachineOutcomeLines(summary, false, messages));
    // rfind with position 0 can match only at the start, so this is a test that the text begins
    // with these words.
    EXPECT_EQ(text.rfind("THE SCAN DID NOT FINISH\n\nOvelmere stopped the scan. It could not write to the catalog. "
                         "Everything\nadded before that is safe in your library.",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("Second reason"), std::string::npos);
    EXPECT_EQ(text.find("The scan stopped."), std::string::npos);
    EXPECT_NE(text.find("Still to do when you resume:\n"
                        "  \u00b7 Archive is not finished. 12 folders on it could not be opened. They\n"
                        "    are named under Archive below.\n"
                        "  \u00b7 Card is not finished. Three folders on it could not be opened. They\n"
                        "    are named under Card below.\n"
                        "  \u00b7 Check the cable.\n\n"
                        "The technical details of the stop are in View > Logging."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("face indexing"), std::string::npos);

    // A cause made only of the removed sentences gives no reason sentence.
    WholeMachineScanSummary removed{.stopCause = "The technical details are in View > Logging."};
    // The expected position is the length of the heading and its empty line, so the sentence must
    // come straight after them, with "Everything added" next and no reason in between.
    EXPECT_EQ(joined(wholeMachineOutcomeLines(removed, false, {})).find("Ovelmere stopped the scan. Everything added"),
              std::string("THE SCAN DID NOT FINISH\n\n").size());
    // Not completed, yet with no stop recorded: the heading changes to things left to do, and no
    // reason is made up for it.
    EXPECT_EQ(joined(wholeMachineOutcomeLines(WholeMachineScanSummary{}, false, {})),
              "THE SCAN FINISHED, WITH THINGS LEFT TO DO\n\nOvelmere looked through your drives. Some things still need "
              "attention.\nThey are listed here.");
}

TEST(WholeMachineReportText, LibraryNowSection)
{
    EXPECT_TRUE(wholeMachineLibraryNowLines(WholeMachineScanSummary{}, false).empty());
    // A library count of 0 that is set counts as known, so it gets its own row in the table.
    // Numbers are aligned on their last digit, and the total is 0 + 1,234.
    WholeMachineScanSummary summary{.addedFromLibraries = 0, .addedFromDrives = 1234, .hadLibraries = true};
    EXPECT_EQ(joined(wholeMachineLibraryNowLines(summary, false)),
              "WHAT IS IN YOUR LIBRARY NOW\n\n  1,234 photos and videos were added.\n\n"
              "  From your photo libraries          0\n"
              "  From the rest of your drives   1,234");
    // Once the library count is unset no total can be given, so the table gives way to a sentence
    // that speaks only of the drives and points to the libraries section. The count of 1 also
    // checks the singular wording.
    summary.addedFromLibraries.reset();
    summary.addedFromDrives = 1;
    EXPECT_EQ(joined(wholeMachineLibraryNowLines(summary, false)),
              "WHAT IS IN YOUR LIBRARY NOW\n\n  1 photo or video was added from the rest of your drives. What your\n"
              "  photo libraries added is under YOUR PHOTO LIBRARIES below.");
    // The paragraph saying that follow-up work is under way goes, together with the blank lines
    // after it, and leaves just the heading.
    EXPECT_EQ(wholeMachineLibrariesReportText("YOUR PHOTO LIBRARIES\n"
                                              "  Thumbnails, sharpness scores, groups of similar photos and face\n"
                                              "  recognition are being made now, once, for everything together.\n\n  \n"),
              "YOUR PHOTO LIBRARIES");
}

TEST(WholeMachineReportText, DocumentJoinsTheSectionsAndCutsTheLookHeader)
{
    // The discovery text opens with a header for a run that only looked. In a completed run that
    // part must go, up to the heading "WHAT THE SCAN LOOKED THROUGH".
    WholeMachineReportSections sections{.summary = {.drivesTotal = 1, .drivesLookedThrough = 1},
                                        .completed = true,
                                        .messages = {"Thumbnails, sharpness scores, groups of similar photos and face "
                                                     "recognition are finished."},
                                        .files = "DRIVES\n  Boot",
                                        .discovery = "THIS WAS A LOOK ONLY\n\nbody\n\n\nWHAT THE SCAN LOOKED THROUGH\n\n  x"};
    const std::string document = wholeMachineReportDocument(sections);
    // Sections stand two empty lines apart. The message about finished thumbnails is reworded and
    // moved under the library heading, which appears here although the summary holds no counts of
    // added photos.
    EXPECT_EQ(document,
              "THE SCAN FINISHED\n\nOvelmere looked through the drive you chose. Everything it found that\n"
              "could be read is in your library.\n\n\nWHAT IS IN YOUR LIBRARY NOW\n\nThumbnails, sharpness scores, groups of "
              "similar photos and face\nrecognition have been made, once, for everything together.\n\n\nDRIVES\n  Boot"
              "\n\n\nWHAT THE SCAN LOOKED THROUGH\n\n  x");
    EXPECT_EQ(wholeMachineWholeReportText(WholeMachineReportKind::results, "16 December 2026 10:00", "D"),
              "Ovelmere: Scan Everything Results\n16 December 2026 10:00\n\n\nD");
    EXPECT_EQ(wholeMachineWholeReportText(WholeMachineReportKind::findings, "16 December 2026 10:00", "D"),
              "Ovelmere: What Scan Everything Found\n16 December 2026 10:00\n\n\nD");
    // Kind none gives an empty text even though a document is passed in, so no title is written
    // above it.
    EXPECT_EQ(wholeMachineWholeReportText(WholeMachineReportKind::none, "x", "D"), "");
}

TEST(WholeMachineReportText, WrittenAtIsTheLongDateWithoutItsWeekdayThenTheShortTime)
{
    const QDateTime when(QDate(2026, 3, 3), QTime(14, 5));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The short time is taken from the locale itself, because its exact characters, such as the
    // space before PM, depend on the locale data Qt uses.
    EXPECT_EQ(wholeMachineReportWrittenAt(when, english),
              (QStringLiteral("March 3, 2026 ") + english.toString(when.time(), QLocale::ShortFormat)).toStdString());
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(wholeMachineReportWrittenAt(when, german), "3. März 2026 14:05");
}

TEST(WholeMachineReportText, ASnapshotWithoutLayoutKeepsTheOlderOrder)
{
    EXPECT_EQ(wholeMachineUnlaidReportDocument(true, {"m1", "m2"}, "RECEIPTS", "LIBRARIES", "FILES", "WALK"),
              "The scan finished.\nm1\nm2\n\nRECEIPTS\nLIBRARIES\nFILES\nWALK");
    // An empty libraries text keeps its place as an empty line between R and F, while an empty
    // message list adds no line of its own.
    EXPECT_EQ(wholeMachineUnlaidReportDocument(false, {}, "R", "", "F", "W"),
              "The scan ended with some work not done.\n\nR\n\nF\nW");
}
