#include "app/infrastructure/widgets/SidePanelFace.h"

#include <QIcon>
#include <QToolButton>

namespace ovelmere {

void giveSidePanelFace(QToolButton& button, SidePanelFace face)
{
    struct Face {
        const char* icon;
        const char16_t* glyph;
    };
    const Face faces[] = {{"sidebar-show", u"\u25E7"}, {"x-office-calendar", u"\u25A6"},
                          {"sidebar-show-right", u"\u25E8"}};
    const Face& chosen = faces[static_cast<int>(face)];
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(chosen.icon));
    if (icon.isNull())
        button.setText(QString::fromUtf16(chosen.glyph));
    else
        button.setIcon(icon);
    button.setFixedSize(22, 22);
    button.setAutoRaise(true);
}

}  // namespace ovelmere
