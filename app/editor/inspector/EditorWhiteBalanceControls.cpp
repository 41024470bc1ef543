/*
 * Draws the white-balance eyedropper and builds the three widgets around it: the button that arms
 * sampling, the inspector row that holds the button, and the inline panel with guidance and Done.
 * They share one picker, reached through the model, and keep no copy of its state: a change there
 * emits stateChanged, and each widget's refresh then reads the picker afresh. Presses travel the
 * other way, as calls on the picker or as closing the model's active tool. The scope handed to a
 * button and its row decides whether the picker's current target concerns them.
 */
#include "app/editor/inspector/EditorWhiteBalanceControls.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

namespace {


QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    setEditorFont(label, TextStyle::caption);
    return label;
}

// A wrapping status line.
QLabel* messageLine(QWidget* parent)
{
    // No colour is set here because it depends on the message: the refresh methods style the label
    // whenever they give it text.
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    setEditorFont(label, TextStyle::caption2);
    return label;
}

}  // namespace

// Lengths are fractions of the box width, so the shape scales with it; the height affects just the
// centre, which is why the box should be square. For a 16 point box the bulb is 2.88 by 3.2 and
// the stem 1.28 thick.
void drawEyedropper(QPainter& painter, const QRectF& box, const QColor& colour)
{
    // A tilted dropper: the bulb at the top right, the tip at the bottom left.
    const double s = box.width();
    // The move, the turn, the pen and the brush all change the caller's painter, so its state is
    // saved here and put back at the end.
    painter.save();
    painter.translate(box.center());
    // With y pointing down a positive angle turns clockwise, so what is drawn upright above the
    // centre ends up at the top right.
    painter.rotate(45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(-0.09 * s, -0.36 * s, 0.18 * s, 0.2 * s), 0.06 * s, 0.06 * s);
    painter.drawRect(QRectF(-0.14 * s, -0.16 * s, 0.28 * s, 0.05 * s));
    // The bulb and collar are filled without an outline, but a line needs a pen. The round cap
    // adds half the pen width, so the tip reaches 0.34 of the box from the centre.
    QPen stem(colour, 0.08 * s, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stem);
    painter.drawLine(QPointF(0, -0.1 * s), QPointF(0, 0.3 * s));
    painter.restore();
}

// ---------------------------------------------------------------- eyedropper button

EditorWhiteBalancePickerButton::EditorWhiteBalancePickerButton(FloatingImageEditorModel& model, EditorWhiteBalanceScope scope,
                                                               const QString& help, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_scope(scope)
{
    setObjectName(QStringLiteral("editorWhiteBalancePicker"));
    setAccessibleName(QStringLiteral("White Balance Eyedropper"));
    setToolTip(help);
    setCursor(Qt::PointingHandCursor);
    setEditorButtonStyle(this, EditorHoverIconButtonStyle{});
    connect(this, &QAbstractButton::clicked, this, &EditorWhiteBalancePickerButton::press);
    followEditorTextScale(this, [this] { setTextScale(editorTextScale(this)); });
    // These four signals lead to the same full refresh, which rereads everything it needs, so the
    // order in which they arrive does not matter.
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, &EditorWhiteBalancePickerButton::refresh);
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorWhiteBalancePickerButton::refresh);
    connect(&m_model, &FloatingImageEditorModel::displayImageChanged, this, &EditorWhiteBalancePickerButton::refresh);
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorWhiteBalancePickerButton::refresh);
    // Without this first call the button would stay enabled, the widget default, until one of the
    // signals arrived.
    refresh();
}

// Both parts are needed: a resolved scope alone may belong to another button's target, and the
// target alone does not say that the picker resolves to a scope. Two buttons with different scopes
// therefore never read as armed together.
bool EditorWhiteBalancePickerButton::isArmed() const
{
    const EditorWhiteBalancePicker& picker = m_model.whiteBalance();
    return picker.resolvedWhiteBalanceScope() && picker.whiteBalanceTarget() == m_scope;
}

// The scale feeds both the size hint and the painted square, so the layout has to ask for the size
// again and the face has to be redrawn.
void EditorWhiteBalancePickerButton::setTextScale(double scale)
{
    m_textScale = scale;
    updateGeometry();
    update();
}

QSize EditorWhiteBalancePickerButton::sizeHint() const
{
    // Growth stops at a scale of 1.25: 1.1 gives 28.6, rounded to 29, while 1.25 and 2 both give
    // 32.5, rounded to 33.
    const int side = int(std::lround(std::min(m_textScale, 1.25) * 26));
    return {side, side};
}

// A button counts as unarmed while the picker is armed for another scope, so one press moves the
// picker to this scope. A second press depends on the scope: the photograph's own button closes
// the active tool, a mask's button asks the picker to reconcile its target instead.
void EditorWhiteBalancePickerButton::press()
{
    if (!isArmed()) {
        m_model.whiteBalance().armWhiteBalancePicker(m_scope);
    } else if (m_scope.isGlobal()) {
        m_model.closeActiveTool();
    } else {
        m_model.whiteBalance().reconcileWhiteBalanceTarget();
    }
    // Called directly so that the accessible value and the face follow the press without relying
    // on a signal.
    refresh();
}

void EditorWhiteBalancePickerButton::refresh()
{
    setEnabled(!m_model.whiteBalance().whiteBalanceSampling() && !m_model.displayImage().isNull());
    setEditorButtonAccessibleValue(this, isArmed() ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
    // The armed look is worked out while painting, and setEnabled repaints nothing when the
    // enabled state stays the same, so a repaint is requested each time.
    update();
}

void EditorWhiteBalancePickerButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn so that it covers the frame, the face and the dropper alike. It
    // follows sampling, not the enabled state.
    painter.setOpacity(m_model.whiteBalance().whiteBalanceSampling() ? 0.55 : 1.0);
    // The side is left unrounded, unlike the size hint, and centred: at a scale of 1.25 a 32.5
    // square sits in a 33 wide widget with 0.25 to spare on either side.
    const double side = std::min(m_textScale, 1.25) * 26;
    const QRectF square(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    const bool armed = isArmed();
    // The white face is inset by 3, which leaves a gray frame of that width. The dropper's box is
    // inset by 5, so 2 points of white remain around it, and it turns dark to stand out.
    if (armed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.42f, 0.42f, 0.42f));
        painter.drawRoundedRect(square, 5, 5);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(square.adjusted(3, 3, -3, -3), 3, 3);
    }
    drawEyedropper(painter, square.adjusted(5, 5, -5, -5), armed ? QColor::fromRgbF(0.18f, 0.18f, 0.18f) : EditorPalette::gray32);
}

// ---------------------------------------------------------------- row

EditorWhiteBalanceRow::EditorWhiteBalanceRow(FloatingImageEditorModel& model, EditorWhiteBalanceScope scope, QWidget* parent)
    : QWidget(parent), m_model(model), m_scope(scope)
{
    setObjectName(QStringLiteral("editorWhiteBalanceRow"));
    setAccessibleName(QStringLiteral("White Balance"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(captionLabel(QStringLiteral("White Balance"), this));
    line->addStretch(1);
    const QString help = scope.isGlobal()
        ? QStringLiteral("Pick a neutral gray or white area of the photograph. Click or drag on the picture; the square shows where you are sampling.")
        : QStringLiteral("Pick a neutral gray or white area inside the mask. Only this mask's Temp. and Tint move — the photograph's own white balance is untouched.");
    m_button = new EditorWhiteBalancePickerButton(model, scope, help, this);
    line->addWidget(m_button);
    stack->addLayout(line);
    m_message = messageLine(this);
    m_message->setAccessibleName(QStringLiteral("White balance status"));
    stack->addWidget(m_message);
    // The picker's signal is enough here, since the message, its error flag and the target all
    // come from the picker.
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, &EditorWhiteBalanceRow::refresh);
    refresh();
}

void EditorWhiteBalanceRow::refresh()
{
    const EditorWhiteBalancePicker& picker = m_model.whiteBalance();
    // With no target the message shows in every such row; with a target it shows just in the row
    // of that scope, so a mask's result does not appear under the photograph's own eyedropper.
    const bool shown = picker.whiteBalanceMessage() && (!picker.whiteBalanceTarget() || picker.whiteBalanceTarget() == m_scope);
    m_message->setVisible(shown);
    // The message may be absent, so it must not be dereferenced past this point unless shown is
    // true. A hidden label keeps its old text, which is replaced before it is seen again.
    if (!shown)
        return;
    m_message->setText(*picker.whiteBalanceMessage());
    m_message->setStyleSheet(picker.whiteBalanceMessageIsError() ? EditorPalette::textColorRule(EditorPalette::amber) : EditorPalette::textColorRule(EditorPalette::gray136));
}

// ---------------------------------------------------------------- inline surface

EditorInlineWhiteBalanceSurface::EditorInlineWhiteBalanceSurface(FloatingImageEditorModel& model, QWidget* parent)
    : EditorInlineToolChrome(QStringLiteral("WHITE BALANCE"), QStringLiteral("White balance picker"), parent), m_model(model)
{
    setObjectName(QStringLiteral("editorInlineWhiteBalanceSurface"));
    m_guidance = messageLine(this);
    m_guidance->setAccessibleName(QStringLiteral("White balance guidance"));
    content()->addWidget(m_guidance);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    m_done = addButton(QStringLiteral("Done"), QStringLiteral("Put the eyedropper away (Esc) — samples you already took stay applied"));
    connect(m_done, &QPushButton::clicked, this, [this] { m_model.closeActiveTool(); });
    row->addWidget(m_done);
    content()->addLayout(row);
    // The panel's own close action does the same as Done, so both ways out leave the model in the
    // same state.
    setCloseAction([this] { m_model.closeActiveTool(); });
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, &EditorInlineWhiteBalanceSurface::refresh);
    refresh();
}

// The order sets the priority: a running measurement hides any earlier message, and the prompt
// appears when there is neither. Every branch sets the colour as well, because amber from an
// earlier error would otherwise stay on the next text.
void EditorInlineWhiteBalanceSurface::refresh()
{
    const EditorWhiteBalancePicker& picker = m_model.whiteBalance();
    const QString secondary = QStringLiteral("color: rgb(170, 170, 170);");
    if (picker.whiteBalanceSampling()) {
        m_guidance->setText(QStringLiteral("The picker remains armed for another sample"));
        m_guidance->setStyleSheet(secondary);
    } else if (picker.whiteBalanceMessage()) {
        m_guidance->setText(*picker.whiteBalanceMessage());
        m_guidance->setStyleSheet(picker.whiteBalanceMessageIsError() ? EditorPalette::textColorRule(EditorPalette::amber) : secondary);
    } else {
        m_guidance->setText(QStringLiteral("Click a neutral gray or white area"));
        m_guidance->setStyleSheet(secondary);
    }
}

}  // namespace ovelmere
