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

// A small mark of the severity: a red octagon with a cross for "error", a yellow triangle with
// an exclamation mark for "warning", a grey ring with an i for any other token.
QIcon severityIcon(const std::string& severity);
// What a screen reader says for a severity token: Error, Warning or Info.
QString severityName(const std::string& severity);

}  // namespace ovelmere
