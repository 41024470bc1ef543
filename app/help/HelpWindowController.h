#pragma once

#include <optional>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ovelmere::platform {
class Preferences;
}

namespace ovelmere::help {

class HelpContentView;
class HelpImageCache;
class HelpWindowModel;

// The help window: dark, 1000 × 680 at first, never smaller than 720 × 460. Ctrl+F (with or
// without Shift) asks the content to focus its search field.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

signals:
    void findRequested();
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
};

// Owns the one help window while it is open. `show` opens it, or brings the open one forward
// and opens the asked-for topic there. Closing the window ends its model and resets the cache.
class HelpWindowController : public QObject {
    Q_OBJECT
public:
    // `preferences` may be null; `resourceRoot` is the folder of topics and illustrations.
    HelpWindowController(HelpImageCache& cache, platform::Preferences* preferences, QString resourceRoot,
                         QObject* parent = nullptr);
    ~HelpWindowController() override;

    void show(std::optional<QString> topicId = std::nullopt);
    void close();

    HelpWindow* window() const { return m_window; }
    HelpWindowModel* model() const { return m_model; }
    HelpContentView* contentView() const { return m_content; }

private:
    void create(const std::optional<QString>& topicId);
    void windowClosing();

    HelpImageCache& m_cache;
    platform::Preferences* m_preferences;
    QString m_resourceRoot;
    QPointer<HelpWindow> m_window;
    HelpWindowModel* m_model = nullptr;
    HelpContentView* m_content = nullptr;
};

}  // namespace ovelmere::help
