#include "app/gallery/search/SearchDateEntry.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/gallery/grid/UIPalette.h"
#include "app/launch/DarkPalette.h"

namespace ovelmere {

// The calendar's pop-up window. Closing by itself (a click elsewhere, Esc) is the user's
// dismissal; the entry hides it quietly.
class SearchDateEntry::Popover : public QFrame {
public:
    Popover(QWidget& button, std::function<void()> dismissed, QWidget* parent)
        : QFrame(parent, Qt::Popup)
        , m_button(button)
        , m_dismissed(std::move(dismissed))
    {
    }

    void hideQuietly()
    {
        m_quiet = true;
        hide();
        m_quiet = false;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A press on the calendar button closes the pop-over and goes no further: replayed to the
        // button, it would open it again.
        const QPoint onButton = m_button.mapFromGlobal(event->globalPosition().toPoint());
        setAttribute(Qt::WA_NoMouseReplay, m_button.rect().contains(onButton));
        QFrame::mousePressEvent(event);
    }

    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        if (!m_quiet && m_dismissed)
            m_dismissed();
    }

private:
    QWidget& m_button;
    std::function<void()> m_dismissed;
    bool m_quiet = false;
};

SearchDateEntry::SearchDateEntry(const QString& accessibleName, const QDateTime& date, bool& showsCalendar,
                                 std::function<void(QDateTime)> onChange, QWidget* parent)
    : QWidget(parent)
    , m_showsCalendar(showsCalendar)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_field = new QDateEdit(date.date());
    m_field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_field->setAccessibleName(accessibleName);
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    m_button = new QToolButton;
    m_button->setAccessibleName(accessibleName + QStringLiteral(" calendar"));
    m_button->setAutoRaise(true);
    m_button->setCheckable(true);
    const QIcon icon = QIcon::fromTheme(QStringLiteral("x-office-calendar"));
    if (icon.isNull())
        m_button->setText(QString::fromUtf16(u"\u25A6"));
    else
        m_button->setIcon(icon);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    m_popover = new Popover(*m_button, [this] {
        m_showsCalendar = false;
        m_button->setChecked(false);
    }, this);
    m_popover->setAccessibleName(m_button->accessibleName());
    // The dark scheme on the pop-over grey; weekends keep a colour of their own in the palette's
    // light red, which reads on that grey where the calendar's plain red does not.
    QPalette dark = darkPalette();
    dark.setColor(QPalette::Window, UIPalette::gray56);
    dark.setColor(QPalette::Base, UIPalette::gray56);
    m_popover->setPalette(dark);
    m_popover->setAutoFillBackground(true);
    m_calendar = new QCalendarWidget;
    m_calendar->setAccessibleName(accessibleName);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setDateRange(m_field->minimumDate(), m_field->maximumDate());
    m_calendar->setSelectedDate(date.date());
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day) {
        QTextCharFormat format = m_calendar->weekdayTextFormat(Qt::DayOfWeek(day));
        if (!format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        format.setForeground(dark.color(QPalette::BrightText));
        m_calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), format);
    }
    (new QVBoxLayout(m_popover))->addWidget(m_calendar);

    const QTime time = date.time();
    connect(m_field, &QDateEdit::dateChanged, this, [this, onChange = std::move(onChange), time](QDate day) {
        if (m_calendar->selectedDate() != day)
            m_calendar->setSelectedDate(day);
        onChange(QDateTime(day, time));
    });
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
            [this] { m_field->setDate(m_calendar->selectedDate()); });
    connect(m_button, &QToolButton::clicked, this, [this] { setCalendarShown(!m_showsCalendar); });
}

SearchDateEntry::~SearchDateEntry()
{
    // `showsCalendar` may be gone by now: nothing may write it.
    m_popover->hideQuietly();
}

QWidget* SearchDateEntry::calendarPopover() const
{
    return m_popover;
}

void SearchDateEntry::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_showsCalendar)
        return;
    // Once the row is laid out, so the pop-over finds its button's place.
    QTimer::singleShot(0, this, [this] {
        if (m_showsCalendar && isVisible() && !m_popover->isVisible())
            setCalendarShown(true);
    });
}

void SearchDateEntry::hideEvent(QHideEvent* event)
{
    m_popover->hideQuietly();
    QWidget::hideEvent(event);
}

void SearchDateEntry::setCalendarShown(bool shown)
{
    m_showsCalendar = shown;
    m_button->setChecked(shown);
    if (!shown) {
        m_popover->hideQuietly();
        return;
    }
    m_calendar->setSelectedDate(m_field->date());
    placePopover();
    m_popover->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void SearchDateEntry::placePopover()
{
    m_popover->adjustSize();
    QPoint at = m_button->mapToGlobal(QPoint(0, m_button->height()));
    if (const QScreen* screen = m_button->screen()) {
        // Under the button, or above it where the screen ends first.
        const QRect room = screen->availableGeometry();
        if (at.y() + m_popover->height() > room.bottom())
            at.setY(m_button->mapToGlobal(QPoint(0, 0)).y() - m_popover->height());
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - m_popover->width())));
    }
    m_popover->move(at);
}

}  // namespace ovelmere
