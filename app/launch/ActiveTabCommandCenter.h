#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>

class QMenu;

namespace ovelmere {

enum class ResizedExportPreset;

// What a tab's selection offers the Edit menu.
struct TabSelectionMenuState {
    int64_t selectionCount = 0;
    std::optional<int64_t> copyAllCount{};
    int64_t resizedCount = 0;
    bool defaultDestinationSet = false;
    bool operator==(const TabSelectionMenuState&) const = default;
};

// The tab's commands; each runs on the main thread. Empty ones do nothing.
struct TabSelectionActions {
    std::function<void()> selectAll{};
    std::function<void(bool includeDuplicates, bool importAfterCopy, bool toDefaultDestination, bool wholeStacks,
                       bool jpegOnly)>
        copy{};
    std::function<void(bool wholeStacks, bool jpegOnly)> zip{};
    std::function<void(ResizedExportPreset preset)> resized{};
    std::function<void()> resizedCustom{};
};

// The one relay between the main window's tabs and the menu commands: which tab is active,
// each tab's latest registration, the main window and whether it is the active window.
// Main thread only; created by the application object and handed to whoever needs it.
class ActiveTabCommandCenter : public QObject {
    Q_OBJECT
public:
    enum class Tab { photos, browse };
    struct Registration {
        TabSelectionMenuState state{};
        TabSelectionActions actions{};
    };

    explicit ActiveTabCommandCenter(QObject* parent = nullptr);

    Tab activeTab() const { return m_activeTab; }
    void setActiveTab(Tab tab);
    // A tab publishes its registration when shown and whenever its selection changes.
    void publish(Tab tab, Registration registration);
    std::optional<Registration> currentRegistration() const;

    QWidget* mainWindow() const { return m_mainWindow; }
    void setMainWindow(QWidget* window);
    bool mainWindowIsKey() const { return m_mainWindowIsKey; }

    // Text editing keeps its own Select All; the main window's tab gets it next; anything
    // else (a dialog, another window) gets the standard action.
    void selectAll();

signals:
    // The active tab, a registration or whether the main window is key changed.
    void changed();

protected:
    // The main window's activation changes, and only its own, schedule a key-state refresh.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleKeyStateRefresh();
    void refreshKeyState();

    Tab m_activeTab = Tab::photos;
    std::map<Tab, Registration> m_registrations;
    QPointer<QWidget> m_mainWindow;
    bool m_mainWindowIsKey = false;
    bool m_keyStateRefreshPending = false;
};

// The Edit menu's pasteboard group: Cut, Copy, Paste, Delete, then Select All through the center.
void addPasteboardCommands(QMenu& menu, ActiveTabCommandCenter& center);

}  // namespace ovelmere
