#include "app/main/application/OvelmereApp.h"

#include <functional>
#include <map>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/applephotos/ApplePhotosImportCommands.h"
#include "app/backup/BackupApplication.h"
#include "app/culling/IntelligentCullingService.h"
#include "app/faces/FaceRecognitionIndexBuilder.h"
#include "app/faces/FaceRecognitionIndexSummary.h"
#include "app/fileimport/commands/FileImportCommands.h"
#include "app/folders/access/FolderAccessGrant.h"
#include "app/folders/access/RequiredGrantPrompts.h"
#include "app/help/AboutBox.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpWindowController.h"
#include "app/help/LicenseAgreementWindow.h"
#include "app/infrastructure/queues/FileMenuCommands.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/MainWindow.h"
#include "app/lightroom/LightroomImportCommand.h"
#include "app/main/gallery/GalleryInstallation.h"
#include "app/main/library/FolderSyncInstallation.h"
#include "app/main/library/ImportInterruptionInstallation.h"
#include "app/main/library/LibraryImportInstallation.h"
#include "app/main/passes/CullingInstallation.h"
#include "app/main/passes/OwedThumbnailReport.h"
#include "app/main/passes/ProcessingStatusInstallation.h"
#include "app/main/passes/SearchIndexInstallation.h"
#include "app/main/photos/PhotoAccessFolders.h"
#include "app/negatives/NegativeDetectionCommands.h"
#include "app/operationlog/logviewer/OperationLogWindowController.h"
#include "app/settings/SettingsControls.h"
#include "app/settings/SettingsWindowController.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/wholemachine/coordinator/WholeMachineDrivesCoordinator.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Menus are windows of their own, out of reach of the main window's font: the menu bar and
// every menu of the application, context menus included, take the window's body text size.
void setMenuTextScale(double scale)
{
    const QFont font = scaledFont(TextStyle::body, scale);
    QApplication::setFont(font, "QMenu");
    QApplication::setFont(font, "QMenuBar");
}

// Asks for the folders of the photos at these paths that lack a working grant.
std::function<void(std::vector<std::string>)> missingAccessPrompt(FolderAccessGrant* folderAccess)
{
    return [access = QPointer(folderAccess)](std::vector<std::string> photos) {
        if (access)
            RequiredGrantPrompts(*access, &accessFoldersOf).promptForMissingAccess(photos);
    };
}

}  // namespace

QMenu* OvelmereApp::menu(const QString& title) const
{
    for (QAction* action : m_mainWindow->menuBar()->actions())
        if (action->menu() && action->text() == title)
            return action->menu();
    return nullptr;
}

void OvelmereApp::buildMenus()
{
    QMenuBar* bar = m_mainWindow->menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setToolTipsVisible(true);  // the analysis commands explain why they wait
    // Commands whose services are not built yet are not shown; each area adds its action here.
    std::map<FileMenuItem, std::function<void()>> actions;
    actions[FileMenuItem::buildThumbnailCache] = [this] {
        // The grouping backstop and the culling pass follow the whole-library build.
        m_preferences->setBool("similarGroupingBackstopPending", true);
        m_preferences->setBool("cullingPassPending", true);
        // Not awaited: the pass reads the library, asks for the folders it cannot reach, then builds.
        runOwedThumbnailPass(m_thumbnailBuilder, m_thumbnailCatalogue, m_preferences.get(), "Build Thumbnail Cache",
                             missingAccessPrompt(m_folderAccess));
    };
    actions[FileMenuItem::intelligentCulling] = [this] {
        startCullingFromMenu(m_culling, m_thumbnailBuilder, m_thumbnailCatalogue, missingAccessPrompt(m_folderAccess));
    };
    actions[FileMenuItem::scanEverything] = [this] { m_drives->beginSession(); };
    actions[FileMenuItem::import] = [this] { m_imports->chooseAndImport(); };
    actions[FileMenuItem::importApplePhotosLibrary] = [this] { m_applePhotos->chooseAndImport(); };
    m_lightroom = new LightroomImportCommand(*m_operationLog, [this]() -> QWidget* { return m_mainWindow; },
                                             m_cloudRegistry, this);
    wireLightroomImport(*m_lightroom, {.folderAccess = m_folderAccess,
                                       .thumbnails = m_thumbnailBuilder,
                                       .operationLog = m_operationLog,
                                       .folderSync = m_folderSync,
                                       .notice = &m_importInterruption->notice(),
                                       .editorSaves = [this] { return m_editorSaves; },
                                       .window = [this]() -> QWidget* { return m_mainWindow; }});
    actions[FileMenuItem::importLightroomCatalog] = [this] { m_lightroom->chooseAndImport(); };
    m_importInterruption->watchImporters();
    actions[FileMenuItem::importFromRemovableStorage] = [this] { m_imports->chooseAndImportFromRemovableStorage(false); };
    actions[FileMenuItem::importFromRemovableStorageIncludingDuplicates] = [this] {
        m_imports->chooseAndImportFromRemovableStorage(true);
    };
    actions[FileMenuItem::setRemovableImportDestination] = [this] { m_imports->chooseRemovableImportDestination(); };
    actions[FileMenuItem::clearRemovableImportDestination] = [this] { m_imports->confirmClearRemovableImportDestination(); };
    actions[FileMenuItem::resetAllAppData] = [this] { m_backup->resetAllData(); };
    actions[FileMenuItem::syncChangedFolders] = [this] { m_folderSyncInstallation->syncChangedFolders(); };
    actions[FileMenuItem::findFilmNegatives] = [this] { m_negativeCommands->findFilmNegativesAction()->trigger(); };
    // The build's summary alert follows it when it finishes.
    actions[FileMenuItem::buildFaceRecognitionIndex] = [this] {
        m_faceIndex->start([window = QPointer<QWidget>(m_mainWindow)](const faces::FaceRecognitionIndexSummary& summary) {
            faces::showSummaryAlert(window, summary);
        });
    };
    actions[FileMenuItem::buildSearchIndex] = [this] { m_search->buildFromMenu(); };
    actions[FileMenuItem::rebuildSearchIndex] = [this] { m_search->rebuildFromMenu(m_mainWindow); };
    m_fileCommands = new FileMenuCommands(*file, std::move(actions), [this] { return readWriterActivity(); });
    if (!file->isEmpty())
        file->addSeparator();
    m_backup->addMenuCommands(*file);
    m_settings->addBackupTabCommands(*file);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit Ovelmere"), m_quitGuard, &QuitGuard::requestQuit);
    // Spelled out: the standard Quit binding is empty under platform themes with the Windows key scheme.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    addPasteboardCommands(*edit, *m_commandCenter);
    addSelectionCopyCommands(*edit, *m_commandCenter, *m_preferences);
    edit->addSeparator();
    m_settings->addMenuCommand(*edit);

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    addProcessingStatusCommand(*view, *m_processingStatus);
    view->addAction(QStringLiteral("Logging"), m_operationLogWindow, &OperationLogWindowController::show);

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    m_helpImages = new help::HelpImageCache(this);
    m_helpWindow = new help::HelpWindowController(*m_helpImages, m_preferences.get(),
                                                  help::HelpTopicLoader::defaultResourceRoot(), this);
    m_licenseWindow = new help::LicenseWindowController(this);
    QAction* helpWindow = help->addAction(QStringLiteral("Ovelmere Help"), this, [this] { m_helpWindow->show(); });
    // Ctrl+? as the menu names it, and F1, the help key of Linux desktops.
    helpWindow->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)});
    helpWindow->setShortcutContext(Qt::ApplicationShortcut);
    help->addSeparator();
    help->addAction(QStringLiteral("License Agreement"), this,
                    [this] { m_licenseWindow->show(help::LicenseDocument::licenseAgreement); });
    help->addAction(QStringLiteral("Acknowledgments"), this,
                    [this] { m_licenseWindow->show(help::LicenseDocument::acknowledgments); });
    help->addSeparator();
    help->addAction(QStringLiteral("About Ovelmere"), this, &OvelmereApp::showAbout);
}

void OvelmereApp::buildTextSizeMenu(QMenu& view)
{
    QMenu* textSize = view.addMenu(QStringLiteral("Text Size"));
    auto* choices = new QActionGroup(textSize);
    choices->setExclusive(true);
    const char* titles[] = {"Small", "Medium", "Large", "Extra Large"};
    for (int value = 0; value < 4; ++value) {
        QAction* choice = textSize->addAction(QString::fromUtf8(titles[value]));
        choice->setCheckable(true);
        choice->setData(value);
        choices->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, value] { m_preferences->setInteger(kTextSizePreferenceKey, value); });
    }
    auto select = [this, choices] {
        const int64_t stored = m_preferences->integerValue(kTextSizePreferenceKey);
        for (QAction* choice : choices->actions())
            choice->setChecked(choice->data().toInt() == stored);
    };
    // The picker and the menus' text follow the stored size the moment it changes, wherever it
    // was changed (this menu, the settings window, the preferences file).
    new PreferenceWatch(*m_preferences, kTextSizePreferenceKey, [this, select] {
        select();
        setMenuTextScale(currentTextScale(*m_preferences));
    }, textSize);
    connect(textSize, &QMenu::aboutToShow, this, select);
    select();
    setMenuTextScale(currentTextScale(*m_preferences));
}

void OvelmereApp::showAbout()
{
    help::showAboutBox(m_mainWindow);
}

}  // namespace ovelmere
