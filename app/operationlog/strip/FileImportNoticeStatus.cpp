/*
 * Shows an import notice and runs the actions offered for the item it is about. A press records
 * the item's run and item IDs as the running key, disables the buttons and starts a coroutine,
 * which clears the key when the action returns. The refresh step derives the buttons' state from
 * the current item and that key, so it has to run after either changes.
 */
#include "app/operationlog/strip/FileImportNoticeStatus.h"

#include <initializer_list>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

FileImportNoticeStatus::FileImportNoticeStatus(double textScale, ItemAction onTryAgain, ItemAction onForget,
                                               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , m_onTryAgain(std::move(onTryAgain))
    , m_onForget(std::move(onForget))
{
    setAccessibleName(QStringLiteral("File Import notice"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_message = makeCalloutLabel(textScale, this);
    m_message->setWordWrap(true);
    m_tryAgain = makeBorderlessButton(QStringLiteral("Try Again"), textScale, this);
    m_tryAgain->setToolTip(QStringLiteral("Try this part of the import again now."));
    m_forget = makeBorderlessButton(QStringLiteral("Forget"), textScale, this);
    m_forget->setToolTip(QStringLiteral("Stop waiting for this item. Photos already brought in stay in your library."));
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the File Import notice"), this);
    layout->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), this));
    layout->addWidget(m_message, 1);
    layout->addWidget(m_tryAgain);
    layout->addWidget(m_forget);
    layout->addWidget(m_dismiss);
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { press(m_onTryAgain); });
    connect(m_forget, &QPushButton::clicked, this, [this] { press(m_onForget); });
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
    // No item is set yet, so Try Again and Forget start hidden while Dismiss shows.
    refresh();
}

void FileImportNoticeStatus::setNotice(const std::string& message, std::optional<FileImportWaitingItem> waitingItem)
{
    m_message->setText(QString::fromStdString(message));
    m_message->setAccessibleName(m_message->text());
    // The running key is left alone, so a repeated notice for the same item does not enable its
    // buttons while the action still runs.
    m_item = std::move(waitingItem);
    refresh();
}

void FileImportNoticeStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    const QFont callout = scaledFont(TextStyle::callout, textScale);
    for (QWidget* scaledText : std::initializer_list<QWidget*>{m_message, m_tryAgain, m_forget, m_dismiss})
        scaledText->setFont(callout);
}

void FileImportNoticeStatus::press(const ItemAction& action)
{
    if (!m_item || !action)
        return;
    const ActionKey key{m_item->runID, m_item->itemID};
    if (m_actionRunningFor == key)
        return;  // a second press while the action runs
    m_actionRunningFor = key;
    refresh();
    runGuarded(action, *m_item);
}

// Both parameters are taken by value because they must last across the wait, during which
// setNotice may replace m_item or the widget may be destroyed.
QCoro::Task<void> FileImportNoticeStatus::runGuarded(ItemAction action, FileImportWaitingItem item)
{
    // Becomes null if the widget is destroyed during the wait; no member may be touched before
    // that is checked.
    QPointer self(this);
    // Built before the item is moved into the action, which may leave its itemID empty.
    const ActionKey key{item.runID, item.itemID};
    co_await action(std::move(item));
    if (!self)
        co_return;
    // A press for another item meanwhile keeps its own key.
    if (m_actionRunningFor == key) {
        m_actionRunningFor.reset();
        refresh();
    }
}

void FileImportNoticeStatus::refresh()
{
    // With an action running for item A, a notice for item B has enabled buttons; showing A again
    // disables them.
    const bool running = m_item && m_actionRunningFor == ActionKey{m_item->runID, m_item->itemID};
    m_tryAgain->setVisible(m_item && m_item->canTryAgain);
    // A check in progress holds back Try Again but not Forget.
    m_tryAgain->setEnabled(m_item && !running && !m_item->isChecking);
    m_forget->setVisible(m_item && m_item->canForget);
    m_forget->setEnabled(m_item && !running);
}

}  // namespace ovelmere
