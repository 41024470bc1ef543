/*
 * Sends log messages to stderr and syslog, and to a capture sink while a ScopedLogCapture exists.
 * The level comes from an environment variable that is read once, by setUpOnce, which the entry
 * points that use the level run first. A single atomic gate holds the lowest level that anyone
 * currently wants, and updateGate recomputes it whenever the level or the sink changes. Where both
 * mutexes are needed, setUpMutex is taken before sinkMutex.
 */
#include "platform/log/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <syslog.h>

namespace ovelmere::platform {

namespace detail {
// It stays at -1 until the first updateGate, then holds a LogLevel as a number. Being
// constant-initialised, it is valid even for logging from other static initialisers.
std::atomic<int> logGate{-1};
}  // namespace detail

namespace {

constexpr LogLevel kDefaultLevel = LogLevel::notice;

// As a function-local static the mutex is made on first use, so logging during static
// initialisation finds it ready.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Empty when nothing is capturing. Read or replace it only with sinkMutex held.
std::function<void(const LogMessage&)>& captureSink()
{
    static std::function<void(const LogMessage&)> sink;
    return sink;
}

// Atomic because publish and processLogLevel read it without taking sinkMutex.
std::atomic<int>& processLevel()
{
    static std::atomic<int> level{static_cast<int>(kDefaultLevel)};
    return level;
}

// Call with sinkMutex held.
void updateGate()
{
    // A capture opens the gate down to debug, whatever the process level is. publish then checks
    // the process level again, so the extra messages reach the sink but not stderr or syslog.
    const int gate = captureSink() ? static_cast<int>(LogLevel::debug) : processLevel().load();
    detail::logGate.store(gate, std::memory_order_relaxed);
}

std::mutex& setUpMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::atomic<bool>& setUpDone()
{
    static std::atomic<bool> done{false};
    return done;
}

// Sets the process's level from the environment. Answers the complaint about a value that
// names no level, to be logged once the level is in place.
std::optional<std::string> applyEnvironment()
{
    std::optional<std::string> complaint;
    LogLevel level = kDefaultLevel;
    const char* value = std::getenv(kLogLevelVariable);
    // An unset and an empty variable both mean the default, without a complaint. A value such as
    // "verbose" also leaves the level at notice but is reported.
    if (value && *value) {
        if (const std::optional<LogLevel> named = logLevelNamed(value))
            level = *named;
        else
            complaint = std::string(kLogLevelVariable) + " is \"" + value
                        + "\", which names no log level (debug, info, notice, warning or error); "
                          "notices, warnings and errors are logged.";
    }
    std::lock_guard lock(sinkMutex());
    processLevel().store(static_cast<int>(level));
    updateGate();
    return complaint;
}

// Reads the environment the first time through; after that one atomic load.
void setUpOnce()
{
    if (setUpDone().load(std::memory_order_acquire))
        return;
    std::optional<std::string> complaint;
    {
        std::lock_guard lock(setUpMutex());
        // Another thread may have finished the setup while this one waited for the lock. The mutex
        // already orders the two, so a relaxed load is enough.
        if (setUpDone().load(std::memory_order_relaxed))
            return;
        complaint = applyEnvironment();
        // Stored only after the level is in place, with release, so a thread that sees true on the
        // fast path also sees that level.
        setUpDone().store(true, std::memory_order_release);
    }
    // The complaint waits until the lock is released and the flag is set. publish calls setUpOnce
    // again, which would otherwise block on the mutex this thread holds.
    if (complaint)
        Logger(std::string(kAppLogSubsystem), "Logging").warning(*complaint);
}

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::warning: return LOG_WARNING;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

void openSyslogOnce()
{
    static std::once_flag once;
    // No identity given: syslog names the program itself (Ovelmere, OvelmereTagwell).
    std::call_once(once, [] { ::openlog(nullptr, LOG_PID | LOG_NDELAY, LOG_USER); });
}

}  // namespace

namespace detail {

bool logLevelEnabledOnFirstUse(LogLevel level)
{
    // The setup moves the gate off its initial -1 before the level is compared.
    setUpOnce();
    return logLevelEnabled(level);
}

}  // namespace detail

const char* logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "info";
}

std::optional<LogLevel> logLevelNamed(std::string_view name)
{
    // Fault is left out, so the environment cannot raise the level above error. The comparison is
    // exact: "Error" names no level.
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::warning, LogLevel::error})
        if (name == logLevelName(level))
            return level;
    return std::nullopt;
}

LogLevel processLogLevel()
{
    setUpOnce();
    return static_cast<LogLevel>(processLevel().load());
}

void rereadLogLevelEnvironmentForTesting()
{
    {
        std::lock_guard lock(setUpMutex());
        // The lock must be released before setUpOnce runs, because that function takes the same
        // mutex, which is not recursive.
        setUpDone().store(false);
    }
    setUpOnce();
}

void setProcessLogLevel(LogLevel level)
{
    setUpOnce();  // a later first message must not read the environment over this
    std::lock_guard lock(sinkMutex());
    processLevel().store(static_cast<int>(level));
    updateGate();
}

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category))
{
}

void Logger::publish(LogLevel level, std::string_view text) const
{
    setUpOnce();
    // Only the process level decides about stderr and syslog. With the level at notice and a
    // capture active, a debug message is handed to the sink but not written.
    const bool written = static_cast<int>(level) >= processLevel().load();
    if (written)
        openSyslogOnce();
    // Held through the output and the sink call, so lines from several threads do not mix and the
    // sink runs for one message at a time. A sink must therefore not log, nor begin or end a
    // capture.
    std::lock_guard lock(sinkMutex());
    if (written) {
        const std::string line =
            "[" + m_subsystem + ":" + m_category + "] " + logLevelName(level) + ": " + std::string(text);
        // The text is passed as an argument, not as the format, so a percent sign in a message is
        // printed as it is.
        std::fprintf(stderr, "%s\n", line.c_str());
        ::syslog(syslogPriority(level), "%s", line.c_str());
    }
    if (captureSink())
        captureSink()(LogMessage{level, m_subsystem, m_category, std::string(text)});
}

ScopedLogCapture::ScopedLogCapture(std::function<void(const LogMessage&)> sink)
{
    setUpOnce();
    std::lock_guard lock(sinkMutex());
    m_previous = captureSink();
    // The new sink keeps its own copy of the previous one and passes messages on after handling
    // them, so nested captures all receive them, the innermost first.
    captureSink() = [sink = std::move(sink), outer = m_previous](const LogMessage& message) {
        sink(message);
        if (outer)
            outer(message);
    };
    updateGate();
}

ScopedLogCapture::~ScopedLogCapture()
{
    std::lock_guard lock(sinkMutex());
    // Puts back the sink found at construction, so captures must end in the reverse order of their
    // start.
    captureSink() = std::move(m_previous);
    // With no outer capture left, the gate returns to the process level.
    updateGate();
}

}  // namespace ovelmere::platform
