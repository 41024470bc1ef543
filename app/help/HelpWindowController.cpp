/*
 * Creates the help window on demand, reuses it while it is open and lets go of it when it closes.
 * The window owns the model and the content view, so the three go together, while the image cache
 * is only borrowed and is reset at closing.
 */
#include "app/help/HelpWindowController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/help/HelpContentView.h"
#include "app/help/HelpImageCache.h"
#include "app/help/HelpStyle.h"
#include "app/help/HelpTopicLoader.h"
#include "app/help/HelpWindowModel.h"

namespace ovelmere::help {

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("help-window"));
    setWindowTitle(QStringLiteral("Ovelmere Help"));
    setAccessibleName(QStringLiteral("Ovelmere Help"));
    setMinimumSize(720, 460);
    resize(1000, 680);
    applyHelpPalette(*this);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &HelpWindow::findRequested);
    }
}

void HelpWindow::closeEvent(QCloseEvent* event)
{
    // Sent before the base class handles the event, so the controller drops its pointers while the
    // window still exists.
    emit closing();
    QWidget::closeEvent(event);
}

HelpWindowController::HelpWindowController(HelpImageCache& cache, platform::Preferences* preferences,
                                           QString resourceRoot, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_preferences(preferences)
    , m_resourceRoot(std::move(resourceRoot))
{
}

HelpWindowController::~HelpWindowController()
{
    // The window has no parent, so it must be deleted here. After a close the pointer is null and
    // this does nothing.
    delete m_window;
}

void HelpWindowController::show(std::optional<QString> topicId)
{
    if (m_window) {
        if (topicId)
            m_model->openTopic(*topicId);
    } else {
        create(topicId);
        // Only a new window is centred. One already open stays where the user put it.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    // A minimised window comes back as it was.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void HelpWindowController::create(const std::optional<QString>& topicId)
{
    m_window = new HelpWindow;
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_model = new HelpWindowModel(HelpTopicLoader(m_resourceRoot), m_window);
    m_cache.startGeneration();
    // The topic is opened before the content view is built, so the view starts with it already
    // chosen.
    if (topicId)
        m_model->openTopic(*topicId);
    m_content = new HelpContentView(*m_model, m_cache, HelpTopicLoader(m_resourceRoot), m_preferences);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // The connection belongs to the controller, which can outlive the model. The guarded pointer
    // turns null when the model is deleted.
    QPointer<HelpWindowModel> model(m_model);
    connect(m_window, &HelpWindow::findRequested, this, [model] {
        if (model)
            model->requestFind();
    });
    connect(m_window, &HelpWindow::closing, this, &HelpWindowController::windowClosing);
}

void HelpWindowController::close()
{
    if (m_window)
        m_window->close();
}

void HelpWindowController::windowClosing()
{
    // The window deletes itself, with its model and views.
    m_window.clear();
    m_model = nullptr;
    m_content = nullptr;
    m_cache.reset();
}

}  // namespace ovelmere::help
