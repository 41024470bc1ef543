/*
 * Draws color wheels for setting a hue and a strength, and lays out four of them with a focus
 * picker, a note and two sliders. A wheel keeps no color of its own: the mouse writes through its
 * bindings and painting reads them back. The chosen focus lives in the preferences, or in a member
 * when there are none. A pick goes through setFocus to refresh, which reads the focus back, marks
 * the picker and calls layoutWheels to size, place and show the wheels needed.
 */
#include "app/editor/inspector/EditorColorGrading.h"

#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorAdjustPicker.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

const char* const kFocusKey = "editorColorGradingFocus";
// Keeps the puck's centre 7 px inside the disc's edge at full strength. puckCentre() and pointAt()
// must use the same inset, or the puck would not land under the pointer.
constexpr double kRimInset = 7;
constexpr double kTitleHeight = 18;
constexpr double kReadoutHeight = 16;

struct FocusRow {
    EditorColorGradingFocus focus;
    const char* raw;
    const char* title;
    const char* segment;
    const char* help;
};

// The order here is the picker's index order. The second column is the text stored in the
// preferences, so changing one of those texts makes a focus saved under it fall back to 3-Way.
const FocusRow kFocusRows[] = {
    {EditorColorGradingFocus::overview, "overview", "3-Way", "3-Way", "Show the three tonal wheels together"},
    {EditorColorGradingFocus::shadows, "shadows", "Shadows", "S", "Focus the Shadows wheel"},
    {EditorColorGradingFocus::midtones, "midtones", "Midtones", "M", "Focus the Midtones wheel"},
    {EditorColorGradingFocus::highlights, "highlights", "Highlights", "H", "Focus the Highlights wheel"},
    {EditorColorGradingFocus::global, "global", "Global", "Global", "Focus the Global wheel"},
};

// Returns a reference into the table because callers subtract kFocusRows from its address to get
// the picker index.
const FocusRow& rowOf(EditorColorGradingFocus focus)
{
    for (const FocusRow& row : kFocusRows)
        if (row.focus == focus)
            return row;
    return kFocusRows[0];
}

// The 25 stops of the hue disc, counter-clockwise from 3 o'clock; built once.
const QConicalGradient& hueDisc()
{
    static const QConicalGradient gradient = [] {
        QConicalGradient disc(0, 0, 0);
        // Stops 0 and 24 both get hue 0, since fmod turns 1.0 into 0, so the circle closes without
        // a seam. Stop 6 sits a quarter of the way round with hue 0.25.
        for (int i = 0; i <= 24; ++i)
            disc.setColorAt(i / 24.0, QColor::fromHsvF(float(std::fmod(i / 24.0, 1.0)), 0.85f, 0.9f));
        return disc;
    }();
    return gradient;
}

}  // namespace

std::optional<EditorColorGradingFocus> colorGradingFocusFromRawValue(const std::string& raw)
{
    for (const FocusRow& row : kFocusRows)
        if (raw == row.raw)
            return row.focus;
    return std::nullopt;
}

const char* rawValue(EditorColorGradingFocus focus) { return rowOf(focus).raw; }

// ---------------------------------------------------------------- wheel

EditorColorGradeWheel::EditorColorGradeWheel(const QString& title, EditorValueBinding hue, EditorValueBinding amount, QWidget* parent)
    : QWidget(parent), m_title(title), m_hue(std::move(hue)), m_amount(std::move(amount))
{
    // wheel() finds a wheel by this exact name, so the suffix must be the same in both places.
    setAccessibleName(title + QStringLiteral(" color grading wheel"));
    setToolTip(QStringLiteral("Drag to choose ") + title.toLower() + QStringLiteral(" hue and strength; double-click to reset the strength"));
    setDiameter(168);
}

void EditorColorGradeWheel::setDiameter(double diameter)
{
    m_diameter = diameter;
    setFixedSize(sizeHint());
    update();
}

bool EditorColorGradeWheel::event(QEvent* event)
{
    // The title and readout rows follow the editor's text scale, shown or not.
    if (event->type() == editorTextScaleChangeEvent())
        setDiameter(m_diameter);
    return QWidget::event(event);
}

QSize EditorColorGradeWheel::sizeHint() const
{
    const double scale = editorTextScale(this);
    // At scale 1 a 168 px disc gives 168 + 34 + 10 = 212 px of height; the 10 is a 5 px gap above
    // and below the disc. At scale 1.5 the text rows grow and the disc does not: 168 + 51 + 10 =
    // 229.
    return QSize(int(std::ceil(m_diameter)), int(std::ceil(m_diameter + (kTitleHeight + kReadoutHeight) * scale + 10)));
}

QPointF EditorColorGradeWheel::centre() const
{
    return QPointF(width() / 2.0, kTitleHeight * editorTextScale(this) + 5 + m_diameter / 2);
}

QPointF EditorColorGradeWheel::puckCentre() const
{
    const double c = m_diameter / 2;
    // Strength 50 on a 168 px wheel gives 0.5 * (84 - 7) = 38.5 px from the centre. The clamp
    // keeps the puck on the disc for a value outside 0 to 100.
    const double r = std::clamp(m_amount.read() / 100, 0.0, 1.0) * (c - kRimInset);
    // Widget y grows downwards, so the angle is negated to make hue run counter-clockwise: hue 90
    // lands straight above the centre.
    const double theta = -m_hue.read() * M_PI / 180;
    return centre() + QPointF(r * std::cos(theta), r * std::sin(theta));
}

QString EditorColorGradeWheel::accessibleValue() const
{
    return QString::asprintf("%lld degrees, %lld percent", static_cast<long long>(std::round(m_hue.read())),
                             static_cast<long long>(std::round(m_amount.read())));
}

QFont EditorColorGradeWheel::readoutFont() const
{
    return monospacedDigitFont(editorFont(this, TextStyle::caption2));
}

void EditorColorGradeWheel::pointAt(QPointF position)
{
    if (!isEnabled())
        return;
    const QPointF d = position - centre();
    // The reverse of puckCentre(): a point straight above the centre gives 90, and one straight
    // below gives -90, which becomes 270. At the exact centre atan2 yields 0, so the hue becomes
    // 0.
    double angle = std::atan2(d.y(), d.x()) * (-180 / M_PI);
    if (angle < 0)
        angle += 360;
    m_hue.write(angle);
    // Distances of 77 px or more on a 168 px wheel count as full strength, so the outer 7 px of
    // the disc and a drag beyond it write 100.
    const double strength = std::min(std::hypot(d.x(), d.y()) / (m_diameter / 2 - kRimInset), 1.0);
    m_amount.write(strength * 100);
    // The text is read back through the bindings, so this must follow both writes.
    setAccessibleDescription(accessibleValue());
    update();
}

bool EditorColorGradeWheel::isOnFace(QPointF position) const
{
    const QPointF d = position - centre();
    return std::hypot(d.x(), d.y()) <= m_diameter / 2;
}

void EditorColorGradeWheel::mousePressEvent(QMouseEvent* event)
{
    // Only the disc takes a press; the title and the read-out around it do not.
    m_dragging = event->button() == Qt::LeftButton && isOnFace(event->position());
    if (m_dragging)
        pointAt(event->position());
}

void EditorColorGradeWheel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        pointAt(event->position());  // outside the disc too, once the drag began on it
}

void EditorColorGradeWheel::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void EditorColorGradeWheel::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);  // the second press is a drag change too
    if (!m_dragging || !isEnabled())
        return;
    // The press above has already set the hue under the pointer, and that hue stays; the strength
    // goes to 0 whatever the distance. A double-click off the disc or with another button has
    // returned before this.
    m_amount.write(0);
    update();
}

void EditorColorGradeWheel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void EditorColorGradeWheel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() || editorPreserveDisabledControlAppearance(this) ? 1.0 : 0.45);
    const double scale = editorTextScale(this);
    painter.setPen(QColor(181, 181, 181));
    painter.setFont(editorFont(this, TextStyle::caption));
    painter.drawText(QRectF(0, 0, width(), kTitleHeight * scale), Qt::AlignCenter, m_title);

    const QPointF c = centre();
    const double radius = m_diameter / 2;
    // A copy, because the shared gradient is centred at 0, 0 and must stay unchanged for the other
    // wheels.
    QConicalGradient disc = hueDisc();
    disc.setCenter(c);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(c, radius, radius);
    // Opaque grey in the middle fades to nothing at the edge, so the color under the puck grows
    // stronger with distance, as the strength does.
    QRadialGradient wash(c, radius);
    wash.setColorAt(0, QColor::fromRgbF(0.55f, 0.55f, 0.55f, 1));
    wash.setColorAt(1, QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0));
    painter.setBrush(wash);
    painter.drawEllipse(c, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(26, 26, 26), 1));
    painter.drawEllipse(c, radius, radius);

    const QPointF puck = puckCentre();
    const double puckRadius = 8 * scale;
    painter.setPen(QPen(QColor(0, 0, 0, 128), 3));
    painter.drawEllipse(puck, puckRadius, puckRadius);
    painter.setBrush(QColor(0, 0, 0, 77));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(puck, puckRadius, puckRadius);

    const double amount = m_amount.read();
    // The dim color is for exactly 0: an amount of 0.4 also reads "0" but is drawn in the brighter
    // color.
    painter.setPen(amount == 0 ? QColor(90, 90, 90) : QColor(224, 224, 224));
    painter.setFont(readoutFont());
    painter.drawText(QRectF(0, c.y() + radius + 5, width(), kReadoutHeight * scale), Qt::AlignCenter,
                     QString::asprintf("%.0f", amount));
}

// ---------------------------------------------------------------- group

EditorColorGradingControls::EditorColorGradingControls(Bindings bindings, platform::Preferences* preferences, QWidget* parent)
    : QWidget(parent), m_preferences(preferences)
{
    setObjectName(QStringLiteral("editorColorGrading"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    // Segments while they fit, else the pull-down.
    std::vector<EditorAdjustPicker::Choice> choices;
    // One label per row means a single form: the picker shows all segments or goes straight to the
    // pull-down.
    for (const FocusRow& row : kFocusRows)
        choices.push_back({QString::fromUtf8(row.title), {QString::fromUtf8(row.segment)}, QString::fromUtf8(row.help)});
    m_picker = new EditorAdjustPicker(std::move(choices), QStringLiteral("Choose which grading wheel to adjust"), this);
    m_picker->setObjectName(QStringLiteral("editorColorGradingFocus"));
    m_picker->setAccessibleName(QStringLiteral("Color grading focus"));
    connect(m_picker, &EditorAdjustPicker::chosen, this, [this](int index) { setFocus(kFocusRows[index].focus); });
    stack->addWidget(m_picker);

    m_wheelArea = new QWidget(this);
    stack->addWidget(m_wheelArea);
    // layoutWheels() addresses the wheels by position, 0 to 3 in this order, and places them by
    // hand since m_wheelArea has no layout.
    const std::tuple<const char*, EditorValueBinding, EditorValueBinding> wheels[] = {
        {"Shadows", bindings.shadowsHue, bindings.shadowsAmount},
        {"Midtones", bindings.midtonesHue, bindings.midtonesAmount},
        {"Highlights", bindings.highlightsHue, bindings.highlightsAmount},
        {"Global", bindings.globalHue, bindings.globalAmount}};
    for (const auto& [title, hue, amount] : wheels)
        m_wheels.push_back(new EditorColorGradeWheel(QString::fromUtf8(title), hue, amount, m_wheelArea));

    m_note = new QLabel(QStringLiteral("Global grades the full tonal range and is independent of Blending and Balance."), this);
    m_note->setWordWrap(true);
    m_note->setStyleSheet(QStringLiteral("color: rgb(136, 136, 136);"));
    setEditorFont(m_note, TextStyle::caption2);
    stack->addWidget(m_note);
    m_blending = new EditorSliderRow({QStringLiteral("Blending"), 0, 100, QStringLiteral("%.0f"), 50, {}, {}},
                                     bindings.blending.read, bindings.blending.write, this);
    m_blending->setAccessibleName(QStringLiteral("Blending"));
    m_balance = new EditorSliderRow({QStringLiteral("Balance"), -100, 100, QStringLiteral("%+.0f"), 0, {}, {}}, bindings.balance.read,
                                    bindings.balance.write, this);
    m_balance->setAccessibleName(QStringLiteral("Balance"));
    stack->addWidget(m_blending);
    stack->addWidget(m_balance);

    if (m_preferences) {
        // The refresh is queued on the application object and may run after this widget is gone,
        // so the lambda holds a QPointer and tests it then.
        QPointer<EditorColorGradingControls> self(this);
        m_observer = m_preferences->addObserver([self](const std::string& key) {
            if (key == kFocusKey)
                QMetaObject::invokeMethod(qApp, [self] {
                    if (self)
                        self->refresh();
                }, Qt::QueuedConnection);
        });
    }
    refresh();
}

EditorColorGradingControls::~EditorColorGradingControls()
{
    // The preferences are used here through a plain pointer, so they must outlive this widget.
    if (m_preferences)
        m_preferences->removeObserver(m_observer);
}

EditorColorGradingFocus EditorColorGradingControls::focus() const
{
    if (!m_preferences)
        return m_fallbackFocus;
    const std::optional<std::string> stored = m_preferences->stringValue(kFocusKey);
    return stored ? colorGradingFocusFromRawValue(*stored).value_or(EditorColorGradingFocus::overview)
                  : EditorColorGradingFocus::overview;
}

void EditorColorGradingControls::setFocus(EditorColorGradingFocus focus)
{
    if (m_preferences)
        m_preferences->setString(kFocusKey, rawValue(focus));
    else
        m_fallbackFocus = focus;
    // Must follow the store, because refresh() takes the focus from focus() and not from the
    // argument.
    refresh();
}

EditorColorGradeWheel* EditorColorGradingControls::wheel(const QString& title) const
{
    for (EditorColorGradeWheel* each : m_wheels)
        if (each->accessibleName() == title + QStringLiteral(" color grading wheel"))
            return each;
    return nullptr;
}

QPushButton* EditorColorGradingControls::focusButton(EditorColorGradingFocus focus) const
{
    // This is the table index, not the wheel index: Shadows is segment 1 but m_wheels[0], since
    // 3-Way comes first in the table.
    return m_picker->segment(int(&rowOf(focus) - kFocusRows));
}

void EditorColorGradingControls::refresh()
{
    const EditorColorGradingFocus current = focus();
    m_picker->setCurrent(int(&rowOf(current) - kFocusRows));
    m_note->setVisible(current == EditorColorGradingFocus::global);
    m_blending->refresh();
    m_balance->refresh();
    layoutWheels();
}

bool EditorColorGradingControls::event(QEvent* event)
{
    // The wheels' diameters and titles follow the editor's text scale.
    if (event->type() == editorTextScaleChangeEvent())
        layoutWheels();
    return QWidget::event(event);
}

void EditorColorGradingControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_availableWidth = width();
    layoutWheels();
}

namespace {

double boundedDiameter(double available, double base, double room)
{
    // The 48 px floor wins over the room: for a focused wheel at scale 1, a width of 300 gives
    // 168, 100 gives 100 and 40 gives 48. Without a positive width the base size is used.
    return available > 0 ? std::max(48.0, std::min(room, base)) : base;
}

}  // namespace

double EditorColorGradingControls::focusedDiameter(double a, double scale) { return boundedDiameter(a, 168 * scale, a); }

std::pair<double, double> EditorColorGradingControls::overviewDiameters(double a, double scale)
{
    // At scale 1 a width of 180 gives 110 for the middle wheel and (180 - 12) / 2 = 84 for the
    // side ones; from 204 up the sides stay at 96.
    return {boundedDiameter(a, 110 * scale, a), boundedDiameter(a, 96 * scale, (a - 12) / 2)};
}

void EditorColorGradingControls::layoutWheels()
{
    const double a = m_availableWidth;
    const EditorColorGradingFocus current = focus();
    for (EditorColorGradeWheel* each : m_wheels)
        each->hide();
    const double w = std::max(a, 1.0);
    if (current == EditorColorGradingFocus::overview) {
        EditorColorGradeWheel* mid = m_wheels[1];
        const auto [middle, side] = overviewDiameters(a, editorTextScale(this));
        // Diameters are set first because the positions below read the widgets' new widths and
        // heights.
        mid->setDiameter(middle);
        m_wheels[0]->setDiameter(side);
        m_wheels[2]->setDiameter(side);
        mid->move(int((w - mid->width()) / 2), 0);
        const int y = mid->height() + 10;
        // Equal gaps left, between and right: 300 px with two 96 px wheels gives (300 - 192) / 3 =
        // 36, so they start at 36 and 168.
        const double spacing = std::max(0.0, (w - 2 * m_wheels[0]->width()) / 3);
        m_wheels[0]->move(int(spacing), y);
        m_wheels[2]->move(int(2 * spacing + m_wheels[0]->width()), y);
        for (int index : {0, 1, 2})
            m_wheels[size_t(index)]->show();
        m_wheelArea->setFixedHeight(y + m_wheels[0]->height());
    } else {
        const size_t index = current == EditorColorGradingFocus::shadows    ? 0
                             : current == EditorColorGradingFocus::midtones ? 1
                             : current == EditorColorGradingFocus::highlights ? 2
                                                                              : 3;
        EditorColorGradeWheel* only = m_wheels[index];
        only->setDiameter(focusedDiameter(a, editorTextScale(this)));
        only->move(int((w - only->width()) / 2), 0);
        only->show();
        m_wheelArea->setFixedHeight(only->height());
    }
    // refresh() ends here too, so values changed outside the wheels reach the painted puck and the
    // spoken description, hidden wheels included.
    for (EditorColorGradeWheel* each : m_wheels) {
        each->setAccessibleDescription(each->accessibleValue());
        each->update();
    }
}

}  // namespace ovelmere
