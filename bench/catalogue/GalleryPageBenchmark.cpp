// Times gallery pages on a large catalogue: the page read the gallery uses beside the statement
// that numbers every row before it takes the page, for the first page and a deep one.
//
//   GalleryPageBenchmark [photos]   (default 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lib/CatalogueOpen.h"
#include "lib/GalleryQuery.h"
#include "lib/MetadataIngest.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::core;

namespace {

ImageMetadata photo(int64_t number)
{
    const int64_t year = 2015 + number % 10;
    const std::string folder = "/Photos/" + std::to_string(year) + "/folder" + std::to_string(number % 2000);
    const std::string stem = "IMG_" + std::to_string(number / 2);
    const std::string name = stem + (number % 2 == 0 ? ".NEF" : ".JPG");  // RAW+JPEG pairs
    ImageMetadata record;
    record.filePath = folder + "/" + name;
    record.fileSize = 8'000'000 + number % 1000;
    record.fileName = name;
    record.fileExtension = name.substr(name.rfind('.') + 1);
    record.createdTimestamp = 1'500'000'000 + number;
    record.modifiedTimestamp = 1'500'000'000 + number;
    char when[32];
    std::snprintf(when, sizeof when, "%04lld:%02lld:%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                  static_cast<long long>(1 + number / 7 % 12), static_cast<long long>(1 + number / 3 % 28),
                  static_cast<long long>(number / 11 % 24), static_cast<long long>(number / 13 % 60),
                  static_cast<long long>(number / 2 % 60));
    if (number % 97 != 0)
        record.captureDatetime = when;  // a few undated
    record.cameraModel = number % 3 == 0 ? "Z9" : "R5";
    record.isVideo = number % 50 == 0;
    return record;
}

double medianMilliseconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t total = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    ovelmere::testing::TempDir folder;
    std::optional<Connection> catalogue = openAndMigrateCatalogue((folder / "catalogue.db").string());
    if (!catalogue)
        return 1;
    for (int64_t first = 0; first < total; first += 50'000) {
        std::vector<ImageMetadata> batch;
        for (int64_t n = first; n < std::min(total, first + 50'000); ++n)
            batch.push_back(photo(n));
        if (!ingestMetadataBulkImpl(*catalogue, batch, "bench").ok)
            return 1;
    }
    const SqlFragment order{.text = std::string(query::kNewestCaptureFirst)};
    const auto reference = [&](const GalleryOptions& options, int64_t offset) {
        SqlFragment statement = query::gallerySelect(order, {}, options, false);
        statement.params.emplace_back(int64_t{50});
        statement.params.emplace_back(offset);
        Expected<Rows> rows = catalogue->query(statement.text, std::vector<SqlParam>(statement.params.begin(), statement.params.end()));
        while (rows.ok() && rows->next()) {
        }
    };
    struct Case {
        const char* name;
        GalleryOptions options;
        int64_t offset;
    };
    const std::vector<Case> cases = {
        {"first page, nothing hidden", {}, 0},
        {"page at offset 500,000, nothing hidden", {}, 500'000},
        {"first page, RAW behind JPEG", {.applyRawJpegCollapse = true}, 0},
        {"first page, duplicates hidden + RAW behind JPEG", {.applyDuplicateFilter = true, .applyRawJpegCollapse = true}, 0},
    };
    std::printf("%lld photos; medians of 7 runs\n%-48s %10s %12s\n", static_cast<long long>(total), "page of 50", "gallery",
                "windowed");
    for (const Case& c : cases) {
        const double page = medianMilliseconds(7, [&] { executeImageRecordQuery(*catalogue, order, {}, c.options, 50, c.offset); });
        const double windowed = medianMilliseconds(7, [&] { reference(c.options, c.offset); });
        std::printf("%-48s %7.0f ms %9.0f ms\n", c.name, page, windowed);
        std::fflush(stdout);
    }
    return 0;
}
