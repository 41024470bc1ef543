#pragma once

#include <QtGlobal>

#include "platform/log/Logger.h"

namespace ovelmere {

// The log level of a message of Qt's own: debug, info, warning, error (critical) or fault (fatal).
platform::LogLevel qtMessageLevel(QtMsgType type);

// Sends Qt's own messages (its warnings, a plugin's notes) through the log, category "Qt", so
// that they take the process's level like every other line. Call before the QApplication exists:
// Qt warns while it starts.
void routeQtMessagesToLog();

}  // namespace ovelmere
