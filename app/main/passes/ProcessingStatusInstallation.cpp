#include "app/main/passes/ProcessingStatusInstallation.h"

#include <memory>

#include <QAction>
#include <QMenu>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/LogindSleepInhibitor.h"
#include "app/operationlog/processingstatus/ProcessingActivityProtection.h"
#include "app/operationlog/processingstatus/ProcessingStatusContent.h"
#include "app/operationlog/processingstatus/ProcessingStatusContentView.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/processingstatus/ProcessingStatusWindowController.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

ProcessingStatusParts installProcessingStatus(ProcessingStatusNeeds needs, QObject* parent)
{
    ProcessingStatusParts parts;
    parts.sources = new ProcessingStatusSources(parent);
    parts.results = new ProcessingStatusSavedResults(needs.preferences, {.incarnation = needs.incarnation}, parent);
    parts.window = new ProcessingStatusWindowController(parent);
    ProcessingStatusSources* sources = parts.sources;
    platform::Preferences* preferences = &needs.preferences;
    ProcessingStatusSavedResults* results = parts.results;
    ProcessingStatusWindowController* controller = parts.window;
    const auto hasWork = [sources, preferences, results] {
        const ProcessingStatusSnapshot& snapshot = sources->snapshot();
        return ProcessingStatusContent(snapshot, {.preferences = preferences, .savedResults = results,
                                                  .waitingFacts = ProcessingStatusContent::waitingFacts(snapshot)})
            .hasWorkInProgress();
    };
    controller->configure(
        {.mainWindow = needs.mainWindow,
         .hasWorkInProgress = hasWork,
         .makeContent = [sources, preferences, results, controller]() -> QWidget* {
             return new ProcessingStatusContentView(*sources, *preferences, results, [controller] { controller->showLibrary(); });
         },
         .textScale = [preferences] { return currentTextScale(*preferences); }});

    parts.protection = new ProcessingActivityProtection(
        LogindSleepInhibitor::activity(std::make_shared<LogindSleepInhibitor>()), parent);
    QObject::connect(sources, &ProcessingStatusSources::changed, parts.protection,
                     &ProcessingActivityProtection::workMayHaveChanged);
    parts.protection->start([sources] { return applicationHasActiveWork(sources->snapshot()); });
    return parts;
}

QAction* addProcessingStatusCommand(QMenu& view, ProcessingStatusWindowController& panel)
{
    QAction* status = view.addAction(QStringLiteral("Processing Status"), &panel,
                                     &ProcessingStatusWindowController::showRequested);
    status->setToolTip(QStringLiteral(
        "Show live processing progress in a separate window that stays visible when the main window is minimized."));
    status->setStatusTip(status->toolTip());
    return status;
}

}  // namespace ovelmere
