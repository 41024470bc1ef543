#pragma once

#include <QString>

class QWidget;

namespace ovelmere::help {

// The program's version as the build defines it, such as "0.1.0".
QString programVersion();
// The build of the running program: its linker build identifier in hex digits, which changes
// with every new build; "?" when the program carries none.
QString programBuild();

// The About box's text: the name, the version and the one-line description.
QString aboutText();

// Shows the About box over `parent` and returns when it is closed.
void showAboutBox(QWidget* parent);

}  // namespace ovelmere::help
