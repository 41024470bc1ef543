#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QStackedWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}
class ActiveTabCommandCenter;
class AdditiveImportRestart;

// The main window's root view: a launch screen while the data set is brought up, a message
// screen when the launch cannot finish, then the title bar with the tab picker and the two tabs.
// The launch sequence is the only writer of its launch flags. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT
public:
    enum class TabSelection { photos, browse };

    ContentView(platform::Preferences& preferences, ActiveTabCommandCenter& commandCenter,
                QWidget* parent = nullptr);
    ~ContentView() override;

    bool bootstrapComplete() const { return m_bootstrapComplete; }
    bool retryingRestoreHandoff() const { return m_retryingRestoreHandoff; }
    bool catalogLaunchFailed() const { return m_catalogLaunchFailed; }
    bool launchAllowsAdditiveImportRestart() const { return m_launchAllowsAdditiveImportRestart; }
    void setBootstrapComplete();
    void setRetryingRestoreHandoff(bool retrying);
    void setCatalogLaunchFailed(bool failed);
    void setLaunchAllowsAdditiveImportRestart(bool allows);
    // The second task: File Import resumes after an additive restore once its review is current.
    AdditiveImportRestart& additiveImportRestart() const { return *m_additiveImportRestart; }

    TabSelection selectedTab() const { return m_selectedTab; }
    void selectTab(TabSelection tab);
    // The tabs' own views come from their areas; until then a tab shows an empty pane.
    void setTabContent(TabSelection tab, QWidget* content);
    double textScale() const;

    // Which screen is up: "launch", "message" or "main".
    QString currentScreen() const;
    QString messageText() const;

signals:
    void closeRequested();
    void tabDidChange();

private:
    QWidget* makeLaunchScreen();
    QWidget* makeMessageScreen();
    QWidget* makeMainLayout();
    void updateScreen();
    void applyTextScale();

    platform::Preferences& m_preferences;
    ActiveTabCommandCenter& m_commandCenter;
    QStackedWidget* m_screens = nullptr;
    QWidget* m_launchScreen = nullptr;
    QWidget* m_messageScreen = nullptr;
    QWidget* m_mainLayout = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_tabPickerBar = nullptr;
    QButtonGroup* m_tabPicker = nullptr;
    QCheckBox* m_rawJpegToggle = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    AdditiveImportRestart* m_additiveImportRestart = nullptr;  // a child
    TabSelection m_selectedTab = TabSelection::photos;
    bool m_bootstrapComplete = false;
    bool m_retryingRestoreHandoff = false;
    bool m_catalogLaunchFailed = false;
    bool m_launchAllowsAdditiveImportRestart = false;
    uint64_t m_preferencesObserver = 0;
};

}  // namespace ovelmere
