#include "platform/imageio/VipsRuntime.h"

#include <mutex>

#include <vips/vips.h>

namespace ovelmere::platform {

bool ensureVipsStarted()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        started = vips_init("ovelmere") == 0;
        if (!started)
            return;
        // The operation cache would hand back an earlier decode of a file that has since been
        // replaced under the same name, and holds decoded pixels between calls: keep it off.
        vips_cache_set_max(0);
        vips_cache_set_max_mem(16 * 1024 * 1024);
        vips_cache_set_max_files(8);
    });
    return started;
}

namespace {

// libvips sets VIPSHOME while it starts, and setenv may move the environment while another
// thread reads it (every folder lookup calls getenv): started on first use from a worker, it
// crashed readers on other threads. Starting it while the process loads, before any thread
// exists, leaves the environment still for the rest of the run.
[[maybe_unused]] const bool startedAtLoad = ensureVipsStarted();

}  // namespace

}  // namespace ovelmere::platform
