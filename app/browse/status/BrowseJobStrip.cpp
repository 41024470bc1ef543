/*
 * Mirrors one job's progress object in a row of bar, label and Cancel. The job's look is read
 * once, at construction; after that the change signal drives refresh, which reads counts and text
 * afresh. Cancel only passes the request on, so the strip stays until the job reports its end.
 */
#include "app/browse/status/BrowseJobStrip.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/browse/status/BrowseJobProgress.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

BrowseJobStrip::BrowseJobStrip(BrowseJobProgress& progress, QWidget* parent, double textScale)
    : QWidget(parent)
    , m_progress(progress)
{
    auto* row = new QHBoxLayout(this);
    const bool ownRow = progress.look().ownRow;
    row->setContentsMargins(12, ownRow ? 0 : 6, 12, 0);
    // Only the shared frame's gap grows with the text: 10 at scale 1.5 becomes 15, while a row of
    // its own stays at 8.
    row->setSpacing(ownRow ? 8 : static_cast<int>(std::lround(10 * textScale)));
    m_bar = new QProgressBar(this);
    m_bar->setFixedWidth(static_cast<int>(std::lround(progress.look().barWidth * textScale)));
    m_bar->setTextVisible(false);
    m_label = new QLabel(this);
    m_label->setFont(scaledFont(TextStyle::callout, textScale));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Lower-cased so that the verb "Copying" gives "Cancel copying".
    m_cancel->setAccessibleName(QStringLiteral("Cancel ") + progress.verb().toLower());
    m_cancel->setFlat(progress.look().borderlessCancel);
    row->addStretch(1);
    row->addWidget(m_bar);
    row->addWidget(m_label);
    row->addWidget(m_cancel);
    row->addStretch(1);
    connect(m_cancel, &QPushButton::clicked, &m_progress, &BrowseJobProgress::requestCancel);
    connect(&m_progress, &BrowseJobProgress::changed, this, &BrowseJobStrip::refresh);
    refresh();
}

QString BrowseJobStrip::text() const
{
    return m_label->text();
}

void BrowseJobStrip::refresh()
{
    // At least 1, as a range of 0 to 0 would make the bar a busy indicator.
    const int total = std::max(1, m_progress.total());
    m_bar->setRange(0, total);
    // Held to the total, since the bar ignores a value beyond its range; the label still shows the
    // count as reported.
    m_bar->setValue(std::min(m_progress.processed(), total));
    m_label->setText(m_progress.text());
    m_label->setAccessibleName(m_label->text());
    // The bar draws no text, so it gets the label's sentence for screen readers.
    m_bar->setAccessibleName(m_label->text());
    setVisible(m_progress.isRunning());
}

}  // namespace ovelmere
