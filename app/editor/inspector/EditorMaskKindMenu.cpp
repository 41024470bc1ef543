/*
 * Fills a caller's menu with one action for each mask kind. Titles, help text and object names
 * come from the shared mask type helpers, and a triggered action hands its kind to the callback.
 */
#include "app/editor/inspector/EditorMaskKindMenu.h"

#include <QAction>
#include <QMenu>

#include "app/editor/model/EditorMaskTypes.h"

namespace ovelmere {

using editing::MaskKind;

namespace {

constexpr MaskKind kMenuOrder[] = {MaskKind::subject,        MaskKind::background,     MaskKind::sky,
                                   MaskKind::person,         MaskKind::object,         MaskKind::land,
                                   MaskKind::water,          MaskKind::vegetation,     MaskKind::buildings,
                                   MaskKind::brush,          MaskKind::linearGradient, MaskKind::radialGradient,
                                   MaskKind::luminanceRange, MaskKind::colorRange};

QString entryTitle(MaskKind kind)
{
    if (kind == MaskKind::person)
        return QStringLiteral("Select People…");
    if (kind == MaskKind::object)
        return QStringLiteral("Select Object…");
    return QString::fromUtf8(editing::displayName(kind));
}

}  // namespace

void fillMaskKindMenu(QMenu& menu, const std::function<void(MaskKind)>& onSelect)
{
    bool dividerAdded = false;
    for (MaskKind kind : kMenuOrder) {
        // The divider goes in once, before the first kind that is not semantic. It parts the two
        // groups only while kMenuOrder keeps the semantic kinds together at the front.
        if (!editing::isSemantic(kind) && !dividerAdded) {
            menu.addSeparator();
            dividerAdded = true;
        }
        QAction* action = menu.addAction(entryTitle(kind));
        action->setToolTip(maskKindHelpText(kind));
        action->setObjectName(QStringLiteral("maskKind-") + QString::fromUtf8(editing::rawValue(kind)));
        // The lambda holds its own copy of the callback, because `onSelect` is a reference that
        // may be gone when the user picks an entry.
        QObject::connect(action, &QAction::triggered, &menu, [onSelect, kind] { onSelect(kind); });
    }
    menu.setToolTipsVisible(true);
}

}  // namespace ovelmere
