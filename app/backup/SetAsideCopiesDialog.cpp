#include "app/backup/SetAsideCopiesDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup/BackupPhrases.h"
#include "app/backup/BackupRestoreService.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {
namespace {

std::string dateText(const std::optional<std::chrono::system_clock::time_point>& when)
{
    return when ? setAsideDateText(*when) : "date unknown";
}

}  // namespace

SetAsideCopiesDialog::SetAsideCopiesDialog(BackupRestoreService& service, QWidget* parent)
    : QDialog(parent)
    , m_service(service)
{
    setWindowTitle(QStringLiteral("Set-Aside Copies"));
    setAccessibleName(QStringLiteral("Set-Aside Copies"));
    auto* layout = new QVBoxLayout(this);
    m_note = new QLabel;
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    m_list = new QListWidget;
    m_list->setAccessibleName(QStringLiteral("Set-aside copies"));
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox;
    m_delete = buttons->addButton(QStringLiteral("Delete\u2026"), QDialogButtonBox::ActionRole);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    m_delete->setAccessibleName(QStringLiteral("Delete"));
    done->setAccessibleName(QStringLiteral("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_delete->setEnabled(row >= 0); });
    layout->addWidget(buttons);
    showCopies();
}

void SetAsideCopiesDialog::showCopies()
{
    m_list->clear();
    for (const SetAsideCopy& copy : m_scan.copies) {
        const auto size = m_sizes.find(copy.url.string());
        const std::string detail = (copy.kind == SetAsideCopy::Kind::shelf ? "Set aside by a restore, " : "Left by a restore that did not finish, ")
                                   + dateText(copy.createdAt) + ", "
                                   + (size == m_sizes.end() ? std::string("measuring\u2026") : byteCountText(size->second));
        m_list->addItem(QFile::decodeName(copy.url.c_str()) + QStringLiteral("\n") + QString::fromStdString(detail));
    }
    m_note->setText(m_scan.listingFailure ? QString::fromStdString(*m_scan.listingFailure)
                    : m_scan.copies.empty()
                        ? QStringLiteral("There are no set-aside copies.")
                        : QStringLiteral("A full restore keeps the catalog and settings it replaced here until you delete them."));
    m_delete->setEnabled(m_list->currentRow() >= 0);
}

QCoro::Task<void> SetAsideCopiesDialog::refresh()
{
    QPointer self(this);
    const std::filesystem::path support = m_service.locations().applicationSupport();
    auto listing = runOnBlockingMetadataQueue([support] { return scanSetAsideCopies(support); });
    m_scan = co_await listing;
    if (!self)
        co_return;
    showCopies();
    for (const SetAsideCopy& copy : m_scan.copies) {
        if (m_sizes.contains(copy.url.string()))
            continue;
        const std::filesystem::path folder = copy.url;
        auto measuring = QtConcurrent::run(&setAsideSizeQueue(), [folder] { return setAsideSize(folder); });
        const int64_t size = co_await measuring;
        if (!self)
            co_return;
        m_sizes[folder.string()] = size;
        showCopies();
    }
}

QCoro::Task<void> SetAsideCopiesDialog::deleteSelected()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_scan.copies.size()))
        co_return;
    QPointer self(this);
    const SetAsideCopy copy = m_scan.copies[static_cast<size_t>(row)];
    const auto size = m_sizes.find(copy.url.string());
    const std::optional<int64_t> measured = size == m_sizes.end() ? std::nullopt : std::optional(size->second);
    auto deleting = m_service.deleteSetAsideCopy(copy, measured);
    co_await deleting;
    if (self)
        co_await refresh();
}

}  // namespace ovelmere
