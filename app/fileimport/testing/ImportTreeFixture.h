#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/video/testing/VideoFixtureWriter.h"

namespace ovelmere::testing {

// Takes away the calling thread's power to read past file permissions, so that a folder of
// mode 000 is unreadable even to root. Threads started afterwards inherit it; call it before
// any pool or worker starts. False when the capabilities cannot be changed.
inline bool dropFileAccessOverride()
{
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// A photographer's folder for an import: every kind the import reads, a hidden folder, an
// unreadable folder, a zero-byte file and names with quotes and non-ASCII letters.
struct ImportTree {
    explicit ImportTree(const std::filesystem::path& root) : root(root)
    {
        namespace fs = std::filesystem;
        const FixtureTags tags;
        fs::create_directories(root / "Day 2");
        writeJpegFixture(root / "IMG_0001.JPG", 64, 48, &tags);
        writeJpegFixture(root / "it's a \"quoted\" café – 写真.jpg", 32, 24, &tags);
        writeDngFixture(root / "Day 2" / "raw.dng", 64, 40, &tags);
        hasHeif = writeHeifFixture(root / "Day 2" / "phone.heic", 48, 32, &tags);
        writeVideoFixture(root / "clip.mp4", VideoFixture{.width = 96, .height = 64, .frames = 12});
        fs::create_directories(root / ".hidden");
        writeJpegFixture(root / ".hidden" / "secret.jpg", 16, 16, nullptr);
        fs::create_directories(root / "Locked");
        writeJpegFixture(root / "Locked" / "inside.jpg", 16, 16, nullptr);
        ::chmod((root / "Locked").c_str(), 0);
        std::ofstream(root / "zero.jpg", std::ios::binary);
    }
    ~ImportTree() { ::chmod((root / "Locked").c_str(), 0755); }

    // Files the import catalogues.
    int readable() const { return hasHeif ? 5 : 4; }
    std::string locked() const { return (root / "Locked").string(); }

    std::filesystem::path root;
    bool hasHeif = false;
};

}  // namespace ovelmere::testing
