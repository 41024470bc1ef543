/*
 * Shows one folder left by a restore as a row with its name, a line of detail and a delete button.
 * The row is fixed once built: it remembers the copy and size it was made from, and shows() lets
 * the owner decide whether to keep it or build another. Deleting is left to the callback given at
 * construction.
 */
#include "app/settings/SetAsideCopyRow.h"

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup/BackupPhrases.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/settings/SettingsControls.h"

namespace ovelmere {

// The kind is tested first, so a leftover from an interrupted restore gets its own wording even if
// it has a creation date. The size is appended when known, and a measured size of zero counts as
// known because the test is on the optional, not on the number.
QString setAsideDetailText(const SetAsideCopy& copy, std::optional<int64_t> sizeBytes)
{
    QString text;
    if (copy.kind == SetAsideCopy::Kind::abandonedStaging) {
        text = QStringLiteral("Left over from an interrupted restore");
    } else if (copy.createdAt) {
        text = QStringLiteral("Set aside ") + QString::fromStdString(setAsideDateText(*copy.createdAt));
    } else {
        text = QStringLiteral("Set aside date unknown");
    }
    if (sizeBytes)
        text += QStringLiteral(" \u00b7 ") + QString::fromStdString(byteCountText(*sizeBytes));
    return text;
}

SetAsideCopyRow::SetAsideCopyRow(SetAsideCopy copy, std::optional<int64_t> sizeBytes, bool deleteDisabled,
                                 std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent)
    , m_copy(copy)
    , m_sizeBytes(sizeBytes)
{
    // File names are bytes in the file system's encoding, so they are decoded before being shown.
    const QString name = QFile::decodeName(copy.url.filename().c_str());
    setAccessibleName(name);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 3, 0, 3);
    line->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(name, this);
    // Plain text keeps a name containing something like "<b>" from being read as markup.
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    column->addWidget(captionLabel(setAsideDetailText(copy, sizeBytes), this));
    // Stands in while the size is unknown. Nothing in this row swaps it for the result; that takes
    // a new row built with the size.
    if (!sizeBytes) {
        auto* measuring = new EstimatedProgressStatus(QStringLiteral("Calculating size\u2026"), 10, Qt::Horizontal, 80, 8,
                                                      QDateTime::currentDateTimeUtc(), this);
        measuring->setAccessibleName(QStringLiteral("Calculating size\u2026"));
        column->addWidget(measuring, 0, Qt::AlignLeft);
    }
    line->addLayout(column);
    line->addStretch(1);
    m_delete = new QPushButton(QStringLiteral("Delete\u2026"), this);
    m_delete->setAccessibleName(QStringLiteral("Delete ") + name);
    m_delete->setToolTip(copy.kind == SetAsideCopy::Kind::shelf
                             ? QStringLiteral("Permanently delete this copy and reclaim its space. It holds the catalog "
                                              "and settings from before a restore \u2014 and, if an older version of "
                                              "Ovelmere made it, that restore's thumbnails too. Your photos are not in it.")
                             : QStringLiteral("Permanently delete this copy and reclaim its space. It is a backup "
                                              "Ovelmere unpacked for a restore that never finished. Your photos are not "
                                              "in it."));
    m_delete->setEnabled(!deleteDisabled);
    // The callback is moved into the connection and lives as long as the button. An empty function
    // is accepted, and the click then does nothing.
    connect(m_delete, &QPushButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    line->addWidget(m_delete);
}

// A row built without a size stops matching as soon as the size is measured. Whether the delete
// button is enabled is not compared, so a caller keeping a row must update that through
// deleteButton().
bool SetAsideCopyRow::shows(const SetAsideCopy& copy, std::optional<int64_t> sizeBytes) const
{
    return m_copy == copy && m_sizeBytes == sizeBytes;
}

}  // namespace ovelmere
