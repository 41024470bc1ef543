/*
 * Builds and runs the query header of one tab: scope button, query sentence, media control,
 * description field and option menus in one row. Setters store what the bar shows, the refresh
 * methods rewrite texts and states from it, and applyStep chooses the full, middle or compact
 * arrangement and places the row. User actions leave as signals; the bar's own segments change
 * only when setQuery brings new ones. The draft lives in QueryHeaderFieldState, which the inline
 * field and the pop-up's field both follow.
 */
#include "app/query/QueryHeaderBar.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>
#include <QTimer>
#include <QToolButton>

#include "app/infrastructure/widgets/AccessibilityHidden.h"
#include "app/infrastructure/widgets/ScopeSymbol.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/query/FilterSegmentSummary.h"
#include "app/query/FittedHeaderText.h"
#include "app/query/QueryHeaderFieldState.h"
#include "app/query/QueryHeaderMediaControl.h"

namespace ovelmere {

namespace {

// Readable on the bar's grey (81, 81, 81): each above 4.5:1.
const QColor kBarGrey(81, 81, 81);
const QColor kCaptionGreen(0x8a, 0xf0, 0x96);
const QColor kLinkBlue(0xa8, 0xcc, 0xff);
const QColor kSecondary(0xd0, 0xd0, 0xd0);
const QColor kHoveredBlue = QColor::fromRgbF(0.55f, 0.8f, 1.0f);
const QColor kHoveredGreen = QColor::fromRgbF(0.45f, 1.0f, 0.45f);

// Sets both roles because labels draw their text with WindowText and buttons with ButtonText;
// callers need not know which kind they pass.
void colour(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The face-scope view's slot: it asks for its content's least width and no more, so no other item
// of the row shrinks for it; the sentence's stretch gives it whatever room the row has beyond.
class LeastWidthSlot : public QWidget {
public:
    QSize sizeHint() const override { return {minimumSizeHint().width(), QWidget::sizeHint().height()}; }
};

// Puts `content` in `slot` in place of what it held before.
void replaceSlotContent(QWidget* slot, QWidget* content)
{
    QLayout* layout = slot->layout();
    // takeAt hands the layout item over to the caller, so it is deleted here. The widget goes by
    // deleteLater, which keeps it alive until control is back in the event loop, even if the call
    // came from one of its own handlers. A null `content` leaves the slot empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (content)
        layout->addWidget(content);
}

const QString kTryWideHelp = QStringLiteral("Search again with Wide breadth, which finds more photos.");
const QString kSeedOnlyText = QStringLiteral("No other photos look like this one.");

const QString kFieldHelp = QStringLiteral(
    "Description Search: type what you remember and press Return to find matching photos. Press Return in an empty "
    "field to clear the search. Press Ctrl+Shift+F to put the cursor here.");

}  // namespace

QueryHeaderBar::QueryHeaderBar(Tab tab, QueryHeaderFieldState& field, double textScale, QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_fieldState(field)
    , m_scale(textScale)
{
    // Geometry stops growing at 1.25 while fonts follow the full scale. At a text scale of 1.5 the
    // bar is 44 × 1.25 = 55 high and its font is 13 × 1.5 = 19.5 points.
    const double m = std::min(textScale, 1.25);
    const QString tabName = tab == Tab::photos ? QStringLiteral("Gallery") : QStringLiteral("Browse");
    setAccessibleName(tabName + QStringLiteral(" query header"));
    setFixedHeight(static_cast<int>(std::lround(44 * m)));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBarGrey);
    setPalette(palette);
    QFont body = font();
    body.setPointSizeF(13 * textScale);
    setFont(body);

    // The row lives on a host of its own, at least as wide as its items need: a bar narrower than
    // that clips the row's trailing end instead of piling its items on one another.
    m_row = new QWidget(this);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(static_cast<int>(12 * m), 0, static_cast<int>(12 * m), 0);
    row->setSpacing(static_cast<int>(10 * m));

    m_scopeButton = new QToolButton;
    m_scopeButton->setAccessibleName(tabName + QStringLiteral(" scope"));
    m_scopeButton->setPopupMode(QToolButton::InstantPopup);
    m_scopeButton->setAutoRaise(true);
    colour(m_scopeButton, kCaptionGreen);
    auto* scopeMenu = new QMenu(m_scopeButton);
    connect(scopeMenu, &QMenu::aboutToShow, this, [this, scopeMenu] { fillScopeMenu(scopeMenu); });
    // This first fill runs before the clear buttons, the count label and the option buttons exist.
    // fillScopeMenu touches them only when there is a query or a collection, so the bar must still
    // be empty of both here.
    fillScopeMenu(scopeMenu);
    m_scopeButton->setMenu(scopeMenu);
    row->addWidget(m_scopeButton);

    m_sentence = new QWidget;
    auto* sentence = new QHBoxLayout(m_sentence);
    sentence->setContentsMargins(0, 0, 0, 0);
    sentence->setSpacing(static_cast<int>(10 * m));
    m_caption = new QLabel;
    QFont bold = body;
    bold.setBold(true);
    m_caption->setFont(bold);
    colour(m_caption, kCaptionGreen);
    sentence->addWidget(m_caption);
    m_link = new FittedHeaderLink;
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    // Enter and Leave of the link reach eventFilter this way, which keeps the hover flag that
    // styleLinks draws from.
    m_link->installEventFilter(this);
    connect(m_link, &QPushButton::clicked, this, &QueryHeaderBar::openQueryRequested);
    sentence->addWidget(m_link, 1);
    m_count = new QLabel;
    colour(m_count, kLinkBlue);
    sentence->addWidget(m_count);
    m_clearQuery = new QToolButton;
    m_clearQuery->setText(QStringLiteral("×"));
    m_clearQuery->setAutoRaise(true);
    m_clearQuery->setAccessibleName(QStringLiteral("Clear the query"));
    m_clearQuery->setToolTip(tab == Tab::browse
                                 ? QStringLiteral("Clear the query and show every photo")
                                 : QStringLiteral("Clear the query and show every photo in the current view again"));
    connect(m_clearQuery, &QToolButton::clicked, this, &QueryHeaderBar::clearQueryRequested);
    m_seedOnly = new QLabel(kSeedOnlyText);
    m_seedOnly->setAccessibleName(kSeedOnlyText);
    colour(m_seedOnly, kSecondary);
    sentence->addWidget(m_seedOnly);
    m_tryWide = new QPushButton(QStringLiteral("Try Wide"));
    m_tryWide->setFlat(true);
    m_tryWide->setAccessibleName(m_tryWide->text());
    m_tryWide->setCursor(Qt::PointingHandCursor);
    connect(m_tryWide, &QPushButton::clicked, this, &QueryHeaderBar::tryWide);
    sentence->addWidget(m_tryWide);
    m_indexNoteSlot = new QWidget;
    auto* noteSlot = new QHBoxLayout(m_indexNoteSlot);
    noteSlot->setContentsMargins(0, 0, 0, 0);
    m_indexNoteSlot->hide();
    sentence->addWidget(m_indexNoteSlot);
    m_collectionsLink = new FittedHeaderLink;
    m_collectionsLink->setFlat(true);
    m_collectionsLink->setCursor(Qt::PointingHandCursor);
    m_collectionsLink->installEventFilter(this);
    connect(m_collectionsLink, &QPushButton::clicked, this, &QueryHeaderBar::openCollectionsRequested);
    sentence->addWidget(m_collectionsLink);
    sentence->addWidget(m_clearQuery);
    m_clearCollections = new QToolButton;
    m_clearCollections->setText(QStringLiteral("×"));
    m_clearCollections->setAutoRaise(true);
    m_clearCollections->setAccessibleName(QStringLiteral("Clear the collections"));
    m_clearCollections->setToolTip(tab == Tab::browse
                                       ? QStringLiteral("Clear the collections and show every photo")
                                       : QStringLiteral("Clear the collections and show the whole gallery"));
    // The bar drops its collections first and tells the listeners afterwards, so the sentence is
    // already without them when the signal arrives. Clearing the query works differently: there
    // the bar only asks and waits for setQuery.
    connect(m_clearCollections, &QToolButton::clicked, this, [this] {
        setCollections({});
        emit clearCollectionsRequested();
    });
    sentence->addWidget(m_clearCollections);
    m_faceScopeSlot = new LeastWidthSlot;
    auto* faceSlot = new QHBoxLayout(m_faceScopeSlot);
    faceSlot->setContentsMargins(0, 0, 0, 0);
    m_faceScopeSlot->hide();
    sentence->addWidget(m_faceScopeSlot);
    row->addWidget(m_sentence, 1);

    // Starts with no width; applyStep gives it the gap that suits the current step.
    m_mediaPad = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row->addItem(m_mediaPad);
    m_media = new QueryHeaderMediaControl(textScale);
    connect(m_media, &QueryHeaderMediaControl::mediaTypeChosen, this, &QueryHeaderBar::mediaTypeChosen);
    row->addWidget(m_media);

    m_fieldCaption = new FittedHeaderLabel(QStringLiteral("Description Search"));
    hideFromAccessibility(*m_fieldCaption);  // the field beside it carries the name
    colour(m_fieldCaption, Qt::white);
    row->addWidget(m_fieldCaption);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("Describe a photo…"));
    m_field->setAccessibleName(QStringLiteral("Description Search"));
    QAction* clearSearch = m_field->addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), QLineEdit::TrailingPosition);
    clearSearch->setText(QStringLiteral("Clear the search"));
    clearSearch->setToolTip(QStringLiteral("Clear the search"));
    clearSearch->setVisible(!m_fieldState.draft().isEmpty());
    connect(clearSearch, &QAction::triggered, this, &QueryHeaderBar::clearDescriptionSearch);
    for (QToolButton* button : m_field->findChildren<QToolButton*>())  // the action's button in the field
        button->setAccessibleName(clearSearch->text());
    // The action is the context object, so the connection ends with it. The button shows only
    // while the draft holds something to clear.
    connect(&m_fieldState, &QueryHeaderFieldState::draftChanged, clearSearch,
            [clearSearch](const QString& draft) { clearSearch->setVisible(!draft.isEmpty()); });
    m_field->setMaximumWidth(static_cast<int>(260 * m));
    // textEdited fires for typing and not for setText, so a draft written by the program does not
    // count as the user's unfinished edit. The dirty mark keeps setQuery from replacing what is
    // being typed.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text == m_fieldState.draft())
            return;
        m_fieldState.setDraft(text);
        m_fieldState.setDirty(true);
    });
    connect(m_field, &QLineEdit::returnPressed, this, &QueryHeaderBar::submitDescriptionSearchDraft);
    // The comparison matters while typing: the edit has just changed the draft, and calling
    // setText with the same text would throw the cursor to the end.
    connect(&m_fieldState, &QueryHeaderFieldState::draftChanged, this, [this](const QString& draft) {
        if (m_field->text() != draft)
            m_field->setText(draft);
    });
    m_field->setText(m_fieldState.draft());
    row->addWidget(m_field);

    auto optionButton = [&](const QString& title) {
        auto* button = new QToolButton;
        button->setText(title);
        button->setAccessibleName(title);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setAutoRaise(true);
        // setTextScale computes the same width again for a new scale; the two formulas must stay
        // alike.
        button->setFixedWidth(static_cast<int>(queryHeaderTextWidth(title, textScale) + 28 * m));
        row->addWidget(button);
        return button;
    };
    m_breadth = optionButton(QStringLiteral("Breadth"));
    m_breadth->setMenu(breadthMenu(m_breadth));
    m_order = optionButton(QStringLiteral("Order"));
    m_order->setMenu(orderMenu(m_order));
    m_options = optionButton(QStringLiteral("Search Options"));
    auto* options = new QMenu(m_options);
    // These two menus never open themselves. They own the rows that the combined menu borrows and,
    // as its children, live as long as it does. Their aboutToShow handlers tick only their own
    // actions, so the section headings are left alone.
    QMenu* breadthRows = breadthMenu(options);
    QMenu* orderRows = orderMenu(options);
    options->addSection(QStringLiteral("Breadth"));
    options->addActions(breadthRows->actions());
    options->addSection(QStringLiteral("Order"));
    options->addActions(orderRows->actions());
    // The rows are checked as the query stands each time the menu opens.
    connect(options, &QMenu::aboutToShow, breadthRows, &QMenu::aboutToShow);
    connect(options, &QMenu::aboutToShow, orderRows, &QMenu::aboutToShow);
    m_options->setMenu(options);
    m_trailingGap = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addItem(m_trailingGap);

    m_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), this);
    // A window-wide shortcut clashes with an enabled one for the same keys in the same window, and
    // Qt then triggers neither. setShownTab therefore enables it only while this tab is in front.
    m_shortcut->setContext(Qt::WindowShortcut);
    connect(m_shortcut, &QShortcut::activated, this, &QueryHeaderBar::requestDescriptionFocus);

    makeCompactPopover();
    connect(&m_fieldState, &QueryHeaderFieldState::compactPopoverShownChanged, this,
            &QueryHeaderBar::showCompactPopover);
    // Honoured one turn later, and only while the tab is in front and no search runs.
    connect(&m_fieldState, &QueryHeaderFieldState::focusRequestChanged, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_shown && !m_searching)
                m_field->setFocus(Qt::ShortcutFocusReason);
        });
    });

    // Texts and visibility are settled first; applyStep comes last because it lays out the row as
    // they leave it.
    sizeScopeButton();
    refreshSentence();
    refreshOptions();
    applyStep();
}

int QueryHeaderBar::focusRequests() const
{
    return m_fieldState.focusRequest();
}

// The scope symbol at the size of a 15 × s semibold text, in a frame of at least 30 × 28 at the
// capped scale.
void QueryHeaderBar::sizeScopeButton()
{
    const double m = std::min(m_scale, 1.25);
    QFont symbol = font();
    symbol.setPointSizeF(15 * m_scale);
    symbol.setWeight(QFont::DemiBold);
    m_scopeButton->setFont(symbol);
    m_scopeButton->setIconSize(QSize(static_cast<int>(std::lround(15 * m_scale)), static_cast<int>(std::lround(15 * m_scale))));
    m_scopeButton->setMinimumSize(static_cast<int>(std::lround(30 * m)), static_cast<int>(std::lround(28 * m)));
}

// The pop-up is a window of its own: the bar's font and sizes do not reach it.
void QueryHeaderBar::sizeCompactPopover()
{
    QFont body = m_popover->font();
    body.setPointSizeF(13 * m_scale);
    m_popover->setFont(body);
    m_popoverTitle->setFont(scaledFont(TextStyle::body, m_scale));
    m_popoverField->setFixedWidth(static_cast<int>(260 * std::min(m_scale, 1.25)));
    // No layout manages the pop-up, so it has to be told to take its new size after the fonts and
    // the field width change.
    m_popover->adjustSize();
}

// The compact step's menu, rebuilt each time it opens: the query items, "Description Search…" and,
// while the query holds a semantic condition, its Breadth and Order.
void QueryHeaderBar::fillScopeMenu(QMenu* menu)
{
    menu->clear();
    menu->setToolTipsVisible(true);  // each item's help shows as it is hovered
    // The hook, when set, adds its entries first, so they stand above the query items.
    if (m_compactExtra)
        m_compactExtra(menu);
    if (m_segments.empty()) {
        QAction* open = menu->addAction(QStringLiteral("Query…"));
        open->setToolTip(QStringLiteral("Open the Query dialog to build a query"));
        connect(open, &QAction::triggered, this, &QueryHeaderBar::openQueryRequested);
    } else {
        QAction* edit = menu->addAction(QStringLiteral("Edit Query…"));
        edit->setToolTip(QStringLiteral("Open the Query dialog with this query loaded"));
        connect(edit, &QAction::triggered, this, &QueryHeaderBar::openQueryRequested);
        QAction* clear = menu->addAction(QStringLiteral("Clear Query"));
        clear->setToolTip(m_clearQuery->toolTip());
        connect(clear, &QAction::triggered, this, &QueryHeaderBar::clearQueryRequested);
    }
    QAction* describe = menu->addAction(QStringLiteral("Description Search…"));
    describe->setEnabled(!m_searching);
    describe->setToolTip(m_searching ? kBusyHelp
                                     : QStringLiteral("Opens the Description Search field: type what you remember "
                                                      "and press Return to find matching photos. (Ctrl+Shift+F)"));
    connect(describe, &QAction::triggered, this, [this] { m_fieldState.setCompactPopoverShown(true); });
    if (semanticOptions()) {
        menu->addSeparator();
        // The label's text starts with the two characters "· " that setCountPhrase puts there;
        // mid(2) cuts them off, so "· 42 photos" is listed as "42 photos". A disabled action
        // serves as a plain line of text.
        if (!m_count->text().isEmpty())
            menu->addAction(m_count->text().mid(2))->setEnabled(false);
        if (m_seedOnlyStatus) {
            menu->addAction(kSeedOnlyText)->setEnabled(false);
            if (offersTryWide()) {
                QAction* wide = menu->addAction(QStringLiteral("Try Wide"));
                wide->setEnabled(!m_searching);
                wide->setToolTip(m_searching ? kBusyHelp : kTryWideHelp);
                connect(wide, &QAction::triggered, this, &QueryHeaderBar::tryWide);
            }
        }
        QMenu* breadth = breadthMenu(menu);
        breadth->setTitle(QStringLiteral("Breadth"));
        // A submenu appears in its parent through its menuAction, so enabling and help are set
        // there. The help is taken from the inline button to keep both wordings the same.
        breadth->menuAction()->setEnabled(!m_searching);
        breadth->menuAction()->setToolTip(m_searching ? kBusyHelp : m_breadth->toolTip());
        menu->addMenu(breadth);
        QMenu* order = orderMenu(menu);
        order->setTitle(QStringLiteral("Order"));
        order->menuAction()->setEnabled(!m_searching);
        order->menuAction()->setToolTip(m_searching ? kBusyHelp : m_order->toolTip());
        menu->addMenu(order);
    }
    if (m_faceScopeTitle)
        return;  // a face search's scope has no collections
    menu->addSeparator();
    if (m_collections.isEmpty()) {
        QAction* choose = menu->addAction(QStringLiteral("Collections…"));
        choose->setToolTip(QStringLiteral("Choose collections to show only their photos"));
        connect(choose, &QAction::triggered, this, &QueryHeaderBar::openCollectionsRequested);
    } else {
        QAction* change = menu->addAction(QStringLiteral("Change Collections…"));
        change->setToolTip(QStringLiteral("Change the collections shown"));
        connect(change, &QAction::triggered, this, &QueryHeaderBar::openCollectionsRequested);
        QAction* clear = menu->addAction(QStringLiteral("Clear Collections"));
        clear->setToolTip(m_clearCollections->toolTip());
        // Clicks the inline button instead of repeating its work, so both ways run the same
        // handler. click() works while the button is hidden, as it is in the compact step.
        connect(clear, &QAction::triggered, m_clearCollections, &QToolButton::click);
    }
}

void QueryHeaderBar::tryWide()
{
    // The caller may be a menu that was opened before a search began, so the running search is
    // checked again at the moment of the click.
    if (m_searching)
        return;
    emit descriptionChangeRequested(description::Breadth{SemanticBreadth::wide});
}

bool QueryHeaderBar::offersTryWide() const
{
    const auto options = semanticOptions();
    // Without a semantic condition there is no breadth to compare and the answer is true; only a
    // search that is already wide withholds the offer.
    return !options || options->first != SemanticBreadth::wide;
}

void QueryHeaderBar::setSeedOnly(bool seedOnly)
{
    if (seedOnly == m_seedOnlyStatus)
        return;
    m_seedOnlyStatus = seedOnly;
    refreshSeedOnly();
    applyStep();  // the notice widens the sentence
}

// A title puts the bar into face-search mode and an empty optional ends it. The mode changes which
// parts of the sentence are visible, and with them the room it needs, so the step is chosen again.
void QueryHeaderBar::setFaceScopeTitle(std::optional<QString> title)
{
    if (title == m_faceScopeTitle)
        return;
    m_faceScopeTitle = std::move(title);
    refreshSentence();
    applyStep();
}

void QueryHeaderBar::setCollections(QStringList labels)
{
    // Equal labels return early, so the clear button's handler and a later call with the same
    // empty list do the work once.
    if (labels == m_collections)
        return;
    m_collections = std::move(labels);
    refreshSentence();
}

void QueryHeaderBar::refreshSeedOnly()
{
    // The status alone is not enough: without a query there is nothing for the notice to speak of.
    // refreshSentence calls this method too, so the notice follows every change of the query even
    // when the status stays the same.
    const bool notice = m_seedOnlyStatus && !m_segments.empty();
    m_seedOnly->setVisible(notice);
    m_tryWide->setVisible(notice && offersTryWide());
    m_tryWide->setEnabled(!m_searching);
    m_tryWide->setToolTip(m_searching ? kBusyHelp : kTryWideHelp);
    colour(m_tryWide, m_searching ? kSecondary : kLinkBlue);
}

// A pop-up under the scope button that shares the draft with the inline field.
void QueryHeaderBar::makeCompactPopover()
{
    // A Qt::Popup window closes by itself on a click outside or on Esc; the Hide event is the sign
    // of it, and eventFilter passes that on to the field state. The bar is its parent and owns it.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setAccessibleName(QStringLiteral("Description Search"));
    m_popover->setAutoFillBackground(true);
    QPalette dark = m_popover->palette();
    dark.setColor(QPalette::Window, QColor(56, 56, 56));
    m_popover->setPalette(dark);
    auto* row = new QHBoxLayout(m_popover);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    m_popoverTitle = new QLabel(QStringLiteral("Description Search"));
    hideFromAccessibility(*m_popoverTitle);
    colour(m_popoverTitle, Qt::white);
    row->addWidget(m_popoverTitle);
    m_popoverField = new QLineEdit;
    m_popoverField->setPlaceholderText(QStringLiteral("Describe a photo…"));
    m_popoverField->setAccessibleName(QStringLiteral("Description Search"));
    QAction* clearSearch =
        m_popoverField->addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), QLineEdit::TrailingPosition);
    clearSearch->setText(QStringLiteral("Clear the search"));
    clearSearch->setToolTip(QStringLiteral("Clear the search"));
    clearSearch->setVisible(!m_fieldState.draft().isEmpty());
    connect(clearSearch, &QAction::triggered, this, &QueryHeaderBar::clearDescriptionSearch);
    for (QToolButton* button : m_popoverField->findChildren<QToolButton*>())
        button->setAccessibleName(clearSearch->text());
    connect(&m_fieldState, &QueryHeaderFieldState::draftChanged, clearSearch,
            [clearSearch](const QString& draft) { clearSearch->setVisible(!draft.isEmpty()); });
    m_popoverClear = clearSearch;
    row->addWidget(m_popoverField);
    // The same contract as the inline field: the user's typing goes into the shared draft and
    // marks it dirty, and the draft's signal then brings the other field into line.
    connect(m_popoverField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text == m_fieldState.draft())
            return;
        m_fieldState.setDraft(text);
        m_fieldState.setDirty(true);
    });
    connect(m_popoverField, &QLineEdit::returnPressed, this, [this] {
        // The draft is submitted before the pop-up closes. Closing goes through the field state,
        // whose signal hides the window, so the stored state and the screen agree.
        submitDescriptionSearchDraft();
        m_fieldState.setCompactPopoverShown(false);
    });
    connect(&m_fieldState, &QueryHeaderFieldState::draftChanged, m_popoverField, [this](const QString& draft) {
        if (m_popoverField->text() != draft)
            m_popoverField->setText(draft);
    });
    m_popover->installEventFilter(this);
    sizeCompactPopover();
}

void QueryHeaderBar::showCompactPopover(bool shown)
{
    if (!shown) {
        m_popover->hide();
        return;
    }
    // The field takes the current draft and busy state before the size is computed and the window
    // is shown.
    m_popoverField->setText(m_fieldState.draft());
    refreshPopoverBusy();
    m_popover->adjustSize();
    // A pop-up is a top-level window placed in screen coordinates, hence mapToGlobal; the point is
    // the lower left corner of the scope button.
    m_popover->move(m_scopeButton->mapToGlobal(QPoint(0, m_scopeButton->height())));
    m_popover->show();
    // Focus is given one event loop turn after the window is shown. The field is the timer's
    // context, so nothing runs if it has been destroyed by then.
    QTimer::singleShot(0, m_popoverField, [field = m_popoverField] { field->setFocus(Qt::PopupFocusReason); });
}

// The pop-up's field is closed to typing while a search runs, also when it starts or ends with the
// pop-up open.
void QueryHeaderBar::refreshPopoverBusy()
{
    if (!m_popoverField)
        return;
    m_popoverField->setEnabled(!m_searching);
    m_popoverField->setToolTip(m_searching ? kBusyHelp : kFieldHelp);
    colour(m_popoverTitle, m_searching ? QColor(0xc8, 0xc8, 0xc8) : QColor(Qt::white));
}

bool QueryHeaderBar::eventFilter(QObject* watched, QEvent* event)
{
    // Dismissing the pop-up (a click outside, Esc) writes the closed state back.
    if (watched == m_popover && event->type() == QEvent::Hide)
        m_fieldState.setCompactPopoverShown(false);
    // Handles both links at once: Enter sets the flag of the link concerned and Leave clears it,
    // then the links are styled anew. The events are only watched and still reach their widgets.
    const bool entering = event->type() == QEvent::Enter;
    if ((watched == m_link || watched == m_collectionsLink) && (entering || event->type() == QEvent::Leave)) {
        (watched == m_link ? m_hoveringLink : m_hoveringCollections) = entering;
        styleLinks();
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* QueryHeaderBar::breadthMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    // Indexed by the numeric value of SemanticBreadth, so the names must stand in the enum's
    // order.
    const char* names[] = {"Narrow", "Medium", "Wide"};
    for (const SemanticBreadth breadth : allOptions<SemanticBreadth>()) {
        QAction* action = menu->addAction(QString::fromUtf8(names[static_cast<int>(breadth)]));
        action->setCheckable(true);
        // The action carries its enum value so that the aboutToShow handler can compare it with
        // the query's breadth.
        action->setData(static_cast<int>(breadth));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, breadth] {
            // Read at the moment of the click, not when the menu was built. Choosing the breadth
            // already in force sends no request and so starts nothing.
            const auto current = semanticOptions();
            if (current && current->first == breadth)
                return;
            emit descriptionChangeRequested(description::Breadth{breadth});
        });
    }
    // A click ticks its row at once, before the query has changed. Setting the ticks from the
    // query at each opening removes a tick whose request came to nothing. Without a semantic
    // condition Medium is ticked.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        const SemanticBreadth current = semanticOptions() ? semanticOptions()->first : SemanticBreadth::medium;
        for (QAction* action : menu->actions())
            action->setChecked(action->data().toInt() == static_cast<int>(current));
    });
    return menu;
}

// Built like breadthMenu, with a bool in each action: true orders by match, false by date.
QMenu* QueryHeaderBar::orderMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    for (const bool byMatch : {true, false}) {
        QAction* action = menu->addAction(byMatch ? QStringLiteral("Best match") : QStringLiteral("Newest first"));
        action->setCheckable(true);
        action->setData(byMatch);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, byMatch] {
            const auto current = semanticOptions();
            if (current && current->second == byMatch)
                return;
            emit descriptionChangeRequested(description::OrdersByMatch{byMatch});
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Without a semantic condition "Best match" is ticked, the same default that
        // semanticOptions falls back on.
        const bool current = semanticOptions() ? semanticOptions()->second : true;
        for (QAction* action : menu->actions())
            action->setChecked(action->data().toBool() == current);
    });
    return menu;
}

void QueryHeaderBar::setQuery(std::vector<FilterSegment> segments, std::vector<Connector> connectors)
{
    // The old words and the old emptiness must be read before the segments are replaced; the rules
    // for the draft below compare before with after.
    const std::optional<QString> wordsBefore = looksLikeWords();
    const bool hadSegments = !m_segments.empty();
    m_segments = std::move(segments);
    m_connectors = std::move(connectors);
    // The first query a bar receives leaves the draft alone, so text already in the shared field
    // state survives the bar's creation.
    if (m_hasQuery) {
        const std::optional<QString> words = looksLikeWords();
        // The draft follows the query's words unless the user has edits not yet submitted. If the
        // words go from "red boat" to none, an untouched draft becomes empty, while one being
        // typed stays.
        if (words != wordsBefore && !m_fieldState.isDirty())
            m_fieldState.setDraft(words.value_or(QString()));
        // A query that goes from some conditions to none empties the draft even when it is dirty,
        // and clears the mark so that the next query can fill it.
        if (hadSegments && m_segments.empty()) {
            m_fieldState.setDraft(QString());
            m_fieldState.setDirty(false);
        }
    }
    m_hasQuery = true;
    refreshSentence();
    refreshOptions();
    applyStep();
}

// Locks or frees the inline controls, the Try Wide button and the pop-up together. The scope menu
// needs no call, since it reads the flag each time it is filled.
void QueryHeaderBar::setSearching(bool searching)
{
    m_searching = searching;
    refreshOptions();
    refreshSeedOnly();
    refreshPopoverBusy();
}

void QueryHeaderBar::setCountPhrase(std::optional<QString> phrase, const QString& help)
{
    // The prefix "· " is two characters long, and fillScopeMenu cuts exactly two off; change both
    // together. A missing phrase leaves the text empty, which refreshSentence takes as no count to
    // show.
    m_count->setText(phrase ? QStringLiteral("· ") + *phrase : QString());
    m_count->setToolTip(help);
    m_count->setVisible(phrase.has_value() && !m_segments.empty());
}

void QueryHeaderBar::setTrailingWidths(QueryHeaderTrailingWidths widths)
{
    // Plain widths replace the function form; otherwise the next change of text scale would call
    // the old function and overwrite them.
    m_trailingWidthsAt = {};
    m_trailingWidths = widths;
    applyStep();
}

void QueryHeaderBar::setTrailingWidths(std::function<QueryHeaderTrailingWidths(double textScale)> widthsAt)
{
    // The function is kept and asked again whenever the text scale changes. An empty function
    // gives default widths.
    m_trailingWidthsAt = std::move(widthsAt);
    m_trailingWidths = m_trailingWidthsAt ? m_trailingWidthsAt(m_scale) : QueryHeaderTrailingWidths{};
    applyStep();
}

// The bar takes ownership: the former widget is scheduled for deletion and the new one joins the
// end of the row. Null only removes.
void QueryHeaderBar::setTrailing(QWidget* trailing)
{
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = trailing;
    if (trailing)
        static_cast<QHBoxLayout*>(m_row->layout())->addWidget(trailing);
}

// A tab that goes to the back gives up its shortcut, its keyboard focus and its pop-up, so the bar
// in front is the one that answers the keys.
void QueryHeaderBar::setShownTab(bool shown)
{
    m_shown = shown;
    setEnabled(shown);
    m_shortcut->setEnabled(shown);
    if (!shown) {
        m_field->clearFocus();
        m_fieldState.setCompactPopoverShown(false);
    }
}

// Repeats the constructor's sizes for a new scale, so a size changed in one place has to be
// changed in the other. Spacing of the outer row and the size of the media control are left to
// applyStep at the end.
void QueryHeaderBar::setTextScale(double textScale)
{
    if (textScale == m_scale)
        return;
    m_scale = textScale;
    const double m = std::min(textScale, 1.25);
    setFixedHeight(static_cast<int>(std::lround(44 * m)));
    QFont body = font();
    body.setPointSizeF(13 * textScale);
    setFont(body);
    QFont bold = body;
    bold.setBold(true);
    m_caption->setFont(bold);
    m_row->layout()->setContentsMargins(static_cast<int>(12 * m), 0, static_cast<int>(12 * m), 0);
    m_sentence->layout()->setSpacing(static_cast<int>(10 * m));
    m_field->setMaximumWidth(static_cast<int>(260 * m));
    for (QToolButton* button : {m_breadth, m_order, m_options})
        button->setFixedWidth(static_cast<int>(queryHeaderTextWidth(button->text(), textScale) + 28 * m));
    m_media->setTextScale(textScale);
    sizeScopeButton();
    sizeCompactPopover();
    // The links carry fonts of their own.
    refreshSentence();
    // Asked before applyStep so that the step is chosen with the widths of the new scale.
    if (m_trailingWidthsAt)
        m_trailingWidths = m_trailingWidthsAt(textScale);
    applyStep();
}

void QueryHeaderBar::setMediaType(coreapi::MediaType mediaType)
{
    m_media->setMediaType(mediaType);
}

void QueryHeaderBar::requestDescriptionFocus()
{
    if (!m_shown)
        return;
    // A counter rather than a flag: a second request gives a new value again, even if the first
    // one has not moved the focus.
    m_fieldState.setFocusRequest(m_fieldState.focusRequest() + 1);
}

std::optional<QString> QueryHeaderBar::looksLikeWords() const
{
    return ovelmere::looksLikeWords(m_segments);
}

// An empty result means that the query has no semantic condition, which is how callers decide
// whether Breadth and Order apply. A condition that states no order counts as best match first.
std::optional<std::pair<SemanticBreadth, bool>> QueryHeaderBar::semanticOptions() const
{
    const std::optional<SemanticBreadth> breadth = semanticBreadth(m_segments);
    if (!breadth)
        return std::nullopt;
    return std::pair{*breadth, semanticOrdersByMatch(m_segments).value_or(true)};
}

void QueryHeaderBar::submitDescriptionSearchDraft()
{
    if (m_searching)
        return;
    const QString words = normalizedDescriptionWords(m_fieldState.draft());
    // The mark is cleared before the signal goes out, because the answer may come back through
    // setQuery during the emit and may rewrite only a draft that is not dirty.
    m_fieldState.setDirty(false);
    if (!words.isEmpty()) {
        emit descriptionChangeRequested(description::Words{words});
        return;
    }
    // Submitting an empty text means removing the description. If the query has one, the request
    // is sent and setQuery empties the draft when the words disappear; if not, only leftovers such
    // as blanks are wiped from the field.
    if (looksLikeWords())
        emit descriptionChangeRequested(description::RemoveDescription{});
    else
        m_fieldState.setDraft(QString());
}

// Has the effect of submitting an empty field: the query's description is asked to go, or, with
// none in the query, just the draft is emptied.
void QueryHeaderBar::clearDescriptionSearch()
{
    m_fieldState.setDirty(false);
    if (looksLikeWords())
        emit descriptionChangeRequested(description::RemoveDescription{});
    else
        m_fieldState.setDraft(QString());
}

QString QueryHeaderBar::sentenceCaption() const
{
    return m_caption->text();
}

QString QueryHeaderBar::sentenceText() const
{
    return m_link->text();
}

void QueryHeaderBar::setIndexNote(QWidget* note)
{
    // Only the content changes here; whether the slot shows is decided in refreshSentence by the
    // kind of query.
    replaceSlotContent(m_indexNoteSlot, note);
}

void QueryHeaderBar::setFaceScope(QWidget* view)
{
    replaceSlotContent(m_faceScopeSlot, view);
}

QString QueryHeaderBar::scopeSummary() const
{
    const QString tabName = m_tab == Tab::photos ? QStringLiteral("Gallery") : QStringLiteral("Browse");
    // The order of precedence is face search, query, collections, then the prompt. scopeSymbol
    // tests in the same order, so the icon and its tooltip describe the same scope. Two
    // collections "Trips" and "Family" in Browse read "Browse scope: Trips and Family".
    if (m_faceScopeTitle)
        return tabName + QStringLiteral(" scope: Face Search, ") + *m_faceScopeTitle;
    if (!m_segments.empty())
        return tabName + QStringLiteral(" scope: ") + querySentence(m_segments, m_connectors);
    if (!m_collections.isEmpty())
        return tabName + QStringLiteral(" scope: ") + m_collections.join(QStringLiteral(" and "));
    return QStringLiteral("Build a query or choose collections");
}

ScopeSymbol QueryHeaderBar::scopeSymbol() const
{
    if (m_faceScopeTitle)
        return ScopeSymbol::personInRing;
    if (!m_segments.empty())
        return ScopeSymbol::magnifierDisc;
    if (!m_collections.isEmpty())
        return ScopeSymbol::cardStack;
    return ScopeSymbol::narrowingLinesInRing;
}

// Rewrites the sentence from the stored state: first the version without or with a query, then,
// for a face search, a last block that hides most of it again. That block has to stay after the
// others because it overrides the visibility they set. Callers whose change affects the room
// needed follow up with applyStep.
void QueryHeaderBar::refreshSentence()
{
    QFont linkFont = font();
    if (m_segments.empty()) {
        m_caption->clear();
        m_caption->hide();
        linkFont.setBold(true);
        m_link->setFont(linkFont);
        m_link->setText(QStringLiteral("Query"));
        m_link->setToolTip(m_tab == Tab::browse
                               ? QStringLiteral("Build a query that shows only the photos you want")
                               : QStringLiteral("Build a query that shows only the photos you want, within the "
                                                "current Sources or Dates selection"));
        m_clearQuery->hide();
        m_count->hide();
        if (!m_collections.isEmpty()) {
            // The picked collections stand in the query's place.
            m_link->hide();
            m_caption->setText(m_collections.size() == 1 ? QStringLiteral("Collection:")
                                                         : QStringLiteral("Collections:"));
            m_caption->show();
            QFont plain = font();
            m_collectionsLink->setFont(plain);
            m_collectionsLink->setText(m_collections.join(QStringLiteral(" and ")));
            m_collectionsLink->setToolTip(QStringLiteral("Change the collections shown"));
        } else {
            m_link->show();
            m_collectionsLink->setFont(linkFont);  // bold, as the "Query" prompt beside it
            m_collectionsLink->setText(QStringLiteral("Collections"));
            m_collectionsLink->setToolTip(QStringLiteral("Show only the photos in the collections you choose"));
        }
        // A screen reader reads the link without the caption before it, so with collections picked
        // the two are joined, as in "Collection: Trips".
        m_collectionsLink->setAccessibleName(m_collections.isEmpty()
                                                 ? m_collectionsLink->text()
                                                 : m_caption->text() + QLatin1Char(' ') + m_collectionsLink->text());
        m_collectionsLink->show();
        m_clearCollections->setVisible(!m_collections.isEmpty());
    } else {
        m_link->show();
        m_collectionsLink->hide();
        m_clearCollections->hide();
        // Visibility is worked out again from the text, since the count may have been set while
        // there was no query and stayed hidden.
        m_count->setVisible(!m_count->text().isEmpty());
        m_link->setFont(linkFont);
        const std::optional<std::pair<bool, QString>> phrase = oneConditionSemanticPhrase(m_segments, m_seedNames);
        if (phrase) {
            // An empty caption is hidden a few lines below, so that it does not leave a gap before
            // the link. This is the case for a similar photo, whose phrase already says "Looks
            // like".
            m_caption->setText(phrase->first ? QStringLiteral("Looks like:") : QString());
            m_link->setText(phrase->second);
        } else {
            m_caption->setText(QStringLiteral("Query:"));
            m_link->setText(querySentence(m_segments, m_connectors));
        }
        m_caption->setVisible(!m_caption->text().isEmpty());
        m_link->setToolTip(phrase ? QStringLiteral("Edit this search in the Query dialog")
                                  : QStringLiteral("Edit this query in the Query dialog"));
        m_clearQuery->show();
    }
    // The note belongs to a query of exactly one semantic condition, and a face search hides it as
    // well.
    m_indexNoteSlot->setVisible(!m_segments.empty() && !m_faceScopeTitle &&
                                oneConditionSemanticPhrase(m_segments, m_seedNames).has_value());
    // The face-scope view after the prompt or the notice takes the sentence's spare room.
    m_faceScopeSlot->setVisible(m_faceScopeTitle.has_value());
    auto* sentence = static_cast<QHBoxLayout*>(m_sentence->layout());
    // One of the two gets all the spare room: normally the link, so that the items after it sit at
    // the right, or the face-scope view while it is shown.
    sentence->setStretchFactor(m_link, m_faceScopeTitle ? 0 : 1);
    sentence->setStretchFactor(m_faceScopeSlot, m_faceScopeTitle ? 1 : 0);
    if (m_faceScopeTitle) {
        // The face-scope view tells the scope; the sentence keeps only the prompt or the notice.
        m_caption->clear();
        m_caption->hide();
        m_count->hide();
        m_clearQuery->hide();
        m_collectionsLink->hide();
        m_clearCollections->hide();
        // In a face search the link stays only as the "Query" prompt; with a query present it goes
        // as well.
        m_link->setVisible(m_segments.empty());
    }
    // Beside a face-scope view the prompt is short and stays whole, if need be in its smallest font.
    m_link->setLeastTextWidth(m_faceScopeTitle ? QWIDGETSIZE_MAX : 0);
    m_link->setAccessibleName(m_caption->text().isEmpty() ? m_link->text()
                                                          : m_caption->text() + QLatin1Char(' ') + m_link->text());
    m_scopeButton->setToolTip(scopeSummary());
    m_scopeButton->setAccessibleDescription(scopeSummary());
    m_scopeButton->setIcon(scopeSymbolIcon(scopeSymbol(), kCaptionGreen));
    // Comes after the setFont calls above, which replace the fonts and with them the underline of
    // a hovered link.
    styleLinks();
    refreshSeedOnly();
}

void QueryHeaderBar::styleLinks()
{
    // The "Query" prompt is green; the query sentence, the collections and their prompt are blue.
    const bool prompt = m_segments.empty();
    colour(m_link, prompt ? (m_hoveringLink ? kHoveredGreen : kCaptionGreen) : (m_hoveringLink ? kHoveredBlue : kLinkBlue));
    colour(m_collectionsLink, m_hoveringCollections ? kHoveredBlue : kLinkBlue);
    for (auto [link, hovered] : {std::pair{m_link, m_hoveringLink}, std::pair{m_collectionsLink, m_hoveringCollections}}) {
        // Starts from the link's present font and changes the underline alone, so the bold of a
        // prompt is kept.
        QFont font = link->font();
        font.setUnderline(hovered);
        link->setFont(font);
    }
}

// Supplies photo names by id for similar-photo conditions that carry none; the sentence is
// rewritten because the phrase may now name the photo.
void QueryHeaderBar::setSeedNames(std::map<int64_t, std::string> names)
{
    if (names == m_seedNames)
        return;
    m_seedNames = std::move(names);
    refreshSentence();
}

// Gives the short wording for a query of one semantic condition; any other query gives nothing and
// is spelled out by querySentence. The bool tells whether "Looks like:" belongs before the text.
// Words "red boat" give true and “red boat” in quotes; a similar photo named "harbour.jpg" gives
// false and "Looks like this photo (harbour.jpg)".
std::optional<std::pair<bool, QString>> QueryHeaderBar::oneConditionSemanticPhrase(
    const std::vector<FilterSegment>& segments, const std::map<int64_t, std::string>& seedNamesByID)
{
    if (segments.size() != 1)
        return std::nullopt;
    if (const auto* similar = std::get_if<segment::SimilarTo>(&segments[0].kind)) {
        // The condition's own name wins. The map is asked only when that name is missing or empty,
        // and if it has no entry either, the phrase does without a name.
        QString name = similar->seedName.value_or(QString());
        if (name.isEmpty())
            if (const auto found = seedNamesByID.find(similar->seedID); found != seedNamesByID.end())
                name = QString::fromStdString(found->second);
        if (name.isEmpty())
            return std::pair{false, QStringLiteral("Looks like this photo")};
        return std::pair{false, QStringLiteral("Looks like this photo (") + name + QLatin1Char(')')};
    }
    if (const auto* looks = std::get_if<segment::LooksLike>(&segments[0].kind))
        return std::pair{true, QStringLiteral("“") + looks->words + QStringLiteral("”")};
    return std::nullopt;
}

// Sets what a running search locks and the help that says so. Which option buttons are visible
// depends on the step as well and is left to applyStep.
void QueryHeaderBar::refreshOptions()
{
    const bool semantic = semanticOptions().has_value();
    m_fieldCaption->setForegroundRole(m_searching ? QPalette::PlaceholderText : QPalette::WindowText);
    colour(m_fieldCaption, m_searching ? QColor(0xc8, 0xc8, 0xc8) : QColor(Qt::white));
    m_field->setEnabled(!m_searching);
    m_field->setToolTip(m_searching ? kBusyHelp : kFieldHelp);
    for (QToolButton* button : {m_breadth, m_order, m_options})
        button->setEnabled(!m_searching);
    m_breadth->setToolTip(m_searching ? kBusyHelp
                                      : QStringLiteral("How closely photos must match. Narrow finds fewer, closer "
                                                       "matches; Wide finds more."));
    m_order->setToolTip(m_searching ? kBusyHelp
                                    : QStringLiteral("Show the closest matches first, or the newest photos first."));
    m_options->setToolTip(m_searching ? kBusyHelp
                                      : QStringLiteral("How closely photos must match. Narrow finds fewer, closer "
                                                       "matches; Wide finds more. Show the closest matches first, or "
                                                       "the newest photos first."));
    m_breadth->setProperty("semantic", semantic);
}

QSize QueryHeaderBar::sizeHint() const
{
    return {m_row->sizeHint().width(), height()};
}

QSize QueryHeaderBar::minimumSizeHint() const
{
    // A minimum width of 0 lets the window become narrower than the row needs; the steps and, in
    // the end, clipping deal with the lack of room.
    return {0, height()};
}

void QueryHeaderBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyStep();
}

bool QueryHeaderBar::event(QEvent* event)
{
    // The row's items changed what they need; a face-scope view that grew or shrank may move the step.
    if (event->type() == QEvent::LayoutRequest) {
        // The bar has no layout of its own, so the row's requests arrive here and it must place
        // the row by hand. applyStep causes such requests itself; as long as the step holds, they
        // end in placeRow and do not start another round.
        if (fittingStep() != m_step)
            applyStep();
        else
            placeRow();
    }
    return QWidget::event(event);
}

void QueryHeaderBar::placeRow()
{
    fitField();
    // A bar 500 wide whose row needs 620 gives the row its 620, and the last 120 lie outside the
    // bar and are clipped.
    m_row->setGeometry(0, 0, std::max(width(), m_row->minimumSizeHint().width()), height());
}

// Chooses the step, shows the widgets that belong to it and sets the gaps before the row is
// placed. Any change of scale, width or content that affects the room needed has to end here.
void QueryHeaderBar::applyStep()
{
    const double m = std::min(m_scale, 1.25);
    m_step = fittingStep();
    const bool semantic = semanticOptions().has_value();
    const bool compact = m_step == QueryHeaderStep::compact;
    // The compact step swaps the whole sentence for the scope button, whose menu offers the same
    // actions.
    m_scopeButton->setVisible(compact);
    m_sentence->setVisible(!compact);
    // With a semantic condition the full step shows Breadth and Order as two buttons and the
    // middle step folds them into Search Options. The compact step shows none of the three, and
    // its scope menu carries them.
    m_breadth->setVisible(m_step == QueryHeaderStep::full && semantic);
    m_order->setVisible(m_step == QueryHeaderStep::full && semantic);
    m_options->setVisible(m_step == QueryHeaderStep::middle && semantic);
    // Spacing 10 in the full and middle rows, 8 in the compact one; the media control keeps 8 before
    // it except in the compact row; the gap before the trailing items is at least 8 (full) or 4.
    auto* row = static_cast<QHBoxLayout*>(m_row->layout());
    row->setSpacing(static_cast<int>(std::lround((compact ? 8 : 10) * m)));
    // At a capped scale of 1.25 the gap is 8 × 1.25 = 10 pixels, and none in the compact row.
    m_mediaPad->changeSize(compact ? 0 : static_cast<int>(std::lround(8 * m)), 0, QSizePolicy::Fixed,
                           QSizePolicy::Minimum);
    m_trailingGap->changeSize(static_cast<int>(std::lround((m_step == QueryHeaderStep::full ? 8 : 4) * m)), 0,
                              QSizePolicy::Expanding, QSizePolicy::Minimum);
    // changeSize on a spacer does not notify the layout; without this call the row would keep
    // using the old gaps.
    row->invalidate();
    // The media control keeps its frame, 28 high, whatever room the row has; taller only where a line
    // of the segments' text within their padding would not fit in 28: the largest text sizes.
    m_media->setFixedSize(mediaWidth(m_step),
                          std::max(static_cast<int>(std::lround(28 * m)), m_media->textFittingHeight()));
    m_field->setMaximumWidth(static_cast<int>(260 * m));
    // Last, because the row's minimum width depends on the visibility, gaps and media size set
    // above.
    placeRow();
}

}  // namespace ovelmere
