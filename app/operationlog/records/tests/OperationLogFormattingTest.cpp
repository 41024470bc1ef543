/*
 * Checks the functions that turn stored operation log values into display text: times, outcomes,
 * paths, dates, sizes, culling progress and run kinds. Nearly every test is a table of inputs and
 * expected texts fed to free functions, so a new rule usually means a new row. Text that cannot be
 * parsed is shown rather than reported as an error. The locale test is the one that changes shared
 * state: it replaces the process-wide default locale and puts it back at its end.
 */
#include "app/operationlog/records/OperationLogFormatting.h"

#include <gtest/gtest.h>

#include "app/operationlog/records/OperationLogRecords.h"

using namespace ovelmere;

namespace {

const QTimeZone kPlusOne("Europe/Paris");  // +01:00 in March, +02:00 in July

}  // namespace

TEST(StoredTimes, DisplayInTheGivenZoneOrCutAtThePoint)
{
    struct Case { const char* stored; QTimeZone zone; const char* plain; const char* withZone; };
    // Stored times are in UTC: 17:05:09 reads 18:05:09 in Paris in March and 19:05:09 in July. The
    // form with a T is not accepted as a stored time, so it is left unconverted and labelled UTC.
    // Other unreadable text is cut at the point, which turns "not a time.42" into "not a time".
    const Case cases[] = {
        {"2026-03-04 17:05:09.123456", kPlusOne, "2026-03-04 18:05:09", "2026-03-04 18:05:09 +01:00"},
        {"2026-07-04 17:05:09", kPlusOne, "2026-07-04 19:05:09", "2026-07-04 19:05:09 +02:00"},
        {"2026-03-04 17:05:09", QTimeZone::utc(), "2026-03-04 17:05:09", "2026-03-04 17:05:09 +00:00"},
        {"2026-03-04 17:05:09", QTimeZone("America/New_York"), "2026-03-04 12:05:09", "2026-03-04 12:05:09 -05:00"},
        {"2026-03-04T17:05:09", kPlusOne, "2026-03-04T17:05:09", "2026-03-04T17:05:09 UTC"},
        {"not a time.42", kPlusOne, "not a time", "not a time UTC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(displayTime(c.stored, c.zone), QString::fromUtf8(c.plain));
        EXPECT_EQ(displayTimeWithZone(c.stored, c.zone), QString::fromUtf8(c.withZone));
    }
}

TEST(StoredTimes, TextOfMillisecondsDropsTrailingZerosButNeverSeconds)
{
    struct Case { int64_t millis; const char* text; };
    // 1500 ms ends in ".5" and 1120 ms in ".12", with the trailing zeros gone, while 10 ms keeps
    // its leading zero as ".01". Whole seconds have no point at all, and 60000 ms still shows its
    // ":00".
    const Case cases[] = {
        {0, "1970-01-01 00:00:00"}, {1500, "1970-01-01 00:00:01.5"}, {60000, "1970-01-01 00:01:00"},
        {1120, "1970-01-01 00:00:01.12"}, {10, "1970-01-01 00:00:00.01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storedTimeText(c.millis), c.text) << c.millis;
    // The value ends in 250 ms, so this covers text with a fraction. The writer and the parser
    // have to change together.
    EXPECT_TRUE(parseStoredTime(storedTimeText(1'767'225'600'250)).has_value()) << "the text reads back";
}

TEST(OutcomeLabels, InterruptedOnlyForFailedRunsWhoseSummaryStartsWithTheWord)
{
    using Text = std::optional<std::string>;
    struct Case { Text outcome; Text summary; const char* label; };
    // The summary counts only when the outcome is "failed", so a cancelled run stays "Cancelled"
    // whatever its summary says. The word must end there: the end of the text, a comma or a period
    // may follow, but a letter or a digit makes it plain "Failed". A missing outcome means the run
    // is still open, and an unknown one such as "paused" is shown unchanged.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Running\u2026"},
        {"completed", std::nullopt, "Completed"},
        {"cancelled", "Interrupted, the app quit.", "Cancelled"},
        {"failed", std::nullopt, "Failed"},
        {"failed", "Interrupted", "Interrupted"},
        {"failed", "Interrupted, the app quit before this copy finished.", "Interrupted"},
        {"failed", "Interrupted.", "Interrupted"},
        {"failed", "Interruptedly stopped", "Failed"},
        {"failed", "Interrupted2", "Failed"},
        {"failed", "interrupted, lower case", "Failed"},
        {"failed", "Did not run. The search index needs its model.", "Failed"},
        {"Completed", std::nullopt, "Completed"},
        {"paused", std::nullopt, "paused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.value_or("none") + " / " + c.summary.value_or("none"));
        EXPECT_EQ(outcomeLabel(c.outcome, c.summary), QString::fromUtf8(c.label));
    }
}

TEST(FileTexts, MissingValuesReadAsADashAndOddValuesStayAsTheyAre)
{
    using Path = std::optional<std::string>;
    struct FolderCase { Path path; const char* folder; const char* name; };
    // A file directly under the root keeps "/" as its folder, while a bare name has no folder and
    // gets the dash for that half alone. A trailing slash is ignored, so "/a/Photos/" splits into
    // "/a" and "Photos".
    const FolderCase folders[] = {
        {"/Volumes/Card/DCIM/IMG_0001.JPG", "/Volumes/Card/DCIM", "IMG_0001.JPG"},
        {"/IMG.JPG", "/", "IMG.JPG"},
        {"IMG.JPG", "\u2014", "IMG.JPG"},
        {"", "\u2014", "\u2014"},
        {std::nullopt, "\u2014", "\u2014"},
        {"/a/Photos/", "/a", "Photos"},
    };
    for (const FolderCase& c : folders) {
        SCOPED_TRACE(c.path.value_or("none"));
        EXPECT_EQ(folderText(c.path), QString::fromUtf8(c.folder));
        EXPECT_EQ(fileNameText(c.path), QString::fromUtf8(c.name));
    }
    // An empty string counts as no date, unlike unreadable text, which comes back as it was
    // stored.
    EXPECT_EQ(fileDateText(std::string()), std::nullopt);
    EXPECT_EQ(fileDateText(std::nullopt), std::nullopt);
    EXPECT_EQ(fileDateText(std::string("yesterday")), QStringLiteral("yesterday"));
    EXPECT_EQ(fileDateText(std::string("2026-01-31T09:05:07.250Z")), QStringLiteral("2026-01-31T09:05:07.250Z"))
        << "fractions are not the internet date-time form";
    const std::optional<QString> parsed = fileDateText(std::string("2026-01-31T09:05:07Z"));
    ASSERT_TRUE(parsed);
    // The rest of the text depends on the machine's locale and time zone. The year does not, since
    // this moment falls in 2026 in every zone.
    EXPECT_TRUE(parsed->contains(QStringLiteral("2026"))) << parsed->toStdString();
}

TEST(FileTexts, DatesFollowTheLocalesOrderOfDayAndMonth)
{
    // A default-constructed QLocale takes the current default, which is restored after the loop.
    // The checks in between must stay EXPECTs, because a failing ASSERT would return early and
    // leave later tests with a foreign locale.
    const QLocale before;
    struct Case { QLocale locale; const char* withYear; const char* withoutYear; const char* fileDate; };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Mar 4, 2026", "Mar 4", "Jan 31, 2026 at "},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "4 Mar 2026", "4 Mar", "31 Jan 2026 at "},
        {QLocale(QLocale::German, QLocale::Germany), "4. M\u00e4rz 2026", "4. M\u00e4rz", "31. Jan. 2026, "},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), "2026 m\u00e1rc. 4", "m\u00e1rc. 4", "2026 jan. 31, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(abbreviatedDateText(QDate(2026, 3, 4), c.locale, true), QString::fromUtf8(c.withYear));
        EXPECT_EQ(abbreviatedDateText(QDate(2026, 3, 4), c.locale, false), QString::fromUtf8(c.withoutYear));
        // fileDateText takes no locale argument and follows the process default, unlike
        // abbreviatedDateText above.
        QLocale::setDefault(c.locale);
        // Noon UTC is the 31st in every zone within eleven hours of it.
        const QString fileDate = fileDateText(std::string("2026-01-31T12:00:00Z")).value_or(QString());
        // Only the start is compared, because the time of day after it depends on the machine's
        // zone.
        EXPECT_TRUE(fileDate.startsWith(QString::fromUtf8(c.fileDate))) << fileDate.toStdString();
    }
    QLocale::setDefault(before);
}

TEST(FileTexts, ByteCountsAreNumbersInDecimalUnits)
{
    struct Case { int64_t bytes; const char* text; };
    // Units step at 1000, not 1024, so 999 is still in bytes and 1000 is "1 KB". Trailing zeros
    // are dropped: 2'000'000 reads "2 MB", but 3'210'000'000 keeps both decimals as "3.21 GB". One
    // byte is singular.
    const Case cases[] = {
        {0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {2'400'000, "2.4 MB"},
        {2'000'000, "2 MB"}, {3'210'000'000, "3.21 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(CullingProgressLine, NamesEveryCountThatIsPresent)
{
    // The optional counts are left unset here, and each adds a sentence once it has a value. The
    // same sample is then changed step by step, so later expectations include the earlier values.
    coreapi::CullingSample sample{.analysisRunId = "a", .stage = "Grouping", .sampledAtMillis = 0, .focusTotal = 5000,
                                  .examined = 1200, .analyzed = 1100, .skipped = 80, .failed = 20};
    const QString base = QStringLiteral(
        "Grouping. Examined 1200 of 5000 photos, 1100 analyzed, 80 skipped, 20 failed.");
    EXPECT_EQ(cullingProgressLine(sample), base);
    sample.groupCandidates = 300;
    sample.comparisons = 45;
    sample.comparisonTotal = 900;
    EXPECT_EQ(cullingProgressLine(sample), base + QStringLiteral(" 300 grouping candidates. 45 of 900 comparisons."));
    // The total of 900 stays set. Without a current count it can no longer read "45 of 900
    // comparisons", so it becomes "900 comparisons planned." and moves to the end of the line.
    sample.comparisons.reset();
    sample.featurePrints = 7;
    sample.groupMembers = 12;
    EXPECT_EQ(cullingProgressLine(sample),
              base + QStringLiteral(" 300 grouping candidates. 7 comparison prints. 12 group members. "
                                    "900 comparisons planned."));
}

TEST(RunKinds, TokensAreExactAndCaseSensitive)
{
    EXPECT_EQ(runKindFromToken("lr_import"), OperationLogRunKind::lrImport);
    // No trimming and no case folding: a trailing space or capitals make a token unknown.
    for (const char* other : {"LR_IMPORT", "", "lightroom_import", "scan "})
        EXPECT_EQ(runKindFromToken(other), std::nullopt) << other;
    // The cast relies on the kinds being numbered from 0 without gaps. Two kinds sharing one token
    // would fail here, since the token can lead back to only one of them.
    for (size_t index = 0; index < kOperationLogRunKindCount; ++index) {
        const auto kind = OperationLogRunKind(index);
        EXPECT_EQ(runKindFromToken(runKindToken(kind)), kind) << runKindToken(kind);
    }
    // The download pass for cloud-only photos counts on this order.
    EXPECT_EQ(int(OperationLogRunKind::copy) + 3, int(OperationLogRunKind::materialize));
    // A token without a known kind serves as its own title, so a run of such a kind still has a
    // name.
    EXPECT_EQ(runKindTitleOrToken("unknown_kind"), "unknown_kind");
    EXPECT_EQ(runKindTitleOrToken("whole_machine_scan"), "Scan Everything");
}
