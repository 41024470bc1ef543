#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "app/applephotos/ApplePhotosImportCoordinator.h"

class QWidget;

namespace ovelmere {

class ApplePhotosImportSheet;

// File ▸ Import Apple Photos Library…: chooses a library package, starts the shared coordinator and
// shows its sheet. Main thread.
class ApplePhotosImportCommands : public QObject {
    Q_OBJECT
public:
    ApplePhotosImportCommands(std::function<QWidget*()> window, QObject* parent = nullptr);

    ApplePhotosImportCoordinator& coordinator() { return *m_coordinator; }
    void chooseAndImport();

private:
    std::function<QWidget*()> m_window;
    ApplePhotosImportCoordinator* m_coordinator = nullptr;
    QPointer<ApplePhotosImportSheet> m_sheet;
};

}  // namespace ovelmere
