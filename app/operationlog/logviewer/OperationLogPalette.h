#pragma once

#include <QColor>
#include <QIcon>

namespace ovelmere {

// The fixed colours of the Logging window, chosen to read at a contrast of at least 4.5:1 on
// its background.
QColor logWindowBackground();  // sRGB grey 26/255
QColor logFailureRed();        // failed runs and error events
QColor logWarningYellow();     // warning events
QColor logSecondaryText();     // captions, locations, placeholders

// A small filled mark in the severity's colour: red for "error", yellow for "warning", grey
// for any other token.
QIcon severityIcon(const std::string& severity);
// What a screen reader says for a severity token: Error, Warning or Info.
QString severityName(const std::string& severity);

}  // namespace ovelmere
