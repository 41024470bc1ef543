#include "app/editor/inspector/EditorSection.h"

#include <QFrame>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/model/EditorSectionExpansion.h"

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
    QFont font = m_header->font();
    font.setBold(true);
    m_header->setFont(font);
    m_header->setContentsMargins(12, 8, 12, 8);
    column->addWidget(m_header);
    m_content = new QWidget(this);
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
    refresh();
}

bool EditorSection::isExpanded() const
{
    return m_expansion ? m_expansion->isExpanded(m_key) : m_fallbackExpanded;
}

void EditorSection::toggle()
{
    if (m_expansion) {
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
    m_content->setVisible(open);
}

}  // namespace ovelmere
