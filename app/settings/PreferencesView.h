#pragma once

#include <functional>

#include <QWidget>

#include "app/settings/BackupRestoreSettingsTab.h"
#include "app/settings/EditorsSettingsTab.h"
#include "app/settings/KeywordManagementSettingsView.h"
#include "app/settings/LocationsSettingsTab.h"

class QPushButton;
class QTabWidget;

namespace ovelmere {

class BrowserSettingsTab;
class PhotosSettingsTab;
class SettingsTabRequests;
namespace platform {
class Preferences;
}

// The settings window: six tabs over a footer with "Restore Defaults". Every control stores
// its preference the moment it changes; there is no Apply or Cancel. The window's text follows
// "textSizePreference" at once, and the window grows as far as its texts need. Main thread.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    enum Tab { photos = 0, browser = 1, keywords = 2, editors = 3, locations = 4, backup = 5 };

    struct Services {
        SettingsTabRequests& requests;
        LocationsSettingsTab::Services locations{};
        EditorsSettingsTab::Sources editors{};
        KeywordManagementSettingsView::Services keywords{};
        BackupRestoreSettingsTab::Services backup{};  // `requests` is filled in
    };

    PreferencesView(platform::Preferences& preferences, Services services, QWidget* parent = nullptr);

    // Puts the window's preferences back to their defaults and forgets the two saved
    // destinations; the text size and the Apple Photos download folder stay.
    void restoreDefaults();

    int selectedSettingsTab() const;
    void setSelectedSettingsTab(int tag);
    double uiTextScale() const { return m_textScale; }

    QTabWidget* tabs() const { return m_tabs; }
    QPushButton* restoreDefaultsButton() const { return m_restoreDefaults; }
    PhotosSettingsTab* photosTab() const { return m_photos; }
    BrowserSettingsTab* browserTab() const { return m_browser; }
    KeywordManagementSettingsView* keywordsView() const { return m_keywords; }
    EditorsSettingsTab* editorsTab() const { return m_editors; }
    LocationsSettingsTab* locationsTab() const { return m_locations; }
    BackupRestoreSettingsTab* backupTab() const { return m_backup; }

signals:
    void catalogueDidChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyTextSize();
    void fitToText();

    platform::Preferences& m_preferences;
    SettingsTabRequests& m_requests;
    LocationsSettingsTab::Services m_locationServices;
    double m_textScale = 1.1;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_restoreDefaults = nullptr;
    PhotosSettingsTab* m_photos = nullptr;
    BrowserSettingsTab* m_browser = nullptr;
    KeywordManagementSettingsView* m_keywords = nullptr;
    EditorsSettingsTab* m_editors = nullptr;
    LocationsSettingsTab* m_locations = nullptr;
    BackupRestoreSettingsTab* m_backup = nullptr;
};

}  // namespace ovelmere
