#include "app/editor/inspector/EditorToneCurveEditor.h"

#include <cmath>
#include <utility>

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "EditingCore/ConversionModels/ToneCurveEvaluator.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorAdjustPicker.h"
#include "app/editor/inspector/EditorHistogramSection.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

using editing::ToneCurveChannel;
using editing::ToneCurvePoint;
using editing::ToneCurveSettings;

const char* const kModeKey = "editorToneCurveAdjustMode";
const char* const kPointLimit = "This curve already has 16 points. Delete an interior point before adding another.";

constexpr double kEndPointRadius = 18;
constexpr double kInteriorRadius = 11;
constexpr double kEdgeBand = 26;
constexpr double kEndZoneHeight = 36;
constexpr double kMoveThreshold = 0.5;

struct ModeRow {
    EditorToneCurveAdjustMode mode;
    const char* raw;
    const char* label;
    const char* shortLabel;
    ToneCurveChannel channel;
};

const ModeRow kModeRows[] = {
    {EditorToneCurveAdjustMode::luminance, "luminance", "Luminance", "Lum", ToneCurveChannel::luminance},
    {EditorToneCurveAdjustMode::master, "master", "Master RGB", "RGB", ToneCurveChannel::master},
    {EditorToneCurveAdjustMode::red, "red", "Red", "R", ToneCurveChannel::red},
    {EditorToneCurveAdjustMode::green, "green", "Green", "G", ToneCurveChannel::green},
    {EditorToneCurveAdjustMode::blue, "blue", "Blue", "B", ToneCurveChannel::blue},
};

const ModeRow& rowOf(EditorToneCurveAdjustMode mode)
{
    for (const ModeRow& row : kModeRows)
        if (row.mode == mode)
            return row;
    return kModeRows[1];
}

QColor grey(int level, double opacity = 1) { return QColor::fromRgbF(level / 255.f, level / 255.f, level / 255.f, float(opacity)); }

QColor channelColour(ToneCurveChannel channel)
{
    switch (channel) {
    case ToneCurveChannel::red: return QColor::fromRgbF(0.9f, 0.3f, 0.28f);
    case ToneCurveChannel::green: return QColor::fromRgbF(0.38f, 0.78f, 0.36f);
    case ToneCurveChannel::blue: return QColor::fromRgbF(0.34f, 0.54f, 0.94f);
    case ToneCurveChannel::master:
    case ToneCurveChannel::luminance: break;
    }
    return grey(224);
}

QPainterPath curvePath(const std::vector<ToneCurvePoint>& stored, double s)
{
    const std::vector<ToneCurvePoint> points = ToneCurveSettings::effectivePoints(stored);
    const int n = std::max(128, int(std::lround(s)));
    QPainterPath path;
    for (int k = 0; k < n; ++k) {
        const double t = double(k) / (n - 1);
        const QPointF p(t * s, (1 - editing::ToneCurveEvaluator::pointCurveValue(points, t)) * s);
        if (k == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

bool leavesDiagonal(const std::vector<ToneCurvePoint>& stored)
{
    return std::any_of(stored.begin(), stored.end(), [](const ToneCurvePoint& p) { return std::abs(p.x - p.y) > 1e-9; });
}

}  // namespace

const std::vector<EditorToneCurveAdjustMode>& toneCurveAdjustModes()
{
    static const std::vector<EditorToneCurveAdjustMode> modes{EditorToneCurveAdjustMode::luminance, EditorToneCurveAdjustMode::master,
                                                              EditorToneCurveAdjustMode::red, EditorToneCurveAdjustMode::green,
                                                              EditorToneCurveAdjustMode::blue};
    return modes;
}

const char* rawValue(EditorToneCurveAdjustMode mode) { return rowOf(mode).raw; }
QString label(EditorToneCurveAdjustMode mode) { return QString::fromUtf8(rowOf(mode).label); }
QString shortLabel(EditorToneCurveAdjustMode mode) { return QString::fromUtf8(rowOf(mode).shortLabel); }
ToneCurveChannel channel(EditorToneCurveAdjustMode mode) { return rowOf(mode).channel; }

std::optional<EditorToneCurveAdjustMode> toneCurveAdjustModeFromRawValue(const std::string& raw)
{
    for (const ModeRow& row : kModeRows)
        if (raw == row.raw)
            return row.mode;
    return std::nullopt;
}

// ---------------------------------------------------------------- graph

EditorToneCurveGraph::EditorToneCurveGraph(EditorToneCurveEditor& editor)
    : QWidget(&editor), m_editor(editor)
{
    setObjectName(QStringLiteral("editorToneCurveGraph"));
    setAccessibleName(QStringLiteral("Tone curve graph"));
    setToolTip(QStringLiteral("Drag curve points to reshape tones; double-click to add or remove a point"));
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(120, 120);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double EditorToneCurveGraph::side() const { return std::min(width(), height()); }

QPointF EditorToneCurveGraph::toGraph(QPointF widgetPosition) const
{
    const double s = side();
    return widgetPosition - QPointF((width() - s) / 2, (height() - s) / 2);
}

QPointF EditorToneCurveGraph::toWidget(ToneCurvePoint point) const
{
    const double s = side();
    return QPointF((width() - s) / 2 + point.x * s, (height() - s) / 2 + (1 - point.y) * s);
}

ToneCurvePoint EditorToneCurveGraph::curvePoint(QPointF location) const
{
    const double s = side();
    const double x = s <= 1 ? location.x() : location.x() / s;
    const double y = 1 - location.y() / std::max(s, 1.0);
    return {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

std::optional<size_t> EditorToneCurveGraph::hitTest(QPointF location) const
{
    const std::vector<ToneCurvePoint> points = m_editor.points();
    const double s = side();
    std::optional<size_t> candidate;
    double candidateDistance = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        const QPointF at(points[k].x * s, (1 - points[k].y) * s);
        const double distance = std::hypot(at.x() - location.x(), at.y() - location.y());
        const double dy = std::abs(at.y() - location.y());
        bool qualifies = false;
        if (k == 0)
            qualifies = distance <= kEndPointRadius || (dy <= kEndPointRadius && location.x() <= kEdgeBand);
        else if (k + 1 == points.size())
            qualifies = distance <= kEndPointRadius || (dy <= kEndPointRadius && location.x() >= s - kEdgeBand);
        else
            qualifies = distance <= kInteriorRadius;
        if (qualifies && (!candidate || distance < candidateDistance)) {
            candidate = k;
            candidateDistance = distance;
        }
    }
    return candidate;
}

bool EditorToneCurveGraph::isInEndPointZone(QPointF location) const
{
    const std::vector<ToneCurvePoint> points = m_editor.points();
    if (points.empty())
        return false;
    const double s = side();
    if (location.x() <= kEdgeBand && std::abs((1 - points.front().y) * s - location.y()) <= kEndZoneHeight)
        return true;
    return location.x() >= s - kEdgeBand && std::abs((1 - points.back().y) * s - location.y()) <= kEndZoneHeight;
}

void EditorToneCurveGraph::setHistogram(const std::optional<HistogramData>& histogram, bool showsRGB)
{
    m_histogram = histogram;
    m_histogramShowsRGB = showsRGB;
    update();
}

void EditorToneCurveGraph::paintHistogram(QPainter& painter, double s) const
{
    if (!m_histogram || s < 1)
        return;
    // The areas blend with one another, then the whole plot lies faintly over the backdrop.
    const qreal ratio = devicePixelRatioF();
    QImage plot(QSize(int(std::ceil(s * ratio)), int(std::ceil(s * ratio))), QImage::Format_ARGB32_Premultiplied);
    plot.setDevicePixelRatio(ratio);
    plot.fill(Qt::transparent);
    QPainter plotPainter(&plot);
    paintHistogramSeries(plotPainter, QSizeF(s, s), *m_histogram, m_histogramShowsRGB);
    plotPainter.end();
    painter.save();
    painter.setOpacity(0.34);
    painter.drawImage(QPointF(0, 0), plot);
    painter.restore();
}

void EditorToneCurveGraph::beginPress(QPointF start)
{
    FloatingImageEditorModel& model = m_editor.model();
    const ToneCurveChannel current = channel(m_editor.mode());
    m_gestureStarted = true;
    m_gesturePointIndex = hitTest(start);
    // Moves of an existing point are ordinary edits, coalesced into "Adjustment" steps by time;
    // an added point and its drag are one bracketed step.
    if (!m_gesturePointIndex && !isInEndPointZone(start)) {
        ToneCurveSettings copy = model.toneCurveSettings(m_editor.scope());
        const ToneCurvePoint at = curvePoint(start);
        if (std::optional<size_t> added = copy.insertPoint(at.x, at.y, current)) {
            model.beginToneCurveGraphGesture(QStringLiteral("Add Curve Point"));
            model.setToneCurve(copy, m_editor.scope());
            m_gesturePointIndex = added;
        }
    }
    m_editor.setSelectedPointIndex(m_gesturePointIndex);
}

void EditorToneCurveGraph::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    m_pressAbandoned = false;
    m_pressStart = toGraph(event->position());
    beginPress(m_pressStart);
}

void EditorToneCurveGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
    m_editor.removeSelectedPoint();
}

bool EditorToneCurveGraph::event(QEvent* event)
{
    // A press whose release may never come (a dialog opened over the window mid-press) ends when
    // the window is left, so its step does not stay open to take in later edits; what is left of
    // that press, moves and a late release, changes nothing.
    if (m_gestureStarted && event->type() == QEvent::WindowDeactivate) {
        cancelPress();
        m_pressAbandoned = true;
    }
    return QWidget::event(event);
}

void EditorToneCurveGraph::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressAbandoned)
        return;
    if (!m_gestureStarted)
        beginPress(m_pressStart);
    const QPointF location = toGraph(event->position());
    const QPointF moved = location - m_pressStart;
    if (!m_gesturePointIndex || std::hypot(moved.x(), moved.y()) <= kMoveThreshold)
        return;
    const ToneCurvePoint at = curvePoint(location);
    ToneCurveSettings copy = m_editor.settings();
    if (copy.movePoint(*m_gesturePointIndex, channel(m_editor.mode()), at.x, at.y))
        m_editor.model().setToneCurve(copy, m_editor.scope());
}

void EditorToneCurveGraph::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || std::exchange(m_pressAbandoned, false))
        return;
    if (!m_gestureStarted)
        beginPress(m_pressStart);
    if (!m_gesturePointIndex && !isInEndPointZone(m_pressStart) &&
        m_editor.points().size() >= size_t(ToneCurveSettings::maximumPointCount))
        m_editor.showPointLimit(QString::fromUtf8(kPointLimit));
    cancelPress();
}

void EditorToneCurveGraph::cancelPress()
{
    m_gestureStarted = false;
    m_gesturePointIndex.reset();
    m_editor.model().endToneCurveGraphGesture();
}

void EditorToneCurveGraph::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        m_editor.removeSelectedPoint();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorToneCurveGraph::hideEvent(QHideEvent* event)
{
    if (m_gestureStarted) {
        cancelPress();
        m_pressAbandoned = true;
    }
    QWidget::hideEvent(event);
}

void EditorToneCurveGraph::paintEvent(QPaintEvent*)
{
    const double s = side();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((width() - s) / 2, (height() - s) / 2);
    const QRectF square(0, 0, s, s);
    painter.fillRect(square, grey(26, 0.86));
    paintHistogram(painter, s);

    QPainterPath grid;
    for (double f : {0.25, 0.5, 0.75}) {
        grid.moveTo(f * s, 0);
        grid.lineTo(f * s, s);
        grid.moveTo(0, f * s);
        grid.lineTo(s, f * s);
    }
    grid.moveTo(0, s);
    grid.lineTo(s, 0);
    painter.strokePath(grid, QPen(grey(90, 0.42), 0.75));

    const ToneCurveSettings settings = m_editor.settings();
    const EditorToneCurveAdjustMode mode = m_editor.mode();
    const ToneCurveChannel current = channel(mode);
    if (mode == EditorToneCurveAdjustMode::master)
        for (ToneCurveChannel overlay : {ToneCurveChannel::red, ToneCurveChannel::green, ToneCurveChannel::blue})
            if (leavesDiagonal(settings.pointList(overlay))) {
                QColor colour = channelColour(overlay);
                colour.setAlphaF(0.55f);
                painter.strokePath(curvePath(settings.pointList(overlay), s), QPen(colour, 1.25));
            }

    QPen curvePen(channelColour(current), 2);
    if (current == ToneCurveChannel::master) {
        QLinearGradient gradient(0, 0, s, 0);
        gradient.setColorAt(0, channelColour(ToneCurveChannel::red));
        gradient.setColorAt(0.5, channelColour(ToneCurveChannel::green));
        gradient.setColorAt(1, channelColour(ToneCurveChannel::blue));
        curvePen.setBrush(gradient);
    }
    painter.strokePath(curvePath(settings.pointList(current), s), curvePen);

    const double scale = editorTextScale(this);
    const std::vector<ToneCurvePoint> points = settings.points(current);
    for (size_t k = 0; k < points.size(); ++k) {
        const bool selected = m_editor.selectedPointIndex() == k;
        const double diameter = (selected ? 13 : 10) * scale;
        const QPointF centre(points[k].x * s, (1 - points[k].y) * s);
        painter.setBrush(selected ? palette().color(QPalette::Highlight) : grey(26));
        painter.setPen(QPen(channelColour(current), 1.5));
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(grey(90, 0.55), 1));
    painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---------------------------------------------------------------- editor

EditorToneCurveEditor::EditorToneCurveEditor(FloatingImageEditorModel& model, platform::Preferences* preferences,
                                             EditorToneCurveEditScope scope, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_scope(scope)
{
    setObjectName(QStringLiteral("editorToneCurveEditor"));
    setAccessibleName(QStringLiteral("Tone curve"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    std::vector<EditorAdjustPicker::Choice> choices;
    for (EditorToneCurveAdjustMode mode : toneCurveAdjustModes())
        choices.push_back({label(mode), {label(mode), shortLabel(mode)}, QStringLiteral("Choose which tone curve to adjust")});
    m_picker = new EditorAdjustPicker(std::move(choices), QStringLiteral("Choose which tone curve to adjust"), this);
    m_picker->setObjectName(QStringLiteral("editorToneCurveChannel"));
    m_picker->setAccessibleName(QStringLiteral("Tone curve channel"));
    connect(m_picker, &EditorAdjustPicker::chosen, this, [this](int index) {
        setMode(toneCurveAdjustModes()[size_t(index)]);
        refresh();
    });
    stack->addWidget(m_picker);

    m_graph = new EditorToneCurveGraph(*this);
    stack->addWidget(m_graph);

    m_readout = new QLabel(this);
    m_readout->setObjectName(QStringLiteral("editorToneCurveReadout"));
    m_readout->setStyleSheet(QStringLiteral("color: rgb(136, 136, 136);"));
    setEditorFont(m_readout, [readout = m_readout] { return monospacedDigitFont(editorFont(readout, TextStyle::caption2)); });
    stack->addWidget(m_readout);

    m_resets = new QBoxLayout(QBoxLayout::LeftToRight);
    m_resets->setSpacing(8);
    QBoxLayout* resets = m_resets;
    m_resetSelected = new QPushButton(QStringLiteral("Reset Selected"), this);
    m_resetSelected->setAccessibleName(QStringLiteral("Reset Selected"));
    m_resetSelected->setToolTip(QStringLiteral("Reset only the currently selected curve"));
    m_resetAll = new QPushButton(QStringLiteral("Reset All Curves"), this);
    m_resetAll->setAccessibleName(QStringLiteral("Reset All Curves"));
    m_resetAll->setToolTip(QStringLiteral("Reset every tone curve channel to a straight identity line"));
    resets->addWidget(m_resetSelected);
    resets->addWidget(m_resetAll);
    resets->addStretch(1);
    stack->addLayout(resets);
    connect(m_resetSelected, &QPushButton::clicked, this, &EditorToneCurveEditor::resetSelectedCurve);
    connect(m_resetAll, &QPushButton::clicked, this, &EditorToneCurveEditor::resetAllCurves);

    auto* hint = new QLabel(QStringLiteral("Click to add · drag to move · drag an end point up or down to invert · double-click or "
                                           "Delete removes an interior point · 16 points maximum"),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: rgb(90, 90, 90);"));
    setEditorFont(hint, TextStyle::caption2);
    stack->addWidget(hint);

    if (m_preferences) {
        QPointer<EditorToneCurveEditor> self(this);
        m_observer = m_preferences->addObserver([self](const std::string& key) {
            if (key != kModeKey)
                return;
            QMetaObject::invokeMethod(qApp, [self] {
                if (self)
                    self->modeDidChange();
            }, Qt::QueuedConnection);
        });
    }
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorToneCurveEditor::refresh);
    connect(&m_model, &FloatingImageEditorModel::histogramChanged, this, &EditorToneCurveEditor::refresh);
    refresh();
}

EditorToneCurveEditor::~EditorToneCurveEditor()
{
    if (m_preferences)
        m_preferences->removeObserver(m_observer);
    m_model.endToneCurveGraphGesture();
}

EditorToneCurveAdjustMode EditorToneCurveEditor::mode() const
{
    if (!m_preferences)
        return m_fallbackMode;
    const std::optional<std::string> stored = m_preferences->stringValue(kModeKey);
    return stored ? toneCurveAdjustModeFromRawValue(*stored).value_or(EditorToneCurveAdjustMode::master)
                  : EditorToneCurveAdjustMode::master;
}

void EditorToneCurveEditor::setMode(EditorToneCurveAdjustMode mode)
{
    if (mode == this->mode())
        return;
    if (m_preferences)
        m_preferences->setString(kModeKey, rawValue(mode));
    else
        m_fallbackMode = mode;
    modeDidChange();
}

void EditorToneCurveEditor::modeDidChange()
{
    m_selectedPointIndex.reset();
    m_graph->cancelPress();
    refresh();
}

ToneCurveSettings EditorToneCurveEditor::settings() const { return m_model.toneCurveSettings(m_scope); }

std::vector<ToneCurvePoint> EditorToneCurveEditor::points() const { return settings().points(channel(mode())); }

void EditorToneCurveEditor::setSelectedPointIndex(std::optional<size_t> index)
{
    m_selectedPointIndex = index;
    refresh();
}

void EditorToneCurveEditor::showPointLimit(const QString& message)
{
    m_pointLimitMessage = message;
    if (m_alert)
        m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Point Limit"), QStringLiteral("Point Limit"), QMessageBox::Ok,
                              window());
    m_alert->setInformativeText(message);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QMessageBox::finished, this, [this] { m_pointLimitMessage.reset(); });
    m_alert->open();
}

void EditorToneCurveEditor::removeSelectedPoint()
{
    if (!m_selectedPointIndex)
        return;
    const size_t i = *m_selectedPointIndex;
    const size_t n = points().size();
    if (i == 0 || i + 1 >= n)
        return;
    ToneCurveSettings copy = settings();
    if (copy.removePoint(i, channel(mode())))
        m_model.setToneCurve(copy, m_scope, QStringLiteral("Remove Curve Point"));
    setSelectedPointIndex(std::min(i, n - 2));
}

void EditorToneCurveEditor::resetSelectedCurve()
{
    m_model.resetToneCurveChannel(channel(mode()), m_scope);
    setSelectedPointIndex(std::nullopt);
}

void EditorToneCurveEditor::resetAllCurves()
{
    if (settings() != ToneCurveSettings{})
        m_model.setToneCurve(ToneCurveSettings{}, m_scope, QStringLiteral("Reset All Curves"));
    setSelectedPointIndex(std::nullopt);
}

QPushButton* EditorToneCurveEditor::modeButton(EditorToneCurveAdjustMode mode) const
{
    const std::vector<EditorToneCurveAdjustMode>& modes = toneCurveAdjustModes();
    return m_picker->segment(int(std::find(modes.begin(), modes.end(), mode) - modes.begin()));
}

bool EditorToneCurveEditor::resetsSideBySide() const
{
    return m_resets->direction() == QBoxLayout::LeftToRight;
}

EditorToneCurveChannelForm EditorToneCurveEditor::channelForm() const
{
    return EditorToneCurveChannelForm(m_picker->form());
}

QToolButton* EditorToneCurveEditor::modeMenuButton() const
{
    return m_picker->menuButton();
}

void EditorToneCurveEditor::resizeEvent(QResizeEvent* event)
{
    // The reset buttons side by side when both fit, else one above the other.
    const auto widthOf = [](const QWidget* button) { return std::max(button->minimumWidth(), button->sizeHint().width()); };
    const bool sideBySide = widthOf(m_resetSelected) + 8 + widthOf(m_resetAll) <= width();
    m_resets->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_resets->setSpacing(sideBySide ? 8 : 6);
    m_resets->setAlignment(m_resetSelected, Qt::AlignLeft);
    m_resets->setAlignment(m_resetAll, Qt::AlignLeft);
    QWidget::resizeEvent(event);
}

void EditorToneCurveEditor::refresh()
{
    const EditorToneCurveAdjustMode current = mode();
    const std::vector<EditorToneCurveAdjustMode>& modes = toneCurveAdjustModes();
    m_picker->setCurrent(int(std::find(modes.begin(), modes.end(), current) - modes.begin()));
    const std::vector<ToneCurvePoint> shown = points();
    if (m_selectedPointIndex && *m_selectedPointIndex < shown.size()) {
        const ToneCurvePoint& p = shown[*m_selectedPointIndex];
        m_readout->setText(QString::asprintf("Input %.3f   Output %.3f", p.x, p.y));
        m_readout->show();
    } else {
        m_readout->hide();
    }
    m_graph->setHistogram(m_model.histogram(), current != EditorToneCurveAdjustMode::luminance);
    m_graph->update();
}

}  // namespace ovelmere
