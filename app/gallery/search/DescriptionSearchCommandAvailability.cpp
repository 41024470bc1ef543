#include "app/gallery/search/DescriptionSearchCommandAvailability.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace ovelmere {

DescriptionSearchCommandAvailability::DescriptionSearchCommandAvailability(std::function<QWidget*()> mainWindow,
                                                                           QObject* parent)
    : QObject(parent)
    , m_mainWindow(std::move(mainWindow))
{
    qApp->installEventFilter(this);
}

DescriptionSearchCommandAvailability::~DescriptionSearchCommandAvailability()
{
    qApp->removeEventFilter(this);
}

bool DescriptionSearchCommandAvailability::isSheetOfMainWindow(QObject* object) const
{
    auto* dialog = qobject_cast<QDialog*>(object);
    QWidget* main = m_mainWindow ? m_mainWindow() : nullptr;
    if (!dialog || !main || !dialog->isWindow() || !dialog->parentWidget())
        return false;
    return dialog->parentWidget()->window() == main && dialog->windowModality() != Qt::NonModal;
}

bool DescriptionSearchCommandAvailability::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && isSheetOfMainWindow(watched)) {
        setShowsSheet(true);
    } else if (event->type() == QEvent::Hide && isSheetOfMainWindow(watched)) {
        QPointer self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->refreshFromMainWindow();
        });
    }
    return QObject::eventFilter(watched, event);
}

void DescriptionSearchCommandAvailability::refreshFromMainWindow()
{
    QWidget* main = m_mainWindow ? m_mainWindow() : nullptr;
    bool shows = false;
    if (main)
        for (QDialog* dialog : main->findChildren<QDialog*>())
            if (dialog->isVisible() && isSheetOfMainWindow(dialog))
                shows = true;
    setShowsSheet(shows);
}

void DescriptionSearchCommandAvailability::setShowsSheet(bool shows)
{
    if (m_showsSheet == shows)
        return;
    m_showsSheet = shows;
    emit mainWindowShowsSheetChanged(shows);
}

}  // namespace ovelmere
