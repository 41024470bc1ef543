#include "platform/imageio/VipsRuntime.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include <tiffio.h>
#include <vips/vips.h>

#include "platform/imageio/HevcDecoder.h"
#include "platform/log/Logger.h"

namespace ovelmere::platform {
namespace {

const Logger& decoderLog()
{
    static const Logger log(std::string(kAppLogSubsystem), "Decoders");
    return log;
}

// The decoders' own warnings (a JPEG cut short, an unknown TIFF tag) reach the user as a failed
// or a good decode; their text is detail, kept behind the debug level instead of on the terminal.
void glibMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    if (logLevelEnabled(LogLevel::debug))
        decoderLog().debug(std::string(domain ? domain : "GLib") + ": " + (message ? message : ""));
}

void tiffMessage(const char* module, const char* format, va_list arguments)
{
    if (!logLevelEnabled(LogLevel::debug))
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    decoderLog().debug(std::string("libtiff ") + (module ? module : "") + ": " + text);
}

}  // namespace

bool ensureVipsStarted()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        // libvips's HEIF reader decodes through libheif, which then finds the threaded decoder.
        registerThreadedHevcDecoder();
        started = vips_init("ovelmere") == 0;
        const auto everyLevel = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"VIPS", "GLib-GObject", "GLib"})
            g_log_set_handler(domain, GLogLevelFlags(everyLevel & ~(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)),
                              glibMessage, nullptr);
        TIFFSetWarningHandler(tiffMessage);
        TIFFSetErrorHandler(tiffMessage);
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
