// The selected mask's components: the master, the combined components and the combine controls.
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/masks/EditorMaskComponentControls.h"
#include "app/editor/masks/EditorMaskKindMenuButton.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using Mode = editing::MaskCombineMode;
using namespace maskingworkspace;

namespace {

// A padlock inside a rounded square, drawn in one colour at `side` points, so that it keeps the
// palette's grey whatever fonts the system has.
QLabel* lockSquareLabel(double side, const QColor& colour, QWidget* parent)
{
    // The pixmap is sized in device pixels while the painter works in points: at a ratio of 2, a
    // side of 12 gives a 24 by 24 pixmap that still draws and measures as 12. Without a parent the
    // ratio falls back to 1. The side never drops below 8, so a very small font still gets a
    // recognisable lock.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    const int size = std::max(8, int(std::lround(side)));
    QPixmap picture(QSize(size, size) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is a twelfth of the side but at least 1 point. The square is inset by half that
    // width because a pen straddles its path, and without the inset the outer half of the stroke
    // would be cut off at the pixmap's edge.
    const qreal line = std::max(1.0, size / 12.0);
    painter.setPen(QPen(colour, line));
    painter.setBrush(Qt::NoBrush);
    const QRectF square(line / 2, line / 2, size - line, size - line);
    painter.drawRoundedRect(square, size * 0.22, size * 0.22);
    const QRectF body(size * 0.30, size * 0.47, size * 0.40, size * 0.30);
    // The shackle is one open path: up the left side, over the top, down the right. The arc's box
    // runs from 0.24 to 0.48 of the height, so its middle is 0.36, just where the left side stops,
    // and the two join without a gap. The sweep of -180 runs clockwise from the left end over the
    // top to x = 0.62. Both legs end on the top edge of the body.
    QPainterPath shackle;
    shackle.moveTo(size * 0.38, body.top());
    shackle.lineTo(size * 0.38, size * 0.36);
    shackle.arcTo(QRectF(size * 0.38, size * 0.24, size * 0.24, size * 0.24), 180, -180);
    shackle.lineTo(size * 0.62, body.top());
    painter.drawPath(shackle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(body, line, line);
    // Painting has to be finished before the label takes its copy of the pixmap.
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(picture);
    label->setFixedSize(size, size);
    label->setAccessibleName(QStringLiteral("Locked"));
    return label;
}

}  // namespace

namespace {

// What a combine mode does, under a component's mode picker and as its help.
QString modeDescription(Mode mode)
{
    // There is no default branch, so the compiler can warn when a new mode lacks a text. A value
    // outside the three cases ends at the empty string below.
    switch (mode) {
    case Mode::add: return QStringLiteral("Add — grows the mask: this component's selection joins it");
    case Mode::intersect: return QStringLiteral("Intersect — keeps only where this component and the mask overlap");
    case Mode::subtract: return QStringLiteral("Exclude — removes this component's selection from the mask");
    }
    return {};
}

// Widgets' own interfaces come first and know only Qt's classes: the group gets its role here.
QAccessibleInterface* groupAccessibleFactory(const QString& className, QObject* object)
{
    // The name compared is the one the meta-object reports, namespaces included, so renaming the
    // class or moving it to another namespace must be matched here, or the panel silently loses
    // its grouping role. Null passes the object on to the other factories.
    if (className == QLatin1String("ovelmere::maskingworkspace::AccessibleGroupFrame") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

}  // namespace

namespace maskingworkspace {

// A panel read as one group; its children stay separate elements.
class AccessibleGroupFrame : public QFrame {
    Q_OBJECT
public:
    // Q_OBJECT is what gives this class a meta-object name of its own. Without it the frame would
    // report itself as QFrame and groupAccessibleFactory would not match it. As the class is
    // declared in a .cpp, the .moc include at the end of the file belongs to it.
    AccessibleGroupFrame(const QString& name, QWidget* parent) : QFrame(parent)
    {
        // Accessibility factories are registered for the whole process, so the first frame made
        // installs this one for all later frames. It is in place before the name is set, because a
        // name change can make Qt look up the interface.
        static std::once_flag installed;
        std::call_once(installed, [] { QAccessible::installFactory(groupAccessibleFactory); });
        setAccessibleName(name);
    }
};

}  // namespace maskingworkspace

// Works on a copy, so the preview never reaches the model. Without a session that adds a
// component, the result is the selected layer unchanged, or nothing. Otherwise one pending
// component is appended: a selected mask with two components, sampled for a third in intersect
// mode, comes back with three, the last one pending with mode intersect.
std::optional<MaskLayer> EditorMaskingWorkspace::shownLayer() const
{
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    std::optional<MaskLayer> layer = m_model.masks().selectedLayer();
    if (!range || !range->addsNewComponent())
        return layer;
    // A session for a new mask ignores the selection and starts from a fresh layer named after the
    // range kind. A session for an existing mask adds its preview just when that mask is the
    // selected one, since otherwise the pending row would appear under the wrong mask.
    if (range->createsLayer) {
        layer = MaskLayer(std::string(editing::displayName(range->kind)));
        layer->id = m_pendingLayerID;
    } else if (!layer || layer->id != range->layerID) {
        return layer;
    }
    // The component the first accepted sample will make, with the settings it will start from.
    editing::MaskComponent pending(range->kind);
    // rebuildComponents recognises the waiting component by this id alone: it gives the row its
    // badge, leaves out its remove button and turns its controls off.
    pending.id = m_pendingComponentID;
    // The first component of a mask has nothing before it to intersect with or subtract from, so
    // it is added whatever mode the session asked for.
    pending.mode = layer->components.empty() ? Mode::add : range->pendingMode;
    // Every kind but colorRange takes the luminance branch, so another range kind would need a
    // branch of its own. The contributions are emplaced, which makes them present but without any
    // sample, as opposed to absent.
    if (range->kind == MaskKind::colorRange) {
        pending.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV2::id);
        pending.colorRangeContributions.emplace();
        pending.colorRangeExpansion = 0;
        pending.colorFeather = editing::MaskRangeSemanticsV2::defaultColorFeather;
    } else {
        pending.rangeSemanticsVersion = std::string(editing::MaskRangeSemanticsV3::id);
        pending.luminanceRangeContributions.emplace();
        pending.luminanceRangeLowExpansion = 0;
        pending.luminanceRangeHighExpansion = 0;
        pending.rangeLowFeather = editing::MaskRangeSemanticsV3::defaultLowFeather;
        pending.rangeHighFeather = editing::MaskRangeSemanticsV3::defaultHighFeather;
    }
    // Appended last, the pending component becomes the master just when the layer had no
    // components.
    layer->components.push_back(pending);
    return layer;
}

// Builds the pane's component part from nothing each time: a selected group gets its panel and
// ends the work, while a layer gets its head (frozen notice or master), then the combined
// components, then the combine panel. The layer is a local copy, often with a preview in it, so
// the handlers connected below capture ids by value. A captured reference to a component would
// dangle once this returns.
void EditorMaskingWorkspace::rebuildComponents()
{
    // The overlay options outlive the rebuild: out of their layout before it is cleared.
    if (QBoxLayout* holder = std::exchange(m_overlayHolder, nullptr))
        holder->removeWidget(m_overlayOptions);
    // The group panel and the empty pane have no place for the options, so they are hidden first
    // and would otherwise stay visible outside any layout.
    m_overlayOptions->hide();
    clearLayout(m_components);
    EditorMaskModel& masks = m_model.masks();
    // A new mask waiting for its first sample comes first, before a selected group.
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    const bool newLayerSampling = range && range->addsNewComponent() && range->createsLayer;
    // This return comes before the session and brush target are compared with the last ones seen.
    // One that starts while a group is shown therefore still counts as new, and unfolds its
    // component, when a layer is next shown.
    if (const std::optional<editing::MaskCompound> compound = masks.selectedCompound(); compound && !newLayerSampling) {
        addGroupPanel(*compound);
        showItems(m_components);
        return;
    }
    // While a range sample is awaited, its component stands in the list as pending.
    const std::optional<MaskLayer> layer = shownLayer();
    if (!layer)
        return;
    QWidget* host = m_components->parentWidget();
    const double s = m_textScale;
    const auto readyBadge = [&](QWidget* parent) {
        QFont bold = scaledFont(TextStyle::caption2, s);
        bold.setBold(true);
        return wrappingText(QStringLiteral("READY TO SAMPLE"), bold, EditorPalette::focusBlue, parent);
    };
    // A new range session or brush target opens the combined components and its own component.
    // The waiting component keeps one id across sessions, so a new session also unfolds its range settings.
    const std::optional<Uuid> rangeGeneration = range ? std::optional(range->generation) : std::nullopt;
    // The exchange stores the current generation and compares the former one in a single step, so
    // the unfolding happens once per session and the user can fold things again while it runs.
    // When a session ends, the empty value is stored but nothing unfolds. A session that samples
    // into an existing component opens that component as well.
    if (std::exchange(m_lastRangeGeneration, rangeGeneration) != rangeGeneration && rangeGeneration) {
        m_componentsCollapsed = false;
        m_collapsedComponentIDs.erase(m_pendingComponentID);
        m_collapsedRangeSettingIDs.erase(m_pendingComponentID);
        if (range->componentID)
            m_collapsedComponentIDs.erase(*range->componentID);
    }
    // Same pattern as for the range session: acts on a change to another target, not on each
    // rebuild while the same brush is active.
    const std::optional<Uuid> brushTarget = masks.activeBrushComponentID();
    if (std::exchange(m_lastBrushTarget, brushTarget) != brushTarget && brushTarget) {
        m_componentsCollapsed = false;
        m_collapsedComponentIDs.erase(*brushTarget);
    }
    // True when the session's new component belongs to the layer on show. A session that adds to
    // another layer leaves these controls usable.
    const bool addingComponent = range && range->addsNewComponent() && (range->createsLayer || range->layerID == layer->id);
    // The last component can't be removed on its own. The pending one counts here: a mask with one
    // real component and one being sampled has two, so the real one shows its remove button, but
    // turned off by addingComponent.
    const bool removable = layer->components.size() >= 2;
    const auto removeButton = [&](const editing::MaskComponent& component, const QString& help, QWidget* parent) {
        QToolButton* remove = iconButton(QStringLiteral("✕"), QStringLiteral("Remove this mask component"), help, parent);
        setEditorButtonStyle(remove, EditorHoverIconButtonStyle{false});
        remove->setEnabled(!addingComponent);
        connect(remove, &QToolButton::clicked, this,
                [this, layerID = layer->id, componentID = component.id] { m_model.masks().removeMaskComponent(layerID, componentID); });
        return remove;
    };
    // There is a single set of overlay options, so this runs at most once per rebuild, from either
    // the frozen branch or the master's. The layout is remembered so that the next rebuild can
    // take the widget out before clearing it.
    const auto placeOverlayOptions = [&](QBoxLayout* into) {
        into->addWidget(m_overlayOptions);
        m_overlayHolder = into;
    };
    const auto invertBox = [&](const editing::MaskComponent& component, QWidget* parent) {
        auto* invert = new QCheckBox(QStringLiteral("Invert"), parent);
        invert->setAccessibleName(QStringLiteral("Invert this component"));
        invert->setToolTip(QStringLiteral("Reverse what this component selects before it joins the mask (Ctrl+Z undoes it)"));
        invert->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
        applyEditorHoverTint(invert);
        // Captures the pointer by value because the toggled handler keeps a copy of this lambda
        // long after the enclosing call has returned.
        const auto readValue = [invert](bool on) {
            setEditorButtonAccessibleValue(invert, on ? QStringLiteral("Inverted") : QStringLiteral("Not inverted"));
        };
        // The state is set before the handler is connected. In the other order, showing an
        // inverted component would emit toggled and write an edit to the model on every rebuild.
        invert->setChecked(component.inverted);
        readValue(component.inverted);
        invert->setEnabled(!addingComponent && component.id != m_pendingComponentID);
        connect(invert, &QCheckBox::toggled, this, [this, readValue, layerID = layer->id, componentID = component.id](bool on) {
            readValue(on);
            m_model.masks().setMaskComponentInverted(on, layerID, componentID);
        });
        return invert;
    };
    // A component's controls wait, shown but off, while a new component is being sampled here.
    // The master's end with the overlay options; every component's with Invert.
    const auto controls = [&](const editing::MaskComponent& component, QVBoxLayout* into, QWidget* parent, bool overlayOptions) {
        // A local of this lambda, passed on by pointer: it ends with the call, so the made
        // controls must not hold on to that pointer. Folding a range's settings changes the shared
        // id set and queues a rebuild to show it.
        const EditorRangeSettingsCollapse rangeCollapse{m_collapsedRangeSettingIDs, [this] { queueRebuild(); }};
        // The flag is up for as long as a slider is being edited, and the end of the edit queues
        // the rebuild that brings the pane up to date.
        QWidget* made = makeMaskComponentControls(
            m_model, *layer, component,
            [this](bool editing) {
                m_sliderEditing = editing;
                if (!editing)
                    queueRebuild();
            },
            parent, s, &rangeCollapse, addingComponent || component.id == m_pendingComponentID);
        into->addWidget(made);
        // A scene region's reason is its selector's status line.
        if (!editing::isSceneRegion(component.kind))
            if (const std::optional<QString> unavailable = masks.segmentationUnavailableMessage(component))
                into->addWidget(wrappingText(*unavailable, font(), EditorPalette::amber, parent));
        if (overlayOptions)
            placeOverlayOptions(into);
        auto* invertRow = new QHBoxLayout();
        invertRow->setContentsMargins(12, 0, 4, 0);
        invertRow->addWidget(invertBox(component, parent), 0, Qt::AlignLeft);
        into->addLayout(invertRow);
    };

    // The head: the frozen combination of a flattened layer, else the master component.
    const size_t frozen = frozenComponentCount(*layer);
    // Index of the first component to be listed under the head. With five components of which
    // three are frozen, rows 3 and 4 are listed; with none frozen, the master is index 0 and rows
    // 1 to 4 are listed. If all are frozen, or the layer is empty, it equals the size and the
    // group is left out.
    size_t restStart = frozen;
    // Frozen components get no controls of their own; a summary stands for them, and Unflatten is
    // what this notice offers to edit them again. Components after the frozen ones remain live in
    // the list below.
    if (frozen > 0) {
        auto* notice = new QFrame(host);
        notice->setObjectName(QStringLiteral("editorMaskFrozenNotice"));
        notice->setStyleSheet(QStringLiteral("#editorMaskFrozenNotice { background: rgba(26,26,26,179); border-radius: 4px; }"));
        notice->setToolTip(QStringLiteral("This mask's combination is frozen as a saved copy. If the original photo is changed or moved, a "
                                          "Ovelmere update changes the mask models, or the saved copy is missing (for example on another "
                                          "computer), it goes back to its live components on its own"));
        auto* column = new QVBoxLayout(notice);
        column->setContentsMargins(int(std::lround(6 * s)), int(std::lround(5 * s)), int(std::lround(6 * s)), int(std::lround(5 * s)));
        column->setSpacing(3);
        auto* head = new QHBoxLayout();
        head->setSpacing(6);
        QFont caption2 = scaledFont(TextStyle::caption2, s);
        QFont medium = caption2;
        medium.setWeight(QFont::Medium);
        QLabel* lock = lockSquareLabel(QFontMetricsF(caption2).height(), EditorPalette::gray136, notice);
        lock->setObjectName(QStringLiteral("editorMaskFrozenSymbol"));
        head->addWidget(lock);
        QLabel* title = wrappingText(QStringLiteral("Flattened"), medium, EditorPalette::gray181, notice);
        title->setObjectName(QStringLiteral("editorMaskFrozenTitle"));
        head->addWidget(title);
        head->addStretch(1);
        auto* unflatten = new QPushButton(QStringLiteral("Unflatten"), notice);
        unflatten->setObjectName(QStringLiteral("editorMaskUnflatten"));
        unflatten->setAccessibleName(QStringLiteral("Unflatten"));
        unflatten->setToolTip(QStringLiteral("Bring the frozen components back to life, exactly as they were"));
        unflatten->setFlat(true);
        unflatten->setFont(caption2);
        unflatten->setStyleSheet(QStringLiteral("color: %1;").arg(EditorPalette::focusBlue.name()));
        applyEditorHoverTint(unflatten);
        connect(unflatten, &QPushButton::clicked, this, [this, layerID = layer->id] { m_model.masks().unflattenCombination(layerID); });
        head->addWidget(unflatten);
        column->addLayout(head);
        auto* summary = new LineLimitedLabel(2, notice);
        summary->setObjectName(QStringLiteral("editorMaskFrozenSummary"));
        summary->setText(EditorMaskBakeStore::frozenSummary(frozenComponents(*layer)));
        summary->setFont(caption2);
        summary->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
        column->addWidget(summary);
        m_components->addWidget(notice);
        // There is no master column in this branch, so the options follow the notice directly.
        placeOverlayOptions(m_components);
    } else if (!layer->components.empty()) {
        // The master has no mode picker, because no component precedes it for a mode to act on. It
        // also has no fold toggle, so its controls are always shown.
        const editing::MaskComponent& master = layer->components.front();
        auto* row = new QFrame(host);
        applyEditorHoverTint(row);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(6);
        QFont name = scaledFont(TextStyle::caption2, s);
        name.setWeight(QFont::Medium);
        line->addWidget(wrappingText(QString::fromUtf8(editing::displayName(master.kind)), name, EditorPalette::gray181, row), 1);
        // A pending master means that the mask has no accepted component yet, as with a new mask
        // before its first sample.
        const bool pending = master.id == m_pendingComponentID;
        if (pending)
            line->addWidget(readyBadge(row));
        if (removable && !pending)
            line->addWidget(removeButton(master, QStringLiteral("Remove this component from the mask — the next component becomes the master (Ctrl+Z "
                                                                "restores it)"),
                                         row));
        m_components->addWidget(row);
        auto* masterColumn = new QVBoxLayout();
        masterColumn->setSpacing(3);
        controls(master, masterColumn, host, true);
        m_components->addLayout(masterColumn);
        restStart = 1;
    }

    // The rest, in their collapsible group.
    if (restStart < layer->components.size()) {
        // The header is made even when the group is folded, since it is the control that opens it
        // again.
        QPushButton* header = collapsibleGroupHeader(QStringLiteral("COMBINED COMPONENTS"), m_componentsCollapsed, s, host);
        header->setObjectName(QStringLiteral("editorMaskCombinedComponents"));
        // The rebuild is queued because rebuilding here would clear this very header while its
        // click is still being handled.
        connect(header, &QPushButton::clicked, this, [this] {
            m_componentsCollapsed = !m_componentsCollapsed;
            queueRebuild();
        });
        m_components->addWidget(header);
    }
    if (restStart < layer->components.size() && !m_componentsCollapsed) {
        auto* group = new QFrame(host);
        group->setObjectName(QStringLiteral("editorMaskCombinedList"));
        group->setStyleSheet(QStringLiteral("#editorMaskCombinedList { background: rgba(26,26,26,89); border-radius: 5px; }"));
        auto* rows = new QVBoxLayout(group);
        const int pad = int(std::lround(6 * s));
        rows->setContentsMargins(pad, pad, pad, pad);
        rows->setSpacing(4);
        for (size_t i = restStart; i < layer->components.size(); ++i) {
            const editing::MaskComponent& component = layer->components[i];
            const Uuid layerID = layer->id, componentID = component.id;
            const QString kind = QString::fromUtf8(editing::displayName(component.kind));
            const bool pending = componentID == m_pendingComponentID;
            // The pending component is always shown open, and its toggle is turned off below, so
            // the user keeps sight of what is being sampled.
            const bool collapsed = !pending && m_collapsedComponentIDs.contains(componentID);
            auto* row = new QFrame(group);
            applyEditorHoverTint(row);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 0, 4, 0);
            line->setSpacing(6);
            QPushButton* toggle = collapsibleGroupHeader(kind, collapsed, s, row);
            toggle->setText((collapsed ? QStringLiteral("▸ ") : QStringLiteral("▾ ")) + kind);
            toggle->setFont(scaledFont(TextStyle::caption2, s));
            toggle->setToolTip((collapsed ? QStringLiteral("Show") : QStringLiteral("Hide")) + QStringLiteral(" this component's controls"));
            toggle->setAccessibleName((collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + kind + QStringLiteral(" settings"));
            connect(toggle, &QPushButton::clicked, this, [this, componentID] {
                // erase returns how many ids it removed. Zero means the component was open, so its
                // id goes in and it folds; one means it was folded and is now open.
                if (!m_collapsedComponentIDs.erase(componentID))
                    m_collapsedComponentIDs.insert(componentID);
                queueRebuild();
            });
            toggle->setEnabled(!pending);
            line->addWidget(toggle, 1);
            if (pending)
                line->addWidget(readyBadge(row));
            if (removable && !pending)
                line->addWidget(removeButton(component, QStringLiteral("Remove this component from the mask (Ctrl+Z restores it)"), row));
            rows->addWidget(row);
            if (!collapsed) {
                // The picker in a column of its own under the header: at its natural width while
                // that fits, narrowed to the row's width when it does not.
                auto* picker = new QVBoxLayout();
                picker->setContentsMargins(0, 1, 0, 0);
                picker->setSpacing(2);
                auto* mode = new QComboBox(group);
                // Maximum lets the box shrink below its natural width but not grow past it. The
                // minimum contents length of 1 is needed too: at 0 the box would ask for at least
                // the width of its longest entry, and a narrow column could not squeeze it.
                mode->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                mode->setMinimumContentsLength(1);
                applyEditorHoverTint(mode);
                mode->setAccessibleName(kind + QStringLiteral(" combine mode"));
                for (Mode m : editing::kMaskCombineModeAllCases)
                    mode->addItem(modeTitle(m), int(m));
                // Index and enum value are used interchangeably, here and in the handler, so
                // kMaskCombineModeAllCases has to list the modes in the order of their values,
                // counted from zero.
                mode->setCurrentIndex(int(component.mode));
                mode->setToolTip(modeDescription(component.mode));
                mode->setEnabled(!addingComponent && !pending);
                // activated comes from a user's choice and not from setCurrentIndex, so filling
                // the picker writes nothing to the model.
                connect(mode, &QComboBox::activated, this, [this, layerID, componentID](int index) {
                    m_model.masks().setMaskComponentMode(Mode(index), layerID, componentID);
                });
                picker->addWidget(mode, 0, Qt::AlignLeft);
                QLabel* description = wrappingText(modeDescription(component.mode), scaledFont(TextStyle::body, s), EditorPalette::gray136, group);
                description->setObjectName(QStringLiteral("editorMaskComponentModeDescription"));
                picker->addWidget(description);
                rows->addLayout(picker);
                // The false keeps the overlay options with the master; passing true would pull the
                // one shared widget out of its place there.
                controls(component, rows, group, false);
            }
        }
        // Steps the list in under its header by 10 points times the text scale, so 15 at a scale
        // of 1.5.
        auto* indent = new QHBoxLayout();
        indent->setContentsMargins(int(std::lround(10 * s)), 0, 0, 0);
        indent->addWidget(group);
        m_components->addLayout(indent);
    }
    addCombineControls(*layer);
    showItems(m_components);
}

// Shows and edits m_combineDraft, which survives rebuilds while this panel is made anew each time.
// The layer passed in may be the preview from shownLayer, but the panel is turned off while such a
// session exists, so the preview's id is not used for an edit.
void EditorMaskingWorkspace::addCombineControls(const MaskLayer& layer)
{
    QWidget* host = m_components->parentWidget();
    auto* box = new AccessibleGroupFrame(QStringLiteral("Combine — edit this mask"), host);
    box->setObjectName(QStringLiteral("editorMaskCombine"));
    // A tinted panel: divider grey at 0.45 behind the controls.
    box->setStyleSheet(QStringLiteral("#editorMaskCombine { background: rgba(26,26,26,115); border-radius: 7px; }"));
    auto* column = new QVBoxLayout(box);
    const int padding = int(std::lround(8 * m_textScale));
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(6);
    QFont titleFont = scaledFont(TextStyle::caption2, m_textScale);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    column->addWidget(wrappingText(QStringLiteral("COMBINE — EDIT THIS MASK"), titleFont, EditorPalette::gray181, box));
    // The mode the next component joins by; only the draft changes, never the recipe.
    auto* modes = new QComboBox(box);
    modes->setObjectName(QStringLiteral("editorMaskCombineMode"));
    modes->setAccessibleName(QStringLiteral("Combine operation"));
    modes->setToolTip(QStringLiteral("How the next component joins this mask — Add grows it, Intersect keeps only the overlap, Exclude cuts away"));
    for (Mode mode : editing::kMaskCombineModeAllCases)
        modes->addItem(modeTitle(mode), int(mode));
    // Looks the draft up by its stored value, so the order of the entries does not matter in this
    // box.
    modes->setCurrentIndex(modes->findData(int(m_combineDraft)));
    applyEditorHoverTint(modes);
    // The handler may use the box because the box itself is the sender. The rebuild refreshes the
    // texts that depend on the draft: choosing subtract gives the button "Choose What to Exclude…"
    // and its tooltip "exclude".
    connect(modes, &QComboBox::activated, this, [this, modes](int index) {
        m_combineDraft = Mode(modes->itemData(index).toInt());
        queueRebuild();
    });
    column->addWidget(modes, 0, Qt::AlignLeft);
    column->addWidget(wrappingText(modeDescription(m_combineDraft), scaledFont(TextStyle::caption2, m_textScale), EditorPalette::gray136, box));
    const QString verb = m_combineDraft == Mode::add ? QStringLiteral("Add") : m_combineDraft == Mode::intersect ? QStringLiteral("Intersect")
                                                                                                               : QStringLiteral("Exclude");
    auto* choose = new EditorMaskKindMenuButton(QStringLiteral("Choose What to ") + verb + QStringLiteral("…"), box);
    choose->setObjectName(QStringLiteral("editorMaskCombineChoose"));
    choose->setAccessibleName(QStringLiteral("Choose what to combine"));
    choose->setAccessibleDescription(QStringLiteral("Opens the available mask component choices"));
    choose->setToolTip(QStringLiteral("Choose the component to ") + verb.toLower() +
                       QStringLiteral(" — a range kind starts sampling and is created on its first accepted sample"));
    choose->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent because setMenu does not take ownership; this way the menu
    // goes when the button does.
    auto* menu = new QMenu(choose);
    const Uuid layerID = layer.id;
    // The mode is fixed when the menu is built, since the handler resets the draft before using
    // it. With the draft at subtract, a choice sets m_combineDraft back to add and still calls
    // addMaskComponent with subtract. Reading the member there instead would add every time.
    const Mode draft = m_combineDraft;
    fillMaskKindMenu(*menu, [this, layerID, draft](MaskKind kind) {
        m_combineDraft = Mode::add;  // whatever the choice leads to
        m_model.masks().addMaskComponent(kind, draft, layerID);
        queueRebuild();
    });
    choose->setMenu(menu);
    // A mask without components has nothing to combine with, so its first one can't come from
    // here.
    choose->setEnabled(!layer.components.empty() && !m_model.rangeSession().isSampling());
    // The whole panel waits while a range session is armed (a new mask waiting for its first
    // sample among them) or the people and object chooser is open.
    box->setEnabled(!m_model.rangeSession().session() && !m_model.semanticInstances().session());
    column->addWidget(choose);
    m_components->addWidget(box);
}

}  // namespace ovelmere

#include "EditorMaskingWorkspaceComponents.moc"
