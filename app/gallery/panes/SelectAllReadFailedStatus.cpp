#include "app/gallery/panes/SelectAllReadFailedStatus.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

const char* SelectAllReadFailedStatus::notice()
{
    return "Select All didn’t finish — the catalog couldn’t be read, so your selection is unchanged. Try Select All "
           "again.";
}

SelectAllReadFailedStatus::SelectAllReadFailedStatus(double textScale, std::function<void()> onDismiss,
                                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("selectAllReadFailedStatus"));
    setAccessibleName(QString::fromUtf8(notice()));
    const QFont font = scaledFont(TextStyle::callout, textScale);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("selectAllReadFailedSymbol"));
    const int side = QFontMetrics(font).height();
    symbol->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                       style()->standardIcon(QStyle::SP_MessageBoxWarning))
                          .pixmap(side, side, QIcon::Disabled));
    symbol->setAccessibleName(QStringLiteral("Warning"));
    auto* text = new QLabel(QString::fromUtf8(notice()), this);
    text->setObjectName(QStringLiteral("selectAllReadFailedText"));
    text->setFont(font);
    text->setWordWrap(true);
    // At most two lines of the callout font.
    text->setMaximumHeight(2 * QFontMetrics(font).lineSpacing() + 2);
    auto* dismiss = new QPushButton(this);
    dismiss->setObjectName(QStringLiteral("selectAllReadFailedDismiss"));
    dismiss->setFlat(true);
    dismiss->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                      style()->standardIcon(QStyle::SP_DialogCloseButton)));
    dismiss->setIconSize(QSize(side, side));
    dismiss->setToolTip(QStringLiteral("Dismiss this message."));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    connect(dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    row->addWidget(dismiss, 0, Qt::AlignTop);
}

}  // namespace ovelmere
