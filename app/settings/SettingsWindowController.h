#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>

#include "app/settings/LocationsSettingsTab.h"
#include "app/settings/SettingsTabRequests.h"
#include "app/thumbnails/prune/ThumbnailCachePruneCatalogueWatch.h"

class QMenu;

namespace ovelmere {

class BackupRestoreService;
class CatalogueCurationLease;
class PreferencesView;
class ThumbnailCachePruneService;
class ThumbnailCatalogue;
class ThumbnailOperationLog;
namespace platform {
class Preferences;
}

// The settings window as the application uses it: built on first use and kept, opened from
// Edit > Settings… (Ctrl+,) and by requests for its Backup tab. Owns the tab requests and the
// thumbnail-cache prune service. Main thread.
class SettingsWindowController : public QObject {
    Q_OBJECT
public:
    struct Wiring {
        LocationsSettingsTab::Services locations{};
        BackupRestoreService* backup = nullptr;
        CatalogueCurationLease* curation = nullptr;
        ThumbnailCatalogue* thumbnailCatalogue = nullptr;
        ThumbnailOperationLog* thumbnailOperationLog = nullptr;
        std::function<bool()> writersBusy{};  // true while a catalogue writer runs
        std::vector<ThumbnailCachePruneCatalogueWatch::Source> catalogueChanges{};
        std::function<void()> catalogueDidChange{};  // after keyword paths were deleted
    };

    SettingsWindowController(platform::Preferences& preferences, Wiring wiring, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    SettingsTabRequests& requests() { return m_requests; }
    // Nothing without a catalogue and an operation log to prune against.
    ThumbnailCachePruneService* pruneService() const { return m_prune; }
    // The window, built when first asked for.
    PreferencesView& window();
    void show();
    // The command behind "Backup…" and "Restore…": the window opens on its Backup tab and
    // scrolls to the section once.
    void openBackupSettingsTab(BackupSettingsSection section);
    // "Settings…" with Ctrl+, at the end of `menu`.
    QAction* addMenuCommand(QMenu& menu);
    // "Backup…" and "Restore…" at the end of `menu`, each opening the Backup tab at its section.
    void addBackupTabCommands(QMenu& menu);

private:
    platform::Preferences& m_preferences;
    Wiring m_wiring;
    SettingsTabRequests m_requests;
    ThumbnailCachePruneService* m_prune = nullptr;
    QPointer<PreferencesView> m_window;
};

}  // namespace ovelmere
