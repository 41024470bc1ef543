/*
 * Shows a warning row under a divider line, with a symbol, a wrapped text and a dismiss button.
 * The constructor creates the widgets once and leaves their scaled measures to `setTextScale`,
 * which can be called again when the text size changes. Dismissing runs the caller's function and
 * nothing more, so hiding or removing the row is up to that function.
 */
#include "app/gallery/panes/SelectAllReadFailedStatus.h"

#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

// The text contains typographic characters, so it has to be read as UTF-8, as both uses below do.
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
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("selectAllReadFailedDivider"));
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("selectAllReadFailedRow"));
    // Without this a plain child widget would not paint its palette's window colour. The grey
    // equals `GallerySidePanel::panelGrey` but is written out here, so the two change separately.
    m_row->setAutoFillBackground(true);
    QPalette rowPalette = m_row->palette();
    rowPalette.setColor(QPalette::Window, QColor(81, 81, 81));
    m_row->setPalette(rowPalette);
    column->addWidget(m_row);
    m_rowLayout = new QHBoxLayout(m_row);

    m_symbol = new QLabel(m_row);
    m_symbol->setObjectName(QStringLiteral("selectAllReadFailedSymbol"));
    m_symbol->setAccessibleName(QStringLiteral("Warning"));
    m_text = new QLabel(QString::fromUtf8(notice()), m_row);
    m_text->setObjectName(QStringLiteral("selectAllReadFailedText"));
    m_text->setWordWrap(true);
    m_dismiss = new QPushButton(m_row);
    m_dismiss->setObjectName(QStringLiteral("selectAllReadFailedDismiss"));
    m_dismiss->setFlat(true);
    // The style's own icon steps in when the icon theme has no such name.
    m_dismiss->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                        style()->standardIcon(QStyle::SP_DialogCloseButton)));
    m_dismiss->setToolTip(QStringLiteral("Dismiss this message."));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    // The callback moves into the connection and lives as long as it does; an empty one makes the
    // click do nothing.
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
    m_rowLayout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // The text takes all spare width; symbol and button keep their own.
    m_rowLayout->addWidget(m_text, 1, Qt::AlignVCenter);
    m_rowLayout->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    // Last, because it works on the layout, labels and button created above.
    setTextScale(textScale);
}

void SelectAllReadFailedStatus::setTextScale(double scale)
{
    // Rounds to whole points: at scale 1.25 the margins 12 and 7 become 15 and 9, and the spacing
    // 8 becomes 10.
    const auto points = [scale](double base) { return static_cast<int>(std::lround(base * scale)); };
    m_rowLayout->setContentsMargins(points(12), points(7), points(12), points(7));
    m_rowLayout->setSpacing(points(8));
    const QFont font = scaledFont(TextStyle::callout, scale);
    // Symbol and button icon are as high as the font, so they grow with the text.
    const int side = QFontMetrics(font).height();
    m_symbol->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                         style()->standardIcon(QStyle::SP_MessageBoxWarning))
                            .pixmap(side, side, QIcon::Disabled));
    m_text->setFont(font);
    // At most two lines of the callout font.
    m_text->setMaximumHeight(2 * QFontMetrics(font).lineSpacing() + 2);
    m_dismiss->setIconSize(QSize(side, side));
}

}  // namespace ovelmere
