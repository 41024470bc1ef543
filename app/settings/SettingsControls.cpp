/*
 * Provides the controls and layout helpers the settings pages are built from, and keeps each
 * control in step with one stored preference. A bound control shows the stored value with its
 * signals blocked, then watches the key, and stores a new value when the user makes a choice. That
 * store triggers the watch, which shows the value again without storing it a second time. Text
 * styling works in two steps: helpers tag widgets with dynamic properties, and applyTextScale
 * later turns the tags into fonts across a widget tree.
 */
#include "app/settings/SettingsControls.h"

#include <algorithm>

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/log/Logger.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// These property names link the functions that tag a widget with applyTextScale and
// applyInheritedTextScale, which read the tags back.
constexpr char kTextStyleProperty[] = "ovelmereTextStyle";
constexpr char kMonospacedDigitsProperty[] = "ovelmereMonospacedDigits";
constexpr char kTextScaleProperty[] = "ovelmereTextScale";
// Orange at a contrast above 4.5:1 on the dark window background.
const QColor kWarningOrange(0xff, 0xa0, 0x40);

// Writes the store out and logs a failure under the key that prompted it. Callers get no result,
// so the interface carries on as if the value had been saved.
void synchronizeOrLog(platform::Preferences& preferences, const std::string& key)
{
    const platform::SysStatus written = preferences.synchronize();
    if (!written.ok())
        platform::Logger(std::string(platform::kAppLogSubsystem), "Settings")
            .error("The setting \"" + key + "\" could not be saved: " + written.message());
}

// Asks for its content's minimum width and the vertical bar's, so nothing needs scrolling sideways.
class VerticalScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize minimumSizeHint() const override
    {
        // Starts from the base hint, which is also the answer while no content is set.
        QSize hint = QScrollArea::minimumSizeHint();
        if (const QWidget* content = widget()) {
            // Room for the bar is reserved even while it is hidden, so its appearance does not
            // squeeze the content. With content needing 500, a bar of 15 and no frame, the width
            // asked for is at least 515.
            const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
                                ? 0
                                : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
            const int needed = std::max(content->minimumSizeHint().width(), content->minimumWidth());
            hint.setWidth(std::max(hint.width(), needed + bar + 2 * frameWidth()));
        }
        return hint;
    }
};

// Numbers compare by value whatever their JSON type, so a stored 100.0 matches the choice 100. A
// boolean is not a number here: true does not match 1.
bool sameValue(const nlohmann::json& stored, const nlohmann::json& choice)
{
    if (stored.is_number() && choice.is_number())
        return stored.get<double>() == choice.get<double>();
    return stored == choice;
}

// Gives the position of the first matching item, or -1 when there is no value or no item matches.
// Callers pass -1 on to show that nothing is chosen.
int indexOfStored(const platform::Preferences& preferences, const std::string& key,
                  const std::vector<BoundChoiceItem>& items)
{
    const std::optional<nlohmann::json> stored = preferences.value(key);
    if (!stored)
        return -1;
    for (size_t index = 0; index < items.size(); ++index)
        if (sameValue(*stored, items[index].value))
            return static_cast<int>(index);
    return -1;
}

}  // namespace

// Sets the value first, which may already notify observers, and then writes the store out.
void storePreference(platform::Preferences& preferences, const std::string& key, nlohmann::json value)
{
    preferences.set(key, std::move(value));
    synchronizeOrLog(preferences, key);
}

void forgetPreference(platform::Preferences& preferences, const std::string& key)
{
    preferences.remove(key);
    synchronizeOrLog(preferences, key);
}

// Has the lifetime of its parent, so callers create it with new and keep no pointer. When the
// change happens on this object's own thread, the callback runs directly, inside the call that
// changed the preference; from another thread it is queued.
PreferenceWatch::PreferenceWatch(platform::Preferences& preferences, std::string key, std::function<void()> changed,
                                 QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    // Observers run on the changing thread; the call is carried to this object's thread and
    // dropped once the watch is gone.
    m_token = m_preferences.addObserver([this, key = std::move(key), changed = std::move(changed)](const std::string& changedKey) {
        if (changedKey == key)
            QMetaObject::invokeMethod(this, changed, Qt::AutoConnection);
    });
}

PreferenceWatch::~PreferenceWatch()
{
    // The observer captures this object, so it must be unregistered before the object is gone.
    m_preferences.removeObserver(m_token);
}

BoundToggle::BoundToggle(const QString& title, platform::Preferences& preferences, std::string key, QWidget* parent)
    : QCheckBox(title, parent)
    , m_preferences(preferences)
    , m_key(std::move(key))
{
    setAccessibleName(title);
    // Shown before the toggled signal is connected, so building the box stores nothing.
    showStored();
    new PreferenceWatch(m_preferences, m_key, [this] { showStored(); }, this);
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
        // Skips a write that would change nothing, but a key that still reads as its default
        // counts as unwritten: confirming that default stores it explicitly.
        if (m_preferences.boolValue(m_key) != on || !m_preferences.hasStoredValue(m_key))
            storePreference(m_preferences, m_key, on);
    });
}

void BoundToggle::showStored()
{
    // Without the blocker, showing a value changed elsewhere would emit toggled and run the
    // storing handler again.
    const QSignalBlocker quiet(this);
    setChecked(m_preferences.boolValue(m_key));
}

BoundChoice::BoundChoice(const QString& title, platform::Preferences& preferences, std::string key,
                         std::vector<BoundChoiceItem> items, QWidget* parent)
    : QComboBox(parent)
    , m_preferences(preferences)
    , m_key(std::move(key))
    , m_items(std::move(items))
{
    setAccessibleName(title);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Items are added in the order of m_items, so a combo index is also an index into that vector.
    for (const BoundChoiceItem& item : m_items)
        addItem(item.title);
    showStored();
    new PreferenceWatch(m_preferences, m_key, [this] { showStored(); }, this);
    // Only a choice the user makes is stored; showing the stored value stores nothing.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_items.size()))
            storePreference(m_preferences, m_key, m_items[static_cast<size_t>(index)].value);
    });
}

void BoundChoice::showStored()
{
    const QSignalBlocker quiet(this);
    // A stored value that matches no item gives -1, which leaves the box without a selection
    // instead of suggesting the first item.
    setCurrentIndex(indexOfStored(m_preferences, m_key, m_items));
}

BoundButtonGroup::BoundButtonGroup(const QString& title, platform::Preferences& preferences, std::string key,
                                   std::vector<BoundChoiceItem> items, Look look, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_key(std::move(key))
    , m_items(std::move(items))
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(title);
    // The casts give both branches one type, which the conditional operator needs.
    QBoxLayout* layout = look == Look::segments ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                                : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(look == Look::segments ? 0 : 4);
    for (size_t index = 0; index < m_items.size(); ++index) {
        QAbstractButton* button = nullptr;
        if (look == Look::segments) {
            auto* segment = new QPushButton(m_items[index].title, this);
            segment->setCheckable(true);
            segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // The chosen segment stands out on the dark palette.
            segment->setStyleSheet(QStringLiteral("QPushButton:checked { color: #FFFFFF; background: #2A5FB0; "
                                                  "border: 1px solid #8AB8FF; }"));
            button = segment;
        } else {
            button = new QRadioButton(m_items[index].title, this);
        }
        button->setAccessibleName(m_items[index].title);
        // The button's id is its index in m_items; storing, showing and checkedIndex all rely on
        // that.
        m_group->addButton(button, static_cast<int>(index));
        layout->addWidget(button);
    }
    // Takes up the spare width, so the segments stay together at the left.
    if (look == Look::segments)
        layout->addStretch(1);
    showStored();
    new PreferenceWatch(m_preferences, m_key, [this] { showStored(); }, this);
    // Every way a choice is made (a click, a key, an accessibility action) checks its button;
    // showing the stored value checks them with their signals blocked.
    for (QAbstractButton* button : m_group->buttons())
        connect(button, &QAbstractButton::toggled, this, [this, index = m_group->id(button)](bool checked) {
            // Moving from one button to another emits toggled twice, once for the button being
            // unchecked and once for the new one. Just the checked one stores, so one choice makes
            // one write.
            if (checked && index >= 0 && index < static_cast<int>(m_items.size()))
                storePreference(m_preferences, m_key, m_items[static_cast<size_t>(index)].value);
        });
}

QAbstractButton* BoundButtonGroup::button(int index) const
{
    return m_group->button(index);
}

// Gives -1 while no button is checked, as after showing a stored value that matches no item.
int BoundButtonGroup::checkedIndex() const
{
    return m_group->checkedId();
}

void BoundButtonGroup::showStored()
{
    const int index = indexOfStored(m_preferences, m_key, m_items);
    // An exclusive group cannot uncheck its last button; a value that matches no choice must.
    m_group->setExclusive(false);
    // Sets every button explicitly, since the group does not uncheck the others while it is not
    // exclusive. With index -1 none ends up checked.
    for (QAbstractButton* button : m_group->buttons()) {
        const QSignalBlocker quiet(button);
        button->setChecked(m_group->id(button) == index);
    }
    m_group->setExclusive(true);
}

// Sets the foreground role as well as the colour, because a label from captionLabel draws with
// PlaceholderText and would not show a changed WindowText.
void markAsWarning(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kWarningOrange);
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

// Records the style without touching the font. The change shows at the next applyTextScale that
// covers this widget, so tag widgets before scaling them.
void setTextStyle(QWidget* widget, TextStyle style)
{
    widget->setProperty(kTextStyleProperty, static_cast<int>(style));
}

void setMonospacedDigits(QWidget* widget)
{
    widget->setProperty(kMonospacedDigitsProperty, true);
}

// Wraps and can be selected with the mouse. The dimmer colour comes from the palette role, so it
// follows the palette instead of being fixed.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAccessibleName(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextStyle(label, TextStyle::caption);
    return label;
}

QLabel* headingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(text);
    setTextStyle(label, TextStyle::headline);
    return label;
}

// Gives the root and all its descendants a font worked out from style and scale, not from the font
// they have, so repeated calls do not compound. Widgets without a tag get the body style. Widgets
// added later are not covered; applyInheritedTextScale serves those.
void applyTextScale(QWidget* root, double scale)
{
    const auto apply = [scale](QWidget* widget) {
        const QVariant style = widget->property(kTextStyleProperty);
        QFont font = scaledFont(style.isValid() ? static_cast<TextStyle>(style.toInt()) : TextStyle::body, scale);
        if (style.isValid() && static_cast<TextStyle>(style.toInt()) == TextStyle::headline)
            font.setBold(true);
        // Comes last, because it builds on the finished font, size and bold included.
        if (widget->property(kMonospacedDigitsProperty).toBool())
            font = monospacedDigitFont(font);
        widget->setFont(font);
    };
    // Marks the root with its scale, which is where applyInheritedTextScale finds it.
    root->setProperty(kTextScaleProperty, scale);
    apply(root);
    for (QWidget* widget : root->findChildren<QWidget*>())
        apply(widget);
}

// Brings a widget added to an already scaled window up to the scale of its nearest marked
// ancestor. Without such an ancestor the widget is left as it is.
void applyInheritedTextScale(QWidget* widget)
{
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        const QVariant scale = ancestor->property(kTextScaleProperty);
        if (scale.isValid()) {
            // applyTextScale would mark this widget as a root of its own, so its earlier property
            // is put back; an invalid QVariant removes the mark again. If a mark of 1.1 stayed
            // here after the window went to 1.4, widgets added below would inherit the outdated
            // 1.1.
            const QVariant own = widget->property(kTextScaleProperty);
            applyTextScale(widget, scale.toDouble());
            widget->setProperty(kTextScaleProperty, own);
            return;
        }
    }
}

// The layout moves the control under the new row, which owns it from then on. Empty help adds no
// caption and so no blank line.
QWidget* settingsRow(QWidget* control, const QString& help, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    column->addWidget(control);
    if (!help.isEmpty())
        column->addWidget(captionLabel(help, row));
    return row;
}

QWidget* titledControl(const QString& title, QWidget* control, QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, line);
    // The buddy link lets a mnemonic in the title move the focus to the control.
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control);
    row->addStretch(1);
    return line;
}

QScrollArea* settingsScrollArea(QWidget* parent)
{
    auto* area = new VerticalScrollArea(parent);
    // Lets the content follow the area's width; together with the minimum width VerticalScrollArea
    // asks for, scrolling stays vertical.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

// The headline style belongs to the box title. applyTextScale then gives each row a font of its
// own, so the rows do not keep the title's bold font by inheritance.
QWidget* settingsSection(const QString& title, const std::vector<QWidget*>& rows, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setAccessibleName(title);
    setTextStyle(box, TextStyle::headline);
    auto* column = new QVBoxLayout(box);
    for (QWidget* row : rows)
        column->addWidget(row);
    return box;
}

}  // namespace ovelmere
