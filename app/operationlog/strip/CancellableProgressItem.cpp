/*
 * Lays out a bar, a text and a Cancel button in one row and keeps their sizes in step with the
 * text scale. Derived items feed it through showProgress and connect Cancel themselves.
 */
#include "app/operationlog/strip/CancellableProgressItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

CancellableProgressItem::CancellableProgressItem(const QString& accessibleName, const QString& barAccessibleName,
                                                 bool tintedBar, double textScale, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(accessibleName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), tintedBar, this);
    m_bar->setAccessibleName(barAccessibleName);
    m_text = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel);
}

// The base sizes 12 and 180 repeat those of the constructor; if they differed, the row would
// change shape at the first scale change.
void CancellableProgressItem::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text, m_cancel});
}

void CancellableProgressItem::showProgress(const QString& text, double fraction)
{
    // The label and its accessible name are set together, so a screen reader never hears an older
    // count.
    m_text->setText(text);
    m_text->setAccessibleName(text);
    setProgressFraction(*m_bar, fraction);
}

}  // namespace ovelmere
