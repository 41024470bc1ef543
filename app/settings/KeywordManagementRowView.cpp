#include "app/settings/KeywordManagementRowView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/collections/KeywordStore.h"
#include "app/settings/KeywordManagementSettingsView.h"
#include "app/settings/SettingsControls.h"

namespace ovelmere {
namespace {

QWidget* countColumn(int64_t count, const QString& title, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setFixedWidth(64);
    column->setAccessibleName(title + QStringLiteral(": ") + QString::number(count));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    auto* number = new QLabel(QString::number(count), column);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextStyle(number, TextStyle::caption);
    setMonospacedDigits(number);
    auto* label = captionLabel(title, column);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextStyle(label, TextStyle::caption2);
    stack->addWidget(number);
    stack->addWidget(label);
    return column;
}

}  // namespace

QString keywordPathText(const std::string& path)
{
    return QString::fromStdString(path).split(QChar(0x1F)).join(QStringLiteral(" \u203a "));
}

KeywordManagementRowView::KeywordManagementRowView(coreapi::KeywordManagementRow row, bool deleteDisabled,
                                                   std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent)
{
    const QString pathText = keywordPathText(row.path);
    setAccessibleName(pathText);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(4, 3, 4, 3);
    line->setSpacing(12);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    std::vector<std::string> segments;
    for (const QString& segment : QString::fromStdString(row.path).split(QChar(0x1F)))
        segments.push_back(segment.toStdString());
    names->addWidget(new KeywordPathView(std::move(segments), this));
    names->addWidget(captionLabel(keywordOriginLine(row), this));
    line->addLayout(names);
    line->addStretch(1);
    line->addWidget(countColumn(row.visibleCount, QStringLiteral("Visible"), this));
    line->addWidget(countColumn(row.hiddenCount, QStringLiteral("Hidden"), this));
    line->addWidget(countColumn(row.collectionCount, QStringLiteral("Collections"), this));
    line->addWidget(countColumn(row.totalCount, QStringLiteral("Total"), this));
    m_delete = new QToolButton(this);
    m_delete->setIcon(QIcon::fromTheme(QStringLiteral("user-trash"), QIcon::fromTheme(QStringLiteral("edit-delete"))));
    if (m_delete->icon().isNull())
        m_delete->setText(QStringLiteral("Delete"));
    m_delete->setAutoRaise(true);
    m_delete->setToolTip(QStringLiteral("Delete this keyword"));
    m_delete->setAccessibleName(QStringLiteral("Delete this keyword: ") + pathText);
    connect(m_delete, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    line->addWidget(m_delete);
    setDeleteDisabled(deleteDisabled);
}

void KeywordManagementRowView::setDeleteDisabled(bool disabled)
{
    m_delete->setEnabled(!disabled);
}

}  // namespace ovelmere
