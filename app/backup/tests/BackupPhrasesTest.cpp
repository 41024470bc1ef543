/*
 * Pins the exact wording and number format of the counts and sizes shown for backups, restores and
 * merges. The functions return finished text, so a changed comma or plural shows up here. Only the
 * size test depends on the locale, which it sets for itself and puts back.
 */
#include "app/backup/BackupPhrases.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace ovelmere {
namespace {

TEST(BackupPhrases, BackupScreenCountsGroupDigitsAndKnowTheirSingular)
{
    EXPECT_EQ(itemCountPhrase(1234, 0), "1,234 items");
    EXPECT_EQ(itemCountPhrase(1, 0), "1 item");
    EXPECT_EQ(itemCountPhrase(std::nullopt, 3), "an unknown number of items");
    EXPECT_EQ(photoVideoCountPhrase(1, 0), "1 photo or video");
    // The sum decides the wording and the grouping: 999,999 photos and 1 video make 1,000,000.
    EXPECT_EQ(photoVideoCountPhrase(999999, 1), "1,000,000 photos and videos");
    // One missing count makes the whole sum unknown, although the other is given.
    EXPECT_EQ(photoVideoCountPhrase(2, std::nullopt), "an unknown number of photos and videos");
    EXPECT_EQ(fileCountPhrase(-1), "an unknown number of files");
    EXPECT_EQ(fileCountPhrase(1), "1 file");
    EXPECT_EQ(fileCountPhrase(0), "0 files");
}

TEST(BackupPhrases, MergePhrasesUsePlainDigitsAndPluralForZero)
{
    EXPECT_EQ(mergeAddedPhrase(0), "0 photos added from the backup.");
    EXPECT_EQ(mergeAddedPhrase(1234), "1234 photos added from the backup.");
    EXPECT_EQ(mergePreviewAddedPhrase(1), "1 photo from the backup will be added to your catalog.");
    EXPECT_EQ(mergePreviewCollisionPhrase(1), "1 photo exists in both catalogs");
    EXPECT_EQ(mergeKeptCurrentPhrase(2), "2 photos exist in both \u2014 your current versions were kept.");
    EXPECT_EQ(mergeCameAlongPhrase(1, 1, 1), "1 keyword entry, 1 person, and 1 saved query came along.");
    // Each of the three nouns picks its own form, and zero takes the plural.
    EXPECT_EQ(mergeCameAlongPhrase(0, 2, 0), "0 keyword entries, 2 people, and 0 saved queries came along.");
    EXPECT_EQ(mergeFaceRecordsPhrase(1, 2), "1 face record merged (2 face-search vectors copied).");
    EXPECT_EQ(restoredThumbnailsPhrase(1), "1 thumbnail copied into the cache.");
    EXPECT_EQ(restoredBookmarksPhrase(3), "3 folder-access bookmarks restored.");
}

TEST(BackupPhrases, SizesReadAsFileSizes)
{
    // A default-constructed QLocale takes the current default, which is restored at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case { int64_t bytes; const char* text; };
    // Units step by 1,000, not 1,024. Kilobytes show no decimals (5,500 bytes round to 6 KB),
    // megabytes at most one (12,345,678 become 12.3 MB) and exabytes here two.
    const Case cases[] = {
        {0, "Zero KB"},
        {999, "999 bytes"},
        {5'500, "6 KB"},
        {2'000'000, "2 MB"},
        {12'345'678, "12.3 MB"},
        {1'234'567'890'123'456'789, "1.23 EB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(byteCountText(c.bytes), c.text);
    }
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace ovelmere
