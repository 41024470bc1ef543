#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere::platform {

enum class LogLevel { debug, info, notice, warning, error, fault };

struct LogMessage {
    LogLevel level = LogLevel::info;
    std::string subsystem{};
    std::string category{};
    std::string text{};
};

// The variable that sets the process's log level: debug, info, notice, warning or error.
inline constexpr const char* kLogLevelVariable = "OVELMERE_LOG_LEVEL";

namespace detail {
// The lowest level that goes past the comparison: the process's level, or debug while a
// capture listens. Below 0 until the environment has been read.
extern std::atomic<int> logGate;
bool logLevelEnabledOnFirstUse(LogLevel level);
}  // namespace detail

// True when a message at `level` would be written or captured. Costs a comparison; use it
// before building an expensive message.
inline bool logLevelEnabled(LogLevel level)
{
    const int gate = detail::logGate.load(std::memory_order_relaxed);
    if (static_cast<int>(level) < gate)
        return false;
    return gate >= 0 || detail::logLevelEnabledOnFirstUse(level);
}

// Writes to standard error and syslog, both cut at the process's level. Cheap to copy; any
// thread may call. A message below the level costs one comparison.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view text) const { write(LogLevel::debug, text); }
    void info(std::string_view text) const { write(LogLevel::info, text); }
    void notice(std::string_view text) const { write(LogLevel::notice, text); }
    void warning(std::string_view text) const { write(LogLevel::warning, text); }
    void error(std::string_view text) const { write(LogLevel::error, text); }
    void fault(std::string_view text) const { write(LogLevel::fault, text); }
    void write(LogLevel level, std::string_view text) const
    {
        if (logLevelEnabled(level))
            publish(level, text);
    }

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

private:
    void publish(LogLevel level, std::string_view text) const;

    std::string m_subsystem;
    std::string m_category;
};

// The application's subsystem name.
inline constexpr std::string_view kAppLogSubsystem = "com.quenmoor.Ovelmere";

const char* logLevelName(LogLevel level);

// The level a setting names ("debug", "info", "notice", "warning", "error"); nothing for any
// other text, "fault" included: the faults are always logged.
std::optional<LogLevel> logLevelNamed(std::string_view name);

// The process's level: notice unless the environment says otherwise. The environment is read
// once, at the first message or call here; a value that names no level is reported once, as a
// warning, and leaves the level at notice.
LogLevel processLogLevel();
// Sets the process's level from now on, overriding the environment.
void setProcessLogLevel(LogLevel level);
// Reads the environment again as at the first message, reporting a wrong value again.
void rereadLogLevelEnvironmentForTesting();

// While alive, every message at any level also goes to `sink` (tests read what was logged),
// whatever the process's level. Captures nest: each live one receives every message, the
// newest first; they end in the reverse order of their start.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(std::function<void(const LogMessage&)> sink);
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

private:
    std::function<void(const LogMessage&)> m_previous;
};

}  // namespace ovelmere::platform
