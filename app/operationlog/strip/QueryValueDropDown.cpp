/*
 * Typed text is compared with key prefixes, and the result decides which rows the popup holds and
 * whether it is open. Typing, focus, the chevron, a picked row, Escape and outside presses all end
 * in setOpen, which keeps m_isOpen, the popup's visibility and the application-wide event filter
 * in step. rebuildList refills the rows from m_values and the field's text, and runs after either
 * changes. m_settingText mutes the change reactions for the starting text, and m_lastClosed lets
 * toggle recognise a click that follows a dismissal.
 */
#include "app/operationlog/strip/QueryValueDropDown.h"

#include <algorithm>
#include <chrono>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/HoverHighlight.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/widgets/TypedText.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {
namespace {

// A row's picture: stretched over a 36-point square with its corners rounded at radius 5.
QPixmap rowTile(const QImage& picture)
{
    // Equals the icon size set on the list in the constructor, so the two change together. The
    // aspect ratio is not kept: a 72 by 36 picture is squeezed to half its width.
    constexpr int kSide = 36;
    QPixmap tile(kSide, kSide);
    // A new pixmap has undefined pixels, which would show in the corners that the clip leaves
    // unpainted.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, kSide, kSide), 5, 5);
    painter.setClipPath(corners);
    painter.drawImage(QRect(0, 0, kSide, kSide), picture);
    return tile;
}

// Value rows padded 10 points left and right and 4 above and below; the hover highlight covers the
// padded row.
class PaddedValueRows : public HoverHighlight {
public:
    using HoverHighlight::HoverHighlight;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem inner = paintHighlight(painter, option);
        inner.rect = option.rect.adjusted(kSide, kTop, -kSide, -kTop);
        QStyledItemDelegate::paint(painter, inner, index);
    }

    // Adds the margins that paint takes off again: a row whose content needs 20 points of height
    // becomes 28 high, and paint hands the content its 20 back.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kSide, 2 * kTop);
    }

    static constexpr int kSide = 10;
    static constexpr int kTop = 4;
};

}  // namespace

std::vector<QString> standardQueryValueKeys(const QString& value)
{
    const QString lower = value.toLower();
    std::vector<QString> keys{lower};
    // Typed text is trimmed before it is compared, so a value with leading blanks, such as "
    // Rome", would not match "ro" by its lower-case form alone.
    const QString trimmed = trimmedOfBlanks(lower);
    if (trimmed != lower)
        keys.push_back(trimmed);
    return keys;
}

// The comparison is case-sensitive against lower-cased text, so a custom keys function has to
// return lower-case strings. An empty function falls back to the standard keys.
bool hasQueryValueMatch(const std::vector<QString>& values, const QString& text,
                        const std::function<std::vector<QString>(const QString&)>& keys)
{
    const QString typed = trimmedOfBlanks(text).toLower();
    if (typed.isEmpty())
        return false;
    for (const QString& value : values)
        for (const QString& key : keys ? keys(value) : standardQueryValueKeys(value))
            if (key.startsWith(typed))
                return true;
    return false;
}

// With the values Alps, Andes and Rome, "a" gives the first two, while "x" gives all three. An
// exact name also gives all three, so a filled field still offers the other choices.
std::vector<QString> matchingQueryValues(const std::vector<QString>& values, const QString& text, bool exact,
                                         const std::function<std::vector<QString>(const QString&)>& keys)
{
    const QString typed = trimmedOfBlanks(text).toLower();
    if (typed.isEmpty() || exact)
        return values;
    std::vector<QString> matching;
    for (const QString& value : values) {
        const auto valueKeys = keys ? keys(value) : standardQueryValueKeys(value);
        if (std::any_of(valueKeys.begin(), valueKeys.end(), [&](const QString& key) { return key.startsWith(typed); }))
            matching.push_back(value);
    }
    return matching.empty() ? values : matching;
}

QueryValueDropDown::QueryValueDropDown(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(m_options.placeholder);
    m_field->setToolTip(m_options.help);
    m_field->setAccessibleName(m_options.placeholder.isEmpty() ? QStringLiteral("Value") : m_options.placeholder);
    setFixedWidth(m_options.width);
    layout->addWidget(m_field);

    // A child of the field and not part of a layout, so it lies over the text area and
    // placeChevron has to position it by hand.
    m_chevron = new QToolButton(m_field);
    m_chevron->setAutoRaise(true);
    // Without its own cursor the button would inherit the text cursor of the line edit.
    m_chevron->setCursor(Qt::ArrowCursor);
    m_chevron->setFixedSize(22, 20);
    m_chevron->setFocusPolicy(Qt::NoFocus);
    m_chevron->setToolTip(QStringLiteral("Show the list"));
    m_chevron->setAccessibleName(QStringLiteral("Show the list"));
    m_chevron->setFont(scaledFont(TextStyle::caption));
    m_chevron->setText(symbolGlyph(QStringLiteral("chevron.down")));
    connect(m_chevron, &QToolButton::clicked, this, &QueryValueDropDown::toggle);
    placeChevron();

    connect(m_field, &QLineEdit::textChanged, this, &QueryValueDropDown::textDidChange);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_options.onSubmit)
            m_options.onSubmit();
    });
    m_field->installEventFilter(this);

    // The list opens under the field without taking keyboard focus from it.
    m_popup = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint);
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_popup->setAutoFillBackground(true);
    QPalette grey = m_popup->palette();
    grey.setColor(QPalette::Window, QColor(56, 56, 56));
    grey.setColor(QPalette::Base, QColor(56, 56, 56));
    m_popup->setPalette(grey);
    m_popup->setAccessibleName(QStringLiteral("Values"));
    auto* popupLayout = new QVBoxLayout(m_popup);
    popupLayout->setContentsMargins(0, 4, 0, 4);
    m_list = new QListWidget(m_popup);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setIconSize(QSize(36, 36));
    m_list->setAccessibleName(QStringLiteral("Values"));
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    // A view does not own its delegate; the list is made the parent so that the delegate is
    // deleted with it.
    m_list->setItemDelegate(new PaddedValueRows(m_list));
    m_empty = new QLabel(m_options.emptyMessage, m_popup);
    m_empty->setContentsMargins(12, 12, 12, 12);
    m_empty->setFont(scaledFont(TextStyle::caption));
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->setAccessibleName(m_options.emptyMessage);
    popupLayout->addWidget(m_list);
    popupLayout->addWidget(m_empty);
    // text() returns a copy, which pick needs: setting the field's text runs rebuildList, and its
    // clear() deletes the clicked item.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(item->text()); });
}

void QueryValueDropDown::setTextScale(double scale)
{
    m_chevron->setFont(scaledFont(TextStyle::caption, scale));
    m_empty->setFont(scaledFont(TextStyle::caption, scale));
}

QueryValueDropDown::~QueryValueDropDown()
{
    // The filter is on the application while the list is open; removing one that is not installed
    // does nothing.
    QApplication::instance()->removeEventFilter(this);
}

double QueryValueDropDown::now() const
{
    if (m_options.nowSeconds)
        return m_options.nowSeconds();
    // A steady clock keeps changes of the wall clock out of the 0.3 s test in toggle. An injected
    // clock must count in seconds too.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString QueryValueDropDown::text() const
{
    return m_field->text();
}

void QueryValueDropDown::setText(const QString& text)
{
    m_field->setText(text);
}

void QueryValueDropDown::setInitialText(const QString& text)
{
    // The line edit signals its change during setText, so the flag has to be up around that call.
    // textDidChange then returns early, emitting nothing, and the rows are rebuilt here instead.
    m_settingText = true;
    m_field->setText(text);
    m_settingText = false;
    rebuildList();
}

std::vector<QString> QueryValueDropDown::filteredValues() const
{
    const bool exact = m_options.names && m_options.names(text());
    return matchingQueryValues(m_values, text(), exact, m_options.keys);
}

void QueryValueDropDown::setValues(std::vector<QString> values)
{
    const size_t before = m_values.size();
    m_values = std::move(values);
    // Makes up for focusDidEnter, which opens nothing while there are no values: if the user
    // already waits in a blank field, the first values to arrive open the list. Replacing existing
    // values does not.
    if (before == 0 && !m_values.empty() && m_field->hasFocus() && trimmedOfBlanks(text()).isEmpty())
        setOpen(true);
    rebuildList();
}

// With Oslo and Rome as values, "ro" opens the list and "rox" closes it. A text accepted by names
// closes it as well, and blank text leaves it as it was. hasQueryValueMatch is needed because
// filteredValues falls back to the full list and cannot tell a match from none.
void QueryValueDropDown::textDidChange(const QString& newText)
{
    if (m_settingText)
        return;
    emit textChanged(newText);
    if (m_options.names && m_options.names(newText))
        setOpen(false);
    else if (!trimmedOfBlanks(newText).isEmpty())
        setOpen(hasQueryValueMatch(m_values, newText, m_options.keys));
    rebuildList();
}

void QueryValueDropDown::focusDidEnter()
{
    if (trimmedOfBlanks(text()).isEmpty() && !m_values.empty())
        setOpen(true);
}

void QueryValueDropDown::toggle()
{
    // A mouse press on the chevron of an open list has already closed it through eventFilter, so
    // that click takes the timed path below: released 0.1 s later, it leaves the list closed. This
    // branch serves clicks without a press event, such as click() from code.
    if (m_isOpen) {
        setOpen(false);
        return;
    }
    // Strictly more than 0.3 s: the click that dismissed the list must not reopen it.
    if (now() - m_lastClosed > 0.3)
        setOpen(true);
}

void QueryValueDropDown::dismissFromOutside()
{
    setOpen(false);
}

void QueryValueDropDown::pick(const QString& value)
{
    // The text goes first: its change reaction may open the list, since the value can match its
    // own key, and the close after it has the last word.
    m_field->setText(value);
    setOpen(false);
}

void QueryValueDropDown::setOpen(bool open)
{
    // Keeps a repeated close from renewing m_lastClosed, which would stretch the time in which
    // toggle refuses to open.
    if (open == m_isOpen)
        return;
    m_isOpen = open;
    if (!open)
        m_lastClosed = now();
    m_chevron->setText(symbolGlyph(open ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down")));
    if (open) {
        // The rows come before the measuring, since adjustSize depends on whether the list or the
        // empty message is visible.
        rebuildList();
        // A 180-wide field gets a 220-wide list, a 300-wide field one of 300.
        const int listWidth = std::max(m_options.width, 220);
        m_popup->setFixedWidth(listWidth);
        m_popup->setMaximumHeight(280);
        m_popup->adjustSize();
        m_popup->move(mapToGlobal(QPoint(0, height())));
        m_popup->show();
        QApplication::instance()->installEventFilter(this);
    } else {
        m_popup->hide();
        QApplication::instance()->removeEventFilter(this);
    }
}

void QueryValueDropDown::rebuildList()
{
    const std::vector<QString> rows = filteredValues();
    m_list->clear();
    for (const QString& value : rows) {
        auto* item = new QListWidgetItem(value, m_list);
        if (m_options.tile)
            if (auto picture = m_options.tile(value))
                item->setIcon(QIcon(rowTile(*picture)));
    }
    // One of the two is visible at a time. As the filter falls back to the full list, the message
    // appears just when there are no values.
    m_list->setVisible(!rows.empty());
    m_empty->setVisible(rows.empty());
}

// The chevron at the field's trailing edge, centred in its height, the text kept clear of it.
void QueryValueDropDown::placeChevron()
{
    // For a field of 180 by 24 and the 22 by 20 chevron, the text margin is 22 and the chevron
    // goes to (158, 2); mirrored, it goes to (0, 2) with the margin on the left.
    const bool mirrored = m_field->layoutDirection() == Qt::RightToLeft;
    const int room = m_chevron->width();
    m_field->setTextMargins(mirrored ? room : 0, 0, mirrored ? 0 : room, 0);
    m_chevron->move(mirrored ? 0 : m_field->width() - room, (m_field->height() - m_chevron->height()) / 2);
}

// Serves as the field's filter and, while the list is open, as the application's, so an event of
// the field can pass twice. Placing the chevron or opening again is harmless then. Escape is
// consumed while the list is open and otherwise travels on, for instance to a dialog.
bool QueryValueDropDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)
            placeChevron();
        if (event->type() == QEvent::FocusIn)
            focusDidEnter();
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_isOpen) {
            dismissFromOutside();
            return true;
        }
    }
    if (m_isOpen && event->type() == QEvent::MouseButtonPress) {
        // The application filter also sees presses sent to window objects before the widget gets
        // them. The cast skips those, so a press inside the popup is not taken for one outside.
        auto* widget = qobject_cast<QWidget*>(watched);
        // A press anywhere but in the list closes it; the chevron's own press then finds it
        // closed a moment ago and leaves it closed.
        if (widget && widget != m_popup.data() && !m_popup->isAncestorOf(widget))
            dismissFromOutside();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ovelmere
