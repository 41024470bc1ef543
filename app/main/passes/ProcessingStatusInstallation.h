#pragma once

#include <functional>

#include <QObject>

#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"

class QAction;
class QMenu;
class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class ProcessingActivityProtection;
class ProcessingStatusSources;
class ProcessingStatusWindowController;

struct ProcessingStatusNeeds {
    platform::Preferences& preferences;
    // The catalogue's incarnation, which the saved last results are checked against.
    std::function<CatalogueIncarnationReading()> incarnation{};
    std::function<QWidget*()> mainWindow{};
};

struct ProcessingStatusParts {
    ProcessingStatusSources* sources = nullptr;
    ProcessingStatusSavedResults* results = nullptr;
    ProcessingStatusWindowController* window = nullptr;
    ProcessingActivityProtection* protection = nullptr;
};

// The processing status, children of `parent`: the live sources every long job reports to, the
// saved last results, the Processing Status panel over them, and the protection that holds off
// idle sleep while any long job works, read again at each change of the sources.
ProcessingStatusParts installProcessingStatus(ProcessingStatusNeeds needs, QObject* parent);

// View > Processing Status: shows the panel, which stays visible when the main window is minimised.
QAction* addProcessingStatusCommand(QMenu& view, ProcessingStatusWindowController& panel);

}  // namespace ovelmere
