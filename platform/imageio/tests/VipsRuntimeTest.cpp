#include "platform/imageio/VipsRuntime.h"

#include <gtest/gtest.h>
#include <vips/vips8>
#include <vips/vector.h>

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

}  // namespace
}  // namespace ovelmere::platform
