/*
 * Shows a row of buttons for picking one entry from a list, and swaps it for a pull-down menu when
 * the widget is too narrow. Construction makes a button and a menu item at the same index for each
 * choice, so both report the same number through chosen. A click reports and leaves m_current
 * alone; setCurrent is what moves the marks, title and tooltips. fit runs again on resize to pick
 * a label form or the menu.
 */
#include "app/editor/inspector/EditorAdjustPicker.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"

namespace ovelmere {

namespace {
constexpr int kSegmentPadding = 24;  // a segment's frame around its label
}

// m_formCount is read from m_choices, so m_choices must stay declared before it. The first choice
// sets the number of forms, and the others need at least as many labels because fit indexes them
// all by the same form.
EditorAdjustPicker::EditorAdjustPicker(std::vector<Choice> choices, const QString& menuHelp, QWidget* parent)
    : QWidget(parent), m_choices(std::move(choices)), m_formCount(m_choices.empty() ? 0 : int(m_choices.front().segments.size()))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setSizeConstraint(QLayout::SetNoConstraint);  // the segments must not hold the width open
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_caption = new QLabel(QStringLiteral("Adjust"), this);
    m_caption->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    setEditorFont(m_caption, TextStyle::caption);
    row->addWidget(m_caption);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    m_menu = new QToolButton(this);
    m_menu->setAccessibleName(QStringLiteral("Adjust"));
    m_menu->setToolTip(menuHelp);
    m_menu->setAutoRaise(true);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    setEditorFont(m_menu, TextStyle::caption);
    auto* menu = new QMenu(m_menu);
    menu->setAccessibleName(QStringLiteral("Adjust"));
    for (size_t index = 0; index < m_choices.size(); ++index) {
        const Choice& choice = m_choices[index];
        auto* button = new QPushButton(choice.segments.front(), this);
        button->setCheckable(true);
        button->setAccessibleName(choice.title);
        group->addButton(button);
        segments->addWidget(button);
        m_segments.push_back(button);
        QAction* item = menu->addAction(choice.title);
        item->setCheckable(true);
        m_items.push_back(item);
        const int chosenIndex = int(index);
        connect(button, &QPushButton::clicked, this, [this, chosenIndex] { emit chosen(chosenIndex); });
        connect(item, &QAction::triggered, this, [this, chosenIndex] {
            setCurrent(m_current);  // the check mark stays with the current choice until it changes
            emit chosen(chosenIndex);
        });
    }
    m_menu->setMenu(menu);
    row->addLayout(segments);
    row->addWidget(m_menu);
    row->addStretch(1);
    setCurrent(0);
    fit();
}

void EditorAdjustPicker::setCurrent(int index)
{
    m_current = index;
    // The exclusive button group unchecks the old segment once the new one is checked; the menu
    // items have no such group and are set one by one.
    for (size_t each = 0; each < m_segments.size(); ++each) {
        m_segments[each]->setChecked(int(each) == index);
        m_items[each]->setChecked(int(each) == index);
    }
    // With no choices the constructor's setCurrent(0) stops here, since there is no title or help
    // to read.
    if (index < 0 || size_t(index) >= m_choices.size())
        return;
    m_menu->setText(QStringLiteral("Adjust · ") + m_choices[size_t(index)].title);
    // The segments are one picker: hovering any of them explains the current choice.
    for (QPushButton* segment : m_segments)
        segment->setToolTip(m_choices[size_t(index)].help);
}

QSize EditorAdjustPicker::minimumSizeHint() const
{
    // As narrow as the pull-down: a narrower width shows it instead of the segments.
    return {m_menu->sizeHint().width(), QWidget::minimumSizeHint().height()};
}

void EditorAdjustPicker::resizeEvent(QResizeEvent* event)
{
    fit();
    QWidget::resizeEvent(event);
}

void EditorAdjustPicker::fit()
{
    // The first form whose caption, spacing and segments fit side by side.
    m_form = m_formCount;
    for (int form = 0; form < m_formCount; ++form) {
        // Label widths are measured from the font, so forms not on show can be tried. With a 50 px
        // caption and labels of 40 and 60 px the total is 50 + 8 + 64 + 84 = 206: a width of 206
        // takes this form, 205 tries the next.
        int total = m_caption->sizeHint().width() + 8;
        for (size_t index = 0; index < m_choices.size(); ++index)
            total += m_segments[index]->fontMetrics().horizontalAdvance(m_choices[index].segments[size_t(form)]) + kSegmentPadding;
        if (total <= width()) {
            m_form = form;
            break;
        }
    }
    // m_form equal to m_formCount stands for the pull-down, which is also what an empty choice
    // list gives.
    const bool segmented = m_form < m_formCount;
    m_caption->setVisible(segmented);
    for (size_t index = 0; index < m_choices.size(); ++index) {
        if (segmented)
            m_segments[index]->setText(m_choices[index].segments[size_t(m_form)]);
        m_segments[index]->setVisible(segmented);
    }
    m_menu->setVisible(!segmented);
}

}  // namespace ovelmere
