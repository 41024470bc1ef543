#pragma once

#include <QSet>
#include <QWidget>

#include "app/help/HelpTopicLoader.h"

class QLabel;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ovelmere::platform {
class Preferences;
}

namespace ovelmere::help {

class HelpImageCache;
class HelpSidebar;
class HelpTopicView;
class HelpWindowModel;

// The help window's content: the sidebar beside a navigation bar, the topic (or a status
// message) and the text-size bar. Every link clicked inside goes to the model first.
class HelpContentView : public QWidget {
    Q_OBJECT
public:
    inline static const std::string kTextScaleKey = "helpTextScale";
    static constexpr double kDefaultTextScale = 1.15;
    static constexpr double kMinimumTextScale = 0.85;
    static constexpr double kMaximumTextScale = 1.6;

    // `preferences` may be null: the scale then lives as long as the view.
    HelpContentView(HelpWindowModel& model, HelpImageCache& cache, HelpTopicLoader loader,
                    platform::Preferences* preferences, QWidget* parent = nullptr);

    static double storedTextScale(const platform::Preferences* preferences);
    double helpTextScale() const { return m_textScale; }
    void setHelpTextScale(double scale);
    const QSet<QString>& expandedSidebarGroups() const { return m_expandedGroups; }
    // Opens every sidebar group that holds the selected topic; never closes one.
    void revealSelectedTopic();
    // A link inside help: the model's when it takes it, else the system's.
    void openLink(const QString& link);

    HelpSidebar* sidebar() const { return m_sidebar; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QToolButton* homeButton() const { return m_home; }
    QLabel* titleLabel() const { return m_title; }
    QToolButton* headingMenuButton() const { return m_headingMenu; }
    QLabel* statusLabel() const { return m_status; }
    HelpTopicView* topicView() const { return m_topicView; }
    QSlider* textSizeSlider() const { return m_slider; }

private:
    QWidget* makeNavigationBar();
    QWidget* makeTextSizeBar();
    void refresh();
    void showTopic(bool force);
    void fillHeadingMenu();
    void dropTopicView();

    HelpWindowModel& m_model;
    HelpImageCache& m_cache;
    HelpTopicLoader m_loader;
    platform::Preferences* m_preferences;
    double m_textScale = kDefaultTextScale;
    QSet<QString> m_expandedGroups;
    bool m_wasSearching = false;

    HelpSidebar* m_sidebar = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_home = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_headingMenu = nullptr;
    QStackedWidget* m_main = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_topicHolder = nullptr;
    HelpTopicView* m_topicView = nullptr;
    QSlider* m_slider = nullptr;
};

}  // namespace ovelmere::help
