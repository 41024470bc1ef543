/*
 * Describes the information columns of the browse table and turns an image record into their cell
 * texts and sort keys. The constant table kColumns supplies each column's stored name, title,
 * group and ideal width to the small lookups. Parsing and serializing carry a list of columns from
 * and to a comma-separated string of the stored names. Cell text and sort key are separate on
 * purpose: the first is for reading, the second is padded or lowercased so that plain string
 * comparison can order the rows.
 */
#include "app/browse/table/BrowseInfoColumn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QDateTime>
#include <QTimeZone>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/scan/common/CheckedConversions.h"

namespace ovelmere {

namespace {

struct ColumnFacts {
    BrowseInfoColumn column;
    // The name written to the preferences. Renaming one makes the parser drop that column from
    // choices stored earlier; the title can change freely.
    const char* raw;
    const char* title;
    BrowseColumnGroup group;
    double idealWidth;
};

// The rows must stand in the enum's order, counted from 0, because factsOf uses the enum value as
// the index. The same order becomes that of allBrowseInfoColumns.
constexpr ColumnFacts kColumns[] = {
    {BrowseInfoColumn::cameraMake, "cameraMake", "Camera Make", BrowseColumnGroup::camera, 110},
    {BrowseInfoColumn::cameraModel, "cameraModel", "Camera Model", BrowseColumnGroup::camera, 150},
    {BrowseInfoColumn::lens, "lens", "Lens", BrowseColumnGroup::camera, 150},
    {BrowseInfoColumn::focalLength, "focalLength", "Focal Length", BrowseColumnGroup::exposure, 80},
    {BrowseInfoColumn::aperture, "aperture", "Aperture", BrowseColumnGroup::exposure, 70},
    {BrowseInfoColumn::shutter, "shutter", "Shutter", BrowseColumnGroup::exposure, 80},
    {BrowseInfoColumn::iso, "iso", "ISO", BrowseColumnGroup::exposure, 60},
    {BrowseInfoColumn::dimensions, "dimensions", "Dimensions", BrowseColumnGroup::image, 110},
    {BrowseInfoColumn::colorSpace, "colorSpace", "Color Space", BrowseColumnGroup::image, 110},
    {BrowseInfoColumn::bitDepth, "bitDepth", "Bit Depth", BrowseColumnGroup::image, 70},
    {BrowseInfoColumn::gps, "gps", "GPS", BrowseColumnGroup::image, 150},
    {BrowseInfoColumn::fileSize, "fileSize", "File Size", BrowseColumnGroup::file, 90},
    {BrowseInfoColumn::kind, "kind", "Kind", BrowseColumnGroup::file, 70},
    {BrowseInfoColumn::created, "created", "Created", BrowseColumnGroup::file, 160},
    {BrowseInfoColumn::modified, "modified", "Modified", BrowseColumnGroup::file, 160},
    {BrowseInfoColumn::indexed, "indexed", "Indexed", BrowseColumnGroup::file, 160},
    {BrowseInfoColumn::filePath, "filePath", "File Path", BrowseColumnGroup::file, 320},
    {BrowseInfoColumn::copyright, "copyright", "Copyright", BrowseColumnGroup::rights, 140},
    {BrowseInfoColumn::creator, "creator", "Creator", BrowseColumnGroup::rights, 140},
    {BrowseInfoColumn::caption, "caption", "Description", BrowseColumnGroup::rights, 220},
};

// There is no range check, so the value must belong to a row of the table.
const ColumnFacts& factsOf(BrowseInfoColumn column)
{
    return kColumns[static_cast<size_t>(column)];
}

// The value goes to snprintf with the type it has, so the caller must match it to the pattern,
// such as unsigned long long for %llu. Text beyond 63 characters is cut.
std::string format(const char* pattern, auto value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// An absent value stays absent, while a present but empty string gives an empty text.
std::optional<QString> text(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

// Goes through QString because its lowercasing covers Unicode letters, not just ASCII. An absent
// value becomes the empty string.
std::string lowered(const std::optional<std::string>& value)
{
    return value ? QString::fromStdString(*value).toLower().toStdString() : std::string();
}

// Strips spaces and tabs only. The result is a view into the caller's characters and lives no
// longer than they do.
std::string_view trimmed(std::string_view piece)
{
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
        piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
        piece.remove_suffix(1);
    return piece;
}

QString shutterText(double seconds)
{
    if (seconds > 0 && seconds < 1)
        if (const std::optional<int64_t> reciprocal = roundedIntIfRepresentable(1.0 / seconds))
            return QStringLiteral("1/") + QString::number(static_cast<long long>(*reciprocal));
    return QString::fromStdString(format("%.1fs", seconds));
}

QString focalLengthText(double millimetres)
{
    // Out of range or not a number: the nearest representable whole number, never undefined behaviour.
    double rounded = std::round(millimetres);
    // Must come before the clamp, which would pass a NaN on to the cast because every comparison
    // with it is false.
    if (std::isnan(rounded))
        rounded = 0;
    // The bounds lie just inside the 64-bit range, so even an infinity can be cast. An ordinary
    // 49.6 reads 50mm.
    rounded = std::clamp(rounded, -9.2e18, 9.2e18);
    return QString::number(static_cast<long long>(rounded)) + QStringLiteral("mm");
}

}  // namespace

const std::vector<BrowseColumnGroup>& allBrowseColumnGroups()
{
    static const std::vector<BrowseColumnGroup> groups{BrowseColumnGroup::camera, BrowseColumnGroup::exposure,
                                                       BrowseColumnGroup::image, BrowseColumnGroup::file,
                                                       BrowseColumnGroup::rights};
    return groups;
}

const std::vector<BrowseInfoColumn>& allBrowseInfoColumns()
{
    // Collected from the table once, on first use, so a new row appears here without a second list
    // to maintain.
    static const std::vector<BrowseInfoColumn> columns = [] {
        std::vector<BrowseInfoColumn> all;
        for (const ColumnFacts& facts : kColumns)
            all.push_back(facts.column);
        return all;
    }();
    return columns;
}

const std::vector<BrowseInfoColumn>& defaultBrowseColumns()
{
    static const std::vector<BrowseInfoColumn> columns{BrowseInfoColumn::focalLength, BrowseInfoColumn::aperture,
                                                       BrowseInfoColumn::shutter, BrowseInfoColumn::iso};
    return columns;
}

QString browseColumnGroupTitle(BrowseColumnGroup group)
{
    // With no default label, compilers can warn when a new group lacks a title; the return below
    // covers values outside the enum.
    switch (group) {
    case BrowseColumnGroup::camera: return QStringLiteral("Camera");
    case BrowseColumnGroup::exposure: return QStringLiteral("Exposure");
    case BrowseColumnGroup::image: return QStringLiteral("Image");
    case BrowseColumnGroup::file: return QStringLiteral("File");
    case BrowseColumnGroup::rights: return QStringLiteral("Rights");
    }
    return {};
}

std::string_view browseInfoColumnRawValue(BrowseInfoColumn column)
{
    return factsOf(column).raw;
}

// The match is exact and case-sensitive: iso is found, ISO is not.
std::optional<BrowseInfoColumn> browseInfoColumnFromRawValue(std::string_view raw)
{
    for (const ColumnFacts& facts : kColumns)
        if (raw == facts.raw)
            return facts.column;
    return std::nullopt;
}

QString browseInfoColumnTitle(BrowseInfoColumn column)
{
    return QString::fromUtf8(factsOf(column).title);
}

BrowseColumnGroup browseInfoColumnGroup(BrowseInfoColumn column)
{
    return factsOf(column).group;
}

double browseInfoColumnIdealWidth(BrowseInfoColumn column)
{
    return factsOf(column).idealWidth;
}

// Unknown names, empty pieces and repeats are dropped, and the first occurrence fixes the
// position: "iso, lens,,bogus,iso" gives iso, then lens. The result holds enum values, so it does
// not depend on raw staying alive.
std::vector<BrowseInfoColumn> parseBrowseColumns(std::string_view raw)
{
    std::vector<BrowseInfoColumn> columns;
    while (!raw.empty()) {
        const size_t comma = raw.find(',');
        const std::string_view piece = trimmed(raw.substr(0, comma));
        // Without a comma the piece above took all that was left, and the empty view ends the
        // loop.
        raw = comma == std::string_view::npos ? std::string_view() : raw.substr(comma + 1);
        const std::optional<BrowseInfoColumn> column = browseInfoColumnFromRawValue(piece);
        if (column && std::find(columns.begin(), columns.end(), *column) == columns.end())
            columns.push_back(*column);
    }
    return columns;
}

// Joins the names as given, without removing repeats. The names must not contain a comma, since
// the parser splits there.
std::string serializeBrowseColumns(const std::vector<BrowseInfoColumn>& columns)
{
    std::string raw;
    for (BrowseInfoColumn column : columns) {
        if (!raw.empty())
            raw += ',';
        raw += browseInfoColumnRawValue(column);
    }
    return raw;
}

// Takes seconds since the epoch and shows them in the computer's time zone, in a fixed pattern
// that does not follow the locale.
QString browseDateText(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::systemTimeZone())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Returns nullopt where the record has no value. The indexed time, file path and file size are not
// optional in the record, so those columns give a text even for an empty string or zero bytes.
std::optional<QString> browseInfoCellText(BrowseInfoColumn column, const coreapi::ImageRecord& record)
{
    switch (column) {
    case BrowseInfoColumn::cameraMake: return text(record.cameraMake);
    case BrowseInfoColumn::cameraModel: return text(record.cameraModel);
    case BrowseInfoColumn::lens: return text(record.lensModel);
    case BrowseInfoColumn::focalLength:
        if (!record.focalLength)
            return std::nullopt;
        return focalLengthText(*record.focalLength);
    case BrowseInfoColumn::aperture:
        if (!record.aperture)
            return std::nullopt;
        return QString::fromStdString(format("f/%.1f", *record.aperture));
    case BrowseInfoColumn::shutter:
        if (!record.shutterSpeed)
            return std::nullopt;
        return shutterText(*record.shutterSpeed);
    case BrowseInfoColumn::iso:
        if (!record.iso)
            return std::nullopt;
        return QString::number(*record.iso);
    case BrowseInfoColumn::dimensions:
        if (!record.pixelWidth || !record.pixelHeight)
            return std::nullopt;
        return QString::number(*record.pixelWidth) + QStringLiteral(" \u00D7 ") + QString::number(*record.pixelHeight);
    case BrowseInfoColumn::colorSpace: return text(record.colorSpace);
    case BrowseInfoColumn::bitDepth:
        if (!record.bitDepth)
            return std::nullopt;
        return QString::number(*record.bitDepth) + QStringLiteral("-bit");
    case BrowseInfoColumn::gps: {
        if (!record.gpsLatitude || !record.gpsLongitude)
            return std::nullopt;
        char gps[96];
        // Four decimals each: 12.34567 and -3.5 read 12.3457, -3.5000.
        std::snprintf(gps, sizeof gps, "%.4f, %.4f", *record.gpsLatitude, *record.gpsLongitude);
        return QString::fromUtf8(gps);
    }
    case BrowseInfoColumn::fileSize: {
        // The minimum is taken while the size is still unsigned; casting first could turn a huge
        // size negative.
        const auto size = static_cast<int64_t>(std::min<uint64_t>(record.fileSize, std::numeric_limits<int64_t>::max()));
        return QString::fromStdString(fileByteCountText(size));
    }
    case BrowseInfoColumn::kind:
        if (!record.fileExtension)
            return std::nullopt;
        return QString::fromStdString(*record.fileExtension).toUpper();
    case BrowseInfoColumn::created:
        // Zero counts as no date, so such a cell does not show the start of 1970.
        if (record.createdTimestamp == 0)
            return std::nullopt;
        return browseDateText(record.createdTimestamp);
    case BrowseInfoColumn::modified:
        if (record.modifiedTimestamp == 0)
            return std::nullopt;
        return browseDateText(record.modifiedTimestamp);
    case BrowseInfoColumn::indexed: return QString::fromStdString(record.indexedTimestamp);
    case BrowseInfoColumn::filePath: return QString::fromStdString(record.filePath);
    case BrowseInfoColumn::copyright: return text(record.copyright);
    case BrowseInfoColumn::creator: return text(record.creator);
    case BrowseInfoColumn::caption: return text(record.description);
    }
    return std::nullopt;
}

// Keys are compared as text, so numbers are padded to a fixed width: ISO 800 becomes 0000000800
// and sorts before 0000001600, whereas a bare 800 would follow 1600. A missing value gives the
// empty key, which sorts ahead of the others.
std::string browseInfoSortKey(BrowseInfoColumn column, const coreapi::ImageRecord& record)
{
    switch (column) {
    case BrowseInfoColumn::cameraMake: return lowered(record.cameraMake);
    case BrowseInfoColumn::cameraModel: return lowered(record.cameraModel);
    case BrowseInfoColumn::lens: return lowered(record.lensModel);
    case BrowseInfoColumn::colorSpace: return lowered(record.colorSpace);
    case BrowseInfoColumn::copyright: return lowered(record.copyright);
    case BrowseInfoColumn::creator: return lowered(record.creator);
    case BrowseInfoColumn::caption: return lowered(record.description);
    case BrowseInfoColumn::kind: return lowered(record.fileExtension);
    case BrowseInfoColumn::filePath: return QString::fromStdString(record.filePath).toLower().toStdString();
    case BrowseInfoColumn::indexed: return record.indexedTimestamp;
    // The width counts the point and the decimals too, so 50 becomes 000050.00.
    case BrowseInfoColumn::focalLength: return record.focalLength ? format("%09.2f", *record.focalLength) : "";
    case BrowseInfoColumn::aperture: return record.aperture ? format("%07.2f", *record.aperture) : "";
    // Six decimals keep short exposures apart: 1/8000 of a second becomes 0000000.000125.
    case BrowseInfoColumn::shutter: return record.shutterSpeed ? format("%014.6f", *record.shutterSpeed) : "";
    case BrowseInfoColumn::iso: return record.iso ? format("%010u", *record.iso) : "";
    case BrowseInfoColumn::dimensions:
        if (!record.pixelWidth || !record.pixelHeight)
            return "";
        // Orders by pixel count, so 6000 by 4000 and 4000 by 6000 get the same key. The width is
        // widened before multiplying so that the product is formed in 64 bits.
        return format("%020llu", static_cast<unsigned long long>(*record.pixelWidth) * *record.pixelHeight);
    case BrowseInfoColumn::bitDepth: return record.bitDepth ? format("%04u", *record.bitDepth) : "";
    // A minus sign would upset the text order, so 1000 is added to make each latitude positive:
    // -33.5 becomes 000966.50000. Longitude plays no part.
    case BrowseInfoColumn::gps: return record.gpsLatitude ? format("%012.5f", *record.gpsLatitude + 1000) : "";
    // Twenty digits hold the largest unsigned 64-bit number, so no size outgrows the padding.
    case BrowseInfoColumn::fileSize: return format("%020llu", static_cast<unsigned long long>(record.fileSize));
    case BrowseInfoColumn::created:
        return record.createdTimestamp == 0 ? "" : format("%020lld", static_cast<long long>(record.createdTimestamp));
    case BrowseInfoColumn::modified:
        return record.modifiedTimestamp == 0 ? "" : format("%020lld", static_cast<long long>(record.modifiedTimestamp));
    }
    return "";
}

}  // namespace ovelmere
