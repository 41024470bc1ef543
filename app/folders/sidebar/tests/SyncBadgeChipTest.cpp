/*
 * Checks the texts that tell the user what a folder sync would add or remove: the badge, its help,
 * the row tooltips and the titles of menu entries. Numbers in them are grouped by the default
 * QLocale, which is shared by the whole process, so each test sets it before it compares text.
 */
#include "app/folders/sidebar/SyncBadgeChip.h"

#include <QLocale>
#include <gtest/gtest.h>

#include "app/folders/actions/SourceCountFormatter.h"
#include "app/folders/sidebar/SourceFolderContextMenu.h"
#include "app/folders/sidebar/SourceRowsModel.h"
#include "app/infrastructure/testing/ModalAlerts.h"

using namespace ovelmere;

TEST(SyncBadgeChip, ShowsOnlyPositiveCountsWithATrueMinusSignAndLocaleGrouping)
{
    ovelmere::testing::ensureApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        int64_t adds;
        int64_t removals;
        const char16_t* summary;
        const char16_t* help;
    };
    // Counts of zero or below drop out of the short summary, while the help states both numbers in
    // any case. The summary uses U+2212 as its minus; the help for -2 keeps the ASCII hyphen.
    const Case cases[] = {
        {3, 0, u"+3", u"3 new, 0 missing since last sync"},
        {0, 12, u"\u221212", u"0 new, 12 missing since last sync"},
        {1200, 5, u"+1,200 \u22125", u"1,200 new, 5 missing since last sync"},
        {0, 0, u"", u"0 new, 0 missing since last sync"},
        {-2, -1, u"", u"-2 new, -1 missing since last sync"},
    };
    for (const Case& c : cases) {
        const SyncBadgeChip chip{{c.adds, c.removals}};
        EXPECT_EQ(syncBadgeSummary(c.adds, c.removals), QString::fromUtf16(c.summary));
        EXPECT_EQ(chip.helpText(), QString::fromUtf16(c.help));
        EXPECT_EQ(chip.isEmpty(), QString::fromUtf16(c.summary).isEmpty());
    }
    // The row that draws a badge carries its help, also beside a status's help.
    SourceRowsModel rows;
    // In the second row the status help takes the place of the path on the first line. The third
    // has a pending diff of zeros, which adds no line to the tooltip.
    rows.setRows({{.path = "/photos/a", .pending = SyncDiff{3, 0}},
                  {.path = "/photos/b",
                   .status = SourceLocationMonitor::FolderStatus{.status = SourceLocationStatus::moved, .own = true},
                   .pending = SyncDiff{0, 12}},
                  {.path = "/photos/c", .pending = SyncDiff{0, 0}}});
    EXPECT_EQ(rows.data(rows.index(0), Qt::ToolTipRole).toString(), u"/photos/a\n3 new, 0 missing since last sync");
    EXPECT_EQ(rows.data(rows.index(1), Qt::ToolTipRole).toString(),
              sourceStatusHelp(SourceLocationStatus::moved) + QStringLiteral("\n0 new, 12 missing since last sync"));
    EXPECT_EQ(rows.data(rows.index(2), Qt::ToolTipRole).toString(), u"/photos/c");
    // The first argument picks the form: one folder shows the counts, several show the number of
    // folders although the same counts are passed.
    EXPECT_EQ(syncEntryTitle(1, {12, 3}), QString::fromUtf16(u"Sync (+12 \u22123)\u2026"));
    EXPECT_EQ(syncEntryTitle(3, {12, 3}), QString::fromUtf16(u"Sync (3 folders)\u2026"));
}

TEST(SourceCountFormatter, FollowsTheLocaleBetweenUses)
{
    ovelmere::testing::ensureApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(SourceCountFormatter::shared().string(1234), QStringLiteral("1,234"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The shared formatter was already used with US English, so grouping kept from that first use
    // would still give 1,234 here.
    EXPECT_EQ(SourceCountFormatter::shared().string(1234), QStringLiteral("1.234"));
    // Later tests in the same process would otherwise inherit German grouping.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(SourceFolderMenuTitles, CountFoldersAndShowTheNegativeCountOnceKnown)
{
    ovelmere::testing::ensureApplication();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(folderCountSuffix(1), QString());
    EXPECT_EQ(folderCountSuffix(3), QStringLiteral(" (3 folders)"));
    EXPECT_EQ(negativeEntryTitle(1, 1204), QString::fromUtf16(u"Detect Film Negatives in Folder\u2026 (1,204)"));
    // An empty count means not known yet and leaves out the brackets; it differs from a known
    // zero.
    EXPECT_EQ(negativeEntryTitle(3, std::nullopt), QString::fromUtf16(u"Detect Film Negatives in 3 Folders\u2026"));
}
