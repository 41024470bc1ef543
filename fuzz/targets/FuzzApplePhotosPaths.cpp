// The photo library's join of an original's path: the originals folder, then the directory and
// file name the library records (the input: two pieces). A piece that is absolute, holds a NUL
// byte or climbs with ".." is refused; every other join lies inside the originals folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/applephotos/ApplePhotosFilePath.h"
#include "fuzz/targets/FuzzPathPieces.h"

using namespace ovelmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path originals = "/home/fuzz/Pictures/Photos Library.photoslibrary/originals";
    const std::vector<std::string> parts = fuzz::pieces(data, size, 2);
    const std::string& directory = parts[0];
    const std::string& fileName = parts[1];
    if (directory.empty() || fileName.empty())
        return 0;  // the reader skips such a row before it joins
    const std::optional<std::string> path = applePhotosFilePath(originals, directory, fileName);
    const bool refusable = fuzz::climbs(directory) || fuzz::climbs(fileName) || directory.starts_with('/')
        || fileName.starts_with('/') || fileName.find('\0') != std::string::npos;
    if (!path) {
        if (!refusable)
            std::abort();  // refused although it names a file inside the originals folder
        return 0;
    }
    const std::string& joined = *path;
    if (refusable || !fuzz::inside(joined, originals.string() + "/")) {
        std::fprintf(stderr, "\"%s\" + \"%s\" joined to \"%s\", outside the originals folder\n", directory.c_str(),
                     fileName.c_str(), joined.c_str());
        std::abort();
    }
    return 0;
}
