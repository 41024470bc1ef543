/*
 * Lays out the Help window's content, a sidebar beside a topic page with a navigation bar above
 * and a text size bar below, and keeps it in step with HelpWindowModel. Buttons, menu entries and
 * links call the model; its signals come back to refresh, which updates the navigation bar and has
 * showTopic build or drop the page. A new text size goes through setHelpTextScale instead, which
 * stores it and forces a rebuild. Between pages m_topicView is null.
 */
#include "app/help/HelpContentView.h"

#include <cmath>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/help/HelpHeadings.h"
#include "app/help/HelpPalette.h"
#include "app/help/HelpSidebar.h"
#include "app/help/HelpSidebarGroup.h"
#include "app/help/HelpStyle.h"
#include "app/help/HelpTopicView.h"
#include "app/help/HelpWindowModel.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere::help {

namespace {

// The glyph is the button's text, so the accessible name has to say in words what it does.
QToolButton* navigationButton(const QString& glyph, const QString& tooltip, const QString& accessibleName)
{
    auto* button = new QToolButton;
    button->setText(glyph);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setAccessibleName(accessibleName);
    button->setFont(helpFont(15));
    return button;
}

// The style selects by object name, so the background and border apply to the bar and not to the
// widgets inside it.
QWidget* bar(const QString& name, bool lineAtTop)
{
    auto* widget = new QFrame;
    widget->setObjectName(name);
    widget->setStyleSheet(QStringLiteral("#%1 { background: %2; border: none; border-%3: 1px solid %4; }")
                              .arg(name, HelpPalette::gray35().name(), lineAtTop ? "top" : "bottom",
                                   HelpPalette::gray56().name()));
    return widget;
}

// Hundredths as whole slider steps. Rounding matters: 1.15 * 100 falls just below 115 in floating
// point, and a plain cast would give 114.
int sliderPosition(double scale)
{
    return int(std::lround(scale * 100));
}

}  // namespace

// The stored scale is read before the body runs, because makeTextSizeBar sets the slider from it.
// The view's slots and buttons keep using model, which must outlive them; preferences may be null,
// and the scale is then not stored.
HelpContentView::HelpContentView(HelpWindowModel& model, HelpImageCache& cache, HelpTopicLoader loader,
                                 platform::Preferences* preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_cache(cache)
    , m_loader(std::move(loader))
    , m_preferences(preferences)
    , m_textScale(storedTextScale(preferences))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    m_sidebar = new HelpSidebar(m_model, m_expandedGroups);
    m_sidebar->setMinimumWidth(210);
    m_sidebar->setMaximumWidth(360);
    split->addWidget(m_sidebar);

    auto* detail = new QWidget;
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    detailColumn->addWidget(makeNavigationBar());
    m_main = new QStackedWidget;
    m_status = new QLabel;
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setMargin(16);
    m_status->setAutoFillBackground(true);
    m_status->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }")
                                .arg(HelpPalette::secondaryText().name(), HelpPalette::gray35().name()));
    m_main->addWidget(m_status);
    m_topicHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(m_topicHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_main->addWidget(m_topicHolder);
    detailColumn->addWidget(m_main, 1);
    detailColumn->addWidget(makeTextSizeBar());
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 740});

    connect(&m_model, &HelpWindowModel::findRequestGenerationChanged, this, [this] { m_sidebar->focusSearch(); });
    // The first selection has no previous topic and reveals nothing. refresh is connected to the
    // same signal further down and so runs after this.
    connect(&m_model, &HelpWindowModel::selectedTopicIdChanged, this, [this](const std::optional<QString>& previous) {
        if (previous)
            revealSelectedTopic();
    });
    // Acts just on the step from searching to not searching, which m_wasSearching detects; typing
    // further letters leaves the groups as they are.
    connect(&m_model, &HelpWindowModel::searchTextChanged, this, [this] {
        const bool searching = m_model.isSearching();
        if (m_wasSearching && !searching)
            revealSelectedTopic();
        m_wasSearching = searching;
    });
    connect(&m_model, &HelpWindowModel::scrollRequestChanged, this, &HelpContentView::revealSelectedTopic);
    // The braced list needs signals of one type; selectedTopicIdChanged carries the previous topic
    // and is connected by itself.
    for (auto signal : {&HelpWindowModel::isLoadingChanged, &HelpWindowModel::topicsChanged,
                        &HelpWindowModel::historyIndexChanged, &HelpWindowModel::historyCountChanged})
        connect(&m_model, signal, this, &HelpContentView::refresh);
    connect(&m_model, &HelpWindowModel::selectedTopicIdChanged, this, &HelpContentView::refresh);
    // Comes last because it touches the buttons, title, menu and stack made above.
    refresh();
}

// Falls back to the default when there are no preferences, no stored value or a value that is not
// a number.
double HelpContentView::storedTextScale(const platform::Preferences* preferences)
{
    if (!preferences)
        return kDefaultTextScale;
    const auto value = preferences->value(kTextScaleKey);
    if (!value || !value->is_number())
        return kDefaultTextScale;
    return value->get<double>();
}

QWidget* HelpContentView::makeNavigationBar()
{
    QWidget* navigation = bar(QStringLiteral("helpNavigationBar"), false);
    navigation->setFixedHeight(38);
    auto* row = new QHBoxLayout(navigation);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    m_back = navigationButton(QStringLiteral("\u2039"), QStringLiteral("Go back"), QStringLiteral("Back"));
    m_forward = navigationButton(QStringLiteral("\u203A"), QStringLiteral("Go forward"), QStringLiteral("Forward"));
    m_home = navigationButton(QStringLiteral("\u2302"), QStringLiteral("Help Home"), QStringLiteral("Help Home"));
    // The buttons change the model alone; the view follows when the model's signals reach refresh.
    connect(m_back, &QToolButton::clicked, &m_model, &HelpWindowModel::goBack);
    connect(m_forward, &QToolButton::clicked, &m_model, &HelpWindowModel::goForward);
    connect(m_home, &QToolButton::clicked, &m_model, &HelpWindowModel::goHome);
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_home);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedHeight(18);
    separator->setStyleSheet(QStringLiteral("color: %1;").arg(HelpPalette::gray56().name()));
    row->addWidget(separator);
    m_title = new QLabel(QStringLiteral("Ovelmere Help"));
    m_title->setFont(helpFont(13, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(HelpPalette::white().name()));
    row->addWidget(m_title);
    row->addStretch(1);
    m_headingMenu = new QToolButton;
    m_headingMenu->setText(QStringLiteral("On This Page"));
    m_headingMenu->setAccessibleName(QStringLiteral("On This Page"));
    m_headingMenu->setToolTip(QStringLiteral("Jump to a heading in this topic"));
    m_headingMenu->setAutoRaise(true);
    m_headingMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_headingMenu);
    menu->setAccessibleName(QStringLiteral("On This Page"));
    m_headingMenu->setMenu(menu);
    // Refilled on each opening, so the entries belong to the topic selected at that moment.
    connect(menu, &QMenu::aboutToShow, this, &HelpContentView::fillHeadingMenu);
    fillHeadingMenu();
    row->addWidget(m_headingMenu);
    return navigation;
}

QWidget* HelpContentView::makeTextSizeBar()
{
    QWidget* sizeBar = bar(QStringLiteral("helpTextSizeBar"), true);
    auto* row = new QHBoxLayout(sizeBar);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(8);
    row->addStretch(1);
    auto letter = [](double size) {
        auto* label = new QLabel(QStringLiteral("A"));
        label->setFont(helpFont(size));
        label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(HelpPalette::secondaryText().name()));
        label->setAccessibleName(QString());
        return label;
    };
    row->addWidget(letter(11));
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setRange(sliderPosition(kMinimumTextScale), sliderPosition(kMaximumTextScale));
    m_slider->setFixedWidth(160);
    // Set before valueChanged is connected, so that building the bar does not run
    // setHelpTextScale.
    m_slider->setValue(sliderPosition(m_textScale));
    m_slider->setToolTip(QStringLiteral("Adjust Help article text size"));
    m_slider->setAccessibleName(QStringLiteral("Help text size"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { setHelpTextScale(value / 100.0); });
    // During a drag setHelpTextScale stores each new value but leaves synchronising to this
    // release.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_preferences)
            m_preferences->synchronize();
    });
    row->addWidget(m_slider);
    row->addWidget(letter(20));
    return sizeBar;
}

void HelpContentView::setHelpTextScale(double scale)
{
    scale = std::clamp(scale, kMinimumTextScale, kMaximumTextScale);
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    // True when the call did not come from the slider. The blocker keeps the slider's rounding out
    // of the scale: 1.234, if within the limits, puts the slider at 123, and valueChanged would
    // then replace the scale with 1.23.
    if (m_slider->value() != sliderPosition(scale)) {
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(sliderPosition(scale));
    }
    if (m_preferences) {
        m_preferences->setDouble(kTextScaleKey, scale);
        // Keyboard and wheel steps have no release to wait for, so they synchronise at once.
        if (!m_slider->isSliderDown())
            m_preferences->synchronize();
    }
    // Forced, as the topic is the same and showTopic would otherwise return early.
    showTopic(true);
}

void HelpContentView::refresh()
{
    // A selection is ignored while topics load; showTopic makes the same choice and drops the
    // page.
    const HelpTopic* topic = m_model.isLoading() ? nullptr : m_model.selectedTopic();
    // Index 0 is the first entry, so there is something to go back to from 1 on.
    m_back->setEnabled(m_model.historyIndex() >= 1);
    m_forward->setEnabled(m_model.canGoForward());
    m_title->setText(topic ? topic->title : QStringLiteral("Ovelmere Help"));
    m_headingMenu->setVisible(topic != nullptr);
    if (m_model.isLoading()) {
        m_status->setText(QStringLiteral("Loading Help\u2026"));
        m_main->setCurrentWidget(m_status);
    } else if (!topic) {
        m_status->setText(QStringLiteral("No Help topics were found in the application bundle."));
        m_main->setCurrentWidget(m_status);
    }
    // When the status label has just been put up, this call drops the topic view. The next topic
    // then finds m_topicView null, is built anew and brings its holder to the front.
    showTopic(false);
}

void HelpContentView::showTopic(bool force)
{
    const HelpTopic* topic = m_model.isLoading() ? nullptr : m_model.selectedTopic();
    if (!topic) {
        dropTopicView();
        return;
    }
    // refresh also runs for history changes; a move within the open topic keeps its page.
    if (m_topicView && m_topicView->topic().id == topic->id && !force)
        return;
    // A rebuilt page at another scale returns to the reader's place in the current entry.
    std::optional<int64_t> keepBlock;
    // Read before dropTopicView, which clears m_topicView. For a different topic keepBlock stays
    // empty and no scrolling is asked for here.
    if (m_topicView && m_topicView->topic().id == topic->id && m_model.historyIndex() >= 0)
        keepBlock = m_model.history()[size_t(m_model.historyIndex())].block;
    dropTopicView();
    m_topicView = new HelpTopicView(*topic, m_textScale, m_model, m_cache, m_loader,
                                    [this](const QString& link) { openLink(link); });
    m_topicHolder->layout()->addWidget(m_topicView);
    m_main->setCurrentWidget(m_topicHolder);
    if (keepBlock)
        m_topicView->scrollToBlock(*keepBlock);
}

void HelpContentView::dropTopicView()
{
    if (!m_topicView)
        return;
    // Later: a link clicked inside the old page may be what replaces it.
    QObject::disconnect(&m_model, nullptr, m_topicView, nullptr);
    // Deletion waits for the event loop; until then the old page must neither answer model signals
    // nor show beside its successor.
    m_topicView->hide();
    m_topicView->deleteLater();
    m_topicView = nullptr;
}

void HelpContentView::fillHeadingMenu()
{
    QMenu* menu = m_headingMenu->menu();
    menu->clear();
    const HelpTopic* topic = m_model.selectedTopic();
    if (!topic)
        return;
    // The actions keep a copy of the id instead of the topic pointer, so they do not depend on the
    // topic still being there when one is chosen.
    const QString id = topic->id;
    // Block -1 is the top anchor, above block 0.
    menu->addAction(QStringLiteral("Top of Page"), this, [this, id] { m_model.navigate(id, -1); });
    for (const HelpHeading& heading : headings(*topic)) {
        const int64_t index = heading.index;
        // "&&": a menu item takes a lone "&" as its shortcut marker ("Black & White").
        QString label = heading.title;
        label.replace(u'&', QStringLiteral("&&"));
        menu->addAction(label, this, [this, id, index] { m_model.navigate(id, index); });
    }
}

void HelpContentView::revealSelectedTopic()
{
    const std::optional<QString>& selected = m_model.selectedTopicId();
    if (!selected)
        return;
    // Opens each group that holds the topic, in whichever category it appears. The set is added to
    // and not cleared, so groups already open stay open.
    for (HelpCategory category : kAllHelpCategories)
        for (const HelpSidebarGroup& group : HelpSidebarGroup::groups(category, m_model.topics()))
            for (const HelpTopic& topic : group.topics)
                if (topic.id == *selected)
                    m_expandedGroups.insert(group.id);
    m_sidebar->applyExpandedGroups();
}

// Serves as the topic view's link handler. The model gets the link first; one it does not take
// goes to the desktop's default application.
void HelpContentView::openLink(const QString& link)
{
    if (!m_model.handleLink(link))
        QDesktopServices::openUrl(QUrl(link));
}

}  // namespace ovelmere::help
