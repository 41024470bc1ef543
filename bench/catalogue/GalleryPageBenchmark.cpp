// Times the gallery's six large-catalogue reads through the core's own functions beside the best
// plain DuckDB statement for the same answer on the same file: the two run in turn, call by call,
// so a change in the machine's load falls on both. The plain page statements leave out the
// duplicate group of each row, which the core's pages carry.
//
//   GalleryPageBenchmark [--catalogue FILE] [--runs N] [photos]   (default 1000000 photos, 20 runs)
//   GalleryPageBenchmark --catalogue FILE --once core|plain       opens FILE and reads its first page
//                                                                  once, by the core or by the plain
//                                                                  statement (for timing whole processes)
//
// FILE is kept: it is filled through the core's bulk ingest when it holds fewer photos than asked,
// and reused as it is otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/CatalogueOpen.h"
#include "ingest/MetadataIngest.h"
#include "platform/testing/TempDir.h"
#include "queries/CatalogueSummaries.h"
#include "queries/GalleryQuery.h"

using namespace ovelmere::core;

namespace {

// 2,000 folders over 10 years, RAW+JPEG pairs (a pair shares its folder, stem and capture time), a
// video in 50, an undated pair in 97 and a copy of the previous photo in a backup folder every 25th row
// (a duplicate group).
ImageMetadata photo(int64_t row)
{
    // A copy takes the place of its own row and repeats the row before it. Row 24 becomes photo
    // 23, so pair 12 never gets its RAW and keeps just the JPEG of row 25. The result depends on
    // nothing but `row`, which lets a later run go on filling where an earlier one stopped.
    const bool copy = row % 25 == 24;
    const int64_t number = copy ? row - 1 : row;
    // Numbers 22 and 23 are both pair 11 and share all that is derived from it: IMG_11.NEF and
    // IMG_11.JPG in /Photos/2016/folder11. The copy in row 24 is /Photos/2016/backup11/IMG_11.JPG.
    const int64_t pair = number / 2;
    const int64_t year = 2015 + pair % 10;
    // 2,000 is a multiple of 10, so a folder number belongs to one year only; that keeps the count
    // at 2,000 folders rather than 2,000 a year.
    const std::string folder =
        "/Photos/" + std::to_string(year) + "/" + (copy ? "backup" : "folder") + std::to_string(pair % 2000);
    // A video pair is an .MP4 and a .MOV with one stem, so the RAW and JPEG rule does not touch
    // it. As 50 is a multiple of 10, the videos all fall in 2015.
    const bool video = pair % 50 == 0;
    const std::string stem = (video ? "VID_" : "IMG_") + std::to_string(pair);
    const std::string name = stem + (video ? (number % 2 == 0 ? ".MP4" : ".MOV") : number % 2 == 0 ? ".NEF" : ".JPG");
    ImageMetadata record;
    record.filePath = folder + "/" + name;
    record.fileSize = 8'000'000 + number % 1000;
    record.fileName = name;
    record.fileExtension = name.substr(name.rfind('.') + 1);
    record.createdTimestamp = 1'500'000'000 + number;
    record.modifiedTimestamp = 1'500'000'000 + number;
    char when[32];
    // Each part divides the pair by a different number, so the dates are scattered rather than
    // rising with the row. Pair 11 gives 2016:02:04 01:00:11. Days stop at 28, which makes them
    // valid in every month.
    std::snprintf(when, sizeof when, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(1 + pair / 7 % 12), static_cast<long long>(1 + pair / 3 % 28),
                  static_cast<long long>(pair / 11 % 24), static_cast<long long>(pair / 13 % 60),
                  static_cast<long long>(pair % 60));
    // Undated records give the reads real NULL capture times: these sort last and are never
    // treated as duplicates.
    if (pair % 97 != 0)
        record.captureDatetime = when;
    record.cameraModel = pair % 3 == 0 ? "Z9" : "R5";
    record.pixelWidth = 6000;
    record.pixelHeight = 4000;
    record.isVideo = video;
    return record;
}

struct Figures {
    double median = 0;
    double p95 = 0;
};

// Sorts its own copy, so the caller's samples stay in call order, and needs at least one sample.
// The 95th percentile is the nearest rank, rounded up: for 20 samples (1,900 + 99) / 100 - 1 = 18,
// the 19th of 20. For an even number the median is the upper of the two middle samples.
Figures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t p95 = std::min(times.size() - 1, (times.size() * 95 + 99) / 100 - 1);
    return {times[times.size() / 2], times[p95]};
}

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The first two figures of /proc/loadavg are the averages over 1 and 5 minutes. Where the file
// cannot be read, the strings stay empty and the report goes on without them.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

// Turns a failed read into `otherwise`, for the callers here that go on with a default instead of
// stopping.
template <class T>
T valueOr(const Expected<T>& value, T otherwise)
{
    return value.ok() ? *value : otherwise;
}

// Walks through all the rows, so that the time covers producing them and not just starting the
// statement. A statement that fails ends the program, since its short time would otherwise pass
// for a fast answer.
void drain(Connection& catalogue, const std::string& sql, const std::vector<SqlParam>& params = {})
{
    Expected<Rows> rows = catalogue.query(sql, params);
    if (!rows.ok()) {
        std::fprintf(stderr, "plain statement failed: %s\n", rows.error().c_str());
        std::exit(1);
    }
    while (rows->next()) {
    }
}

// Shared by the plain page statements, so that these differ in their filters and paging but not in
// the width of a row.
constexpr std::string_view kColumns =
    "id, epoch(indexed_timestamp), file_path, file_size, file_name, file_extension, created_timestamp, "
    "modified_timestamp, camera_make, camera_model, lens_model, focal_length, aperture, shutter_speed, iso, "
    "capture_datetime, pixel_width, pixel_height, color_space, bit_depth, gps_latitude, gps_longitude, gps_altitude, "
    "copyright, creator, description, rating, flag, color_label, rotation";

// The id makes the order total, and ties do occur: row 24 repeats both the capture and the created
// time of row 23. The keyset condition in main spells out this same order and must change with it.
// The spaces at both ends matter, as the text is joined directly to what stands around it.
constexpr std::string_view kOrder = " ORDER BY capture_datetime DESC NULLS LAST, created_timestamp DESC, id ";

// A RAW with a JPEG or HEIF of its stem in its folder, as one set.
constexpr std::string_view kRawBehind =
    "NOT (image_kind = 'raw' AND (file_stem, directory_path) IN (SELECT file_stem, directory_path FROM images WHERE "
    "image_kind IN ('jpeg', 'heif')))";

// The rows of `where` that no duplicate of a smaller path hides, the groups gathered once.
std::string shownRows(const std::string& where)
{
    // `where` is used twice on purpose: in the groups too, so that a row is not hidden by a
    // duplicate which the filter itself removes. It is joined with AND, so a condition with a bare
    // OR needs its own brackets. IS NOT DISTINCT FROM lets two missing camera models match, as
    // GROUP BY does, while the plain = on the capture time never matches NULL and so keeps undated
    // rows. In the example of row 24 the path under backup11 sorts first, so the one under
    // folder11 is hidden.
    return "WITH shared AS (SELECT capture_datetime AS c, camera_model AS m, pixel_width AS w, pixel_height AS h, "
           "image_kind AS k, LOWER(file_stem) AS s, MIN(file_path) AS first_path FROM images WHERE " +
           where + " AND capture_datetime IS NOT NULL GROUP BY ALL HAVING COUNT(*) > 1) SELECT " +
           std::string(kColumns) + " FROM images WHERE " + where +
           " AND NOT EXISTS (SELECT 1 FROM shared WHERE c = capture_datetime AND m IS NOT DISTINCT FROM camera_model AND "
           "w IS NOT DISTINCT FROM pixel_width AND h IS NOT DISTINCT FROM pixel_height AND k IS NOT DISTINCT FROM "
           "image_kind AND s IS NOT DISTINCT FROM LOWER(file_stem) AND file_path <> first_path)";
}

}  // namespace

int main(int argc, char** argv)
{
    int64_t total = 1'000'000;
    int runs = 20;
    std::filesystem::path file;
    std::string once;
    // Declared before the connection, so it is destroyed after it: the catalogue is closed before
    // its folder is removed.
    ovelmere::testing::TempDir scratch;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--catalogue" && i + 1 < argc)
            file = argv[++i];
        else if (argument == "--runs" && i + 1 < argc)
            runs = std::max(2, std::atoi(argv[++i]));
        else if (argument == "--once" && i + 1 < argc)
            once = argv[++i];
        else
            total = std::atoll(argv[i]);
    }
    if (file.empty())
        file = scratch / "catalogue.db";
    std::optional<Connection> catalogue = openAndMigrateCatalogue(file.string());
    if (!catalogue)
        return 1;
    // Comes before the filling, so FILE is read as it stands and the process does little besides
    // opening it and reading one page. The time printed covers the read alone; opening has already
    // happened.
    if (once == "core" || once == "plain") {
        const SqlFragment newest{.text = std::string(query::kNewestCaptureFirst)};
        const double elapsed = millisecondsOf([&] {
            if (once == "core")
                executeImageRecordQuery(*catalogue, newest, {}, GalleryOptions{}, 50, 0);
            else
                drain(*catalogue, "SELECT " + std::string(kColumns) + " FROM images" + std::string(kOrder) + "LIMIT 50");
        });
        std::printf("first page, %s, freshly opened: %.1f ms; load %s\n", once.c_str(), elapsed, loadAverage().c_str());
        return 0;
    }
    int64_t present = valueOr(catalogue->queryValue<int64_t>("SELECT COUNT(*) FROM images"), int64_t{0});
    const auto filling = std::chrono::steady_clock::now();
    // Goes on from the rows already there: a file of 600,000 is continued with photo(600000). When
    // it holds enough, the loop does not run. Batches of 50,000 bound the memory used, and the
    // last is cut to the total.
    for (int64_t first = present; first < total; first += 50'000) {
        std::vector<ImageMetadata> batch;
        for (int64_t n = first; n < std::min(total, first + 50'000); ++n)
            batch.push_back(photo(n));
        if (!ingestMetadataBulkImpl(*catalogue, batch, "bench").ok)
            return 1;
    }
    if (present < total)
        std::printf("filled to %lld photos in %.0f s\n", static_cast<long long>(total),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - filling).count());
    // Counted again because the file may hold more than was asked for, and the depth of the deep
    // page is taken from what is really there.
    present = valueOr(catalogue->queryValue<int64_t>("SELECT COUNT(*) FROM images"), int64_t{0});

    const SqlFragment newest{.text = std::string(query::kNewestCaptureFirst)};
    const GalleryOptions plain{};
    const GalleryOptions hiding{.applyDuplicateFilter = true, .applyRawJpegCollapse = true};
    const SqlFragment yearFolder = query::buildPathDatePredicate("/Photos/2019", "");
    // Half the catalogue at most: 500,000 for a million photos, 100,000 for 200,000. The keyset
    // read below looks one row before this, so it needs at least two photos.
    const int64_t deep = std::min<int64_t>(500'000, present / 2);

    // The keyset of the row just before the deep page, read once: a caller paging forward holds it.
    std::string keysetSql;
    {
        // Offset deep - 1 is the last row of the part skipped, so the rows after it are the ones
        // the core returns for offset `deep`.
        Expected<Rows> before = catalogue->query("SELECT capture_datetime, created_timestamp, id FROM images" +
                                                 std::string(kOrder) + "LIMIT 1 OFFSET ?",
                                                 {SqlParam(deep - 1)});
        if (!before.ok() || !before->next())
            return 1;
        const std::string capture = valueOr(before->row().get<std::string>(0), std::string());
        const int64_t created = valueOr(before->row().get<int64_t>(1), int64_t{0});
        const int64_t id = valueOr(before->row().get<int64_t>(2), int64_t{0});
        // Follows the sort order column by column: an earlier capture time, or the same one with
        // an earlier created time, or both the same with a larger id, since id alone ascends.
        // Undated rows come after all dated ones and so always qualify. This relies on the
        // boundary row having a date, which holds at the middle of the generated photos, where
        // about one in 97 has none.
        keysetSql = "SELECT " + std::string(kColumns) + " FROM images WHERE capture_datetime IS NULL OR capture_datetime < '" +
                    capture + "' OR (capture_datetime = '" + capture + "' AND (created_timestamp < " +
                    std::to_string(created) + " OR (created_timestamp = " + std::to_string(created) + " AND id > " +
                    std::to_string(id) + ")))" + std::string(kOrder) + "LIMIT 50";
    }

    // One line of the report: two ways to the same answer, without arguments or results, so that
    // the timing loop can treat all reads alike. The functions refer to variables of main and must
    // not outlive them.
    struct Read {
        const char* name;
        std::function<void()> core;
        std::function<void()> plain;
    };
    const std::string visibleWhere = std::string(kRawBehind);
    const std::vector<Read> reads = {
        {"first page of 50, nothing hidden",
         [&] { executeImageRecordQuery(*catalogue, newest, {}, plain, 50, 0); },
         [&] { drain(*catalogue, "SELECT " + std::string(kColumns) + " FROM images" + std::string(kOrder) + "LIMIT 50"); }},
        {"first page, duplicates hidden + RAW behind JPEG",
         [&] { executeImageRecordQuery(*catalogue, newest, {}, hiding, 50, 0); },
         [&] {
             // RAW files behind a JPEG are dropped first and duplicates are then sought among the
             // rest, as `visibleWhere` also limits the groups.
             drain(*catalogue, shownRows(visibleWhere) + std::string(kOrder) + "LIMIT 50");
         }},
        {"page at offset 500,000 (plain: keyset)",
         [&] { executeImageRecordQuery(*catalogue, newest, {}, plain, 50, deep); },
         [&] { drain(*catalogue, keysetSql); }},
        {"page under a year folder prefix",
         [&] { executeImageRecordQuery(*catalogue, newest, yearFolder, plain, 50, 0); },
         [&] {
             // The slash at the end of the prefix keeps a sibling such as /Photos/2019-old from
             // matching.
             drain(*catalogue, "SELECT " + std::string(kColumns) +
                                   " FROM images WHERE starts_with(file_path, '/Photos/2019/') AND NOT contains(file_path, '.photoslibrary/')" + std::string(kOrder) +
                                   "LIMIT 50");
         }},
        {"directory_image_counts",
         [&] { directoryImageCounts(*catalogue, MediaType::both); },
         [&] {
             drain(*catalogue, "SELECT directory_path, COUNT(*) FROM images WHERE directory_path IS NOT NULL GROUP BY 1 "
                               "ORDER BY 1");
         }},
        {"count, duplicates hidden + RAW behind JPEG",
         [&] { executeImageCountQuery(*catalogue, {}, hiding); },
         [&] {
             // Counts without fetching rows: a group of three alike photos with a date adds 1,
             // while three undated ones add 3, because undated rows are never duplicates. That is
             // the rule shownRows applies, so both reads agree on what is visible.
             drain(*catalogue, "SELECT SUM(CASE WHEN capture_datetime IS NULL THEN n ELSE 1 END) FROM (SELECT "
                               "capture_datetime, COUNT(*) AS n FROM images WHERE " +
                                   visibleWhere +
                                   " GROUP BY capture_datetime, camera_model, pixel_width, pixel_height, image_kind, "
                                   "LOWER(file_stem))");
         }},
    };

    std::printf("%lld photos; %d runs each, core and plain in turn; load before %s\n", static_cast<long long>(present),
                runs, loadAverage().c_str());
    std::printf("%-48s %11s %12s %10s %12s %10s %7s\n", "read", "core first", "core median", "core p95",
                "plain median", "plain p95", "ratio");
    for (const Read& read : reads) {
        std::vector<double> core, direct;
        // Within a turn the core goes first, then the plain statement.
        for (int i = 0; i < runs; ++i) {
            core.push_back(millisecondsOf(read.core));
            direct.push_back(millisecondsOf(read.plain));
        }
        // `core` itself is not sorted by this, so core.front() below is still the first call made.
        const Figures a = figuresOf(core);
        const Figures b = figuresOf(direct);
        // The first call also reads what later calls find kept (a deep page's ordered id list).
        std::printf("%-48s %8.1f ms %9.1f ms %7.1f ms %9.1f ms %7.1f ms %6.2fx\n", read.name, core.front(), a.median,
                    a.p95, b.median, b.p95, a.median / b.median);
        // Shows each finished line at once, even when the output goes to a file or pipe, as the
        // slower reads can take a while.
        std::fflush(stdout);
    }
    std::printf("load after %s\n", loadAverage().c_str());
    return 0;
}
