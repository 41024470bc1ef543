#pragma once

#include <QCoreApplication>

namespace ovelmere::testing {

// The application object of a test program: the one already made (a QApplication in programs
// with widgets), else a QCoreApplication. Never destroyed, as in the program: Qt's own statics
// go first at exit, and destroying it after them crashes.
inline QCoreApplication& ensureCoreApplication()
{
    static int argc = 1;
    static char name[] = "OvelmereTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                         : new QCoreApplication(argc, argv);
    return *application;
}

}  // namespace ovelmere::testing
