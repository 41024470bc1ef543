#include "platform/imageio/VipsRuntime.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <vips/vips8>
#include <vips/vector.h>

#include "platform/imageio/ImageSource.h"
#include "platform/log/Logger.h"
#include "platform/testing/TempDir.h"

namespace ovelmere::platform {
namespace {

// A Lanczos reduce of 8-bit pixels runs a liborc program that libvips compiles as it builds the
// operation and frees with it: both calls must come through the program's locked definitions.
TEST(VipsRuntime, LibvipsCompilesAndFreesItsOrcProgramsUnderTheProgramsLock)
{
    ASSERT_TRUE(ensureVipsStarted());
    if (!vips_vector_isenabled())
        GTEST_SKIP() << "liborc is turned off in this environment";
    const OrcProgramCalls before = orcProgramCalls();
    {
        const vips::VImage in = vips::VImage::black(97, 61, vips::VImage::option()->set("bands", 3)).cast(VIPS_FORMAT_UCHAR);
        const vips::VImage out = in.resize(1 / 2.7, vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
        size_t size = 0;
        g_free(out.write_to_memory(&size));
        EXPECT_GT(size, 0u);
    }
    const OrcProgramCalls after = orcProgramCalls();
    EXPECT_GT(after.compiled, before.compiled);
    EXPECT_GT(after.freed, before.freed);
}

// A file read through its descriptor's entry is named by its own path in the decoders' messages.
TEST(VipsRuntime, DecoderMessagesInTheLogNameTheFileNotItsDescriptor)
{
    ASSERT_TRUE(ensureVipsStarted());
    testing::TempDir dir;
    // Noise, so that two thirds of the file hold the header and part of the pixels.
    const vips::VImage noise = vips::VImage::gaussnoise(200, 100).cast(VIPS_FORMAT_UCHAR);
    const vips::VImage picture = noise.bandjoin(noise).bandjoin(noise);
    for (const char* suffix : {".jpg", ".png"}) {
        void* data = nullptr;
        size_t size = 0;
        picture.write_to_buffer(suffix, &data, &size);
        // Two thirds of the file: a decode that fails part-way and says so.
        std::ofstream(dir / (std::string("cut") + suffix), std::ios::binary)
            .write(static_cast<const char*>(data), static_cast<std::streamsize>(size * 2 / 3));
        g_free(data);
    }
    std::vector<std::string> logged;
    {
        ScopedLogCapture capture([&](const LogMessage& message) { logged.push_back(message.text); });
        for (const char* name : {"cut.jpg", "cut.png"}) {
            decodeImage(dir / name);
            decodeImage(dir / name, {.maxPixelSize = 50});
            readImageInfo(dir / name);
        }
    }
    for (const std::string& text : logged)
        EXPECT_EQ(text.find("/proc/self/fd/"), std::string::npos) << text;
    for (const char* name : {"cut.jpg", "cut.png"})
        EXPECT_TRUE(std::ranges::any_of(logged, [&](const std::string& text) {
            return text.find((dir / name).string()) != std::string::npos;
        })) << name;
}

}  // namespace
}  // namespace ovelmere::platform
