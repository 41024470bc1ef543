#pragma once

#include <functional>

#include <QDateTime>
#include <QWidget>

class QCalendarWidget;
class QDateEdit;
class QToolButton;

namespace ovelmere {

// A date field and its borderless calendar button. The button shows a calendar of the same date
// under it, and hides it again; the calendar stays open while days are picked, until the user
// dismisses it (a click elsewhere, Esc) or clicks the button again. `showsCalendar` follows it
// and must outlive the entry; an entry made while it is true opens its calendar once shown, and
// an entry hidden or rebuilt leaves it as it is. The field and the calendar write the same day;
// the time of day of `date` is kept. Main thread.
class SearchDateEntry : public QWidget {
    Q_OBJECT
public:
    SearchDateEntry(const QString& accessibleName, const QDateTime& date, bool& showsCalendar,
                    std::function<void(QDateTime)> onChange, QWidget* parent = nullptr);
    ~SearchDateEntry() override;

    QDateEdit* field() const { return m_field; }
    QToolButton* calendarButton() const { return m_button; }
    // The pop-over holding the calendar; a window of its own, hidden while closed.
    QWidget* calendarPopover() const;
    QCalendarWidget* calendar() const { return m_calendar; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Popover;

    void setCalendarShown(bool shown);
    void placePopover();

    bool& m_showsCalendar;
    QDateEdit* m_field = nullptr;
    QToolButton* m_button = nullptr;
    Popover* m_popover = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};

}  // namespace ovelmere
