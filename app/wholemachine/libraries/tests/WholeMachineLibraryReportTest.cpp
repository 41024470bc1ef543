/*
 * Pins down the exact wording and layout of the library import report, and the stored marker that
 * records a scan's run id, start time and optional phase. Expected strings are written out in
 * full, so a changed space or line break in the report fails here. The report checks go from bare
 * counts to a headline, from one outcome sentence to aligned lines, and from candidates to a
 * finished section. The marker is checked first as text through encode and decode, then through a
 * Preferences file in a temporary directory. The locale test changes the process-wide default
 * QLocale and has to put it back.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryReport.h"

#include <string>
#include <vector>

#include <QLocale>
#include <gtest/gtest.h>

#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using OutcomeKind = WholeMachineLibraryOutcome::Kind;

TEST(WholeMachineLibraryReport, HeadlinesAndReportLines)
{
    using namespace WholeMachineLibraryReport;
    // Expected at the end of a headline when follow-up work applies. The "Nothing was imported."
    // case leaves it off even though its rows were written.
    const std::string follow = " Thumbnails, culling and face indexing now run on their own.";
    struct Case {
        int imported, failed, stopped;
        bool stopRequested, wroteRows;
        std::string headline;
    } cases[] = {
        {0, 0, 1, true, false, "Stopped early: 0 of 1 chosen library were imported. Running Scan Everything again "
                               "picks up the rest."},
        {2, 1, 0, false, false, "2 libraries imported, 1 failed. Every one is named below." + follow},
        {1, 0, 0, false, false, "1 library imported." + follow},
        {0, 0, 0, false, true, "Nothing was imported."},
        {0, 2, 0, false, true, "0 libraries imported, 2 failed. Every one is named below." + follow},
    };
    for (const Case& c : cases) {
        // Rows may be written without a completed import, so either condition asks for the
        // follow-up sentence. With 0 imported, 2 failed and wroteRows true, the sentence is still
        // expected.
        const bool followUp = c.imported >= 1 || c.wroteRows;
        EXPECT_EQ(headline(c.imported, c.failed, c.stopped, c.stopRequested, followUp), c.headline);
    }

    // The zero count in the middle is dropped. Label, gap and number together fill 33 columns
    // after the indent: 12 + 16 + 5 for "Photos added" and 14 + 18 + 1 for "Videos updated", so
    // the numbers end in the same column.
    EXPECT_EQ(outcomeReportLines("Photos added: 1,234 \u00B7 Photos updated: 0 \u00B7 Videos updated: 3"),
              (std::vector<std::string>{"    Photos added" + std::string(16, ' ') + "1,234",
                                        "    Videos updated" + std::string(18, ' ') + "3"}));
    // A remark in brackets follows the number after three spaces and does not shift it: 5 + 26 + 2
    // is again 33 columns.
    EXPECT_EQ(outcomeReportLines("Added: 12 (3 of them are videos)"),
              std::vector<std::string>{"    Added" + std::string(26, ' ') + "12   (3 of them are videos)"});
    const std::vector<std::string> wrapped = outcomeReportLines(
        "Could not be added. The catalog could not be opened because its database file is locked by another program "
        "that still has it open.");
    // An ASSERT is needed because the checks below index both entries.
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[0].rfind("    Could not be added.", 0), 0u);
    EXPECT_LE(wrapped[0].size(), 72u);
    EXPECT_EQ(wrapped[1].rfind("    ", 0), 0u);
    // Together with the check above, this requires an indent of exactly four spaces on the
    // continuation line.
    EXPECT_NE(wrapped[1][4], ' ');

    WholeMachineLibraryCandidate cloud{.path = "/d/Cloud.lrcat", .displayName = "Cloud.lrcat",
                                       .kind = WholeMachineLibraryKind::lightroomCatalog, .kindLabel = ".lrcat",
                                       .volumeName = "D",
                                       .ineligibility = WholeMachineIneligibility{WholeMachineIneligibility::Reason::dataless}};
    // Set after construction because the skip reason is read from the candidate's own
    // ineligibility.
    cloud.outcome = WholeMachineLibraryOutcome::skipped(cloud.ineligibility->skipReason());
    WholeMachineLibraryCandidate old{.path = "/d/Old.migratedaplibrary", .displayName = "Old.migratedaplibrary",
                                     .kindLabel = ".migratedaplibrary", .volumeName = "D",
                                     .outcome = WholeMachineLibraryOutcome::of(OutcomeKind::stopped)};
    const std::string text = report({cloud, old}, false);
    // The two entries show both ways of naming a kind: the Lightroom catalog gets a friendly name,
    // while the other entry, with no kind set, falls back to its kindLabel. Both lose their file
    // extension in the title. The closing paragraph counts 1 because just the dataless library was
    // left out for being in the cloud.
    EXPECT_EQ(text,
              "YOUR PHOTO LIBRARIES\n\n"
              "  Lightroom catalog: Cloud   (on D)\n"
              "    not downloaded to this computer right now. Ovelmere will not\n"
              "    download it; run this again once it is local.\n"
              "    /d/Cloud.lrcat\n\n"
              "  .migratedaplibrary: Old   (on D)\n"
              "    Not started. The scan stopped before its turn.\n"
              "    /d/Old.migratedaplibrary\n\n"
              "  1 library was left out because it is not downloaded to this\n"
              "  computer. Ovelmere never downloads a library to read it. Download\n"
              "  it in your cloud app, then run Scan Everything again.\n\n");
}

TEST(WholeMachineLibraryReport, CountsAreGroupedInTheLocalesFormat)
{
    // A default-constructed QLocale copies the current default, which is what the last line
    // restores. The loop uses EXPECT, not ASSERT, so a failed case cannot leave the test before
    // that.
    const QLocale before;
    const struct {
        QLocale locale;
        int64_t value;
        std::string text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, "1,234,567"},
        {QLocale(QLocale::German, QLocale::Germany), 1234, "1.234"},
        {QLocale::c(), 1234, "1,234"},
        {QLocale(QLocale::English, QLocale::UnitedStates), -1234, "-1,234"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 12, "12"},
    };
    // The C locale case matters because Qt formats that locale without group separators by
    // default, yet "1,234" is expected.
    for (const auto& c : cases) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(WholeMachineLibraryReport::groupedInteger(c.value), c.text) << c.locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

TEST(WholeMachineJobMarker, RecordsDecodeOnlyWhenWhole)
{
    using WholeMachineJobMarker::decode;
    using Record = WholeMachineJobMarker::Record;
    const Record plain{17, "2026-12-18T09:30:00Z", std::nullopt};
    EXPECT_EQ(decode(WholeMachineJobMarker::encode(plain)), plain);
    // A missing phase is left out of the text altogether instead of being written as null.
    EXPECT_EQ(WholeMachineJobMarker::encode(plain).find("phase"), std::string::npos);
    // An explicit null phase reads the same as an absent one, and unknown keys are ignored.
    EXPECT_EQ(decode(R"({"runId":5,"startedAt":"x","phase":null,"other":1})"), (Record{5, "x", std::nullopt}));
    EXPECT_EQ(decode(R"({"runId":5,"startedAt":"x","phase":"Downloading"})"), (Record{5, "x", "Downloading"}));
    // Rejected in turn: a missing startedAt, a runId given as text, a fractional runId, a JSON
    // value that is not an object, and text that is not JSON.
    for (const char* broken : {R"({"runId":5})", R"({"runId":"5","startedAt":"x"})", R"({"runId":1.5,"startedAt":"x"})",
                               "[]", "not json"})
        EXPECT_FALSE(decode(broken)) << broken;
    EXPECT_EQ(WholeMachineJobMarker::interruptedSummary("Downloading").rfind("Interrupted during downloading: ", 0), 0u);

    testing::TempDir dir;
    platform::Preferences preferences(dir / "p.json");
    const std::string junk = R"({"runId":5})";
    preferences.setData(WholeMachineJobMarker::kKey, std::vector<uint8_t>(junk.begin(), junk.end()));
    EXPECT_FALSE(WholeMachineJobMarker::load(preferences));
    EXPECT_TRUE(preferences.hasStoredValue(WholeMachineJobMarker::kKey)) << "undecodable data stays in place";
    WholeMachineJobMarker::save(preferences, 9);
    ASSERT_TRUE(WholeMachineJobMarker::load(preferences));
    EXPECT_EQ(WholeMachineJobMarker::load(preferences)->runId, 9);
    // A UTC time to the second, such as 2026-12-18T09:30:00Z, has 20 characters.
    EXPECT_EQ(WholeMachineJobMarker::load(preferences)->startedAt.size(), 20u);
}

}  // namespace
}  // namespace ovelmere
