#pragma once

#include <cassert>
#include <deque>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QTimer>

namespace ovelmere::testing {

// One modal alert as the user saw it.
struct SeenAlert {
    QString title{};
    QString informativeText{};
    QStringList buttons{};
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultButton{};
};

// Answers the modal alerts that come up while it lives, in order, by clicking the button with
// the given title, and records each one. An alert beyond the answers is closed with its escape
// or default button so that a test never hangs.
class AlertAnswerer {
public:
    explicit AlertAnswerer(QStringList answers)
        : m_answers(answers.begin(), answers.end())
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerVisibleAlert(); });
        m_timer.start();
    }

    const std::vector<SeenAlert>& seen() const { return m_seen; }

private:
    void answerVisibleAlert()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* alert = qobject_cast<QMessageBox*>(widget);
            if (!alert || !alert->isVisible() || m_handled.contains(alert))
                continue;
            m_handled.push_back(alert);
            SeenAlert seen{alert->text(), alert->informativeText(), {}, alert->icon(), {}};
            for (QAbstractButton* button : alert->buttons())
                seen.buttons << button->text();
            if (alert->defaultButton())
                seen.defaultButton = alert->defaultButton()->text();
            m_seen.push_back(seen);
            const QString answer = m_answers.empty() ? QString() : m_answers.front();
            if (!m_answers.empty())
                m_answers.pop_front();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == answer)
                    chosen = button;
            if (!chosen)
                chosen = alert->escapeButton() ? alert->escapeButton() : alert->buttons().value(0);
            QTimer::singleShot(0, chosen, &QAbstractButton::click);
            return;
        }
    }

    std::deque<QString> m_answers;
    std::vector<SeenAlert> m_seen;
    QList<QPointer<QMessageBox>> m_handled;
    QTimer m_timer;
};

}  // namespace ovelmere::testing

namespace ovelmere::testing {

// The one QApplication of a test program, the one its main() made if it did; widgets need it
// before anything else.
inline QApplication& ensureApplication()
{
    static int argc = 1;
    static char name[] = "OvelmereTest";
    static char* argv[] = {name, nullptr};
    // A QCoreApplication made first cannot serve widgets, and a second application object is a bug.
    assert(!QCoreApplication::instance() || qobject_cast<QApplication*>(QCoreApplication::instance()));
    // Never destroyed: Qt's own statics go first at exit, and a static QApplication would crash then.
    static QApplication* application = QCoreApplication::instance()
                                           ? static_cast<QApplication*>(QCoreApplication::instance())
                                           : new QApplication(argc, argv);
    return *application;
}

}  // namespace ovelmere::testing
