/*
 * Provides a self-painted push button, a widget that reports mouse presses, and builders for
 * captions and rows of exclusive choices. The button asks the palette for its colours at each
 * paint, whereas captions and segments get theirs written into style sheets when they are built.
 * The builders size things by the scale they are given; the button uses fixed minimums and its own
 * font.
 */
#include "app/faces/FaceSheetControls.h"

#include <cmath>

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/faces/FaceSheetPalette.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere::faces {

FaceRecognitionButton::FaceRecognitionButton(const QString& title, Role role, QWidget* parent)
    : QPushButton(title, parent)
    , m_role(role)
{
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    setFont(semibold);
    setAccessibleName(title);
    // With a fixed policy, layouts give the button exactly the width from sizeHint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Return presses only a button made the default on purpose, never the one that has focus.
    setAutoDefault(false);
}

QSize FaceRecognitionButton::sizeHint() const
{
    const int padding = m_role == Role::primary ? 16 : 14;
    const int minimumWidth = m_role == Role::primary ? 88 : 82;
    // A primary text 70 wide gives 70 + 32 = 102; one 40 wide gives 72 and is raised to 88.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {std::max(textWidth + 2 * padding, minimumWidth), std::max(fontMetrics().height(), 32)};
}

FaceRecognitionButton::Look FaceRecognitionButton::look() const
{
    namespace P = FaceSheetPalette;
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    if (m_role == Role::primary) {
        // A disabled primary button drops the accent colours altogether and ignores the pressed
        // state.
        if (!enabled)
            return {P::control(), P::hairline(), P::disabledText()};
        return {pressed ? P::accent() : P::selection(), P::accent(), Qt::white};
    }
    QColor faint = P::hairline();
    // Scales the alpha the hairline already has, so a translucent line gets fainter still instead
    // of being set to 60%.
    faint.setAlphaF(faint.alphaF() * 0.6f);
    return {pressed ? P::controlPressed() : P::control(), enabled ? P::hairline() : faint,
            enabled ? P::primaryText() : P::disabledText()};
}

// Replaces the style's own painting completely, so whatever should show, focus included, must be
// drawn here.
void FaceRecognitionButton::paintEvent(QPaintEvent*)
{
    const Look colours = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.setClipPath(shape);
    painter.fillPath(shape, colours.fill);
    // Stroked along the clipped edge, so only the inner half of the outline shows.
    painter.setPen(QPen(colours.outline, 1));
    painter.drawPath(shape);
    painter.setPen(colours.text);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setPen(QPen(FaceSheetPalette::accent(), 2));
        // The 2 wide pen is centred on its path, so insetting by 1 keeps the whole ring inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

FaceRecognitionClickCatcher::FaceRecognitionClickCatcher(std::function<void()> onClick, QWidget* parent)
    : QWidget(parent)
    , m_onClick(std::move(onClick))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void FaceRecognitionClickCatcher::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from passing on to the parent widget.
    event->accept();
    if (m_onClick)
        m_onClick();
}

QString styleSheetColour(const QColor& colour)
{
    // Alpha is written from 0 to 1 with three decimals, so opaque black is rgba(0,0,0,1.000).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

// The label has no parent yet; it belongs to the caller until a layout or widget adopts it.
QLabel* faceSheetCaption(const QString& text, double scale)
{
    auto* label = new QLabel(text);
    label->setFont(scaledFont(TextStyle::caption, scale));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(styleSheetColour(FaceSheetPalette::secondaryText())));
    return label;
}

QWidget* faceSheetSegmentColumn(const QString& label, QButtonGroup*& group, const std::vector<QString>& titles,
                                const std::vector<QString>& help, int minimumWidth, int current, double scale)
{
    namespace P = FaceSheetPalette;
    const auto scaled = [scale](double points) { return int(std::lround(points * scale)); };
    auto* column = new QWidget;
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    stack->addWidget(faceSheetCaption(label, scale));
    auto* segments = new QFrame;
    // The name limits the border rule below to this frame.
    segments->setObjectName(QStringLiteral("segments"));
    segments->setStyleSheet(QStringLiteral("QFrame#segments { border: 1px solid %1; border-radius: 6px; }")
                                .arg(styleSheetColour(P::hairline())));
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The group is handed back through the reference, overwriting what the pointer held. The
    // column owns it, so the pointer is valid only as long as the column lives.
    group = new QButtonGroup(column);
    group->setExclusive(true);
    for (size_t index = 0; index < titles.size(); ++index) {
        auto* segment = new QPushButton(titles[index]);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        // An index outside the titles, such as -1, leaves all segments unchecked.
        segment->setChecked(int(index) == current);
        segment->setAccessibleName(label + QStringLiteral(": ") + titles[index]);
        if (index < help.size())
            segment->setToolTip(help[index]);
        segment->setFont(scaledFont(TextStyle::caption, scale));
        // The minimum width covers the text area plus the padding of 8 on both sides: 60 at scale
        // 1 gives 76.
        segment->setMinimumSize(scaled(minimumWidth) + 2 * scaled(8), scaled(28));
        // The four colours fill %1 to %4 in one call; the padding then takes %5, the lowest marker
        // left.
        segment->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; padding: 0 %5px; }"
                           "QPushButton:checked { background: %3; color: %4; font-weight: 600; }")
                .arg(styleSheetColour(P::control()), styleSheetColour(P::primaryText()),
                     styleSheetColour(P::selection()), styleSheetColour(Qt::white))
                .arg(scaled(8)));
        // The id equals the title's index, so the group's checkedId() gives the chosen position.
        group->addButton(segment, int(index));
        row->addWidget(segment);
    }
    stack->addWidget(segments);
    return column;
}

}  // namespace ovelmere::faces
