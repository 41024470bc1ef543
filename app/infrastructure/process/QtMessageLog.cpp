/*
 * Installs a Qt message handler that maps the message type to a log level and writes the text as
 * UTF-8.
 */
#include "app/infrastructure/process/QtMessageLog.h"

#include <string>

#include <QByteArray>
#include <QString>

namespace ovelmere {
namespace {

void logQtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const platform::LogLevel level = qtMessageLevel(type);
    // Checked first so that suppressed messages cost no conversion.
    if (!platform::logLevelEnabled(level))
        return;
    // Built once, on the first message that passes the level check; C++ makes this initialization
    // thread-safe.
    static const platform::Logger qt(std::string(platform::kAppLogSubsystem), "Qt");
    const QByteArray bytes = text.toUtf8();
    qt.write(level, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace

platform::LogLevel qtMessageLevel(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return platform::LogLevel::debug;
    case QtInfoMsg: return platform::LogLevel::info;
    case QtWarningMsg: return platform::LogLevel::warning;
    case QtCriticalMsg: return platform::LogLevel::error;
    case QtFatalMsg: return platform::LogLevel::fault;
    }
    // Reached only by a value outside the cases above, which is then logged as a warning.
    return platform::LogLevel::warning;
}

void routeQtMessagesToLog()
{
    qInstallMessageHandler(logQtMessage);
}

}  // namespace ovelmere
