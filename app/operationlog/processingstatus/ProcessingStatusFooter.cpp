/*
 * Lays out a wrapping note above a Close button pushed to the trailing edge, hands clicks to the
 * callback given at construction, and keeps both fonts in setTextScale so a later change of scale
 * needs no rebuild.
 */
#include "app/operationlog/processingstatus/ProcessingStatusFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/DialogButtonStyles.h"

namespace ovelmere {

ProcessingStatusFooter::ProcessingStatusFooter(std::function<void()> close, double textScale, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    m_note = new QLabel(
        QStringLiteral("Closing this window won't stop processing. Reopen it from View > Processing Status."), this);
    m_note->setWordWrap(true);
    m_note->setForegroundRole(QPalette::PlaceholderText);
    m_note->setAccessibleName(m_note->text());
    layout->addWidget(m_note);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    applyCancelDialogButtonStyle(*m_close);
    m_close->setToolTip(QStringLiteral("Close Processing Status. Processing continues."));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAccessibleDescription(m_close->toolTip());
    m_close->setFocusPolicy(Qt::NoFocus);
    // The callback is moved into the lambda, which owns it for the life of the connection. Calling
    // an empty std::function throws, so an empty one makes the click do nothing.
    connect(m_close, &QPushButton::clicked, this, [close = std::move(close)] {
        if (close)
            close();
    });
    row->addWidget(m_close);
    layout->addLayout(row);
    // Must come after both widgets exist, because setTextScale dereferences the note and the
    // button without a check.
    setTextScale(textScale);
}

void ProcessingStatusFooter::setTextScale(double textScale)
{
    m_note->setFont(scaledFont(TextStyle::caption, textScale));
    m_close->setFont(scaledFont(TextStyle::callout, textScale));
}

}  // namespace ovelmere
