/*
 * Draws the welcome card and turns clicks on its buttons into navigation in the model. The
 * constructor reads the model's topics once to build the featured button and the category buttons,
 * and sets the fonts from the text scale given then. After that only the grid changes: each resize
 * leads to layOutCards, which moves the same buttons into as many columns as fit. A click
 * navigates with -1, the index HelpTopicView uses for the top of a page.
 */
#include "app/help/HelpWelcomeView.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/help/HelpPalette.h"
#include "app/help/HelpStyle.h"
#include "app/help/HelpWindowModel.h"
#include "app/infrastructure/widgets/AccessibilityHidden.h"

namespace ovelmere::help {

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(color.name()));
    // Inside a card the label lies over the button, and this lets presses and hovering reach the
    // button beneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The page's own words, selectable as the rest of the topic column is.
QLabel* selectableLabel(const QString& text, const QFont& font, const QColor& color)
{
    QLabel* label = plainLabel(text, font, color);
    // Selecting text needs the mouse, so the setting made by plainLabel is taken back.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The button has no text of its own. The callers put labels in a layout on top of it, which is why
// it needs an explicit accessible name.
QPushButton* cardButton(const HelpTopic& topic, int radius, const QColor& border)
{
    auto* button = new QPushButton;
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Open ") + topic.title);
    button->setAccessibleName(topic.title);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The border is written with its alpha part, as the featured card uses a border at 0.6 opacity
    // that the plain colour name would lose. Each further arg call fills the lowest number left,
    // so the order of the calls matters.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: %3px; "
                                         "text-align: left; }"
                                         "QPushButton:focus { border-color: %4; }")
                              .arg(HelpPalette::slate().name(), border.name(QColor::HexArgb))
                              .arg(radius)
                              .arg(HelpPalette::link().name()));
    return button;
}

}  // namespace

HelpWelcomeView::HelpWelcomeView(HelpWindowModel& model, double textScale, QWidget* parent)
    : QFrame(parent)
    , m_model(model)
{
    setAccessibleName(QStringLiteral("Welcome to Ovelmere"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(20);

    QLabel* heading = selectableLabel(QStringLiteral("Welcome to Ovelmere"), helpFont(30 * textScale, QFont::DemiBold),
                                 HelpPalette::white());
    heading->setAccessibleName(heading->text());
    markAsHeading(*heading);
    stack->addWidget(heading);
    QLabel* tagline = selectableLabel(
        withLineSpacing(QStringLiteral("Bring your photographs together, find the one you want, and make it your own."),
                        5 * textScale, 16 * textScale),
        helpFont(16 * textScale), HelpPalette::mist());
    stack->addWidget(tagline);

    const auto featured = std::find_if(model.topics().begin(), model.topics().end(),
                                       [](const HelpTopic& t) { return t.id == kFeaturedTopicId; });
    // Without a topic of this id there is no featured card, and featuredCard() returns null.
    if (featured != model.topics().end()) {
        const HelpTopic topic = *featured;
        QColor border = HelpPalette::link();
        border.setAlphaF(0.6);
        m_featured = cardButton(topic, 9, border);
        auto* row = new QHBoxLayout(m_featured);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(12);
        QLabel* icon = plainLabel(QStringLiteral("\u25A3"), helpFont(22 * textScale), HelpPalette::link());
        hideFromAccessibility(*icon);  // the card's words say what it opens
        row->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(plainLabel(QStringLiteral("Featured lesson"), helpFont(12 * textScale, QFont::DemiBold),
                                    HelpPalette::link()));
        texts->addWidget(plainLabel(topic.title, helpFont(17 * textScale, QFont::DemiBold), HelpPalette::gray228()));
        texts->addWidget(plainLabel(topic.summary, helpFont(13 * textScale), HelpPalette::mist()));
        row->addLayout(texts, 1);
        QLabel* chevron = plainLabel(QStringLiteral("\u203A"), helpFont(17 * textScale), HelpPalette::link());
        hideFromAccessibility(*chevron);
        row->addWidget(chevron);
        // The id is captured by value, since the click comes long after the local topic is gone.
        connect(m_featured, &QPushButton::clicked, this, [this, id = topic.id] { m_model.navigate(id, -1); });
        // A push button works out its size from its own text and icon and ignores a layout inside
        // it, so the height has to be taken from the row. This comes after all labels are added,
        // or the hint would be too small.
        m_featured->setMinimumHeight(row->sizeHint().height());
        stack->addWidget(m_featured);
    }

    for (HelpCategory category : kAllHelpCategories) {
        // A category with no topics, or with the home topic alone, gets no card.
        const std::optional<HelpTopic> entry = entryTopic(category);
        if (!entry)
            continue;
        QPushButton* card = cardButton(*entry, 8, HelpPalette::gray56());
        card->setAccessibleName(helpCategoryTitle(category) + QStringLiteral(": ") + entry->title);
        auto* texts = new QVBoxLayout(card);
        texts->setContentsMargins(12, 12, 12, 12);
        texts->setSpacing(5);
        texts->addWidget(plainLabel(helpCategoryTitle(category), helpFont(15 * textScale, QFont::DemiBold),
                                    HelpPalette::gray228()));
        texts->addWidget(plainLabel(entry->title, helpFont(13 * textScale), HelpPalette::mist()));
        // At least 78, of which 24 equals the upper and lower margins. A hint of 70 gives 78, and
        // a hint of 95, as with larger text, stays 95.
        card->setMinimumHeight(std::max(54 + 24, texts->sizeHint().height()));
        card->setMinimumWidth(kCardMinimumWidth);
        connect(card, &QPushButton::clicked, this, [this, id = entry->id] { m_model.navigate(id, -1); });
        m_cards.push_back(card);
    }
    auto* gridHolder = new QWidget;
    m_grid = new QGridLayout(gridHolder);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kGridSpacing);
    stack->addWidget(gridHolder);
    // Needs the cards and the grid to exist. m_columns is still 0 and the count is at least 1, so
    // this first call places the cards whatever the width is.
    layOutCards();
}

std::optional<HelpTopic> HelpWelcomeView::entryTopic(HelpCategory category) const
{
    // The model's order decides which topic comes first. Skipping the home topic keeps a card from
    // leading back to the page it is on.
    for (const HelpTopic& topic : m_model.topics(category))
        if (topic.id != HelpWindowModel::kHomeTopicId)
            return topic;
    return std::nullopt;
}

void HelpWelcomeView::layOutCards()
{
    // 44 is the left and right margin of the outer layout, 22 each.
    const int available = std::max(0, width() - 44);
    // One spacing is added because n cards have only n - 1 gaps. A width of 698 leaves 654, and
    // 666 / 222 gives exactly 3 columns, while 697 gives 2. A very narrow card still gets one
    // column.
    const int columns = std::max(1, (available + kGridSpacing) / (kCardMinimumWidth + kGridSpacing));
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Only takes the cards out of the grid. They stay alive as children of the holder and are
    // added again below.
    for (QPushButton* card : m_cards)
        m_grid->removeWidget(card);
    // A grid does not forget columns it once had. After going from 3 columns to 2, the old stretch
    // would keep an empty third column taking a share of the width.
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnStretch(c, 0);
    // Fills row by row: with 3 columns, card 4 goes to row 1, column 1.
    for (size_t i = 0; i < m_cards.size(); ++i)
        m_grid->addWidget(m_cards[i], int(i) / columns, int(i) % columns);
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnStretch(c, 1);
}

void HelpWelcomeView::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layOutCards();
}

void HelpWelcomeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half a pixel of inset keeps the whole line inside the
    // widget. At a width of 400 the outline runs from 0.5 to 399.5 and the line covers 0 to 400.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(0, HelpPalette::slate());
    gradient.setColorAt(1, HelpPalette::gray35());
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(HelpPalette::gray58(), 1));
    painter.drawPath(path);
}

}  // namespace ovelmere::help
