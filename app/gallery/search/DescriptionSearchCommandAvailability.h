#pragma once

#include <functional>

#include <QObject>

class QWidget;

namespace ovelmere {

// Whether the main window shows a sheet (a window-modal dialog over it), so that the Description
// Search command, whose field the sheet covers, can be disabled. Dialogs over other windows change
// nothing. When a sheet closes the flag is read again one event-loop turn later, since another
// sheet may follow. Main thread; the application object keeps the one instance.
class DescriptionSearchCommandAvailability : public QObject {
    Q_OBJECT
public:
    explicit DescriptionSearchCommandAvailability(std::function<QWidget*()> mainWindow, QObject* parent = nullptr);
    ~DescriptionSearchCommandAvailability() override;

    bool mainWindowShowsSheet() const { return m_showsSheet; }
    // Reads the flag from the main window's modal children now.
    void refreshFromMainWindow();

signals:
    void mainWindowShowsSheetChanged(bool shows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isSheetOfMainWindow(QObject* object) const;
    void setShowsSheet(bool shows);

    std::function<QWidget*()> m_mainWindow;
    bool m_showsSheet = false;
};

}  // namespace ovelmere
