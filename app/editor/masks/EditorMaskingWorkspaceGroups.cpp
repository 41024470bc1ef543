// Flattened mask groups: their actions and panel, flattening a selection, the naming prompt.
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <utility>

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/editor/common/EditorPalette.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/AccessibilityHidden.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskLayer;
using editing::Uuid;
using namespace maskingworkspace;

namespace {

// A group's actions: one centred row while it fits the panel's width, else one under another,
// decided again whenever the width changes (the inspector's splitter is dragged).
class GroupActionRow : public QWidget {
public:
    // The width passed in is the caller's estimate. It decides the arrangement while buttons are
    // being added, until the first resize event brings the real width.
    GroupActionRow(int width, QWidget* parent)
        : QWidget(parent)
        , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
        , m_width(width)
    {
        setObjectName(QStringLiteral("editorMaskGroupActions"));
        // Any width the panel offers; the buttons' own widths decide the arrangement.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // With no margins, the sum of the button widths and gaps can be compared directly with the
        // widget's width.
        m_layout->setContentsMargins(0, 0, 0, 0);
    }

    // Rearranging after each addition keeps the direction right for the buttons so far: the row
    // can start horizontal and turn vertical when a further button no longer fits.
    void addButton(QPushButton* button)
    {
        m_layout->addWidget(button);
        arrange(m_width);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        arrange(event->size().width());
    }

private:
    // Adds up the buttons' preferred widths, with a gap before each one but the first. Buttons of
    // 80, 100 and 90 need 80 + 8 + 100 + 8 + 90 = 286, so they stay in a row at width 286 and
    // stack at 285. The 8 counted here has to match the horizontal spacing set below, or the fit
    // is judged wrongly.
    void arrange(int width)
    {
        m_width = width;
        int needed = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget* button = m_layout->itemAt(i)->widget())
                needed += button->sizeHint().width() + (i > 0 ? 8 : 0);
        const bool fits = needed <= width;
        m_layout->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_layout->setSpacing(fits ? 8 : 6);
        // An aligned layout takes its preferred width instead of filling the widget, so the
        // buttons keep their natural size, centred as a row or at the left as a column.
        m_layout->setAlignment(fits ? Qt::AlignHCenter : Qt::AlignLeft);
    }

    QBoxLayout* m_layout;
    int m_width;
};

}  // namespace

// The order of the entries matters: rebuildList picks them by index for its menu, while
// addGroupPanel shows them as they come. The callbacks capture the id, name and visibility by
// value, because they run long after the compound reference may have gone.
std::vector<EditorMaskingWorkspace::GroupAction> EditorMaskingWorkspace::groupActions(const editing::MaskCompound& compound, bool forMenu)
{
    const Uuid id = compound.id;
    const QString name = QString::fromStdString(compound.name);
    // The optional is filled while the group is hidden. What counts is whether it holds a value,
    // not its contents: an empty remembered list still means hidden, as when no member was enabled
    // beforehand.
    const bool visible = !compound.enabledMemberLayerIDsBeforeHide.has_value();
    return {
        {.text = visible ? QStringLiteral("Hide Group") : QStringLiteral("Show Group"),
         .help = visible ? QStringLiteral("Hide the group and remember each member's visibility")
                         : QStringLiteral("Show the group and restore each member's previous visibility"),
         .run = [this, id, visible] { m_model.masks().setMaskCompoundShown(id, !visible); }},
        {.text = QStringLiteral("Rename…"),
         .help = QStringLiteral("Give this flattened mask group a custom descriptive name"),
         .run =
             [this, id, name] {
                 // The prompt starts from the name as it was when the actions were built. The
                 // model is called from the inner callback, so cancelling the prompt leaves the
                 // group's name alone.
                 openPrompt(QStringLiteral("Rename Flattened Mask"), QStringLiteral("Rename"), name,
                            [this, id](QString value) { m_model.masks().renameMaskCompound(id, value); });
             }},
        {.text = QStringLiteral("Unflatten"),
         .help = forMenu ? QStringLiteral("Restore every member as an individually selectable mask without changing the picture")
                         : QStringLiteral("Restore every member to its own row without changing the picture"),
         .run = [this, id] { m_model.masks().unflattenMaskCompound(id); }},
        {.text = QStringLiteral("Delete"),
         .help = QStringLiteral("Delete this group and all of its member masks"),
         .run = [this, id] { m_model.masks().deleteMaskCompound(id); }},
    };
}

// Builds the panel once from the compound and the current recipe and appends it to the components
// layout. Nothing here updates it later, so a changed name, member or visibility needs a new
// panel.
void EditorMaskingWorkspace::addGroupPanel(const editing::MaskCompound& compound)
{
    QWidget* host = m_components->parentWidget();
    const double s = m_textScale;
    auto* panel = new QWidget(host);
    panel->setObjectName(QStringLiteral("editorMaskGroupPanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The members in recipe order.
    std::vector<MaskLayer> members;
    // Walking the recipe instead of the id list gives the recipe's order and leaves out ids that
    // have no layer. With ids C, A and recipe layers A, B, C the result is A, C, and the count in
    // the header reads 2.
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        if (std::ranges::find(compound.memberLayerIDs, layer.id) != compound.memberLayerIDs.end())
            members.push_back(layer);
    auto* header = new QHBoxLayout();
    header->setSpacing(7);
    QFont caption2 = scaledFont(TextStyle::caption2, s);
    // The group mark, as before a group's row in the list; the name beside it says the same.
    auto* mark = new QLabel(QStringLiteral("▦"), panel);
    mark->setObjectName(QStringLiteral("editorMaskGroupMark"));
    mark->setFont(caption2);
    mark->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    hideFromAccessibility(*mark);
    header->addWidget(mark, 0, Qt::AlignVCenter);
    QFont title = caption2;
    title.setWeight(QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* name = new QLabel(QString::fromStdString(compound.name).toUpper(), panel);
    name->setFont(title);
    name->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    header->addWidget(name, 0, Qt::AlignVCenter);
    header->addSpacing(6);
    header->addStretch(1);
    auto* count = new QLabel(QString::number(members.size()) + QStringLiteral(" MASKS"), panel);
    count->setFont(caption2);
    count->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
    header->addWidget(count, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(wrappingText(QStringLiteral("This reversible group acts as one unit in the mask list. Every member's original mask, "
                                                  "warming, cooling, adjustments, and render order remain exactly as they were."),
                                   scaledFont(TextStyle::caption, s), EditorPalette::gray136, panel));
    auto* list = new QFrame(panel);
    list->setObjectName(QStringLiteral("editorMaskGroupMembers"));
    list->setStyleSheet(QStringLiteral("#editorMaskGroupMembers { background: rgba(26,26,26,128); border-radius: 4px; }"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(4);
    // A member row: its visibility mark, which the name's accessible text repeats, then its name.
    for (const MaskLayer& member : members) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        auto* shown = new QLabel(list);
        shown->setObjectName(QStringLiteral("editorMaskGroupMemberMark"));
        shown->setFont(scaledFont(TextStyle::caption, s));
        shown->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
        // The mark is as high as one line of its own font, so it follows the text scale. At side
        // 16 and a device pixel ratio of 2 the pixmap asked for below covers 32 by 32 device
        // pixels.
        const int side = QFontMetrics(shown->font()).height();
        shown->setPixmap(maskingworkspace::visibilityIcon(member.enabled, side, EditorPalette::gray136, list->devicePixelRatioF())
                             .pixmap(QSize(side, side), list->devicePixelRatioF()));
        hideFromAccessibility(*shown);
        row->addWidget(shown, 0, Qt::AlignVCenter);
        auto* name = new QLabel(QString::fromStdString(member.name), list);
        name->setObjectName(QStringLiteral("editorMaskGroupMember"));
        name->setFont(scaledFont(TextStyle::caption, s));
        name->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
        // The mark is hidden from accessibility, so the state has to be spoken with the name, for
        // example "Sky, disabled".
        name->setAccessibleName(QString::fromStdString(member.name) + (member.enabled ? QStringLiteral(", enabled") : QStringLiteral(", disabled")));
        row->addWidget(name, 1, Qt::AlignVCenter);
        rows->addLayout(row);
    }
    column->addWidget(list);
    // Until the panel is laid out, the width it will have in the pane.
    auto* buttons = new GroupActionRow(m_controlsScroll->viewport()->width() - 28, panel);
    for (const GroupAction& action : groupActions(compound, false)) {
        auto* button = new QPushButton(action.text, buttons);
        button->setAccessibleName(action.text);
        button->setToolTip(action.help);
        // connect keeps its own copy of the callback, so it outlives the temporary vector this
        // loop runs over. With the workspace as context, the connection ends when the workspace is
        // destroyed.
        connect(button, &QPushButton::clicked, this, action.run);
        buttons->addButton(button);
    }
    column->addWidget(buttons);
    m_components->addWidget(panel);
}

// The selection is checked before the prompt appears, and its ordered ids are captured. Confirming
// therefore flattens the masks that were selected when the prompt opened, even if the selection
// has changed since.
void EditorMaskingWorkspace::beginFlattenSelection()
{
    const std::vector<Uuid> ids = m_model.masks().orderedSelectedLayerIDs();
    if (!m_model.masks().canFlattenMasks(ids))
        return;
    openPrompt(QStringLiteral("Flatten Selected Masks"), QStringLiteral("Flatten"), m_model.masks().nextCombinedMaskName(),
               [this, ids](QString name) { m_model.masks().flattenSelectedMasks(ids, name); });
}

// One dialog serves every naming task, so each call replaces the title, text and pending action of
// the one before. It is shown without blocking: this method returns at once, and the result
// arrives later through confirmNamingPrompt or is dropped by cancelNamingPrompt.
void EditorMaskingWorkspace::openPrompt(const QString& title, const QString& confirm, const QString& value,
                                        std::function<void(QString)> onConfirm)
{
    m_promptTitle->setText(title);
    m_prompt->setWindowTitle(title);
    m_prompt->setAccessibleName(title);
    m_promptConfirm->setText(confirm);
    m_promptConfirm->setAccessibleName(confirm);
    m_promptField->setText(value);
    // Set directly, because a line edit sends no textChanged when it is given the text it already
    // holds.
    m_promptConfirm->setEnabled(!value.trimmed().isEmpty());
    m_promptField->selectAll();
    m_promptAction = std::move(onConfirm);
    m_prompt->show();
    m_promptField->setFocus();
}

// A blank name, including one of spaces alone, leaves the prompt open with its action still
// pending. Trimming is used just for that test: " Sky " is passed on with its spaces.
void EditorMaskingWorkspace::confirmNamingPrompt()
{
    const QString value = m_promptField->text();
    if (value.trimmed().isEmpty())
        return;
    // The action is taken out of the member before the dialog hides and before it runs. Clearing
    // the member during the hide then cannot lose it, and an action that opens the prompt again
    // keeps the new action it stores.
    const std::function<void(QString)> action = std::exchange(m_promptAction, nullptr);
    m_prompt->hide();
    if (action)
        action(value);
}

// Dropping the action also releases what it captured, such as the ids of a pending flatten. The
// model is not touched.
void EditorMaskingWorkspace::cancelNamingPrompt()
{
    m_promptAction = nullptr;
    m_prompt->hide();
}

}  // namespace ovelmere
