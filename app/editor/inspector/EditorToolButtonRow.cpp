#include "app/editor/inspector/EditorToolButtonRow.h"

#include <QEvent>
#include <QHoverEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "app/editor/inspector/EditorMaskKindMenu.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLRuntimes.h"

namespace ovelmere {

namespace {

constexpr double kFace = 50.6;

EditorToolSquareButton* makeButton(const QString& glyph, bool accentRim, const QString& help, const QString& name, QWidget* parent)
{
    auto* button = new EditorToolSquareButton(glyph, accentRim, parent);
    button->setToolTip(help);
    button->setAccessibleName(name);
    button->setAccessibleDescription(help);
    return button;
}

}  // namespace

EditorToolSquareButton::EditorToolSquareButton(const QString& glyph, bool accentRim, QWidget* parent)
    : QAbstractButton(parent), m_accentRim(accentRim)
{
    setText(glyph);
    setFixedSize(51, 51);
    setAttribute(Qt::WA_Hover);
}

void EditorToolSquareButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QColor EditorToolSquareButton::fillColor() const
{
    const bool pressed = isDown() && isEnabled();
    if (!isEnabled())
        return {104, 104, 104};
    if (pressed && m_selected)
        return {40, 90, 155};
    if (pressed)
        return {154, 154, 154};
    if (m_selected && showsHover())
        return {68, 127, 203};
    if (m_selected)
        return {53, 111, 190};
    if (showsHover())
        return {208, 208, 208};
    return {184, 184, 184};
}

QColor EditorToolSquareButton::rimColor() const
{
    if (m_selected)
        return {53, 111, 190};
    if (m_accentRim)
        return QColor::fromRgbF(53 / 255.f, 111 / 255.f, 190 / 255.f, 0.85f);
    if (showsHover())
        return QColor::fromRgbF(32 / 255.f, 32 / 255.f, 32 / 255.f, 0.45f);
    return QColor::fromRgbF(119 / 255.f, 119 / 255.f, 119 / 255.f, 0.75f);
}

QPainterPath EditorToolSquareButton::faceShape() const
{
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5 * (width() - kFace), 0.5 * (height() - kFace), kFace, kFace), 7, 7);
    return shape;
}

bool EditorToolSquareButton::hitButton(const QPoint& pos) const
{
    return faceShape().contains(QPointF(pos));
}

void EditorToolSquareButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(faceOpacity());
    const double lineWidth = m_selected ? 2 : m_accentRim ? 1.5 : 1;
    const QRectF face(0.5 * (width() - kFace), 0.5 * (height() - kFace), kFace, kFace);
    QPainterPath shape;
    shape.addRoundedRect(face.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2), 7, 7);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(rimColor(), lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(shape);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(m_selected ? QColor(255, 255, 255) : QColor(32, 32, 32));
    painter.drawText(face, Qt::AlignCenter, text());
}

bool EditorToolSquareButton::event(QEvent* event)
{
    // Hover follows the pointer over the face, not over the widget's square.
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHovering(hitButton(static_cast<QSinglePointEvent*>(event)->position().toPoint()));
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        setHovering(false);
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void EditorToolSquareButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

EditorToolButtonRow::EditorToolButtonRow(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorToolButtonRow"));
    setAccessibleName(QStringLiteral("Tools"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 0, 12, 10);
    auto* row = new QHBoxLayout;
    row->setSpacing(9);
    row->setContentsMargins(7, 7, 7, 7);
    m_masking = makeButton(QStringLiteral("◌"), true,
                           QStringLiteral("Open the masking workspace (M) — adjust part of the picture instead of all of it"),
                           QStringLiteral("Masking"), this);
    m_heal = makeButton(QStringLiteral("✚"), false, QStringLiteral("Heal brush (H) — paint over dust and scratches"),
                        QStringLiteral("Heal"), this);
    m_crop = makeButton(QStringLiteral("◰"), false,
                        QStringLiteral("Crop and straighten (C) — drag corners to trim, drag outside the box to straighten"),
                        QStringLiteral("Crop"), this);
    m_detail = makeButton(QStringLiteral("⌕"), false,
                          QStringLiteral("Detail loupe (D) — judge denoise live at 1:1; OK applies it to the whole picture"),
                          QStringLiteral("Detail"), this);
    row->addWidget(m_masking);
    row->addSpacing(14);
    row->addWidget(m_heal);
    row->addWidget(m_crop);
    row->addWidget(m_detail);
    outer->addLayout(row);
    outer->addStretch(1);

    m_addMaskMenu = new QMenu(this);
    m_addMaskMenu->setObjectName(QStringLiteral("editorToolRowAddMask"));
    m_addMaskMenu->setAccessibleName(QStringLiteral("Add a mask"));
    fillMaskKindMenu(*m_addMaskMenu, [this](editing::MaskKind kind) { m_model.masks().addMaskLayer(kind); });
    connect(m_masking, &QAbstractButton::clicked, this, &EditorToolButtonRow::pressMasking);
    connect(m_heal, &QAbstractButton::clicked, this, [this] { m_model.toggleHealTool(); });
    connect(m_crop, &QAbstractButton::clicked, this, [this] { m_model.toggleCropTool(); });
    connect(m_detail, &QAbstractButton::clicked, this, [this] { m_model.toggleDetailTool(); });
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorToolButtonRow::refresh);
    connect(&m_model, &FloatingImageEditorModel::displayImageChanged, this, &EditorToolButtonRow::refresh);
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorToolButtonRow::refresh);
    connect(&m_model.semanticInstances(), &EditorSemanticInstanceController::stateChanged, this, &EditorToolButtonRow::refresh);
    connect(&m_model.mlRuntimes(), &EditorMLRuntimes::stateChanged, this, &EditorToolButtonRow::refresh);
    refresh();
}

bool EditorToolButtonRow::canAddMask() const
{
    return !m_model.displayImage().isNull() && !m_model.semanticInstances().session();
}

void EditorToolButtonRow::pressMasking()
{
    if (!m_model.recipe().maskLayers.empty()) {
        m_model.toggleMaskTool();
        return;
    }
    m_addMaskMenu->popup(m_masking->mapToGlobal(QPoint(0, m_masking->height())));
}

void EditorToolButtonRow::refresh()
{
    const bool shown = !m_model.displayImage().isNull();
    const std::optional<EditorTool> tool = m_model.activeTool();
    const std::pair<EditorToolSquareButton*, EditorTool> buttons[] = {
        {m_masking, EditorTool::mask}, {m_heal, EditorTool::heal}, {m_crop, EditorTool::crop}, {m_detail, EditorTool::detail}};
    for (const auto& [button, each] : buttons) {
        button->setEnabled(shown);
        button->setSelected(tool == each);
    }
    // Without a mask yet the masking button is the add-a-mask menu.
    const bool addsMask = m_model.recipe().maskLayers.empty();
    m_masking->setEnabled(addsMask ? canAddMask() : shown);
    if (addsMask && !m_masking->isEnabled())
        m_addMaskMenu->hide();
    const QString maskingHelp = addsMask ? QStringLiteral("Add a mask (M) — adjust part of the picture instead of all of it")
                                         : QStringLiteral("Open the masking workspace (M) — adjust part of the picture instead of all of it");
    m_masking->setToolTip(maskingHelp);
    m_masking->setAccessibleDescription(maskingHelp);
    m_detail->setVisible(m_model.mlRuntimes().denoiseState() != EditorMLRuntimes::ModelState::unavailable);
    update();
}

void EditorToolButtonRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Around the buttons that stand: without Detail the outline ends after Crop.
    QRectF outline;
    for (QWidget* button : {static_cast<QWidget*>(m_masking), static_cast<QWidget*>(m_detail->isHidden() ? m_crop : m_detail)})
        outline = outline.isNull() ? QRectF(button->geometry()) : outline.united(QRectF(button->geometry()));
    painter.setPen(QPen(QColor::fromRgbF(119 / 255.f, 119 / 255.f, 119 / 255.f, 0.55f), 1));
    painter.drawRoundedRect(outline.adjusted(-6.9, -6.9, 6.9, 6.9), 10, 10);
}

}  // namespace ovelmere
