/*
 * Shows a fixed "Preparing copy…" line beside a busy bar, with no state to set and no Cancel.
 */
#include "app/operationlog/strip/CopyPreparingStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

CopyPreparingStatus::CopyPreparingStatus(double textScale, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Preparing copy…"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), false, this);
    // An equal minimum and maximum of 0 puts QProgressBar into its busy look, so no fraction is
    // ever set here.
    m_bar->setRange(0, 0);  // indeterminate
    m_bar->setAccessibleName(QStringLiteral("Preparing copy"));
    m_text = makeCalloutLabel(textScale, this);
    m_text->setText(QStringLiteral("Preparing copy…"));
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
}

// Uses the constructor's base sizes again, so a rescaled row matches one newly built at that
// scale.
void CopyPreparingStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text});
}

}  // namespace ovelmere
