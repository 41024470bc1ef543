/*
 * Decides whether a copy may start when some of its files are online only. The items are first
 * narrowed to placeholders, then one question is put through the replaceable `Confirm` function,
 * and the answer either ends the matter or hands the kept items to the inherited download run.
 */
#include "app/cloud/CopyCloudGate.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ovelmere {

namespace {

CopyCloudChoice askWithMessageBox(const CopyCloudQuestion& question)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(QString::fromStdString(question.message));
    box.setInformativeText(QString::fromStdString(question.informative));
    box.setAccessibleName(QString::fromStdString(question.message));
    QPushButton* skip = box.addButton(QStringLiteral("Skip and copy the rest"), QMessageBox::AcceptRole);
    QPushButton* download = box.addButton(QStringLiteral("Download and copy all"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.exec();
    // The buttons are told apart by pointer, since two share the accept role. Whatever is not one
    // of those two counts as cancel, so a dismissed box never starts a copy.
    if (box.clickedButton() == skip)
        return CopyCloudChoice::skipAndCopyRest;
    if (box.clickedButton() == download)
        return CopyCloudChoice::download;
    return CopyCloudChoice::cancel;
}

}  // namespace

CopyCloudQuestion copyCloudQuestion(int64_t placeholderCount, int64_t totalCount, int64_t byteCount)
{
    return {"Some photos are only in the cloud",
            std::to_string(placeholderCount) + " of the " + std::to_string(totalCount)
                + " photos you\u2019re copying are stored only in the cloud" + cloudGateSizePart(byteCount)
                + ". Download them to copy them too, or skip them and copy the rest."};
}

CopyCloudGate::CopyCloudGate(CloudMaterializeTriggerRegistry& registry, Confirm confirm, QObject* parent)
    : CloudPlaceholderDownloads(registry, parent)
    , m_confirm(confirm ? std::move(confirm) : Confirm(&askWithMessageBox))
{
}

QCoro::Task<bool> CopyCloudGate::offerDownloadBeforeCopy(std::vector<CopyCloudItem> items)
{
    QPointer self(this);
    // Taken before the items are moved away; the question needs the full count, as in "3 of the 10
    // photos".
    const auto total = static_cast<int64_t>(items.size());
    auto [kept, bytes] = co_await placeholderItems(std::move(items));
    if (!self)
        co_return false;
    if (kept.empty())
        co_return true;
    switch (m_confirm(copyCloudQuestion(static_cast<int64_t>(kept.size()), total, bytes))) {
    // Lets the copy proceed with nothing fetched; the placeholders are not removed from the
    // caller's list here.
    case CopyCloudChoice::skipAndCopyRest: co_return true;
    case CopyCloudChoice::cancel: co_return false;
    case CopyCloudChoice::download: break;
    }
    // The default box runs its own event loop, so the gate may have been destroyed while the
    // question was open.
    if (!self)
        co_return false;
    // True means the run was not stopped early, not that each file arrived.
    co_return co_await downloadPlaceholders(std::move(kept));
}

}  // namespace ovelmere
