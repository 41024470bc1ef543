#include "app/gallery/menus/ClosureMenuItem.h"

namespace ovelmere {

ClosureMenuItem::ClosureMenuItem(const QString& title, std::function<void()> handler, QObject* parent)
    : QAction(title, parent)
    , m_handler(std::move(handler))
{
    connect(this, &QAction::triggered, this, [this] {
        // A copy: the handler may drop the menu, and with it this item, while it runs.
        const std::function<void()> handler = m_handler;
        if (handler)
            handler();
    });
}

}  // namespace ovelmere
