// Times the ingest a File Import pass uses (records stored 50 a call) on a catalogue that grows
// to each size given, by bulk ingest of generated photos between the measurements.
//
//   IngestScaleBenchmark [--catalogue FILE] [--sql STATEMENT] [--checkpoint] [size ...]
//                                                                   (default 20000 100000 1000000)
//
// --catalogue keeps the catalogue in FILE: a later run goes on from the photos it holds.
// --sql runs STATEMENT on the catalogue once it is open (an engine setting to compare, such as
// "SET threads = 1").
// --checkpoint times a CHECKPOINT after each measured 1,000, as the idle catalogue worker runs it:
// what a request arriving just then waits for.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/CatalogueOpen.h"
#include "ingest/MetadataIngest.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere::core;

namespace {

constexpr int kMeasured = 1000;  // photos added per measurement, 50 a call

ImageMetadata photo(int64_t number)
{
    const std::string folder = "/Photos/" + std::to_string(2015 + number % 10) + "/folder" + std::to_string(number % 2000);
    const std::string name = "IMG_" + std::to_string(number) + (number % 7 == 0 ? ".NEF" : ".JPG");
    ImageMetadata record;
    record.filePath = folder + "/" + name;
    record.fileSize = 8'000'000 + number % 1000;
    record.fileName = name;
    record.fileExtension = name.substr(name.rfind('.') + 1);
    record.createdTimestamp = 1'500'000'000 + number;
    record.modifiedTimestamp = 1'500'000'000 + number;
    record.captureDatetime = "2020:01:01 00:00:00";
    record.captureDateWasRead = true;
    return record;
}

std::vector<ImageMetadata> photos(int64_t first, int64_t count)
{
    std::vector<ImageMetadata> records;
    records.reserve(static_cast<size_t>(count));
    for (int64_t n = first; n < first + count; ++n)
        records.push_back(photo(n));
    return records;
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " " + five;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int64_t> sizes;
    std::string file;
    std::string setup;
    bool checkpoint = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--checkpoint")
            checkpoint = true;
        else if (argument == "--catalogue" && i + 1 < argc)
            file = argv[++i];
        else if (argument == "--sql" && i + 1 < argc)
            setup = argv[++i];
        else
            sizes.push_back(std::atoll(argv[i]));
    }
    if (sizes.empty())
        sizes = {20'000, 100'000, 1'000'000};
    std::sort(sizes.begin(), sizes.end());

    ovelmere::testing::TempDir folder;
    std::optional<Connection> catalogue =
        openAndMigrateCatalogue(file.empty() ? (folder / "catalogue.db").string() : file);
    if (!catalogue) {
        std::fprintf(stderr, "the catalogue could not be opened\n");
        return 1;
    }
    if (!setup.empty()) {
        if (Status done = catalogue->execute(setup); !done.ok()) {
            std::fprintf(stderr, "%s: %s\n", setup.c_str(), done.error().c_str());
            return 1;
        }
    }
    Expected<int64_t> present = catalogue->queryValue<int64_t>("SELECT COUNT(*) FROM images");
    int64_t rows = present.ok() ? *present : 0;
    std::printf("load before %s\n", loadAverage().c_str());
    std::printf("%-12s %14s %12s %12s\n", "catalogue", "1,000 photos", "median call", "p95 call");
    for (int64_t size : sizes) {
        if (rows > size - kMeasured)
            continue;
        while (rows < size - kMeasured) {
            const int64_t count = std::min<int64_t>(50'000, size - kMeasured - rows);
            const IngestBulkResult filled = ingestMetadataBulkImpl(*catalogue, photos(rows, count), "bench");
            if (!filled.ok) {
                std::fprintf(stderr, "the bulk ingest failed: %s\n", filled.errorMessage.value_or("").c_str());
                return 1;
            }
            rows += count;
        }
        std::vector<double> calls;
        const auto whole = std::chrono::steady_clock::now();
        for (int call = 0; call < kMeasured / 50; ++call) {
            const auto start = std::chrono::steady_clock::now();
            const IngestMetadataResult result = ingestMetadataWithResultImpl(*catalogue, photos(rows, 50));
            calls.push_back(millisecondsSince(start));
            if (result.insertedCount != 50) {
                std::fprintf(stderr, "stored %u of 50\n", result.insertedCount);
                return 1;
            }
            rows += 50;
        }
        const double total = millisecondsSince(whole);
        std::sort(calls.begin(), calls.end());
        std::printf("%-12lld %11.0f ms %9.1f ms %9.1f ms", static_cast<long long>(rows), total, calls[calls.size() / 2],
                    calls[calls.size() * 95 / 100]);
        if (checkpoint) {
            const auto start = std::chrono::steady_clock::now();
            if (Status done = executeOn(catalogue->handle(), "CHECKPOINT;"); !done.ok()) {
                std::fprintf(stderr, "CHECKPOINT: %s\n", done.error().c_str());
                return 1;
            }
            std::printf("   checkpoint %.0f ms", millisecondsSince(start));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("load after %s\n", loadAverage().c_str());
    return 0;
}
