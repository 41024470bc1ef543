/*
 * Checks how the outcomes of processing steps are recorded, written to preferences, reread and
 * matched to the current catalogue, and how their end times are worded. The fixture holds a
 * catalogue reading and a clock that the object under test queries through callbacks, so a test
 * changes its surroundings by assigning fields between calls. Outcomes go in through record and
 * come out two ways: results gives the stored entries, while earlierRun applies the catalogue
 * check first. The JSON parsing and time wording tests call static functions and need neither
 * preferences nor a catalogue.
 */
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "app/infrastructure/testing/ModalAlerts.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"

namespace ovelmere {
namespace {

using Ending = ProcessingStatusWording::EarlierEnding;
using Step = ProcessingStatusWording::IdleStep;

// GoogleTest builds a new fixture for each test, so the folders, reading and clock start afresh
// and no result carries over between tests.
class SavedResultsTest : public ::testing::Test {
protected:
    // QCoro::waitFor spins a Qt event loop, which needs an application object to exist first.
    void SetUp() override { ovelmere::testing::ensureApplication(); }

    // The path stays the same within a test, which lets a second Preferences object read what the
    // first one wrote.
    std::filesystem::path preferencesFile() const { return m_folders.root() / "preferences.json"; }

    ProcessingStatusSavedResults::Environment environment()
    {
        // Both callbacks capture the fixture, not its current values. Later changes to m_reading
        // or m_now therefore reach a results object that already exists, but that object must not
        // outlive the fixture.
        return {.incarnation = [this] { return m_reading; }, .nowSeconds = [this] { return m_now; }};
    }

    ovelmere::testing::IsolatedUserFolders m_folders;
    CatalogueIncarnationReading m_reading{};
    int64_t m_now = QDateTime(QDate(2026, 3, 4), QTime(15, 12, 30)).toSecsSinceEpoch();
};

TEST_F(SavedResultsTest, ResultsSurviveARelaunchAndVanishOnceTheCatalogueIsReplaced)
{
    ASSERT_TRUE(QCoro::waitFor(coreapi::initializeCatalogue((m_folders.root() / "catalogue.db").string())));
    const coreapi::CatalogueIncarnationResult first = QCoro::waitFor(coreapi::catalogueIncarnation());
    ASSERT_FALSE(first.error.has_value());
    // The results object sees only this reading, never the catalogue itself, so the test must copy
    // the incarnation over after each change.
    m_reading.incarnation = first.incarnation;
    {
        // The inner scope destroys both objects before the file is opened again, so what is read
        // below can come only from disk. The synchronize call must succeed before that.
        platform::Preferences preferences(preferencesFile());
        ProcessingStatusSavedResults results(preferences, environment());
        // After the ending, the counts are total, done, skipped, failed and found: here 1204 in
        // total, of which 1198 were done and 6 skipped.
        results.record(Step::thumbnails, Ending::finished, 1204, 1198, 6, 0, 0);
        results.record(Step::negatives, Ending::stopped, 40, 40, 0, 0, 3);
        ASSERT_TRUE(preferences.synchronize().ok());
    }

    platform::Preferences relaunched(preferencesFile());
    ProcessingStatusSavedResults reread(relaunched, environment());
    const ProcessingStatusWording::EarlierRun run = reread.earlierRun(Step::thumbnails);
    EXPECT_EQ(run.ending, Ending::finished);
    EXPECT_EQ(run.total, 1204);
    EXPECT_EQ(run.done, 1198);
    EXPECT_EQ(reread.earlierRun(Step::negatives).found, 3);
    EXPECT_EQ(reread.results().at(Step::thumbnails).catalog, first.incarnation);

    // The catalogue is replaced: its incarnation rotates, and the old results are not shown.
    const coreapi::CatalogueIncarnationResult second =
        QCoro::waitFor(coreapi::rotateCatalogueIncarnation(first.incarnation));
    ASSERT_FALSE(second.error.has_value());
    // Were the two incarnations equal, the hiding checks below would have nothing to detect.
    ASSERT_NE(second.incarnation, first.incarnation);
    m_reading.incarnation = second.incarnation;
    // A mismatch yields a default EarlierRun but leaves the entry stored, which is why the same
    // result can reappear a few lines down.
    EXPECT_EQ(reread.earlierRun(Step::thumbnails), ProcessingStatusWording::EarlierRun{});
    EXPECT_EQ(reread.earlierRun(Step::negatives), ProcessingStatusWording::EarlierRun{});
    // While the binding is being invalidated the incarnation is unknown, and the result shows.
    m_reading.invalidating = true;
    EXPECT_EQ(reread.earlierRun(Step::thumbnails).ending, Ending::finished);
    // The reading must be settled again before recording, or the new entry would carry no
    // catalogue and the check against the second incarnation would fail.
    m_reading.invalidating = false;
    // The replaced catalogue's finished result does not keep a first empty run on the new one out.
    reread.record(Step::thumbnails, Ending::finished, 0, 0, 0, 0, 0);
    EXPECT_EQ(reread.earlierRun(Step::thumbnails).ending, Ending::finished);
    EXPECT_EQ(reread.results().at(Step::thumbnails).catalog, second.incarnation);
    QCoro::waitFor(coreapi::closeCatalogue());
}

TEST_F(SavedResultsTest, AnEmptyRunNeverHidesTheLastFinishedOne)
{
    platform::Preferences preferences(preferencesFile());
    ProcessingStatusSavedResults results(preferences, environment());
    results.record(Step::culling, Ending::finished, 0, 50, 2, 1, 0);
    // This is a copy, so it keeps the entry as it was before the second record call.
    const auto kept = results.results().at(Step::culling);
    // Ten minutes pass so that the second run ends at a different time from the kept one.
    m_now += 600;
    results.record(Step::culling, Ending::finished, 0, 0, 0, 0, 0);
    EXPECT_EQ(results.results().at(Step::culling), kept);

    // A face build with failures did something; a stopped result is replaced even by an empty run.
    results.record(Step::faces, Ending::finished, 0, 0, 0, 0, 0);
    // Only the failed count, 4, is above zero, and that is enough for the run to replace the
    // finished one.
    results.record(Step::faces, Ending::problem, 0, 0, 0, 4, 0);
    EXPECT_EQ(results.results().at(Step::faces).ending, Ending::problem);
    results.record(Step::search, Ending::stopped, 10, 5, 0, 0, 0);
    // Negative counts are stored as 0, so -3 becomes a total of 0 and the run is an empty one. It
    // still takes over because the entry before it was stopped, not finished.
    results.record(Step::search, Ending::finished, -3, 0, -1, 0, 0);
    EXPECT_EQ(results.results().at(Step::search).ending, Ending::finished);
    EXPECT_EQ(results.results().at(Step::search).total, 0);
    // A result recorded while the binding settles carries no catalogue and always shows.
    m_reading = {.incarnation = "old", .invalidating = true};
    // Had "old" been saved with this entry, it would differ from "new" below and earlierRun would
    // hide the result.
    results.record(Step::thumbnails, Ending::finished, 1, 1, 0, 0, 0);
    m_reading = {.incarnation = "new"};
    EXPECT_EQ(results.earlierRun(Step::thumbnails).ending, Ending::finished);
}

TEST_F(SavedResultsTest, ReadingDropsOnlyTheEntriesThatFailACheck)
{
    // The valid base entry: each variant below copies it and breaks one field. It has no catalog
    // key, which is allowed, and its done count of -2 is corrected rather than rejected.
    const nlohmann::json good = {{"ending", "stopped"}, {"ended", 1.7e9}, {"total", 5}, {"done", -2},
                                 {"skipped", 0}, {"failed", 0}, {"found", 0}};
    nlohmann::json noFound = good;
    noFound.erase("found");
    nlohmann::json zeroEnded = good;
    zeroEnded["ended"] = 0;
    nlohmann::json none = good;
    none["ending"] = "none";
    nlohmann::json fractionalCount = good;
    fractionalCount["total"] = 2.5;
    // Of six entries only negatives survives. The others fail through a missing count, an end time
    // of 0, an ending of "none", a count of 2.5 and, for "other", a key that names no step.
    const nlohmann::json stored = {{"thumbnails", noFound},      {"culling", zeroEnded}, {"faces", none},
                                   {"search", fractionalCount}, {"negatives", good},    {"other", good}};
    const auto results = ProcessingStatusSavedResults::savedResults(stored);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at(Step::negatives).done, 0);  // a negative count reads as 0
    EXPECT_EQ(results.at(Step::negatives).catalog, std::nullopt);
    // Writing the parsed results out and parsing them again must change nothing, including the
    // absent catalogue.
    EXPECT_EQ(ProcessingStatusSavedResults::savedResults(ProcessingStatusSavedResults::propertyList(results)), results);
}

TEST_F(SavedResultsTest, TheEndTimeShowsTheYearOnlyForAnotherYear)
{
    // The wording follows the default locale, which is shared by the whole process, so it is set
    // explicitly before any text is compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int64_t now = QDateTime(QDate(2026, 3, 4), QTime(16, 0)).toSecsSinceEpoch();
    const int64_t thisYear = QDateTime(QDate(2026, 3, 4), QTime(15, 12)).toSecsSinceEpoch();
    const int64_t lastYear = QDateTime(QDate(2024, 1, 9), QTime(8, 5)).toSecsSinceEpoch();
    const std::string current = ProcessingStatusWording::whenText(thisYear, now);
    const std::string older = ProcessingStatusWording::whenText(lastYear, now);
    // Only the start is compared, leaving the spacing and the afternoon marker after the minutes
    // open. 15:12 reads as 3:12 on the 12-hour clock.
    EXPECT_TRUE(current.starts_with("Mar 4, 3:12")) << current;
    EXPECT_EQ(current.find("2026"), std::string::npos);
    EXPECT_TRUE(older.starts_with("Jan 9, 2024, 8:05")) << older;

    // Day and month keep the locale's order.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // The 24-hour form has no marker after the minutes, so the whole text can be compared.
    EXPECT_EQ(ProcessingStatusWording::whenText(thisYear, now), "4 Mar, 15:12");
    EXPECT_EQ(ProcessingStatusWording::whenText(lastYear, now), "9 Jan 2024, 08:05");
    // Leaves US English as the default for whatever runs next in this process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace
}  // namespace ovelmere
