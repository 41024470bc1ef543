// The mask list's height, and the scrolls that bring a new mask's row and the controls into view.
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/editor/inspector/EditorStatusStrip.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using namespace maskingworkspace;

// Gives the list 40 scaled pixels an entry, up to five entries' worth, and shrinks it in a short
// column, though not below two entries' worth or the whole of a shorter list. At scale 1 with 8
// entries, 400 available and no chooser, room is 400 - 150 - 58 = 192 and wins over the natural
// 200. A chooser allowance of 360 makes room -168, so the floor of 80 holds. No entries give 0.
double EditorMaskingWorkspace::maskListHeight(double availableHeight, int entries, double textScale, double chooserAllowance)
{
    const double natural = std::min(200 * textScale, 40 * textScale * entries);
    // Zero or less stands for a height that is not known, which must not squeeze the list to its
    // floor.
    if (availableHeight <= 0)
        return natural;
    const double floor = std::min(80 * textScale, 40 * textScale * entries);
    const double room = availableHeight - 150 * textScale - 58 * textScale - chooserAllowance;
    return std::min(natural, std::max(floor, room));
}

// The height the list gives up for an open chooser: at scale 1, 360 for people, 80 for another
// kind and 0 without one.
double EditorMaskingWorkspace::chooserHeightAllowance(std::optional<MaskKind> chooserKind, double textScale)
{
    if (!chooserKind)
        return 0;
    return 80 * textScale + (*chooserKind == MaskKind::person ? 280 * textScale : 0);
}

void EditorMaskingWorkspace::updateListHeight()
{
    // The height offered to the section: all of the column under the header and its line.
    const double available = height() - m_header->height() - 1 - (m_strip->isVisible() ? m_strip->height() : 0);
    const std::optional<EditorSemanticChooserSession>& chooser = m_model.semanticInstances().session();
    const double allowance = chooserHeightAllowance(chooser ? std::optional(chooser->kind) : std::nullopt, m_textScale);
    const int entries = int(m_model.masks().listEntries().size());
    // A hidden widget passes 0, as its height may not be laid out yet, and so gets the natural
    // list height.
    m_listScroll->setFixedHeight(int(std::lround(maskListHeight(isVisible() ? available : 0, entries, m_textScale, allowance))));
}

void EditorMaskingWorkspace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateListHeight();
}

// Both requests are taken out with std::exchange, so each is acted on once, and one whose layer is
// not in the list is dropped. The controls come first because the layer's part returns early.
void EditorMaskingWorkspace::revealPending()
{
    if (std::exchange(m_revealControls, false))
        scrollSmoothly(m_controlsScroll, [] { return 0; });
    const std::optional<Uuid> layerID = std::exchange(m_revealLayer, std::nullopt);
    if (!layerID)
        return;
    // The row of the entry that holds the layer: its own, or its flattened group's.
    for (const EditorMaskListEntry& entry : m_model.masks().listEntries()) {
        bool holds = false;
        if (const auto* compound = std::get_if<EditorMaskListEntry::Compound>(&entry.content))
            holds = std::ranges::any_of(compound->members, [&](const MaskLayer& member) { return member.id == *layerID; });
        else
            holds = std::get<MaskLayer>(entry.content).id == *layerID;
        if (!holds)
            continue;
        const QString id = QString::fromStdString(entry.id);
        for (int i = 0; i < m_list->count(); ++i)
            if (QWidget* row = m_list->itemAt(i)->widget(); row && row->property("maskListEntry").toString() == id) {
                // Read as the scroll runs: the new rows are laid out by then.
                scrollSmoothly(m_listScroll, [row = QPointer<QWidget>(row)] { return row ? row->y() : -1; });
                return;
            }
        return;
    }
}

// Moves the bar from its value at the call towards a target that is asked for again at every step,
// so a layout that settles midway is still met. A negative target ends the scroll. The animation
// is a child of the bar and dies with it.
void EditorMaskingWorkspace::scrollSmoothly(QScrollArea* area, std::function<int()> target)
{
    QScrollBar* bar = area->verticalScrollBar();
    auto* animation = new QVariantAnimation(bar);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar, animation, target = std::move(target), start = bar->value()](const QVariant& t) {
        const int end = target();
        if (end < 0) {
            animation->stop();  // the row went away meanwhile
            return;
        }
        // The maximum is read at each step too. With start 40, target 200, maximum 160 and t 0.5,
        // the bar goes to 40 + 120 * 0.5 = 100.
        bar->setValue(start + int(std::lround((std::min(end, bar->maximum()) - start) * t.toDouble())));
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace ovelmere
