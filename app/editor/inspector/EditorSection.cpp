/*
 * Builds the header, content and divider, and opens or closes the content by animating its maximum
 * height. A click only changes the stored open state. refresh() then brings the header and the
 * content in line with it, called by the expansion set's change signal or, without a set, by
 * toggle() itself. The state last aimed for is kept apart from the stored one, so a signal that
 * leaves this section as it was does not restart its animation.
 */
#include "app/editor/inspector/EditorSection.h"

#include <QEasingCurve>
#include <QFrame>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/model/EditorSectionExpansion.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

EditorSection::EditorSection(QString title, QString key, EditorSectionExpansion* expansion, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_key(std::move(key)), m_expansion(expansion)
{
    setObjectName(QStringLiteral("editorSection-") + m_key);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("editorSectionHeader"));
    m_header->setText(QString(m_title).replace(QLatin1Char('&'), QStringLiteral("&&")));  // "Black & White" is no shortcut
    m_header->setAccessibleName(m_title);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setAutoRaise(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title in the callout style at the editor's text size, semibold.
    setEditorFont(m_header, [header = m_header] {
        QFont font = editorFont(header, TextStyle::callout);
        font.setWeight(QFont::DemiBold);
        return font;
    });
    m_header->setStyleSheet(QStringLiteral("QToolButton#editorSectionHeader { padding: 8px 12px; border: none; "
                                           "text-align: left; }"));
    applyEditorHoverTint(m_header);
    column->addWidget(m_header);
    m_content = new QWidget(this);
    // Opening and closing ease in and out over 0.15 s; the column's height follows.
    m_animation = new QPropertyAnimation(m_content, "maximumHeight", this);
    m_animation->setDuration(150);
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_animation->setEasingCurve(easeInOut);
    // Runs only when the animation reaches its end, not when refresh() stops it. Closed content is
    // hidden before the height limit is lifted, so it does not flash up at full height. Open
    // content needs the limit gone to grow later.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        m_content->setVisible(m_contentOpen);
        m_content->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(12, 0, 12, 10);
    m_contentLayout->setSpacing(6);
    column->addWidget(m_content);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("editorDivider"));
    column->addWidget(divider);

    connect(m_header, &QToolButton::clicked, this, &EditorSection::toggle);
    if (m_expansion)
        connect(m_expansion, &EditorSectionExpansion::expandedKeysChanged, this, &EditorSection::refresh);
    // The content starts out marked as open, so a section that begins collapsed is hidden here, at
    // once, since the widget is not on screen yet.
    refresh();
}

bool EditorSection::isExpanded() const
{
    return m_expansion ? m_expansion->isExpanded(m_key) : m_fallbackExpanded;
}

int EditorSection::openHeight() const
{
    // A square graph or wrapped text is as high as the section's width makes it.
    const int width = m_content->width() > 0 && m_content->isVisible() ? m_content->width() : this->width();
    // Content whose height does not depend on its width gives -1 here and falls back to its size
    // hint.
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : m_content->sizeHint().height();
}

bool EditorSection::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void EditorSection::toggle()
{
    if (m_expansion) {
        // No refresh() here: it follows from the connection to expandedKeysChanged made in the
        // constructor.
        m_expansion->setExpanded(!isExpanded(), m_key);
        return;
    }
    m_fallbackExpanded = !m_fallbackExpanded;
    refresh();
}

void EditorSection::refresh()
{
    const bool open = isExpanded();
    m_header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_header->setToolTip((open ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) + m_title);
    m_header->setAccessibleDescription(open ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    if (open == m_contentOpen)
        return;  // there already, or on its way
    m_contentOpen = open;
    m_animation->stop();
    // Off screen the content is set at once.
    if (!isVisible()) {
        m_content->setMaximumHeight(QWIDGETSIZE_MAX);
        m_content->setVisible(open);
        return;
    }
    // A click during the animation carries on from the height reached: if closing has come down to
    // 80 pixels, opening starts at 80 and not at 0.
    const int from = m_content->isVisible() ? m_content->height() : 0;
    m_content->setMaximumHeight(from);
    m_content->show();
    m_animation->setStartValue(from);
    m_animation->setEndValue(open ? openHeight() : 0);
    m_animation->start();
}

}  // namespace ovelmere
