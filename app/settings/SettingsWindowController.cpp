/*
 * Builds the settings window on first use, keeps that one instance and leads the menu commands to
 * it. The wiring given to the constructor becomes the window's services, so the window works on
 * the same backup service, prune service and tab requests as the controller. A Backup request is
 * recorded before the window is built or shown, so a view made by that very command can still find
 * it.
 */
#include "app/settings/SettingsWindowController.h"

#include <QAction>
#include <QMenu>

#include "app/backup/BackupRestoreService.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/settings/PreferencesView.h"
#include "app/thumbnails/prune/ThumbnailCachePruneService.h"

namespace ovelmere {

SettingsWindowController::SettingsWindowController(platform::Preferences& preferences, Wiring wiring, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_wiring(std::move(wiring))
{
    // Both are dereferenced here, so with either one null the prune service is not made and
    // m_prune stays null.
    if (m_wiring.thumbnailCatalogue && m_wiring.thumbnailOperationLog)
        m_prune = new ThumbnailCachePruneService(*m_wiring.thumbnailCatalogue, *m_wiring.thumbnailOperationLog,
                                                 m_wiring.writersBusy, m_wiring.catalogueChanges, this);
}

SettingsWindowController::~SettingsWindowController()
{
    // This runs while the tab requests and the prune service still exist, and the window's
    // services point at both: members go after this body, and m_prune goes later still, with the
    // QObject children.
    delete m_window;  // a top-level window: nothing else owns it
}

PreferencesView& SettingsWindowController::window()
{
    if (m_window)
        return *m_window;
    BackupRestoreService* backup = m_wiring.backup;
    KeywordManagementSettingsView::Services keywords{.curation = m_wiring.curation};
    // The callback calls through the captured pointer without a check, so it is set only when
    // there is a backup service.
    if (backup)
        keywords.backupOrRestoreRunning = [backup] { return backup->isBackingUp() || backup->isRestoring(); };
    PreferencesView::Services services{
        .requests = m_requests,
        .locations = m_wiring.locations,
        .editors = {.rawExtensions = [] { return coreapi::getRawExtensions(); }},
        .keywords = std::move(keywords),
        .backup = {.backup = backup, .prune = m_prune}};
    m_window = new PreferencesView(m_preferences, std::move(services));
    // Closing only hides the window, so window() keeps returning the same view.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // The running check above is a function the keywords view has to call; this signal tells it
    // when to look again.
    if (backup)
        connect(backup, &BackupRestoreService::stateChanged, m_window->keywordsView(),
                &KeywordManagementSettingsView::refreshEnabledState);
    if (m_wiring.catalogueDidChange)
        connect(m_window, &PreferencesView::catalogueDidChange, this, [this] { m_wiring.catalogueDidChange(); });
    return *m_window;
}

void SettingsWindowController::show()
{
    PreferencesView& view = window();
    view.show();
    view.raise();
    view.activateWindow();
}

void SettingsWindowController::openBackupSettingsTab(BackupSettingsSection section)
{
    m_requests.requestBackupTab(section);
    show();
}

QAction* SettingsWindowController::addMenuCommand(QMenu& menu)
{
    QAction* settings = menu.addAction(QStringLiteral("Settings\u2026"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The shortcut works from every window of the application, not only the one that holds the
    // menu.
    settings->setShortcutContext(Qt::ApplicationShortcut);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &SettingsWindowController::show);
    return settings;
}

void SettingsWindowController::addBackupTabCommands(QMenu& menu)
{
    QAction* backup = menu.addAction(QStringLiteral("Backup\u2026"));
    backup->setToolTip(QStringLiteral("Open the Backup settings at the backup location"));
    connect(backup, &QAction::triggered, this, [this] { openBackupSettingsTab(BackupSettingsSection::backup); });
    QAction* restore = menu.addAction(QStringLiteral("Restore\u2026"));
    restore->setToolTip(QStringLiteral("Open the Backup settings at the list of backups to restore"));
    connect(restore, &QAction::triggered, this, [this] { openBackupSettingsTab(BackupSettingsSection::restore); });
}

}  // namespace ovelmere
