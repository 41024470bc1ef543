#include "app/editor/canvas/EditorToolStrip.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {

// A picker's capsule: dark, with a faint rim, its ends half its height round at any text size.
class ViewPickerCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(QColor(26, 26, 26, 140));
        painter.setPen(QPen(QColor(255, 255, 255, 23), 1));
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
};

QWidget* picker(QWidget* parent)
{
    auto* capsule = new ViewPickerCapsule(parent);
    capsule->setObjectName(QStringLiteral("editorViewPicker"));
    auto* row = new QHBoxLayout(capsule);
    row->setSpacing(2);
    capsule->setGraphicsEffect(new QGraphicsOpacityEffect(capsule));
    return capsule;
}

// The title's font: 11 points times the scale, which stops growing at 1.25.
QFont pillFont(const QWidget* pill)
{
    QFont font = pill->font();
    font.setPixelSize(std::max(1, qRound(11 * std::min(editorTextScale(pill), 1.25))));
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

EditorToolPillButton::EditorToolPillButton(const QString& title, const QString& help, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setToolTip(help);
    setAccessibleName(title);
    setAccessibleDescription(help);
    setCheckable(false);
    setAttribute(Qt::WA_Hover);
    setEditorButtonAccessibleSelected(this, false);
}

void EditorToolPillButton::setSelected(bool selected)
{
    m_selected = selected;
    setEditorButtonAccessibleSelected(this, selected);
    update();
}

QSize EditorToolPillButton::sizeHint() const
{
    const double clamped = std::min(editorTextScale(this), 1.25);
    return QFontMetrics(pillFont(this)).size(Qt::TextSingleLine, text()) + QSize(qRound(18 * clamped), qRound(6 * clamped));
}

void EditorToolPillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_selected)
        painter.setBrush(palette().color(QPalette::Highlight));
    else if (m_hovering)
        painter.setBrush(QColor(255, 255, 255, 20));
    else
        painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.setFont(pillFont(this));
    painter.setPen(m_selected ? QColor(255, 255, 255) : m_hovering ? QColor(224, 224, 224) : QColor(181, 181, 181));
    painter.drawText(area, Qt::AlignCenter, text());
}

void EditorToolPillButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void EditorToolPillButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

EditorToolStrip::EditorToolStrip(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorToolStrip"));
    setAccessibleName(QStringLiteral("View"));
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(56, 56, 56));
    setPalette(ground);
    auto* row = new QHBoxLayout(this);
    row->addStretch(1);
    m_compare = picker(this);
    m_zoom = picker(this);
    const std::pair<EditorCompareMode, const char*> compares[] = {
        {EditorCompareMode::original, "Show the photo as it came off the card, with only rotation, straighten, and crop applied."},
        {EditorCompareMode::edited, "Show the photo with every adjustment applied."},
        {EditorCompareMode::split, "Show both, divided by a line you can drag."}};
    for (const auto& [mode, help] : compares) {
        auto* pill = new EditorToolPillButton(QString::fromUtf8(rawValue(mode)), QString::fromUtf8(help), m_compare);
        m_compare->layout()->addWidget(pill);
        connect(pill, &QAbstractButton::clicked, this, [this, mode] { m_model.setCompareMode(mode); });
        m_comparePills.emplace_back(mode, pill);
    }
    const std::pair<EditorZoomMode, const char*> zooms[] = {{EditorZoomMode::fit, "Fit the whole photo in the window"},
                                                            {EditorZoomMode::actual, "Show actual pixels at 1:1 and scroll"}};
    for (const auto& [mode, help] : zooms) {
        auto* pill = new EditorToolPillButton(QString::fromUtf8(rawValue(mode)), QString::fromUtf8(help), m_zoom);
        m_zoom->layout()->addWidget(pill);
        connect(pill, &QAbstractButton::clicked, this, [this, mode] { m_model.setZoomMode(mode); });
        m_zoomPills.emplace_back(mode, pill);
    }
    row->addWidget(m_compare);
    row->addWidget(m_zoom);
    row->addStretch(1);
    applyTextScale();
    connect(&m_model, &FloatingImageEditorModel::compareModeChanged, this, &EditorToolStrip::refresh);
    connect(&m_model, &FloatingImageEditorModel::zoomModeChanged, this, &EditorToolStrip::refresh);
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorToolStrip::refresh);
    refresh();
}

EditorToolPillButton* EditorToolStrip::comparePill(EditorCompareMode mode) const
{
    for (const auto& [each, pill] : m_comparePills)
        if (each == mode)
            return pill;
    return nullptr;
}

EditorToolPillButton* EditorToolStrip::zoomPill(EditorZoomMode mode) const
{
    for (const auto& [each, pill] : m_zoomPills)
        if (each == mode)
            return pill;
    return nullptr;
}

double EditorToolStrip::pickerOpacity() const
{
    return static_cast<QGraphicsOpacityEffect*>(m_compare->graphicsEffect())->opacity();
}

void EditorToolStrip::applyTextScale()
{
    // Insets follow the text scale; the rest stops growing at 1.25.
    const double scale = editorTextScale(this);
    const double clamped = std::min(scale, 1.25);
    setMinimumHeight(qRound(26 * clamped));
    layout()->setContentsMargins(qRound(12 * scale), qRound(6 * scale), qRound(12 * scale), qRound(6 * scale));
    layout()->setSpacing(qRound(12 * clamped));
    const int inset = qRound(3 * clamped);
    for (QWidget* capsule : {m_compare, m_zoom})
        capsule->layout()->setContentsMargins(inset, inset, inset, inset);
    for (QWidget* pill : findChildren<EditorToolPillButton*>())
        pill->updateGeometry();
}

bool EditorToolStrip::event(QEvent* event)
{
    if (event->type() == editorTextScaleChangeEvent())
        applyTextScale();
    return QWidget::event(event);
}

void EditorToolStrip::refresh()
{
    const bool tool = m_model.activeTool().has_value();
    for (QWidget* picker : {m_compare, m_zoom}) {
        picker->setEnabled(!tool);
        static_cast<QGraphicsOpacityEffect*>(picker->graphicsEffect())->setOpacity(tool ? 0.45 : 1.0);
    }
    for (const auto& [mode, pill] : m_comparePills)
        pill->setSelected(mode == m_model.compareMode());
    for (const auto& [mode, pill] : m_zoomPills)
        pill->setSelected(mode == m_model.zoomMode());
}

}  // namespace ovelmere
