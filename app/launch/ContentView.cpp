/*
 * Builds the main window's content: a stack of a loading screen, a message screen and the main
 * layout with its two tabs. The launch reports its progress through setters that store a flag and
 * call updateScreen, which picks the screen from those flags. Tab changes pass through selectTab,
 * which keeps the buttons, the page stack and the command centre in step before it emits its
 * signal. The text size and the RAW + JPEG switch follow the preferences through an observer that
 * hops to the view's thread.
 */
#include "app/launch/ContentView.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/ActiveTabCommandCenter.h"
#include "app/launch/AdditiveImportRestart.h"
#include "app/launch/DarkPalette.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/launch/TabPickerAccessibility.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr char kShowRawJpegPairsAsOne[] = "showRawJpegPairsAsOne";
// The least height; applyTextScale raises it when larger text needs more.
constexpr int kTabPickerBarHeight = 38;
constexpr int kTabPickerToggleGap = 12;  // least space between the picker and the toggle
// The tab picker: the current tab stands out by its panel, border and weight, not by colour alone.
constexpr char kTitleBarStyle[] =
    "QWidget#tabPickerBar { background: #1A1A1A; }"
    "QToolButton[tabButton=\"true\"] { color: #C8C8C8; background: transparent; border: 1px solid transparent;"
    " border-radius: 6px; padding: 4px 14px; }"
    "QToolButton[tabButton=\"true\"]:hover { background: #262626; }"
    "QToolButton[tabButton=\"true\"]:checked { color: #FFFFFF; background: #3A3A3A; border: 1px solid #6A6A6A;"
    " font-weight: 600; }"
    "QToolButton[tabButton=\"true\"]:focus { border: 1px solid #7CB0FF; }";

// The bar's two items: the picker centred in the whole bar and the toggle at its trailing end. When
// the bar is too narrow for that, the picker moves left of centre rather than under the toggle.
class TabPickerBarLayout : public QLayout {
public:
    // Passing the bar to QLayout makes this its layout. The order of adding gives the items their
    // roles: first the picker, then the toggle.
    explicit TabPickerBarLayout(QWidget* bar) : QLayout(bar) {}
    ~TabPickerBarLayout() override
    {
        // A layout owns its items but not the widgets in them, which belong to the bar.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        // Qt walks a layout by raising the index until it gets null, so an index out of range must
        // be answered and not trusted.
        return index >= 0 && index < count() ? m_items[size_t(index)] : nullptr;
    }
    // Hands the item to the caller, who must delete it. Qt also uses this to drop the item of a
    // widget that is removed or destroyed.
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = m_items[size_t(index)];
        m_items.erase(m_items.begin() + index);
        return item;
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        const QMargins margins = contentsMargins();
        int width = margins.left() + margins.right(), height = 0;
        for (QLayoutItem* item : m_items) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        // The gap is counted only when there are two items to part. A picker of 180 and a toggle
        // of 160 with side margins of 16 need 180 + 160 + 32 + 12 = 384.
        return {width + kTabPickerToggleGap * int(m_items.size() > 1), height + margins.top() + margins.bottom()};
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        // The placement below indexes both items, so it waits until both are there.
        if (m_items.size() != 2)
            return;
        const QRect inside = rect.marginsRemoved(contentsMargins());
        const QSize picker = m_items[0]->sizeHint(), toggle = m_items[1]->sizeHint();
        // QRect::right() is the last column inside the rectangle, one less than left plus width,
        // hence the 1.
        const int toggleLeft = inside.right() + 1 - toggle.width();
        const int centred = rect.left() + (rect.width() - picker.width()) / 2;
        // With margins of 16, a picker of 180 and a toggle of 160, a bar of 800 puts the toggle at
        // 624 and the picker at its centred 310. A bar of 400 puts the toggle at 224, so the
        // picker moves from 110 to 32. The outer max keeps it from leaving the bar at the leading
        // edge.
        const int pickerLeft = std::max(inside.left(), std::min(centred, toggleLeft - kTabPickerToggleGap - picker.width()));
        const auto middle = [&](const QSize& size) { return inside.top() + (inside.height() - size.height()) / 2; };
        // Laid out left to right, then mirrored for a right-to-left window: the toggle keeps the trailing end.
        const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
        const auto placed = [&](const QRect& box) { return QStyle::visualRect(direction, rect, box); };
        m_items[0]->setGeometry(placed(QRect(QPoint(pickerLeft, middle(picker)), picker)));
        m_items[1]->setGeometry(placed(QRect(QPoint(toggleLeft, middle(toggle)), toggle)));
    }

private:
    std::vector<QLayoutItem*> m_items;
};

}  // namespace

ContentView::ContentView(platform::Preferences& preferences, ActiveTabCommandCenter& commandCenter,
                         QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_commandCenter(commandCenter)
{
    setObjectName(QStringLiteral("contentView"));
    setAutoFillBackground(true);
    setPalette(darkPalette());
    // Must come before makeMainLayout, which creates the picker: an accessible interface made
    // earlier would be kept without the picker's own behaviour.
    installTabPickerAccessibility();
    m_additiveImportRestart = new AdditiveImportRestart(m_preferences, this);

    m_screens = new QStackedWidget(this);
    m_launchScreen = makeLaunchScreen();
    m_messageScreen = makeMessageScreen();
    m_mainLayout = makeMainLayout();
    // Needs the main layout, the tab buttons and the toggle, so it follows the three make
    // functions.
    applyTextScale();
    m_screens->addWidget(m_launchScreen);
    m_screens->addWidget(m_messageScreen);
    m_screens->addWidget(m_mainLayout);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screens);

    // Preference observers run on the thread that made the change; the view updates on its own.
    QPointer self(this);
    // The other keys are dropped on the calling thread, so unrelated preference changes cost the
    // view nothing.
    m_preferencesObserver = m_preferences.addObserver([self](const std::string& key) {
        if (key != kTextSizePreferenceKey && key != kShowRawJpegPairsAsOne)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (!self)
                    return;
                self->applyTextScale();
                // The new state came from the preferences. Without the blocker, toggled would fire
                // and write it straight back.
                const QSignalBlocker quiet(self->m_rawJpegToggle);
                self->m_rawJpegToggle->setChecked(self->m_preferences.boolValue(kShowRawJpegPairsAsOne));
            },
            Qt::QueuedConnection);
    });
    // Shows the screen for the initial flags before the launch has reported anything.
    updateScreen();
}

ContentView::~ContentView()
{
    // The callback must not stay registered once the view is gone. This also means that the
    // preferences have to outlive the view.
    m_preferences.removeObserver(m_preferencesObserver);
}

QWidget* ContentView::makeLaunchScreen()
{
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("launchScreen"));
    auto* layout = new QVBoxLayout(screen);
    layout->setSpacing(12);
    layout->addStretch();
    auto* progress = new QProgressBar;
    // Equal minimum and maximum make the bar a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    progress->setTextVisible(false);
    progress->setAccessibleName(QStringLiteral("Loading"));
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    auto* loading = new QLabel(QStringLiteral("Loading…"));
    // Uses scaledFont's default scale. applyTextScale touches only the main layout, so this screen
    // does not follow later changes.
    loading->setFont(scaledFont(TextStyle::body));
    loading->setStyleSheet(QStringLiteral("color: rgba(224,224,224,160);"));
    layout->addWidget(loading, 0, Qt::AlignHCenter);
    layout->addStretch();
    return screen;
}

QWidget* ContentView::makeMessageScreen()
{
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("messageScreen"));
    auto* layout = new QVBoxLayout(screen);
    layout->setSpacing(12);
    layout->addStretch();
    // Left empty here; updateScreen fills it in when there is trouble to report.
    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("launchMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    auto* close = new QPushButton(QStringLiteral("Close Ovelmere"));
    close->setObjectName(QStringLiteral("closeOvelmere"));
    close->setToolTip(QStringLiteral("Close Ovelmere (Ctrl+Q)"));
    applyCancelDialogButtonStyle(*close);
    // The button only asks. Whoever listens to closeRequested decides how the application ends.
    connect(close, &QPushButton::clicked, this, &ContentView::closeRequested);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    layout->addStretch();
    return screen;
}

QWidget* ContentView::makeMainLayout()
{
    auto* main = new QWidget;
    main->setObjectName(QStringLiteral("mainLayout"));
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBar = new QWidget;
    m_tabPickerBar = titleBar;
    titleBar->setObjectName(QStringLiteral("tabPickerBar"));
    titleBar->setFixedHeight(kTabPickerBarHeight);
    titleBar->setAttribute(Qt::WA_StyledBackground);
    titleBar->setStyleSheet(QString::fromUtf8(kTitleBarStyle));
    auto* bar = new TabPickerBarLayout(titleBar);
    bar->setContentsMargins(16, 0, 16, 0);
    m_tabPicker = new QButtonGroup(this);
    m_tabPicker->setExclusive(true);
    auto* pickerGroup = new QWidget;
    // The accessibility properties come first: the interface is made, and kept, at the first change.
    pickerGroup->setProperty("tabPicker", true);
    pickerGroup->setObjectName(QStringLiteral("tabPicker"));
    pickerGroup->setAccessibleName(QStringLiteral("View"));
    auto* picker = new QHBoxLayout(pickerGroup);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(4);
    const std::pair<const char*, const char*> tabs[] = {{"Photos", "image-x-generic"}, {"Browse", "folder-pictures"}};
    for (int index = 0; index < 2; ++index) {
        auto* button = new QToolButton;
        // The style sheet selects the tab buttons by this property, so without it a button would
        // miss the bar's look.
        button->setProperty("tabButton", true);
        button->setText(QString::fromUtf8(tabs[index].first));
        button->setObjectName(QStringLiteral("tab") + button->text());
        // A theme without the icon gives an empty one, and the button still shows its text.
        button->setIcon(QIcon::fromTheme(QString::fromUtf8(tabs[index].second)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAccessibleName(button->text());
        button->setAccessibleDescription(QStringLiteral("Shows the ") + button->text() + QStringLiteral(" tab."));
        // The ids 0 and 1 are also the page numbers in m_tabStack, so the order of `tabs` must
        // match the order in which the panes are added.
        m_tabPicker->addButton(button, index);
        picker->addWidget(button);
    }
    m_tabPicker->button(0)->setChecked(true);
    // idClicked reports clicks and not setChecked calls, so selectTab can check a button without
    // being called again.
    connect(m_tabPicker, &QButtonGroup::idClicked, this,
            [this](int id) { selectTab(id == 1 ? TabSelection::browse : TabSelection::photos); });
    bar->addWidget(pickerGroup);

    m_rawJpegToggle = new QCheckBox(QStringLiteral("Collapse RAW + JPEG"));
    m_rawJpegToggle->setObjectName(QStringLiteral("rawJpegCollapseToggle"));
    m_rawJpegToggle->setAccessibleName(m_rawJpegToggle->text());
    m_rawJpegToggle->setToolTip(QStringLiteral(
        "Shows one picture for a RAW and a JPEG (or HEIC/HEIF) that share a name and a folder: the lighter file "
        "shows and the RAW is hidden. Off shows both. Applies to Photos and Browse."));
    // Set before toggled is connected, so that loading the stored state does not write it back.
    m_rawJpegToggle->setChecked(m_preferences.boolValue(kShowRawJpegPairsAsOne));
    connect(m_rawJpegToggle, &QCheckBox::toggled, this,
            [this](bool on) { m_preferences.setBool(kShowRawJpegPairsAsOne, on); });
    bar->addWidget(m_rawJpegToggle);
    column->addWidget(titleBar);

    m_tabStack = new QStackedWidget;
    m_tabStack->setObjectName(QStringLiteral("tabStack"));
    // Empty panes hold the two places until setTabContent replaces them. Their accessible names
    // pass to contents that have none.
    for (const auto& [name, title] : {std::pair{"photosTab", "Photos"}, std::pair{"browseTab", "Browse"}}) {
        auto* pane = new QWidget;
        pane->setObjectName(QString::fromUtf8(name));
        pane->setAccessibleName(QString::fromUtf8(title));
        m_tabStack->addWidget(pane);
    }
    column->addWidget(m_tabStack, 1);
    return main;
}

void ContentView::setBootstrapComplete()
{
    m_bootstrapComplete = true;
    // selectTab informs the command centre only when the tab changes, so the tab selected at this
    // moment is announced here.
    m_commandCenter.setActiveTab(m_selectedTab == TabSelection::browse ? ActiveTabCommandCenter::Tab::browse
                                                                      : ActiveTabCommandCenter::Tab::photos);
    // From now on the main layout stays in front: updateScreen tests this flag first, and nothing
    // here clears it.
    updateScreen();
}

void ContentView::setRetryingRestoreHandoff(bool retrying)
{
    m_retryingRestoreHandoff = retrying;
    updateScreen();
}

void ContentView::setCatalogLaunchFailed(bool failed)
{
    m_catalogLaunchFailed = failed;
    updateScreen();
}

void ContentView::setLaunchAllowsAdditiveImportRestart(bool allows)
{
    m_launchAllowsAdditiveImportRestart = allows;
    // The restart task starts out not allowed, so unfinished imports stay held back until the
    // launch passes true.
    m_additiveImportRestart->setLaunchAllowsRestart(allows);
}

void ContentView::selectTab(TabSelection tab)
{
    // Done before the early return, so the button agrees with the tab even when the tab is already
    // selected.
    m_tabPicker->button(tab == TabSelection::browse ? 1 : 0)->setChecked(true);
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    // Both tabs stay alive with their pages and selections; only the visible one changes.
    m_tabStack->setCurrentIndex(tab == TabSelection::browse ? 1 : 0);
    m_commandCenter.setActiveTab(tab == TabSelection::browse ? ActiveTabCommandCenter::Tab::browse
                                                            : ActiveTabCommandCenter::Tab::photos);
    // Emitted last, so listeners find the page and the command centre already switched.
    emit tabDidChange();
}

void ContentView::setTabContent(TabSelection tab, QWidget* content)
{
    // `content` must not be null, and the stack becomes its parent. Inserting it at `index` pushes
    // the old page one place on, which is why `old` is fetched first.
    const int index = tab == TabSelection::browse ? 1 : 0;
    QWidget* old = m_tabStack->widget(index);
    if (content->accessibleName().isEmpty())
        content->setAccessibleName(old->accessibleName());
    m_tabStack->insertWidget(index, content);
    m_tabStack->removeWidget(old);
    // removeWidget takes a page out of the stack without deleting it, so it is deleted here, once
    // control is back in the event loop.
    old->deleteLater();
    // Swapping pages can move the stack's current one. With Photos in front, replacing it leaves
    // the order new, old, Browse with the old page current, and removing that would bring Browse
    // forward.
    m_tabStack->setCurrentIndex(m_selectedTab == TabSelection::browse ? 1 : 0);
}

double ContentView::textScale() const
{
    // Read from the preferences at each call and not cached, so the result is current after a
    // change.
    return currentTextScale(m_preferences);
}

// Runs at construction and after an observed preference change. A view or helper below the main
// layout joins in by having a slot or invokable method setTextScale(double), which is found by
// name and called directly; objects without it are passed over.
void ContentView::applyTextScale()
{
    const double scale = textScale();
    m_mainLayout->setProperty("uiTextScale", scale);
    const QFont body = scaledFont(TextStyle::body, scale);
    m_mainLayout->setFont(body);
    // Under the bar's style sheet a widget stops taking its parent's font once polished: the
    // tab buttons and the toggle get theirs here, and the bar grows to hold the buttons.
    int buttonHeight = 0;
    for (QAbstractButton* button : m_tabPicker->buttons()) {
        button->setFont(body);
        // The style sheet's padding and border count in sizeHint only once the button is polished,
        // so this must come before the measurement.
        button->ensurePolished();
        buttonHeight = std::max(buttonHeight, button->sizeHint().height());
    }
    m_rawJpegToggle->setFont(body);
    // The 2 leaves a point above and below the buttons. A button height of 30 keeps the bar at 38,
    // while 44 makes it 46.
    m_tabPickerBar->setFixedHeight(std::max(kTabPickerBarHeight, buttonHeight + 2));
    // Views that size their own texts (the query headers, the page pill, the status strips) and the
    // objects that make such views follow the new scale too.
    for (QObject* object : m_mainLayout->findChildren<QObject*>())
        if (object->metaObject()->indexOfMethod("setTextScale(double)") >= 0)
            QMetaObject::invokeMethod(object, "setTextScale", Qt::DirectConnection, Q_ARG(double, scale));
}

// The flags are ranked: a finished bootstrap wins over trouble, and trouble wins over loading.
// When the open failed and a restore is being retried as well, the retry message is shown.
void ContentView::updateScreen()
{
    if (m_bootstrapComplete) {
        m_screens->setCurrentWidget(m_mainLayout);
        return;
    }
    if (m_catalogLaunchFailed || m_retryingRestoreHandoff) {
        m_message->setText(m_retryingRestoreHandoff
                               ? QStringLiteral("Ovelmere could not finish opening the restored library. New imports "
                                                "will wait while it retries.")
                               : QStringLiteral("The catalog could not be opened."));
        m_screens->setCurrentWidget(m_messageScreen);
        return;
    }
    m_screens->setCurrentWidget(m_launchScreen);
}

// Names the screen in front by comparing widgets, so it reports what the stack shows and not what
// the flags say.
QString ContentView::currentScreen() const
{
    if (m_screens->currentWidget() == m_mainLayout)
        return QStringLiteral("main");
    if (m_screens->currentWidget() == m_messageScreen)
        return QStringLiteral("message");
    return QStringLiteral("launch");
}

QString ContentView::messageText() const
{
    // The text last set, which remains after another screen has taken over; empty if there was no
    // trouble.
    return m_message->text();
}

}  // namespace ovelmere
