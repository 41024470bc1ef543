// The application's own TIFF header reader and the Exif reader of the image layer, over a
// file made of the input.
#include <cstdint>
#include <cstdlib>
#include <span>

#include <sys/mman.h>
#include <unistd.h>

#include "app/metadata/TIFFHeaderReader.h"
#include "platform/imageio/ExifPropertyReader.h"

using namespace ovelmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int descriptor = ::memfd_create("fuzz-tiff", MFD_CLOEXEC);
    if (descriptor < 0)
        std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(descriptor, data + done, size - done);
        if (wrote <= 0)
            std::abort();
        done += size_t(wrote);
    }
    (void)TIFFHeaderReader::properties(descriptor);
    ::close(descriptor);

    platform::MemoryPropertyInput input(std::span<const uint8_t>(data, size));
    (void)platform::readExifPropertyGroups(input);
    if (size >= 8)
        (void)platform::readExifBlock(std::span<const uint8_t>(data, size));
    return 0;
}
