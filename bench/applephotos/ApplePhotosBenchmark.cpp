// ApplePhotosBenchmark library [assets]: builds a library of that many assets (100,000 by default) and
// reads it the way the import does (open, schema report, counts, the asset cursor in chunks of 2000,
// keyword and album links), then runs the same asset statement with sqlite3.
// ApplePhotosBenchmark classify [files]: classifies that many files beside a bare stat loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/applephotos/ApplePhotosLibraryReader.h"
#include "app/applephotos/testing/PhotosLibraryFixture.h"
#include "app/cloud/CloudFileClass.h"

// POSIX leaves this declaration to the program. runQuietly passes it on so that the child gets the
// same environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// VmHWM is the highest resident memory of the process so far, in kB, so it includes building the
// fixture and not just the reading. stod skips the leading blanks and stops at the unit: "VmHWM:
// 204800 kB" gives 200. Without such a line the answer is 0.
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Starts from an empty folder by deleting what an earlier run left under the same name. An empty
// TMPDIR counts as unset.
std::filesystem::path benchFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    const auto folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Runs a program from an argument list with its output sent to /dev/null; answers its exit status.
int runQuietly(const std::vector<std::string>& arguments)
{
    // Holds pointers into the strings of `arguments`, which must stay alive and unchanged until
    // the spawn. The cast is there because posix_spawnp takes char* without const.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The argument list must end in a null pointer, or the spawn would read past it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Redirects standard output alone, so error messages of the program still appear.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up on PATH and returns an error number directly instead of setting errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit status and answers -1, the same as a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int benchLibrary(int64_t assets)
{
    const auto folder = benchFolder("ovelmere-applephotos-bench");
    {
        // The inner scope destroys the fixture before the reader opens the library.
        ovelmere::testing::PhotosLibraryFixture library(folder);
        // One transaction for the whole build; otherwise SQLite would commit each insert by
        // itself, which is far slower.
        library.exec("BEGIN");
        for (int64_t pk = 1; pk <= assets; ++pk)
            library.addAsset({.pk = pk, .directory = std::to_string(pk % 16), .fileName = "IMG_" + std::to_string(pk) + ".HEIC",
                              .favorite = pk % 7 == 0 ? 1 : 0, .created = 600000000.0 + static_cast<double>(pk),
                              .latitude = 48.1, .longitude = 11.5, .zoneOffset = 3600, .cameraMake = "Quenmoor",
                              .cameraModel = "Q1", .aperture = 1.8, .iso = 100});
        for (int64_t keyword = 1; keyword <= 50; ++keyword)
            library.addKeyword(keyword, "Keyword " + std::to_string(keyword));
        // Every third asset gets one keyword. 1 + pk % 50 stays within the 50 keywords just added:
        // pk 49 gives 50 and pk 100 gives 1.
        for (int64_t pk = 1; pk <= assets; pk += 3)
            library.linkKeyword(pk, 1 + pk % 50);
        library.addAlbum(1, "Folder", std::nullopt);
        library.addAlbum(2, "Album", 1);
        for (int64_t pk = 1; pk <= assets; pk += 5)
            library.addToAlbum(2, pk);
        library.exec("COMMIT");
    }
    const auto libraryPath = folder / "Test.photoslibrary";

    // The time runs from opening to the album links; building the library is left out.
    const auto start = Clock::now();
    auto opening = ovelmere::ApplePhotosLibraryReader::open(libraryPath);
    if (!opening.reader) {
        std::cerr << opening.error->description() << "\n";
        return 1;
    }
    auto& reader = *opening.reader;
    const std::string report = reader.schemaReport();
    const int64_t eligible = reader.eligibleCount();
    // The result is not needed, but the query belongs to the work being timed.
    reader.excludedCount();
    // Must come before the first readAssetChunk.
    reader.prepareAssetCursor();
    int64_t read = 0;
    for (;;) {
        const auto chunk = reader.readAssetChunk(2000);
        // Adds the chunk before testing `finished`, so assets that arrive with the final chunk are
        // counted.
        read += static_cast<int64_t>(chunk.assets.size());
        if (chunk.finished)
            break;
    }
    const auto keywords = reader.keywordLinks().size();
    const auto albums = reader.albumLinks().size();
    const double seconds = secondsSince(start);
    std::printf("reader: %lld of %lld assets, %zu keyword links, %zu album links in %.2f s (%.0f assets/s), peak "
                "%.1f MiB\n",
                static_cast<long long>(read), static_cast<long long>(eligible), keywords, albums, seconds,
                static_cast<double>(read) / seconds, peakMemoryMiB());

    // This time includes starting the sqlite3 process. The exit status is printed with it because
    // a missing tool would otherwise look like a very fast run.
    const auto toolStart = Clock::now();
    const int status = runQuietly({"sqlite3", "-readonly", (libraryPath / "database" / "Photos.sqlite").string(),
                                   reader.assetQueryText()});
    std::printf("sqlite3 (same asset statement, rows to /dev/null): %.2f s, exit %d\n", secondsSince(toolStart), status);
    return 0;
}

int benchClassify(int64_t files)
{
    const auto folder = benchFolder("ovelmere-cloud-bench");
    std::vector<std::string> paths;
    for (int64_t i = 0; i < files; ++i) {
        paths.push_back((folder / ("f" + std::to_string(i) + ".jpg")).string());
        // The temporary stream closes at the end of the statement, so the byte is in the file
        // before any timing starts.
        std::ofstream(paths.back()) << "x";
    }
    auto start = Clock::now();
    int64_t local = 0;
    for (const std::string& path : paths)
        local += ovelmere::classifyCloudFile(path) == ovelmere::CloudFileClass::local ? 1 : 0;
    const double classifySeconds = secondsSince(start);
    // The stat loop visits the same files in the same order, so the gap between the two rates
    // shows what classifying costs beyond a plain stat.
    start = Clock::now();
    int64_t statted = 0;
    for (const std::string& path : paths) {
        struct stat status{};
        statted += ::stat(path.c_str(), &status) == 0 ? 1 : 0;
    }
    const double statSeconds = secondsSince(start);
    std::printf("classify: %lld files (%lld local) in %.3f s (%.0f files/s); bare stat: %.3f s (%.0f files/s)\n",
                static_cast<long long>(files), static_cast<long long>(local), classifySeconds,
                static_cast<double>(files) / classifySeconds, statSeconds, static_cast<double>(statted) / statSeconds);
    std::filesystem::remove_all(folder);
    return 0;
}

}  // namespace

// A missing or unknown mode prints the usage and exits with 2, which keeps it apart from the 1 of
// a library that could not be opened.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const int64_t count = argc > 2 ? std::atoll(argv[2]) : 100000;
    if (mode == "library")
        return benchLibrary(count);
    if (mode == "classify")
        return benchClassify(count);
    std::cerr << "usage: ApplePhotosBenchmark library|classify [count]\n";
    return 2;
}
