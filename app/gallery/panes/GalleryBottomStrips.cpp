/*
 * Stacks four single-strip places and a row of job strips, and keeps each panel's visibility in
 * step with what it holds. Strips belong to other code that shows and hides them; an event filter
 * notices this, updates the panels and then recomputes whether work is being reported. The job row
 * instead follows a rule over inputs pulled from a callback, so `refresh` must be called when
 * those inputs change. Both paths end in `noteReportsWork`, which signals only a change.
 */
#include "app/gallery/panes/GalleryBottomStrips.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ovelmere {

namespace {

// A divider, then a row padded 12 × scale left and right and 7 × scale top and bottom, spacing
// 12 × scale, on the panel fill (opaque grey 81/255).
struct Panel {
    // The outer widget: hiding it hides the divider and the fill together.
    QWidget* panel = nullptr;
    // The layout inside the fill, to which strips are added.
    QHBoxLayout* row = nullptr;
};

// 12 × scale at the sides and between strips, 7 × scale above and below.
void spacePanelRow(QBoxLayout& row, double textScale)
{
    // Rounded to whole pixels: a scale of 1.25 gives 15 at the sides and 9 (from 8.75) above and
    // below.
    const int side = qRound(12 * textScale);
    const int edge = qRound(7 * textScale);
    row.setContentsMargins(side, edge, side, edge);
    row.setSpacing(side);
}

Panel makePanel(double textScale, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(panel);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto* fill = new QWidget(panel);
    fill->setObjectName(QStringLiteral("panelFill"));
    // Without this, a plain child widget would not paint the palette colour set below.
    fill->setAutoFillBackground(true);
    QPalette palette = fill->palette();
    palette.setColor(QPalette::Window, QColor(81, 81, 81));
    fill->setPalette(palette);
    auto* row = new QHBoxLayout(fill);
    spacePanelRow(*row, textScale);
    column->addWidget(fill);
    return {panel, row};
}

bool isFramed(GalleryBottomStrips::Strip place)
{
    return place == GalleryBottomStrips::Strip::semanticSearch || place == GalleryBottomStrips::Strip::semanticOutcome;
}

// Shown once its parent is, as a child not hidden on purpose is.
bool wantsToShow(const QWidget* widget)
{
    // A child that was never shown already reports `isHidden()`, so that alone can't tell "waiting
    // for its parent" from "hidden on purpose". The attribute is set once show or hide has been
    // called on it.
    return !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

}  // namespace

GalleryBottomStrips::GalleryBottomStrips(double textScale, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Status"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The index is the `Strip` value, so the enum's order is also the order on screen and must
    // match both arrays.
    for (int index = 0; index < 4; ++index) {
        // The description-search strips sit on the panel, which shows only while its strip does.
        if (isFramed(static_cast<Strip>(index))) {
            const Panel panel = makePanel(textScale, this);
            panel.panel->hide();
            m_slots[index] = panel.panel;
            m_holders[index] = panel.row;
        } else {
            m_slots[index] = new QWidget(this);
            m_holders[index] = new QVBoxLayout(m_slots[index]);
            m_holders[index]->setContentsMargins(0, 0, 0, 0);
        }
        m_column->addWidget(m_slots[index]);
    }
    const Panel jobRow = makePanel(textScale, this);
    m_jobRow = jobRow.panel;
    m_jobRow->setObjectName(QStringLiteral("galleryJobStrip"));
    m_jobRow->setAccessibleName(QStringLiteral("Jobs"));
    m_jobStrips = jobRow.row;
    m_column->addWidget(m_jobRow);
    // Comes last because it reads the job row and the slots built above.
    refresh();
}

void GalleryBottomStrips::setTextScale(double textScale)
{
    for (int index = 0; index < 4; ++index)
        if (isFramed(static_cast<Strip>(index)))
            spacePanelRow(*m_holders[index], textScale);
    spacePanelRow(*m_jobStrips, textScale);
}

void GalleryBottomStrips::setStrip(Strip place, QWidget* strip)
{
    QLayout* holder = m_holders[static_cast<int>(place)];
    // Taking an item leaves its widget alive, so a replaced strip is deleted here too.
    // `deleteLater` lets a strip be replaced from within its own signal or event handler.
    while (QLayoutItem* item = holder->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (strip) {
        holder->addWidget(strip);
        // Lets a later show or hide of the strip reach the panel around it.
        strip->installEventFilter(this);
    }
    // The panels must be updated first, since `reportsWork` reads their visibility for the framed
    // places.
    showPanels();
    noteReportsWork();
}

void GalleryBottomStrips::addJobStrip(QWidget* strip)
{
    // An index of -1 appends; with an end widget set, the strip takes that widget's index and
    // pushes it right.
    m_jobStrips->insertWidget(m_jobRowEnd ? m_jobStrips->indexOf(m_jobRowEnd) : -1, strip);
}

void GalleryBottomStrips::setJobRowEnd(QWidget* widget)
{
    m_jobRowEnd = widget;
    m_jobStrips->addWidget(widget);
}

void GalleryBottomStrips::setJobStripInputs(std::function<GalleryJobStripInputs()> inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

bool GalleryBottomStrips::jobStripIsVisible() const
{
    // Until a callback is set, the rule is asked about default inputs.
    return galleryJobStripIsVisible(m_inputs ? m_inputs() : GalleryJobStripInputs{});
}

void GalleryBottomStrips::refresh()
{
    m_jobRow->setVisible(jobStripIsVisible());
    noteReportsWork();
}

bool GalleryBottomStrips::reportsWork() const
{
    // `isVisibleTo(this)` ignores whether this widget itself is on screen, so the answer is
    // already right before the gallery is shown.
    if (m_jobRow->isVisibleTo(this))
        return true;
    // The Select All failure is a note about the selection, not work.
    for (Strip place : {Strip::semanticSearch, Strip::semanticOutcome, Strip::faceSearchProgress}) {
        const QWidget* slot = m_slots[static_cast<int>(place)];
        // A framed slot already follows its strip. An unframed slot is not hidden with its strip,
        // so its strip has to be asked directly.
        if (isFramed(place)) {
            if (slot->isVisibleTo(this))
                return true;
            continue;
        }
        const QLayout* holder = m_holders[static_cast<int>(place)];
        for (int index = 0; index < holder->count(); ++index)
            if (const QWidget* strip = holder->itemAt(index)->widget(); strip && strip->isVisibleTo(this))
                return true;
    }
    return false;
}

void GalleryBottomStrips::showPanels()
{
    for (Strip place : {Strip::semanticSearch, Strip::semanticOutcome}) {
        const QLayout* holder = m_holders[static_cast<int>(place)];
        bool shows = false;
        // Asks what the strip wants, not whether it is visible: inside a closed panel it never is,
        // and the panel would stay closed.
        for (int index = 0; index < holder->count(); ++index)
            if (const QWidget* strip = holder->itemAt(index)->widget(); strip && wantsToShow(strip))
                shows = true;
        m_slots[static_cast<int>(place)]->setVisible(shows);
    }
}

bool GalleryBottomStrips::eventFilter(QObject* watched, QEvent* event)
{
    // These two events are sent even while the parent is hidden, so a strip shown inside a closed
    // panel can still open it.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        showPanels();
        noteReportsWork();
    }
    return QWidget::eventFilter(watched, event);
}

void GalleryBottomStrips::noteReportsWork()
{
    const bool reports = reportsWork();
    if (reports == m_reportsWork)
        return;
    // Stored before the signal, so a slot that calls back in compares against the new value.
    m_reportsWork = reports;
    emit reportsWorkChanged(reports);
}

}  // namespace ovelmere
