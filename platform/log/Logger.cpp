#include "platform/log/Logger.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include <syslog.h>

namespace ovelmere::platform {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(const LogMessage&)>& captureSink()
{
    static std::function<void(const LogMessage&)> sink;
    return sink;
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
    std::call_once(once, [] { ::openlog("Ovelmere", LOG_PID | LOG_NDELAY, LOG_USER); });
}

}  // namespace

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

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category))
{
}

void Logger::write(LogLevel level, std::string_view text) const
{
    openSyslogOnce();
    const std::string line = "[" + m_subsystem + ":" + m_category + "] " + logLevelName(level) + ": " + std::string(text);
    std::lock_guard lock(sinkMutex());
    std::fprintf(stderr, "%s\n", line.c_str());
    ::syslog(syslogPriority(level), "%s", line.c_str());
    if (captureSink())
        captureSink()(LogMessage{level, m_subsystem, m_category, std::string(text)});
}

ScopedLogCapture::ScopedLogCapture(std::function<void(const LogMessage&)> sink)
{
    std::lock_guard lock(sinkMutex());
    m_previous = std::exchange(captureSink(), std::move(sink));
}

ScopedLogCapture::~ScopedLogCapture()
{
    std::lock_guard lock(sinkMutex());
    captureSink() = std::move(m_previous);
}

}  // namespace ovelmere::platform
