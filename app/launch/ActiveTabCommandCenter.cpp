/*
 * Routes menu commands to the tab or widget they concern and tells listeners when the menu state
 * may have changed. Tabs publish their state and actions, and the center keeps the latest
 * registration for each tab and offers the active tab's. An event filter on the main window tracks
 * whether it is active, through a queued refresh. The pasteboard commands bypass the tabs and go
 * to the widget with keyboard focus; Select All alone chooses between that widget and the active
 * tab.
 */
#include "app/launch/ActiveTabCommandCenter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ovelmere {
namespace {

// A null widget gives false, since qobject_cast passes null through, so callers need not check the
// focus first.
bool isTextEditor(QWidget* widget)
{
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget)
           || qobject_cast<QPlainTextEdit*>(widget);
}

// Sends a standard edit action to the widget with keyboard focus, as the responder chain would.
void sendToFocus(const char* slot)
{
    // The slot is looked up by name at run time, so a focused widget without one of that name is
    // left as it is.
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

void sendDeleteToFocus()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return;
    // Delete travels as a key press, so the widget handles it like the key itself. sendEvent
    // returns after delivery, which is why the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
}

}  // namespace

ActiveTabCommandCenter::ActiveTabCommandCenter(QObject* parent)
    : QObject(parent)
{
}

void ActiveTabCommandCenter::setActiveTab(Tab tab)
{
    if (tab == m_activeTab)
        return;
    m_activeTab = tab;
    emit changed();
}

void ActiveTabCommandCenter::publish(Tab tab, Registration registration)
{
    // Replaces the tab's earlier registration as a whole. The signal follows even when the tab is
    // not the active one.
    m_registrations[tab] = std::move(registration);
    emit changed();
}

std::optional<ActiveTabCommandCenter::Registration> ActiveTabCommandCenter::currentRegistration() const
{
    auto found = m_registrations.find(m_activeTab);
    if (found == m_registrations.end())
        return std::nullopt;
    return found->second;
}

void ActiveTabCommandCenter::setMainWindow(QWidget* window)
{
    if (window == m_mainWindow)
        return;
    // The observer follows the main window: the old one's is removed, never duplicated.
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = window;
    // A window that is already active sends no activation event for this, so its state is read
    // once here; a null window ends up as not key.
    scheduleKeyStateRefresh();
    if (window)
        window->installEventFilter(this);
}

bool ActiveTabCommandCenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainWindow.data()
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate))
        scheduleKeyStateRefresh();
    return QObject::eventFilter(watched, event);
}

void ActiveTabCommandCenter::scheduleKeyStateRefresh()
{
    // Any number of activation changes within one turn of the event loop cause one refresh,
    // which reads the window's state as it is then.
    if (m_keyStateRefreshPending)
        return;
    m_keyStateRefreshPending = true;
    QMetaObject::invokeMethod(this, &ActiveTabCommandCenter::refreshKeyState, Qt::QueuedConnection);
}

void ActiveTabCommandCenter::refreshKeyState()
{
    // Cleared before the signal, so that an activation change caused by a listener can schedule
    // another refresh.
    m_keyStateRefreshPending = false;
    const bool isKey = m_mainWindow && m_mainWindow->isActiveWindow();
    // A window that lost and regained activation before the refresh ran ends up unchanged, and
    // nothing is emitted.
    if (isKey == m_mainWindowIsKey)
        return;
    m_mainWindowIsKey = isKey;
    emit changed();
}

void ActiveTabCommandCenter::selectAll()
{
    QWidget* focus = QApplication::focusWidget();
    if (isTextEditor(focus)) {
        QMetaObject::invokeMethod(focus, "selectAll");
        return;
    }
    QWidget* active = QApplication::activeWindow();
    // The null check matters: with no active window and no main window, the two would compare
    // equal.
    if (active && active == m_mainWindow) {
        // The registration is a copy, so the action may publish a new one for its tab while it
        // runs without destroying the function being called.
        if (auto registration = currentRegistration(); registration && registration->actions.selectAll) {
            registration->actions.selectAll();
            return;
        }
    }
    // Also reached from the main window when its active tab has published no Select All.
    sendToFocus("selectAll");
}

void addPasteboardCommands(QMenu& menu, ActiveTabCommandCenter& center)
{
    QAction* cut = menu.addAction(QStringLiteral("Cut"), [] { sendToFocus("cut"); });
    cut->setShortcut(QKeySequence::Cut);
    QAction* copy = menu.addAction(QStringLiteral("Copy"), [] { sendToFocus("copy"); });
    copy->setShortcut(QKeySequence::Copy);
    QAction* paste = menu.addAction(QStringLiteral("Paste"), [] { sendToFocus("paste"); });
    paste->setShortcut(QKeySequence::Paste);
    menu.addAction(QStringLiteral("Delete"), [] { sendDeleteToFocus(); });
    menu.addSeparator();
    // Connected with the center as receiver, so the connection ends if the center is destroyed
    // before the menu.
    QAction* selectAll = menu.addAction(QStringLiteral("Select All"), &center, &ActiveTabCommandCenter::selectAll);
    selectAll->setShortcut(QKeySequence::SelectAll);
}

}  // namespace ovelmere
