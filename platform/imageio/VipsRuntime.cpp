#include "platform/imageio/VipsRuntime.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <orc/orc.h>
#include <tiffio.h>
#include <vips/vips.h>

#include "platform/imageio/HevcDecoder.h"
#include "platform/log/Logger.h"

namespace ovelmere::platform {
namespace {

// liborc 0.4.33 (Debian 12's) hands out a chunk of its code memory under its lock but splits and
// claims it after letting go, and frees and merges chunks without the lock at all. libvips compiles
// its programs under a lock of its own but frees them outside it, so a program freed on one thread
// while another compiles can free the very chunk the other is filling. With dozens of decodes at
// once that crashed in liborc, or later in the allocator. The program defines the two calls libvips
// makes itself, passing each to liborc under one lock.
std::mutex orcCodeMutex;
std::atomic<uint64_t> orcCompiled{0};
std::atomic<uint64_t> orcFreed{0};

template <typename Function>
Function liborcs(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace ovelmere::platform

extern "C" OrcCompileResult orc_program_compile(OrcProgram* program)
{
    using namespace ovelmere::platform;
    static const auto compile = liborcs<OrcCompileResult (*)(OrcProgram*)>("orc_program_compile");
    std::lock_guard lock(orcCodeMutex);
    ++orcCompiled;
    return compile(program);
}

extern "C" void orc_program_free(OrcProgram* program)
{
    using namespace ovelmere::platform;
    static const auto free = liborcs<void (*)(OrcProgram*)>("orc_program_free");
    std::lock_guard lock(orcCodeMutex);
    ++orcFreed;
    free(program);
}

namespace ovelmere::platform {
namespace {

const Logger& decoderLog()
{
    static const Logger log(std::string(kAppLogSubsystem), "Decoders");
    return log;
}

std::mutex entryNamesMutex;
std::map<std::string, std::string, std::less<>> entryNames;

}  // namespace

std::string withFileNames(std::string text)
{
    static constexpr std::string_view kEntry = "/proc/self/fd/";
    std::lock_guard lock(entryNamesMutex);
    if (entryNames.empty())
        return text;
    for (size_t at = text.find(kEntry); at != std::string::npos; at = text.find(kEntry, at)) {
        size_t end = at + kEntry.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        const auto named = entryNames.find(std::string_view(text).substr(at, end - at));
        if (named == entryNames.end()) {
            at = end;
            continue;
        }
        // On from the end of the name put in, which may itself hold such an entry.
        text.replace(at, end - at, named->second);
        at += named->second.size();
    }
    return text;
}

namespace {

// The decoders' own warnings (a JPEG cut short, an unknown TIFF tag) reach the user as a failed
// or a good decode; their text is detail, kept behind the debug level instead of on the terminal.
void glibMessage(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    if (logLevelEnabled(LogLevel::debug))
        decoderLog().debug(std::string(domain ? domain : "GLib") + ": " + withFileNames(message ? message : ""));
}

void tiffMessage(const char* module, const char* format, va_list arguments)
{
    if (!logLevelEnabled(LogLevel::debug))
        return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    decoderLog().debug(std::string("libtiff ") + withFileNames(module ? module : "") + ": " + withFileNames(text));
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

void nameDescriptorEntry(const std::string& entry, const std::string& name)
{
    std::lock_guard lock(entryNamesMutex);
    entryNames[entry] = name;
}

void forgetDescriptorEntry(const std::string& entry)
{
    std::lock_guard lock(entryNamesMutex);
    entryNames.erase(entry);
}

OrcProgramCalls orcProgramCalls()
{
    return {.compiled = orcCompiled.load(), .freed = orcFreed.load()};
}

namespace {

// libvips sets VIPSHOME while it starts, and setenv may move the environment while another
// thread reads it (every folder lookup calls getenv): started on first use from a worker, it
// crashed readers on other threads. Starting it while the process loads, before any thread
// exists, leaves the environment still for the rest of the run.
[[maybe_unused]] const bool startedAtLoad = ensureVipsStarted();

}  // namespace

}  // namespace ovelmere::platform
