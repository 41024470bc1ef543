#pragma once

#include <functional>

#include <QAction>

namespace ovelmere {

// A menu item that runs its stored handler, once per choice. The enabled state its builder
// sets stands. Main thread.
class ClosureMenuItem : public QAction {
    Q_OBJECT
public:
    ClosureMenuItem(const QString& title, std::function<void()> handler, QObject* parent = nullptr);

private:
    std::function<void()> m_handler;
};

}  // namespace ovelmere
