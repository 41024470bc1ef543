/*
 * Turns a list of page items into at most one question and, on a yes, one download run. The items
 * are first narrowed to those that are placeholders, and their count and total size shape the
 * wording. The gate can be destroyed during either the probe or the question, so its members are
 * used again only after a check that it still exists.
 */
#include "app/cloud/BrowseCloudThumbnailGate.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ovelmere {

namespace {

bool askWithMessageBox(const BrowseCloudQuestion& question)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(QString::fromStdString(question.message));
    box.setInformativeText(QString::fromStdString(question.informative));
    box.setAccessibleName(QString::fromStdString(question.message));
    // One role for both keeps them in the order added; closing the box counts as "Not Now".
    QPushButton* notNow = box.addButton(QStringLiteral("Not Now"), QMessageBox::AcceptRole);
    QPushButton* download = box.addButton(QStringLiteral("Download and show thumbnails"), QMessageBox::AcceptRole);
    // Enter and Escape both land on the button that downloads nothing, so a download takes a
    // deliberate choice.
    box.setDefaultButton(notNow);
    box.setEscapeButton(notNow);
    box.exec();
    return box.clickedButton() == download;
}

}  // namespace

BrowseCloudQuestion browseCloudQuestion(int64_t count, int64_t byteCount)
{
    // The size text is joined directly after "cloud", so any space or separator it needs has to
    // come with it.
    const std::string size = cloudGateSizePart(byteCount);
    if (count == 1)
        return {"This photo is only in the cloud",
                "It\u2019s stored only in the cloud" + size + ". Download it to show its thumbnail?"};
    return {"Some photos on this page are only in the cloud",
            std::to_string(count) + " photos on this page are stored only in the cloud" + size
                + ". Download them to show their thumbnails?"};
}

BrowseCloudThumbnailGate::BrowseCloudThumbnailGate(CloudMaterializeTriggerRegistry& registry, Confirm confirm,
                                                   QObject* parent)
    : CloudPlaceholderDownloads(registry, parent)
    , m_confirm(confirm ? std::move(confirm) : Confirm(&askWithMessageBox))
{
}

QCoro::Task<bool> BrowseCloudThumbnailGate::offerDownload(std::vector<CloudGateItem> items)
{
    // Tracks this object across suspensions: after the probe resumes, self is tested before
    // m_confirm is touched.
    QPointer self(this);
    if (items.empty())
        co_return false;
    auto [kept, bytes] = co_await placeholderItems(std::move(items), ProbeQueue::browse);
    if (!self || kept.empty())
        co_return false;
    // A modal box runs its own event loop, in which the gate may be deleted, so self is tested
    // again after the answer and before the member call below.
    if (!m_confirm(browseCloudQuestion(static_cast<int64_t>(kept.size()), bytes)) || !self)
        co_return false;
    co_await downloadPlaceholders(std::move(kept));
    co_return true;
}

}  // namespace ovelmere
