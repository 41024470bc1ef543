#pragma once

#include <functional>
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

// Writes to standard error and syslog. Cheap to copy; any thread may call.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    void debug(std::string_view text) const { write(LogLevel::debug, text); }
    void info(std::string_view text) const { write(LogLevel::info, text); }
    void notice(std::string_view text) const { write(LogLevel::notice, text); }
    void warning(std::string_view text) const { write(LogLevel::warning, text); }
    void error(std::string_view text) const { write(LogLevel::error, text); }
    void fault(std::string_view text) const { write(LogLevel::fault, text); }
    void write(LogLevel level, std::string_view text) const;

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

private:
    std::string m_subsystem;
    std::string m_category;
};

// The application's subsystem name.
inline constexpr std::string_view kAppLogSubsystem = "com.quenmoor.Ovelmere";

const char* logLevelName(LogLevel level);

// While alive, every message also goes to `sink` (tests read what was logged).
// Captures nest; the newest one receives messages.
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
