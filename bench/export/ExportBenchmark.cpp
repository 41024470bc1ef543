// Times the export engines beside the system tools doing the same work:
//   ExportBenchmark copy [files=10000] [kib=100]     Copy To (planner + staged copies) vs cp -rn
//   ExportBenchmark zip [mib=2048] [files=200]       Copy to Zip (libzip, stored) vs zip -r0
//   ExportBenchmark resized [photos=500] [edge=1000] Copy Resized (slot engine) vs vipsthumbnail
// Fixtures are written under $TMPDIR/ovelmere-export-bench and removed afterwards. Each side
// runs once on a warm cache, the export first.
//
// For timing whole processes, one side per process:
//   ExportBenchmark copy-sources DIR [files=10000] [kib=100]   writes the sources into DIR once
//   ExportBenchmark copy-into DIR DEST                         Copy To of DIR into DEST through the
//                                                               copy service's run
// The reference, the same work by the system tools:
//   sh -c 'rm -rf "$2" && sync -f "$1" && s=$(date +%s.%N) && mkdir "$2" && cp -rn "$1"/. "$2" &&
//          sync -f "$2" && echo "$s $(date +%s.%N)" | awk "{ printf \"cp -rn + sync: %.2f s\n\", \$2 - \$1 }"' sh DIR DEST
// Both remove the last run's DEST and flush that removal first; each prints the time of the copy
// alone, and the whole process includes the removal on both sides. copy-rounds.sh beside this
// file runs them in turn, for one or more builds of this program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ResizedSlotEngine.h"
#include "app/export/ZipExportService.h"
#include "platform/imageio/ImageWriter.h"

#include <QCoreApplication>

#include "bench/BenchLoad.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace ovelmere;

namespace {

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds of the calling thread and of the whole process so far.
double threadCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& value) { return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

int runTool(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<coreapi::ImageRecord> writeFiles(const fs::path& folder, int count, size_t bytes)
{
    fs::create_directories(folder);
    std::mt19937_64 random(42);
    std::vector<uint64_t> block((bytes + 7) / 8);
    std::vector<coreapi::ImageRecord> records;
    for (int index = 0; index < count; ++index) {
        for (uint64_t& word : block)
            word = random();
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", index);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                                             static_cast<std::streamsize>(bytes));
        coreapi::ImageRecord record;
        record.id = index + 1;
        record.filePath = (folder / name).string();
        record.fileName = name;
        record.fileSize = bytes;
        records.push_back(record);
    }
    return records;
}

int argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

void benchCopy(const fs::path& root, int files, int kib)
{
    const auto records = writeFiles(root / "sources", files, static_cast<size_t>(kib) * 1024);
    CopyService::Counts counts;
    const double ours = seconds([&] {
        const CopyPlanner::Plan plan =
            CopyPlanner::planNow(records, root / "copy", false, CopyPlanner::CopyMode::withoutDuplicates);
        counts = CopyService::copyGroupsNow(plan.groups, root / "copy");
    });
    fs::create_directories(root / "cp");
    const double tool = seconds([&] { runTool({"cp", "-rn", (root / "sources").string() + "/.", (root / "cp").string()}); });
    std::printf("Copy To: %d files of %d KiB: %.2f s (%d copied, %d failed, %.0f files/s); cp -rn: %.2f s\n", files,
                kib, ours, counts.copied, counts.failed, files / ours, tool);
}

void benchZip(const fs::path& root, int mib, int files)
{
    const size_t bytes = static_cast<size_t>(mib) * 1024 * 1024 / static_cast<size_t>(files);
    const auto records = writeFiles(root / "sources", files, bytes);
    ZipOutcome outcome;
    const double ours = seconds([&] {
        outcome = ZipExportService::build(ZipExportService::planEntries(records, false), "Bench", root / "Bench.zip",
                                          false, [] { return false; }, {});
    });
    const double tool = seconds([&] {
        runTool({"sh", "-c", "cd \"$0\" && zip -r0 -q \"$1\" sources", root.string(), (root / "tool.zip").string()});
    });
    const double megabytes = static_cast<double>(bytes) * files / (1024.0 * 1024.0);
    std::printf("Copy to Zip: %.0f MiB in %d files: %.2f s (%lld zipped, %.0f MiB/s); zip -r0: %.2f s (%.0f MiB/s)\n",
                megabytes, files, ours, static_cast<long long>(outcome.zippedCount), megabytes / ours, tool,
                megabytes / tool);
}

void benchResized(const fs::path& root, int photos, int edge)
{
    // 24 MP (6000 × 4000) JPEGs with some structure, so the encoder has work to do.
    fs::create_directories(root / "sources");
    std::vector<coreapi::ImageRecord> records;
    platform::RasterImage image = platform::RasterImage::make(6000, 4000, platform::PixelType::uint8);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* pixel = image.pixel<uint8_t>(x, y);
            pixel[0] = static_cast<uint8_t>(x / 7 + y / 11);
            pixel[1] = static_cast<uint8_t>((x * y) >> 9);
            pixel[2] = static_cast<uint8_t>(y / 5);
            pixel[3] = 255;
        }
    const fs::path first = root / "sources" / "P_0000.jpg";
    platform::writeImage(image, first, {});
    std::vector<std::string> tool{"vipsthumbnail", "-s", std::to_string(edge) + "x" + std::to_string(edge), "-o",
                                  (root / "vips").string() + "/%s_" + std::to_string(edge) + ".jpg[Q=100]"};
    for (int index = 0; index < photos; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "P_%04d.jpg", index);
        if (index > 0)
            fs::copy_file(first, root / "sources" / name);
        coreapi::ImageRecord record;
        record.id = index + 1;
        record.filePath = (root / "sources" / name).string();
        record.fileName = name;
        record.fileSize = fs::file_size(first);
        records.push_back(record);
        tool.push_back(record.filePath);
    }
    ResizedExportSpec spec = settingsFor(ResizedExportPreset::small);
    spec.targetLongEdge = edge;
    spec.derivativeSuffix = std::to_string(edge);
    ResizedOutcome outcome;
    const double ours = seconds([&] {
        const auto groups = ResizedExportService::plan(records, spec, root / "resized", false);
        ResizedSourceFacts sources;
        for (const auto& record : records)
            sources[record.filePath] = {.rotation = 0, .fileSize = record.fileSize};
        outcome = ResizedSlotEngine::executeSlots(groups, root / "resized", spec, sources, {}, [] { return false; });
    });
    fs::create_directories(root / "vips");
    const double vips = seconds([&] { runTool(tool); });
    std::printf("Copy Resized: %d photos of 24 MP to %d px: %.2f s (%lld written, %.1f photos/s); vipsthumbnail: %.2f "
                "s (%.1f photos/s, one process)\n",
                photos, edge, ours, static_cast<long long>(outcome.exportedCount), photos / ours, vips, photos / vips);
}

std::vector<coreapi::ImageRecord> recordsIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<coreapi::ImageRecord> records;
    for (const fs::path& file : files) {
        coreapi::ImageRecord record;
        record.id = static_cast<int64_t>(records.size()) + 1;
        record.filePath = file.string();
        record.fileName = file.filename().string();
        record.fileSize = static_cast<int64_t>(fs::file_size(file));
        records.push_back(record);
    }
    return records;
}

QCoro::Task<bool> noEditorSaveOwns(std::string)
{
    co_return false;
}

// One Copy To as the application runs it: planned, then the service's run on its queue.
int copyInto(int argc, char** argv, const fs::path& sources, const fs::path& destination)
{
    QCoreApplication application(argc, argv);
    // The last run's copy goes first, and its removal is flushed, so that the copy timed below
    // does not pay for it.
    fs::remove_all(destination);
    fs::create_directories(destination);
    if (const int folder = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
    }
    const auto records = recordsIn(sources);
    CopyService service({});
    // As the application asks: no editor save holds any of the files.
    service.setEditorSaveCheck(&noEditorSaveOwns);
    std::optional<CopyResult> result;
    QObject::connect(&service, &CopyService::runFinished, [&](const CopyResult& finished) {
        result = finished;
        QCoreApplication::quit();
    });
    double planning = 0;
    const double mainBefore = threadCpuSeconds();
    const double processBefore = processCpuSeconds();
    const double elapsed = seconds([&] {
        CopyPlanner::Plan plan;
        planning = seconds([&] {
            plan = CopyPlanner::planNow(records, destination, false, CopyPlanner::CopyMode::withoutDuplicates);
        });
        service.start(plan.groups, static_cast<int64_t>(records.size()), destination, plan.identicalAtDestinationSkipped,
                      plan.identicalAtDestinationFiles, false, {});
        if (!result)
            QCoreApplication::exec();
    });
    std::printf("Copy To: %zu files: %.2f s (%lld copied, %zu failed; planning %.2f s, CPU %.2f s, main thread %.2f s), "
                "load %s\n",
                records.size(), elapsed, static_cast<long long>(result ? result->copiedCount : 0),
                result ? result->failures.size() : 0, planning, processCpuSeconds() - processBefore,
                threadCpuSeconds() - mainBefore, bench::loadAverage().c_str());
    return result && result->failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "copy-into")
        return copyInto(argc, argv, argv[2], argv[3]);
    if (argc >= 3 && std::string(argv[1]) == "copy-sources") {
        writeFiles(argv[2], argument(argc, argv, 3, 10000), static_cast<size_t>(argument(argc, argv, 4, 100)) * 1024);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s copy|zip|resized [count…]\n", argv[0]);
        return 2;
    }
    const char* temporary = std::getenv("TMPDIR");
    const fs::path root = fs::path(temporary ? temporary : "/tmp") / "ovelmere-export-bench";
    fs::remove_all(root);
    fs::create_directories(root);
    const std::string mode = argv[1];
    if (mode == "copy")
        benchCopy(root, argument(argc, argv, 2, 10000), argument(argc, argv, 3, 100));
    else if (mode == "zip")
        benchZip(root, argument(argc, argv, 2, 2048), argument(argc, argv, 3, 200));
    else if (mode == "resized")
        benchResized(root, argument(argc, argv, 2, 500), argument(argc, argv, 3, 1000));
    fs::remove_all(root);
    return 0;
}
