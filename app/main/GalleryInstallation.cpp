/*
 * Attaches services to the gallery, the date tree and the View menu. The gallery's routes ask the
 * thumbnail builder and the default destination through weak pointers, and both sources of copies
 * report their preparing state to the same copy service. The Description Search command keeps its
 * enabled state in step with the search runner and the main window's sheets, and passes a click on
 * to the query bars.
 */
#include "app/main/GalleryInstallation.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "app/browse/DateCopyActions.h"
#include "app/browse/DateNavigationView.h"
#include "app/browse/GalleryPanes.h"
#include "app/export/CopyService.h"
#include "app/export/CopyToDestinationService.h"
#include "app/gallery/GalleryActionRoutes.h"
#include "app/gallery/DescriptionSearchCommandAvailability.h"
#include "app/gallery/GalleryActions.h"
#include "app/gallery/GalleryCopyCommands.h"
#include "app/gallery/PhotosView.h"
#include "app/query/QueryHeaderBar.h"
#include "app/search/SemanticSearchRunner.h"
#include "app/thumbnails/PhotosThumbnailBuilder.h"

namespace ovelmere {

void installGalleryServices(PhotosView& photos, GalleryServices services)
{
    GalleryActionRoutes& routes = photos.actions().routes();
    // A builder that no longer exists counts as not building, and a missing destination service as
    // no default destination.
    routes.thumbnailsAreBuilding = [builder = QPointer(&services.thumbnails)] { return builder && builder->isBuilding(); };
    routes.defaultDestination = [destination = QPointer(&services.copyToDefault)]() -> std::optional<std::filesystem::path> {
        return destination ? destination->resolveDefaultDestination() : std::nullopt;
    };
    QObject::connect(&photos.actions().copies(), &GalleryCopyCommands::preparingChanged, &services.copy,
                     &CopyService::setPreparing);
}

void installDateCopyActions(GalleryPanes& panes, OperationLogRecorder& recorder, CopyService& copy, QWidget* window)
{
    auto* actions = new DateCopyActions({.recorder = recorder}, window, &panes);
    panes.dateTree()->setCopyActions(actions);
    // Copies from the date tree bypass the gallery's copy commands, so their preparing state needs
    // its own connection.
    QObject::connect(actions, &DateCopyActions::preparingChanged, &copy, &CopyService::setPreparing);
}

QAction* addDescriptionSearchCommand(QMenu& view, QWidget& mainWindow, SemanticSearchRunner& runner,
                                     std::vector<QueryHeaderBar*> bars, QObject* owner)
{
    auto* availability = new DescriptionSearchCommandAvailability(
        [window = QPointer(&mainWindow)]() -> QWidget* { return window; }, owner);
    QAction* command = view.addAction(QStringLiteral("Description Search"));
    command->setToolTip(QStringLiteral("Puts the cursor in the Description Search field of the tab you’re viewing, "
                                       "where you can describe the photos you want. (Ctrl+Shift+F)"));
    command->setStatusTip(command->toolTip());
    // Shown on the item only: the bar of the tab in front takes the key itself.
    command->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    command->setShortcutContext(Qt::WidgetShortcut);
    // The command is enabled only while no search runs and no sheet is shown; a destroyed runner
    // counts as idle.
    const auto refresh = [command, availability, runner = QPointer(&runner)] {
        command->setEnabled(!(runner && runner->isSearching()) && !availability->mainWindowShowsSheet());
    };
    QObject::connect(availability, &DescriptionSearchCommandAvailability::mainWindowShowsSheetChanged, command, refresh);
    QObject::connect(&runner, &SemanticSearchRunner::searchingChanged, command, refresh);
    // The signals report changes only, so the first state has to be set by hand.
    refresh();
    // The bars are kept weakly because they may be destroyed before the command is, and the
    // handler skips those that are gone.
    std::vector<QPointer<QueryHeaderBar>> shownBars(bars.begin(), bars.end());
    QObject::connect(command, &QAction::triggered, command,
                     [availability, window = QPointer(&mainWindow), shownBars] {
                         // The sheet is checked again at the click, so the command doesn't rely on
                         // its enabled state alone.
                         if (!window || availability->mainWindowShowsSheet())
                             return;
                         // The window comes to the front first, since a field receives keyboard
                         // input only in the active window. Every remaining bar then gets the
                         // request; the tab in front isn't picked out here.
                         window->raise();
                         window->activateWindow();
                         for (const QPointer<QueryHeaderBar>& bar : shownBars)
                             if (bar)
                                 bar->requestDescriptionFocus();
                     });
    return command;
}

}  // namespace ovelmere
