// Times the rules every directory walk applies to each entry (a trash folder on the path, a
// package on the path, the worklist folder) over synthetic walk paths, beside a bare lookup of
// the last component's extension in a hash set, the least any walk does per entry.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/scan/reading/ImportPathRules.h"

using namespace ovelmere;

namespace {

// Generates a list of paths in memory and runs five predicates over it one after another, giving
// the average time per path for each. No files are created, since the rules are handed path
// strings. The generator's seed is fixed, so equal counts give equal paths and figures from
// different runs can be compared. One hit counter passes through all the measurements and is
// printed at the end, which keeps the predicates' results in use.
std::vector<std::string> syntheticPaths(size_t count)
{
    const char* roots[] = {"/home/ann/Pictures", "/media/ann/CARD/DCIM", "/mnt/Archive/Photos", "/srv/share"};
    const char* folders[] = {"2019", "2020", "Trip", "Family", "Raw", "Edited", "Old", "Export", "Phone", "Scans"};
    const char* rare[] = {"#recycle", ".Trash-1000", "Tool.app", "Library.photoslibrary", "ScanWorklists"};
    const char* extensions[] = {"jpg", "JPG", "cr2", "nef", "heic", "mp4", "png", "dng"};
    std::mt19937 random(12345);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string path = roots[random() % 4];
        const int depth = 1 + int(random() % 4);
        for (int d = 0; d < depth; ++d) {
            path += '/';
            // About one path in a hundred passes a folder some rule is about.
            path += random() % 100 == 0 ? rare[random() % 5] : folders[random() % 10];
        }
        path += "/IMG_" + std::to_string(i) + "." + extensions[random() % 8];
        paths.push_back(std::move(path));
    }
    return paths;
}

// The rule is a template parameter, so each lambda is called directly, without the indirect call
// of a std::function that would weigh on figures of a few nanoseconds. The loop and the hit count
// are part of the measured time for every rule alike.
template <typename Rule>
double nanosecondsPerPath(const std::vector<std::string>& paths, Rule rule, size_t& hits)
{
    const auto start = std::chrono::steady_clock::now();
    // Adding each result to the caller's counter stops the optimiser from dropping calls whose
    // answer would otherwise go unused.
    for (const std::string& path : paths)
        hits += rule(path) ? 1 : 0;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / double(paths.size());
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? size_t(std::strtoull(argv[1], nullptr, 10)) : 1'000'000;
    const std::vector<std::string> paths = syntheticPaths(count);
    const ImportPathContext context =
        ImportPathContext::make({"/media/ann", "/run/media/ann", "/media", "/mnt"}, "/home/ann/.local/share/Ovelmere/ScanWorklists");

    // The views point at string literals, which live as long as the program, so the set owns no
    // text.
    const std::unordered_set<std::string_view> stills{"jpg", "jpeg", "cr2", "nef", "heic", "png", "dng", "tif"};
    size_t hits = 0;
    // Looks up the text after the last dot as a view, without allocating: IMG_5.cr2 gives cr2, a
    // hit. The lookup is case-sensitive, so JPG misses, as does mp4; six of the eight generated
    // extensions hit.
    const double bare = nanosecondsPerPath(paths, [&](const std::string& path) {
        const size_t dot = path.rfind('.');
        return dot != std::string::npos && stills.contains(std::string_view(path).substr(dot + 1));
    }, hits);
    const double skipped = nanosecondsPerPath(
        paths, [&](const std::string& path) { return pathHasSkippedFolder(path, true, context); }, hits);
    const double package =
        nanosecondsPerPath(paths, [&](const std::string& path) { return pathLiesInsidePackage(path, context); }, hits);
    const double descend =
        nanosecondsPerPath(paths, [&](const std::string& path) { return shouldDescend(path, nullptr, context); }, hits);
    // The second rule runs only where the first answers false, so this can cost less than the two
    // separate figures added together.
    const double both = nanosecondsPerPath(paths, [&](const std::string& path) {
        return pathHasSkippedFolder(path, true, context) || pathLiesInsidePackage(path, context);
    }, hits);

    std::printf("%zu synthetic walk paths\n", paths.size());
    std::printf("bare extension lookup        %8.1f ns per path\n", bare);
    std::printf("pathHasSkippedFolder         %8.1f ns per path\n", skipped);
    std::printf("pathLiesInsidePackage        %8.1f ns per path\n", package);
    std::printf("shouldDescend                %8.1f ns per path\n", descend);
    std::printf("skipped folder + package     %8.1f ns per path\n", both);
    std::printf("(%zu hits)\n", hits);
    return 0;
}
