/*
 * Builds the row that tells how many photos are online-only and forwards its two buttons to the
 * owner's callbacks. Neither click changes the row, so hiding it is up to the owner.
 */
#include "app/operationlog/strip/CloudNoticeStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

CloudNoticeStatus::CloudNoticeStatus(double textScale, std::function<void()> onBuild, std::function<void()> onDismiss,
                                     QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Online-only photos"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    // The label has no sentence until setCount is called, so the owner should set the count before
    // showing the row.
    m_text = makeCalloutLabel(textScale, this);
    m_build = makeBorderlessButton(QStringLiteral("Build"), textScale, this);
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the online-only notice"), this);
    // The symbol is not kept in a member, since nothing changes it after construction.
    layout->addWidget(makeSymbolLabel(QStringLiteral("cloud"), this));
    layout->addWidget(m_text);
    layout->addWidget(m_build);
    layout->addWidget(m_dismiss);
    // The callback is moved into the connection, which lives as long as the button and this
    // widget; an empty one makes the click do nothing.
    connect(m_build, &QPushButton::clicked, this, [onBuild = std::move(onBuild)] {
        if (onBuild)
            onBuild();
    });
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
}

void CloudNoticeStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    setCalloutFont(textScale, {m_text, m_build, m_dismiss});
}

void CloudNoticeStatus::setCount(int64_t launchCloudNoticeCount)
{
    // No singular form: the sentence reads the same for one photo.
    m_text->setText(QString::fromStdString(formattedCount(launchCloudNoticeCount))
                    + QStringLiteral(" photos are online-only — build to include them."));
    m_text->setAccessibleName(m_text->text());
}

}  // namespace ovelmere
