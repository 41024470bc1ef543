// ThumbnailBenchmark [jpegs] [folder] [both|builder|vipsthumbnail] [heifs]: writes camera-size
// JPEGs plus ten TIFF, ten DNG and `heifs` HEIF files (10 unless given), builds their thumbnails
// with the thumbnail builder into an empty cache, and prints thumbnails per second and the
// process's peak memory. Then, when vipsthumbnail is installed, runs it as 16 parallel processes
// at 800 pixels to PNG over the same files and prints its rate. "builder" or "vipsthumbnail"
// runs one side only, so that an outside timer can time each side as a whole process.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/operationlog/records/CullingProgressTracker.h"
#include "app/operationlog/records/NewJobAdmission.h"
#include "app/operationlog/records/OperationLogNotifier.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "app/thumbnails/testing/FakeThumbnailServices.h"
#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"
#include "platform/imageio/ImageWriter.h"
#include "platform/imageio/testing/LinearDngFixture.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempDir.h"
#include "platform/threading/MemoryAllocator.h"

extern char** environ;

using namespace ovelmere;
using Clock = std::chrono::steady_clock;

namespace {

// A photograph-like picture: smooth gradients with some fine detail, so encoders and decoders
// do real work.
platform::RasterImage scene(int width, int height, platform::PixelType type, int seed)
{
    platform::RasterImage image = platform::RasterImage::make(width, height, type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int r = (x * 255 / width + seed * 37) & 255;
            const int g = (y * 255 / height + ((x / 8 + y / 8) & 3)) & 255;
            const int b = ((x + y) * 255 / (width + height) + seed) & 255;
            if (type == platform::PixelType::uint16) {
                uint16_t* p = image.pixel<uint16_t>(x, y);
                p[0] = static_cast<uint16_t>(r * 257);
                p[1] = static_cast<uint16_t>(g * 257);
                p[2] = static_cast<uint16_t>(b * 257);
                p[3] = 65535;
            } else {
                uint8_t* p = image.pixel<uint8_t>(x, y);
                p[0] = static_cast<uint8_t>(r);
                p[1] = static_cast<uint8_t>(g);
                p[2] = static_cast<uint8_t>(b);
                p[3] = 255;
            }
        }
    return image;
}

// One file of each kind is written; the others are hard links to it, so that a large set takes
// the disk space of a few files. Each path is built as a photo of its own.
std::filesystem::path linked(const std::filesystem::path& original, const std::filesystem::path& name)
{
    std::error_code error;
    if (!std::filesystem::exists(name, error))
        std::filesystem::create_hard_link(original, name, error);
    return name;
}

std::vector<std::filesystem::path> writeFiles(const std::filesystem::path& folder, int jpegs, int heifs)
{
    std::vector<std::filesystem::path> files;
    std::filesystem::create_directories(folder);
    const auto jpeg = folder / "camera.jpg";
    const auto turned = folder / "camera-turned.jpg";
    const auto tiff = folder / "scan.tif";
    const auto heif = folder / "phone.heic";
    const auto dngPreview = folder / "raw-preview.dng";
    const auto dngBare = folder / "raw-bare.dng";
    if (!std::filesystem::exists(jpeg)) {
        const platform::RasterImage camera = scene(6000, 4000, platform::PixelType::uint8, 1);
        platform::writeImage(camera, jpeg, {.format = platform::ImageFileFormat::jpeg, .quality = 88, .orientation = 1});
        platform::writeImage(camera, turned, {.format = platform::ImageFileFormat::jpeg, .quality = 88, .orientation = 6});
        platform::writeImage(camera, heif, {.format = platform::ImageFileFormat::heif, .quality = 80});
        platform::writeImage(scene(3000, 2000, platform::PixelType::uint16, 2), tiff,
                             {.format = platform::ImageFileFormat::tiff, .orientation = 0});
        ovelmere::testing::writeLinearDng(dngPreview, 3000, 2000, 1, 1024);
        ovelmere::testing::writeLinearDng(dngBare, 3000, 2000, 1, 0);
    }
    for (int i = 0; i < jpegs; ++i)
        files.push_back(linked(i % 7 == 0 ? turned : jpeg, folder / ("IMG_" + std::to_string(10000 + i) + ".jpg")));
    for (int i = 0; i < std::max(10, heifs); ++i) {
        if (i < 10)
            files.push_back(linked(tiff, folder / ("scan_" + std::to_string(i) + ".tif")));
        if (i < heifs)
            files.push_back(linked(heif, folder / ("phone_" + std::to_string(i) + ".heic")));
        if (i < 10)
            files.push_back(linked(i % 2 == 0 ? dngPreview : dngBare, folder / ("raw_" + std::to_string(i) + ".dng")));
    }
    return files;
}

std::optional<std::string> vipsthumbnailPath()
{
    for (const char* candidate : {"/usr/bin/vipsthumbnail", "/usr/local/bin/vipsthumbnail"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return std::nullopt;
}

// Runs vipsthumbnail once per file, 16 processes at a time; seconds taken.
double runVipsthumbnail(const std::string& program, const std::vector<std::filesystem::path>& files,
                        const std::filesystem::path& out)
{
    std::filesystem::create_directories(out);
    const std::string pattern = (out / "%s.png").string();
    std::deque<pid_t> running;
    const auto start = Clock::now();
    size_t next = 0;
    while (next < files.size() || !running.empty()) {
        while (next < files.size() && running.size() < 16) {
            std::vector<std::string> arguments = {program, files[next].string(), "-s", "800", "-o", pattern};
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            pid_t child = 0;
            if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
                running.push_back(child);
            ++next;
        }
        int status = 0;
        const pid_t done = ::wait(&status);
        if (done > 0)
            std::erase(running, done);
        else
            running.clear();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds every file's thumbnail into an empty cache; thumbnails per second.
double buildWithBuilder(const std::vector<std::filesystem::path>& files, const std::filesystem::path& scratch)
{
    platform::Preferences preferences(scratch / "preferences.json");
    ovelmere::testing::FakeThumbnailCatalogue catalogue;
    // A build whose files all get their thumbnail records nothing in the operation log.
    OperationLogNotifier notifier;
    NewJobAdmission admission;
    CullingProgressTracker culling(notifier, {});
    OperationLogRecorder log(notifier, admission, culling);
    int64_t id = 1;
    for (const auto& file : files) {
        catalogue.add(id++, file.string(), fileStamp(file).value_or(0), std::filesystem::file_size(file));
    }
    PhotosThumbnailBuilder builder({.catalogue = catalogue, .preferences = preferences, .operationLog = log,
                                    .hasRoom = [](uint64_t) { return std::optional<bool>(true); }});
    const auto start = Clock::now();
    builder.start({}, false, true);
    QCoro::waitFor(builder.waitUntilIdle());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto memory = readProcessMemory();
    std::printf("Builder: %lld of %zu thumbnails in %.1f s: %.1f thumbnails/s; peak memory %s\n",
                static_cast<long long>(builder.built()), files.size(), seconds, builder.built() / seconds,
                memory ? gigabytesText(memory->highestSinceLaunch).c_str() : "unknown");
    return builder.built() / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    ovelmere::platform::settleMemoryAllocator();  // as the application does
    QCoreApplication application(argc, argv);
    const int jpegs = argc > 1 ? std::atoi(argv[1]) : 2000;
    ovelmere::testing::TempDir scratch;
    const std::filesystem::path folder = argc > 2 ? std::filesystem::path(argv[2]) : scratch / "photos";
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);

    const std::string mode = argc > 3 ? argv[3] : "both";
    const int heifs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 10;
    std::printf("Writing %d JPEGs and %d HEIF files of 6000 x 4000 and 20 TIFF and DNG files (hard links) into %s\n",
                jpegs, heifs, folder.c_str());
    const std::vector<std::filesystem::path> files = writeFiles(folder, jpegs, heifs);

    double builderRate = 0;
    if (mode != "vipsthumbnail")
        builderRate = buildWithBuilder(files, scratch.path());
    std::error_code ignored;
    std::filesystem::remove_all(ThumbnailCacheBuilder::cacheFolder(), ignored);  // the disk may be small
    if (mode == "builder")
        return 0;
    if (const auto program = vipsthumbnailPath()) {
        const double vips = runVipsthumbnail(*program, files, scratch / "vips");
        std::printf("vipsthumbnail, 16 processes: %zu files in %.1f s: %.1f files/s\n", files.size(), vips,
                    files.size() / vips);
        if (builderRate > 0)
            std::printf("Ratio: %.2fx vipsthumbnail's rate\n", builderRate / (files.size() / vips));
    } else {
        std::printf("vipsthumbnail is not installed (Debian package libvips-tools); no comparison.\n");
    }
    return 0;
}
