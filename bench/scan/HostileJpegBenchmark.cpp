// Times the metadata read of a JPEG whose frame header claims 0xFFFF bytes and is followed
// by megabytes without a marker: the metadata library then looks for the next marker one
// byte at a time, through the worker's descriptor reader. Reports milliseconds per megabyte.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/imageio/ExifPropertyReader.h"
#include "platform/imageio/testing/PropertyFixtureFiles.h"
#include "platform/testing/TempDir.h"

using namespace ovelmere;

int main(int argc, char** argv)
{
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 8;
    testing::TempDir dir;
    std::vector<uint8_t> bytes{0xFF, 0xD8, 0xFF, 0xC0, 0xFF, 0xFF};
    bytes.resize(bytes.size() + size_t(megabytes) * (1 << 20), 0x11);
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    testing::writeFixtureBytes(dir / "hostile.jpg", bytes);

    const int descriptor = ::open((dir / "hostile.jpg").c_str(), O_RDONLY | O_CLOEXEC);
    platform::DescriptorPropertyInput input(descriptor, int64_t(bytes.size()));
    const auto started = std::chrono::steady_clock::now();
    platform::readExifPropertyGroups(input);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::close(descriptor);
    std::printf("%d MB hostile JPEG: %.1f ms, %.2f ms per MB\n", megabytes, seconds * 1000, seconds * 1000 / megabytes);
    return 0;
}
