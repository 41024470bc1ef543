/*
 * Pins down how the info columns are read from and written to stored text, shown in cells and
 * turned into sort keys. Most cases compare exact text, so a change of format shows up here. Two
 * tests change state shared by the whole process, the default locale and the TZ variable, and put
 * it back at the end so that later tests see what was there before.
 */
#include "app/browse/table/BrowseInfoColumn.h"

#include <ctime>
#include <functional>

#include <QLocale>
#include <gtest/gtest.h>

using namespace ovelmere;

namespace {

// Sets nothing but the id, path and name, so a test sees just the value it adds. The extension
// field stays empty although the name ends in .nef, which is why the kind case without a value
// expects no text.
coreapi::ImageRecord blank()
{
    coreapi::ImageRecord record;
    record.id = 1;
    record.filePath = "/photos/a.nef";
    record.fileName = "a.nef";
    return record;
}

}  // namespace

TEST(ParseBrowseColumns, ReadsTheStoredTextLeniently)
{
    struct Case {
        const char* raw;
        std::vector<BrowseInfoColumn> columns;
    };
    // Blanks and tabs around a name are trimmed, empty and unknown entries are skipped, and a
    // repeated name keeps its first place: the first row yields iso, then focalLength.
    const Case cases[] = {
        {"iso, focalLength,,iso,bogus", {BrowseInfoColumn::iso, BrowseInfoColumn::focalLength}},
        {"", {}},
        {"\tcaption\t,  gps ", {BrowseInfoColumn::caption, BrowseInfoColumn::gps}},
        {"focalLength,aperture,shutter,iso", defaultBrowseColumns()},
        {"ISO,Iso", {}},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(parseBrowseColumns(c.raw), c.columns);
    }
}

TEST(ParseBrowseColumns, AddingStoresTheCleanForm)
{
    std::vector<BrowseInfoColumn> columns = parseBrowseColumns("iso, focalLength,,iso,bogus");
    columns.push_back(BrowseInfoColumn::aperture);
    EXPECT_EQ(serializeBrowseColumns(columns), "iso,focalLength,aperture");
    EXPECT_EQ(serializeBrowseColumns(defaultBrowseColumns()), "focalLength,aperture,shutter,iso");
    // The count is fixed here, so adding or removing a column means changing it; the loop then
    // checks that each raw name reads back to its own column.
    EXPECT_EQ(allBrowseInfoColumns().size(), 20u);
    for (BrowseInfoColumn column : allBrowseInfoColumns())
        EXPECT_EQ(browseInfoColumnFromRawValue(browseInfoColumnRawValue(column)), column);
}

TEST(BrowseInfoCellText, FormatsEachColumn)
{
    // A default-constructed QLocale takes the current default, so this has to come before
    // setDefault for the restore at the end to work.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        BrowseInfoColumn column;
        std::function<void(coreapi::ImageRecord&)> set;
        std::optional<QString> text;
    };
    // A time of 0.004 becomes 1/250, since 1 / 0.004 = 250, while from one second up it is written
    // in seconds. The reciprocal of 1e-310 overflows a double. 50.5 mm rounds up to 51, not to the
    // even 50, and 1e300 is capped. nullopt stands for an absent value, as with one coordinate
    // without the other or a created time of 0.
    const Case cases[] = {
        {BrowseInfoColumn::shutter, [](auto& r) { r.shutterSpeed = 1.0 / 3.0; }, QStringLiteral("1/3")},
        {BrowseInfoColumn::shutter, [](auto& r) { r.shutterSpeed = 0.004; }, QStringLiteral("1/250")},
        {BrowseInfoColumn::shutter, [](auto& r) { r.shutterSpeed = 1.0; }, QStringLiteral("1.0s")},
        {BrowseInfoColumn::shutter, [](auto& r) { r.shutterSpeed = 2.5; }, QStringLiteral("2.5s")},
        {BrowseInfoColumn::shutter, [](auto& r) { r.shutterSpeed = 0.0; }, QStringLiteral("0.0s")},
        // So short that no whole reciprocal exists: the seconds as they are, never a wrapped number.
        {BrowseInfoColumn::shutter, [](auto& r) { r.shutterSpeed = 1e-310; }, QStringLiteral("0.0s")},
        {BrowseInfoColumn::focalLength, [](auto& r) { r.focalLength = 50.5; }, QStringLiteral("51mm")},
        {BrowseInfoColumn::focalLength, [](auto& r) { r.focalLength = 35.4; }, QStringLiteral("35mm")},
        {BrowseInfoColumn::focalLength, [](auto& r) { r.focalLength = 1e300; }, QStringLiteral("9200000000000000000mm")},
        {BrowseInfoColumn::aperture, [](auto& r) { r.aperture = 2.8; }, QStringLiteral("f/2.8")},
        {BrowseInfoColumn::iso, [](auto& r) { r.iso = 400u; }, QStringLiteral("400")},
        {BrowseInfoColumn::dimensions, [](auto& r) { r.pixelWidth = 6000u; r.pixelHeight = 4000u; },
         QStringLiteral("6000 \u00D7 4000")},
        {BrowseInfoColumn::dimensions, [](auto& r) { r.pixelWidth = 6000u; }, std::nullopt},
        {BrowseInfoColumn::bitDepth, [](auto& r) { r.bitDepth = 16u; }, QStringLiteral("16-bit")},
        {BrowseInfoColumn::fileSize, [](auto& r) { r.fileSize = 24'000'000u; }, QStringLiteral("24 MB")},
        {BrowseInfoColumn::fileSize, [](auto& r) { r.fileSize = 0u; }, QStringLiteral("Zero KB")},
        // Capped at the largest signed 64-bit size, never wrapped to a negative one.
        {BrowseInfoColumn::fileSize, [](auto& r) { r.fileSize = UINT64_MAX; }, QStringLiteral("9.22 EB")},
        {BrowseInfoColumn::gps, [](auto& r) { r.gpsLatitude = -33.86; r.gpsLongitude = 151.2093; },
         QStringLiteral("-33.8600, 151.2093")},
        {BrowseInfoColumn::gps, [](auto& r) { r.gpsLatitude = 1.0; }, std::nullopt},
        {BrowseInfoColumn::kind, [](auto& r) { r.fileExtension = "nef"; }, QStringLiteral("NEF")},
        {BrowseInfoColumn::kind, [](auto&) {}, std::nullopt},
        {BrowseInfoColumn::created, [](auto& r) { r.createdTimestamp = 0; }, std::nullopt},
        {BrowseInfoColumn::caption, [](auto& r) { r.description = "Harbour"; }, QStringLiteral("Harbour")},
        {BrowseInfoColumn::cameraMake, [](auto&) {}, std::nullopt},
    };
    for (const Case& c : cases) {
        coreapi::ImageRecord record = blank();
        c.set(record);
        SCOPED_TRACE(browseInfoColumnTitle(c.column).toStdString());
        EXPECT_EQ(browseInfoCellText(c.column, record), c.text);
    }
    QLocale::setDefault(before);
}

TEST(BrowseInfoCellText, DatesUseTheLocalTimeZone)
{
    // A null array means TZ was unset, which differs from set but empty; the restore below depends
    // on that.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "UTC");
    // Makes the C library take up the changed TZ; the restore needs the same call.
    tzset();
    coreapi::ImageRecord record = blank();
    record.createdTimestamp = 1700000000;
    EXPECT_EQ(browseInfoCellText(BrowseInfoColumn::created, record), QStringLiteral("2023-11-14 22:13:20"));
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

TEST(BrowseInfoSortKey, SortsNumbersAndPutsAbsentValuesFirst)
{
    coreapi::ImageRecord south = blank();
    south.gpsLatitude = -33.86;
    coreapi::ImageRecord north = blank();
    north.gpsLatitude = 12.5;
    // The key is the latitude plus 1000, zero-padded to 12 characters with five decimals: -33.86
    // gives 966.14. The shift keeps latitudes positive, since as text -10 would sort before -33.
    EXPECT_EQ(browseInfoSortKey(BrowseInfoColumn::gps, south), "000966.14000");
    EXPECT_EQ(browseInfoSortKey(BrowseInfoColumn::gps, north), "001012.50000");
    EXPECT_LT(browseInfoSortKey(BrowseInfoColumn::gps, south), browseInfoSortKey(BrowseInfoColumn::gps, north));

    coreapi::ImageRecord slow = blank();
    slow.shutterSpeed = 30;
    coreapi::ImageRecord fast = blank();
    fast.shutterSpeed = 0.004;
    EXPECT_LT(browseInfoSortKey(BrowseInfoColumn::shutter, fast), browseInfoSortKey(BrowseInfoColumn::shutter, slow));
    // An empty string sorts before any other, so photos without the value lead in ascending order.
    EXPECT_EQ(browseInfoSortKey(BrowseInfoColumn::created, blank()), "");
    coreapi::ImageRecord made = blank();
    made.createdTimestamp = 5;
    EXPECT_LT(browseInfoSortKey(BrowseInfoColumn::created, blank()), browseInfoSortKey(BrowseInfoColumn::created, made));
    coreapi::ImageRecord upper = blank();
    upper.cameraMake = "NIKON";
    EXPECT_EQ(browseInfoSortKey(BrowseInfoColumn::cameraMake, upper), "nikon");
}
