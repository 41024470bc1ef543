// The catalog's join of a file's path (root, folder from the root, base name, extension: the
// input's four pieces) and the mapping of a "/Volumes/<name>" root to a mounted volume of that
// name. A relative root, a NUL byte or a piece that climbs with ".." is refused; every other join lies inside
// the root, and a path inside a volume's root maps inside the mapped root.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/lightroom/LightroomFileParts.h"
#include "app/lightroom/LightroomRootMapping.h"
#include "app/lightroom/LightroomValueRules.h"
#include "fuzz/targets/FuzzPathPieces.h"

using namespace ovelmere;

namespace {

// A removable mount root holding one volume, "Card".
const std::string& mountRoot()
{
    static const std::string root = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ovelmere-fuzz-volumes";
        std::filesystem::create_directories(folder / "Card");
        return folder.string();
    }();
    return root;
}

[[noreturn]] void escaped(const char* what, const std::string& path, const std::string& root)
{
    std::fprintf(stderr, "%s \"%s\" lies outside the root \"%s\"\n", what, path.c_str(), root.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> parts = fuzz::pieces(data, size, 4);
    const std::string& root = parts[0];
    const std::optional<LightroomFileParts> joined = lightroomFileParts(root, parts[1], parts[2], parts[3]);
    bool refusable = !root.starts_with('/') || fuzz::climbs(lightroomFileName(parts[2], parts[3]));
    for (const std::string& part : parts)
        refusable = refusable || fuzz::climbs(part) || part.find('\0') != std::string::npos;
    if (!joined) {
        if (!refusable)
            std::abort();  // refused although it names a file inside the root
        return 0;
    }
    if (refusable)
        std::abort();  // a relative root or a climbing piece must be refused
    const LightroomFileParts& file = *joined;
    if (file.fileName != lightroomFileName(parts[2], parts[3]))
        std::abort();
    if (!fuzz::inside(file.filePath, root))
        escaped("the joined path", file.filePath, root);

    LightroomRootMapping mapping({mountRoot()});
    const std::string mapped = mapping.map(file.filePath);
    const std::string mappedRoot = mapping.map(root);
    // Only a root that names a volume ("/Volumes/<name>", and what lies below it) maps with it.
    const bool namesVolume = root.starts_with("/Volumes/") && root.size() > 9 && root[9] != '/';
    if (namesVolume && !fuzz::inside(mapped, mappedRoot))
        escaped("the mapped path", mapped, mappedRoot);
    if (!file.filePath.starts_with("/Volumes/") && mapped != file.filePath)
        std::abort();  // only volume paths are mapped
    return 0;
}
