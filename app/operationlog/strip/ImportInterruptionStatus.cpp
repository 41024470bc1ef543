/*
 * Shows that an import did not finish and offers to start it again. The text is derived from the
 * shared ImportInterruptionNotice and set again whenever that reports a change. Dismiss clears and
 * saves that shared object; the widget does not hide itself.
 */
#include "app/operationlog/strip/ImportInterruptionStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/operationlog/records/ImportInterruptionNotice.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

// Any kind other than "apple_import", and also no pending import, gives the Lightroom text.
std::string importInterruptionMessage(const std::optional<ImportInterruptionPending>& pending)
{
    if (pending && pending->kindToken == "apple_import")
        return "Your last Apple Photos import didn\u2019t finish \u2014 importing the library again is safe and picks up "
               "where it left off.";
    return "Your last Lightroom import didn\u2019t finish \u2014 re-importing the same catalog is safe and picks up where "
           "it left off.";
}

// The notice is held by reference and must outlive this widget.
ImportInterruptionStatus::ImportInterruptionStatus(double textScale, ImportInterruptionNotice& notice,
                                                   bool importDisabled, std::function<void()> onImportAgain,
                                                   QWidget* parent)
    : QWidget(parent)
    , m_notice(notice)
{
    setAccessibleName(QStringLiteral("Unfinished import"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_message = makeCalloutLabel(textScale, this);
    m_message->setWordWrap(true);
    m_import = makeBorderlessButton(QStringLiteral("Import Again…"), textScale, this);
    m_import->setEnabled(!importDisabled);
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the unfinished import notice"), this);
    layout->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), this));
    layout->addWidget(m_message, 1);
    layout->addWidget(m_import);
    layout->addWidget(m_dismiss);
    connect(m_import, &QPushButton::clicked, this, [onImportAgain = std::move(onImportAgain)] {
        if (onImportAgain)
            onImportAgain();
    });
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        // Clearing comes before saving, so that savePending works on the emptied notice and not on
        // the old one.
        m_notice.setPending(std::nullopt);
        m_notice.savePending();
    });
    connect(&m_notice, &ImportInterruptionNotice::pendingChanged, this, &ImportInterruptionStatus::refresh);
    // The signal reports later changes only, so the first text has to be set here.
    refresh();
}

void ImportInterruptionStatus::setImportDisabled(bool disabled)
{
    // Dismiss stays usable while importing is disabled.
    m_import->setEnabled(!disabled);
}

void ImportInterruptionStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    setCalloutFont(textScale, {m_message, m_import, m_dismiss});
}

void ImportInterruptionStatus::refresh()
{
    m_message->setText(QString::fromStdString(importInterruptionMessage(m_notice.pending())));
    m_message->setAccessibleName(m_message->text());
}

}  // namespace ovelmere
