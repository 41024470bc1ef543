#include "app/gallery/panes/GalleryBottomStrips.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ovelmere {

GalleryBottomStrips::GalleryBottomStrips(double textScale, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Status"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    for (QWidget*& place : m_slots) {
        place = new QWidget(this);
        auto* holder = new QVBoxLayout(place);
        holder->setContentsMargins(0, 0, 0, 0);
        m_column->addWidget(place);
    }
    m_jobRow = new QWidget(this);
    m_jobRow->setObjectName(QStringLiteral("galleryJobStrip"));
    m_jobRow->setAccessibleName(QStringLiteral("Jobs"));
    auto* rowColumn = new QVBoxLayout(m_jobRow);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    auto* divider = new QFrame(m_jobRow);
    divider->setFrameShape(QFrame::HLine);
    rowColumn->addWidget(divider);
    auto* strips = new QWidget(m_jobRow);
    strips->setAutoFillBackground(true);
    QPalette fill = strips->palette();
    fill.setColor(QPalette::Window, QColor(81, 81, 81));
    strips->setPalette(fill);
    m_jobStrips = new QHBoxLayout(strips);
    const int side = qRound(12 * textScale);
    const int edge = qRound(7 * textScale);
    m_jobStrips->setContentsMargins(side, edge, side, edge);
    m_jobStrips->setSpacing(side);
    rowColumn->addWidget(strips);
    m_column->addWidget(m_jobRow);
    refresh();
}

void GalleryBottomStrips::setStrip(Strip place, QWidget* strip)
{
    QLayout* holder = m_slots[static_cast<int>(place)]->layout();
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (strip) {
        holder->addWidget(strip);
        strip->installEventFilter(this);
    }
    noteReportsWork();
}

void GalleryBottomStrips::addJobStrip(QWidget* strip)
{
    m_jobStrips->addWidget(strip);
}

void GalleryBottomStrips::setJobStripInputs(std::function<GalleryJobStripInputs()> inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

bool GalleryBottomStrips::jobStripIsVisible() const
{
    return galleryJobStripIsVisible(m_inputs ? m_inputs() : GalleryJobStripInputs{});
}

void GalleryBottomStrips::refresh()
{
    m_jobRow->setVisible(jobStripIsVisible());
    noteReportsWork();
}

bool GalleryBottomStrips::reportsWork() const
{
    if (m_jobRow->isVisibleTo(this))
        return true;
    // The Select All failure is a note about the selection, not work.
    for (Strip place : {Strip::semanticSearch, Strip::semanticOutcome, Strip::faceSearchProgress}) {
        const QLayout* holder = m_slots[static_cast<int>(place)]->layout();
        for (int index = 0; index < holder->count(); ++index)
            if (const QWidget* strip = holder->itemAt(index)->widget(); strip && strip->isVisibleTo(this))
                return true;
    }
    return false;
}

bool GalleryBottomStrips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        noteReportsWork();
    return QWidget::eventFilter(watched, event);
}

void GalleryBottomStrips::noteReportsWork()
{
    const bool reports = reportsWork();
    if (reports == m_reportsWork)
        return;
    m_reportsWork = reports;
    emit reportsWorkChanged(reports);
}

}  // namespace ovelmere
