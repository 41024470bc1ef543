// The mask list's layer and group rows and the layer menu.
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/infrastructure/widgets/TintedPixmap.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using Mode = editing::MaskCombineMode;
using namespace maskingworkspace;

namespace {

// A transparent square `side` points wide, with a painter drawing in `colour` with round ends.
struct DrawnSymbol {
    // The bitmap is sized in device pixels while drawing stays in points: side 16 at ratio 1.5
    // gives 24 by 24 pixels, addressed as 0 to 16. Ratios below 1 count as 1.
    DrawnSymbol(int side, const QColor& colour, double penWidth, qreal devicePixelRatio)
        : pixmap(QSize(side, side) * std::max<qreal>(1, devicePixelRatio))
    {
        // The ratio has to be set before the painter begins, since that is when the painter takes
        // its scale from the pixmap.
        pixmap.setDevicePixelRatio(std::max<qreal>(1, devicePixelRatio));
        // A new pixmap's contents are undefined, so it is cleared before anything is drawn.
        pixmap.fill(Qt::transparent);
        painter.begin(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    // Finishes the drawing before the pixmap is copied into the icon. Call it last: the painter is
    // no longer active afterwards.
    QIcon icon()
    {
        painter.end();
        return QIcon(pixmap);
    }
    // Declared before the painter so that it is destroyed after it; a painter must not outlive the
    // device it is drawing on.
    QPixmap pixmap;
    QPainter painter;
};

}  // namespace

// Draws an unfilled outline running from the lower left to the upper right, with y growing
// downwards. At side 20, a is 3.6, b is 16.4 and w is 2.4, so the path starts at the tip (3.6,
// 16.4), goes up through (5.04, 12.08) to (12.08, 5.04), turns at (16.4, 7.92) and comes back to
// (7.92, 16.4) before closing. The pen is 2 wide there and never thinner than 1.
QIcon maskingworkspace::pencilIcon(int side, const QColor& colour, qreal devicePixelRatio)
{
    DrawnSymbol symbol(side, colour, std::max(1.0, side / 10.0), devicePixelRatio);
    const double a = side * 0.18;
    const double b = side * 0.82;
    const double w = side * 0.12;
    QPainterPath body(QPointF(a, b));
    body.lineTo(QPointF(a + w * 0.6, b - w * 1.8));
    body.lineTo(QPointF(b - w * 1.8, a + w * 0.6));
    body.lineTo(QPointF(b, a + w * 1.8));
    body.lineTo(QPointF(a + w * 1.8, b));
    body.closeSubpath();
    symbol.painter.drawPath(body);
    return symbol.icon();
}

// Two strokes cross at the middle. At side 16 the pen is 2 wide and the arms run from 2.88 to
// 13.12, which leaves room for the round ends inside the square.
QIcon maskingworkspace::plusIcon(int side, const QColor& colour, qreal devicePixelRatio)
{
    DrawnSymbol symbol(side, colour, std::max(1.0, side / 8.0), devicePixelRatio);
    const double a = side * 0.18;
    const double b = side * 0.82;
    const double m = side * 0.5;
    symbol.painter.drawLine(QPointF(a, m), QPointF(b, m));
    symbol.painter.drawLine(QPointF(m, a), QPointF(m, b));
    return symbol.icon();
}

// Tries three sources in turn: the theme's symbolic icon tinted with the colour, the theme's
// ordinary icon, and finally a drawn eye. The member rows of a group panel and the list's
// visibility buttons both use it, so they show the same symbol.
QIcon maskingworkspace::visibilityIcon(bool shown, int side, const QColor& colour, qreal devicePixelRatio)
{
    const QString name = shown ? QStringLiteral("view-visible") : QStringLiteral("view-hidden");
    const qreal ratio = std::max<qreal>(1, devicePixelRatio);
    // The theme's symbolic eye is a shape, filled here with `colour`; its full-colour one stands as drawn.
    const QString symbolic = name + QStringLiteral("-symbolic");
    // A theme may know the name and still deliver no pixmap at this size; the null test then lets
    // the search go on to the next source.
    if (QIcon::hasThemeIcon(symbolic)) {
        if (const QPixmap eye = QIcon::fromTheme(symbolic).pixmap(QSize(side, side), ratio); !eye.isNull())
            return QIcon(tinted(eye, colour));
    }
    // The colour has no effect on this path.
    if (const QIcon themed = QIcon::fromTheme(name); !themed.isNull())
        return themed;
    DrawnSymbol symbol(side, colour, std::max(1.0, side / 12.0), ratio);
    QPainter& painter = symbol.painter;
    // The floating-point rectangle gives the exact middle, 12 for side 24, where an integer QRect
    // would round it to 11.
    const QPointF centre = QRectF(0, 0, side, side).center();
    const double halfWidth = side * 0.42;
    // A quadratic curve reaches half way to its control point. At side 24 the control points lie
    // 12 above and below the centre, so the lids peak 6 away from it, at y 6 and y 18.
    const double lift = side * 0.5;
    QPainterPath outline(QPointF(centre.x() - halfWidth, centre.y()));
    outline.quadTo(QPointF(centre.x(), centre.y() - lift), QPointF(centre.x() + halfWidth, centre.y()));
    outline.quadTo(QPointF(centre.x(), centre.y() + lift), QPointF(centre.x() - halfWidth, centre.y()));
    painter.drawPath(outline);
    // The brush is set after the outline has been drawn, so the eye stays hollow and just the
    // pupil is filled.
    painter.setBrush(colour);
    painter.drawEllipse(centre, side * 0.12, side * 0.12);
    // The hidden state adds a stroke from the lower left to the upper right over the same eye.
    if (!shown)
        painter.drawLine(QPointF(side * 0.18, side * 0.82), QPointF(side * 0.82, side * 0.18));
    return symbol.icon();
}

namespace {

QString layerName(const MaskLayer& layer)
{
    return QString::fromStdString(layer.name);
}

// A glyph in one colour as a row button's icon, one text line high: the amber warning before a
// duplicated layer's name, the grey group mark before a flattened group's.
void setGlyphIcon(QPushButton* button, const QString& glyph, const QColor& colour)
{
    // The size comes from the button's current font, so the font has to be set first;
    // rowNameButton does that before any glyph is added.
    const int side = QFontMetrics(button->font()).height();
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(button->font());
    painter.setPen(colour);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(side, side));
}

// The eye of a visibility button, or the eye struck through while hidden, in the button style's
// label colour.
void setVisibilityIcon(QToolButton* button, bool shown)
{
    const int side = QFontMetrics(button->font()).height();
    // The colour is fixed in the icon's pixels, so it has to be worked out now. It is the label
    // colour of the inactive hover style, or the palette's button text colour if that style names
    // none.
    const EditorButtonLook look = editorButtonLook(EditorHoverIconButtonStyle{false}, {}, QColor());
    const QColor colour = look.label.value_or(button->palette().color(QPalette::ButtonText));
    button->setIcon(maskingworkspace::visibilityIcon(shown, side, colour, button->devicePixelRatioF()));
    button->setIconSize(QSize(side, side));
}

// A row's select button, its name in the body style.
QPushButton* rowNameButton(const QString& name, double textScale, QWidget* row)
{
    // The scaled font is set here, before the caller adds a glyph whose size depends on it.
    auto* button = new QPushButton(name, row);
    button->setFont(scaledFont(TextStyle::body, textScale));
    return button;
}

// A row's name: bright while the row is in the selection, label grey otherwise.
void setRowButton(QPushButton* button, bool inSelection)
{
    // The style goes on first and the palette is read afterwards, so the text colour is changed on
    // top of whatever palette the button then has. The accessible value says in words what the
    // brightness shows.
    setEditorButtonStyle(button, EditorHoverRowButtonStyle{inSelection});
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, inSelection ? EditorPalette::gray224 : EditorPalette::gray181);
    button->setPalette(palette);
    setEditorButtonAccessibleValue(button, inSelection ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
}

}  // namespace

// Replaces all the rows with new ones made from the model's entries. Texts, checked states and
// enabled states are read once, here, so a change in the model shows after the next rebuild. The
// click handlers capture ids and plain values, not references into an entry, because they run
// after this loop has ended.
void EditorMaskingWorkspace::rebuildList()
{
    clearLayout(m_list);
    EditorMaskModel& masks = m_model.masks();
    QWidget* host = m_list->parentWidget();
    for (const EditorMaskListEntry& entry : masks.listEntries()) {
        auto* row = new QFrame(host);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->setSpacing(6);
        // An entry holds either a flattened group or a single layer. The two branches build
        // different rows, then share the property and the insertion at the end of the loop.
        if (const auto* compound = std::get_if<EditorMaskListEntry::Compound>(&entry.content)) {
            const QString name = QString::fromStdString(compound->compound.name);
            const Uuid id = compound->compound.id;
            // The same test as in groupActions; the two have to agree, or the eye and the menu
            // would offer opposite actions for one group.
            const bool visible = !compound->compound.enabledMemberLayerIDsBeforeHide.has_value();
            const QString count = QString::number(compound->members.size());
            QToolButton* eye = iconButton(QString(), (visible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + name,
                                          visible ? QStringLiteral("Hide this flattened group while remembering each member's visibility")
                                                  : QStringLiteral("Show this flattened group and restore each member's previous visibility"),
                                          row);
            setEditorButtonStyle(eye, EditorHoverIconButtonStyle{false});
            setVisibilityIcon(eye, visible);
            // The handler asks for a fixed state, not a toggle: two clicks before a rebuild both
            // request the same visibility. The opposite request comes with the next row built for
            // the group.
            connect(eye, &QToolButton::clicked, this, [this, id, visible] { m_model.masks().setMaskCompoundShown(id, !visible); });
            line->addWidget(eye);
            // The group mark and the name, then the member count at the trailing edge in caption 2.
            QPushButton* label = rowNameButton(name, m_textScale, row);
            setGlyphIcon(label, QStringLiteral("▦"), EditorPalette::gray136);
            // This layout sits inside the button itself. The button paints its icon and name as
            // usual, and the stretch pushes the count label to the far end.
            auto* inside = new QHBoxLayout(label);
            inside->setContentsMargins(0, 0, 8, 0);
            inside->addStretch(1);
            auto* members = new QLabel(count + QStringLiteral(" masks"), label);
            members->setObjectName(QStringLiteral("maskGroupMemberCount"));
            members->setFont(scaledFont(TextStyle::caption2, m_textScale));
            members->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
            // Mouse events over the count go straight to the button beneath, so the count belongs
            // to the area that selects the group.
            members->setAttribute(Qt::WA_TransparentForMouseEvents);
            inside->addWidget(members);
            // The count is a separate label and not part of the button's text, so the accessible
            // name includes it, as in "Select Sky, 3 member masks".
            label->setAccessibleName(QStringLiteral("Select ") + name + QStringLiteral(", ") + count + QStringLiteral(" member masks"));
            label->setToolTip(QStringLiteral("Select ") + name + QStringLiteral(", a flattened group of ") + count + QStringLiteral(" masks"));
            label->setCheckable(true);
            // Setting the checked state in code emits toggled but not clicked, so filling in the
            // row sends no selection back to the model.
            label->setChecked(masks.selectedCompoundID() == id);
            setRowButton(label, label->isChecked());
            connect(label, &QPushButton::clicked, this, [this, id] { m_model.masks().selectMaskCompound(id); });
            line->addWidget(label, 1);
            QToolButton* remove = iconButton(QStringLiteral("✕"), QStringLiteral("Delete ") + name,
                                             QStringLiteral("Delete this flattened group and all of its member masks (Ctrl+Z restores it)"), row);
            setEditorButtonStyle(remove, EditorHoverIconButtonStyle{false});
            connect(remove, &QToolButton::clicked, this, [this, id] { m_model.masks().deleteMaskCompound(id); });
            line->addWidget(remove);
            QToolButton* more = iconButton(QStringLiteral("…"), QStringLiteral("Options for ") + name, QStringLiteral("Combined mask options"), row);
            // The button has no action of its own: pressing it opens the menu at once.
            more->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(more);
            // A QMenu does not show its actions' tooltips unless told to, and the help texts below
            // rely on them.
            menu->setToolTipsVisible(true);
            // Rename, Unflatten, then the visibility and Delete, each apart.
            const std::vector<GroupAction> actions = groupActions(compound->compound, true);
            // These are positions in the vector from groupActions: 0 visibility, 1 rename, 2
            // unflatten, 3 delete. The menu reads Rename, Unflatten, separator, Hide or Show,
            // separator, Delete. Reordering the entries there would put the separators in the
            // wrong places here without any compile error.
            for (const size_t index : {1, 2, 0, 3}) {
                if (index == 0 || index == 3)
                    menu->addSeparator();
                menu->addAction(actions[index].text, this, actions[index].run)->setToolTip(actions[index].help);
            }
            // setMenu does not take ownership; the menu is freed with the button because the
            // button is its parent.
            more->setMenu(menu);
            // A right-click on the row opens the same menu.
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            // The signal gives a position relative to the row, while popup needs screen
            // coordinates. The menu is the connection's context, so the handler cannot run once
            // the menu has been destroyed.
            connect(row, &QWidget::customContextMenuRequested, menu, [row, menu](QPoint at) { menu->popup(row->mapToGlobal(at)); });
            line->addWidget(more);
        } else {
            const MaskLayer& layer = std::get<MaskLayer>(entry.content);
            const QString name = layerName(layer);
            const Uuid id = layer.id;
            // When two layers share an id, a call by id could reach the wrong one. The result
            // governs the warning glyph, the texts, the menu and finally whether the row's buttons
            // can be used.
            const bool unique = masks.isUniqueLayerID(id);
            row->setObjectName(QStringLiteral("maskLayerRow-") + QString::fromStdString(id.toString()));
            QToolButton* eye = iconButton(QString(), (layer.enabled ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + name,
                                          layer.enabled ? QStringLiteral("Hide this mask's effect") : QStringLiteral("Show this mask's effect"), row);
            // Copied to a plain bool so that the click handler does not depend on the entry's
            // layer.
            const bool enabled = layer.enabled;
            setEditorButtonStyle(eye, EditorHoverIconButtonStyle{false});
            setVisibilityIcon(eye, enabled);
            connect(eye, &QToolButton::clicked, this, [this, id, enabled] { m_model.masks().setMaskLayerEnabled(!enabled, id); });
            line->addWidget(eye);
            // A duplicated stored identity cannot be addressed safely: the row says so and is disabled.
            QPushButton* label = rowNameButton(name, m_textScale, row);
            label->setObjectName(QStringLiteral("maskLayerSelect"));
            if (!unique)
                setGlyphIcon(label, QStringLiteral("⚠"), EditorPalette::amber);
            label->setCheckable(true);
            // Several rows can be checked at once, since this looks in the whole set of selected
            // ids. The brush button below compares with the single selectedLayerID instead. With A
            // and B selected and B as that one, both names are bright, but A's brush offers
            // "Select A" and B's offers to refine B.
            label->setChecked(masks.selectedLayerIDs().contains(id));
            setRowButton(label, label->isChecked());
            label->setAccessibleName(unique ? QStringLiteral("Select ") + name
                                            : name + QStringLiteral(", unavailable because its stored mask identity is duplicated"));
            label->setToolTip(unique ? QStringLiteral("Select ") + name + QStringLiteral(" to view and change its local adjustments")
                                     : QStringLiteral("This stored mask has a duplicate identity. Its controls are disabled to prevent "
                                                      "changing or deleting the wrong mask; Clear All Masks remains available."));
            connect(label, &QPushButton::clicked, this, [this, id] {
                // Read inside the handler, at the moment of the click, so that Shift decides
                // whether the selection is extended. Reading it outside would fix the value at the
                // time the row was built.
                const bool extending = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
                m_model.masks().selectMaskLayerWithReveal(id, extending);
            });
            line->addWidget(label, 1);
            // Three cases in order of priority: the brush is already on this layer, the layer is
            // the focused one, or neither. The name and the help text both test them in this
            // order. The click makes the same model call in all three, so these texts have to keep
            // matching what toggleRefineWithBrush does.
            const bool target = masks.isBrushTargetLayer(id);
            const bool focused = masks.selectedLayerID() == id;
            QToolButton* brush = iconButton(
                QStringLiteral("✎"),
                target    ? QStringLiteral("Deactivate the brush on ") + name
                : focused ? QStringLiteral("Refine ") + name + QStringLiteral(" with a brush")
                          : QStringLiteral("Select ") + name,
                target    ? QStringLiteral("Deactivates the brush — your strokes stay")
                : focused ? QStringLiteral("Refine with Brush — paint to extend this mask, or switch to Erase in the brush's controls "
                                           "beneath its entry below to take the selection back off it, including off a flattened result")
                          : QStringLiteral("Selects this mask — click again to refine it with a brush"),
                row);
            brush->setCheckable(true);
            brush->setChecked(target);
            // A layer without components has nothing to refine. The menu's Refine with Brush item
            // follows the same rule.
            brush->setEnabled(!layer.components.empty());
            setEditorButtonStyle(brush, EditorHoverIconButtonStyle{target});
            setEditorButtonAccessibleValue(brush, target ? QStringLiteral("Selected") : QStringLiteral("Not selected"));
            connect(brush, &QToolButton::clicked, this, [this, id] { m_model.masks().toggleRefineWithBrush(id); });
            line->addWidget(brush);
            QToolButton* clear = iconButton(QStringLiteral("✕"), QStringLiteral("Delete ") + name,
                                            QStringLiteral("Clear this mask — removes the layer and its adjustments (Ctrl+Z restores it)"), row);
            setEditorButtonStyle(clear, EditorHoverIconButtonStyle{false});
            connect(clear, &QToolButton::clicked, this, [this, id] { m_model.masks().deleteMaskLayer(id); });
            line->addWidget(clear);
            QToolButton* more = iconButton(QStringLiteral("…"), QStringLiteral("Options for ") + name, QStringLiteral("Mask options"), row);
            // layerMenuButton finds the button by this name, so the prefix and the id text must be
            // the same in both places.
            more->setObjectName(QStringLiteral("maskLayerMenu-") + QString::fromStdString(id.toString()));
            more->setPopupMode(QToolButton::InstantPopup);
            // A duplicated identity: every control is off and the menu only says why.
            QMenu* menu = unique ? buildLayerMenu(id, more) : new QMenu(more);
            // The loop below disables the buttons but not the row, so a right-click on the row
            // itself can still open this menu and show the reason.
            if (!unique)
                menu->addAction(QStringLiteral("Unavailable — duplicate stored mask identity"))->setEnabled(false);
            more->setMenu(menu);
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, menu, [row, menu](QPoint at) { menu->popup(row->mapToGlobal(at)); });
            line->addWidget(more);
            // The current state is combined with uniqueness so that earlier decisions survive: the
            // brush of a unique layer without components is already off, and false with true stays
            // false. Setting the uniqueness alone would switch it on again. The casts give the
            // list one common pointer type.
            for (QAbstractButton* control : {static_cast<QAbstractButton*>(eye), static_cast<QAbstractButton*>(label),
                                             static_cast<QAbstractButton*>(brush), static_cast<QAbstractButton*>(clear),
                                             static_cast<QAbstractButton*>(more)})
                control->setEnabled(control->isEnabled() && unique);
        }
        // Ties the row to its entry by the entry's own id, for groups and layers alike.
        row->setProperty("maskListEntry", QString::fromStdString(entry.id));
        m_list->addWidget(row);
    }
    showItems(m_list);
}

// Searches the workspace's descendants for the name given in rebuildList and returns null if no
// row carries it. Rows are replaced on a rebuild, so look the button up again instead of keeping
// the pointer.
QToolButton* EditorMaskingWorkspace::layerMenuButton(const Uuid& layerID) const
{
    return findChild<QToolButton*>(QStringLiteral("maskLayerMenu-") + QString::fromStdString(layerID.toString()));
}

// Ticks, enabled states and texts come from the layer as it is now, while the callbacks carry its
// id and act through the model when chosen. The parent owns the menu and with it the submenus and
// actions.
QMenu* EditorMaskingWorkspace::buildLayerMenu(const Uuid& layerID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    EditorMaskModel& masks = m_model.masks();
    std::optional<MaskLayer> layer;
    for (const MaskLayer& candidate : m_model.recipe().maskLayers)
        if (candidate.id == layerID) {
            // The layer is copied, so the rest of the method does not depend on the recipe's
            // storage. The first match wins; rebuildList calls this for unique ids.
            layer = candidate;
            break;
        }
    // An unknown id gives an empty menu, not null, so the caller can attach the result without a
    // check.
    if (!layer)
        return menu;
    // A layer of a multi-selection offers to flatten the selection first.
    const std::vector<Uuid> selected = masks.orderedSelectedLayerIDs();
    // Both conditions are needed: with A and B selected, the menu of an unselected C does not
    // offer to flatten them.
    if (selected.size() >= 2 && masks.selectedLayerIDs().contains(layerID)) {
        // This sets the item's state when the menu is built. beginFlattenSelection asks again when
        // the item is chosen, because the selection may have changed in between.
        const bool neighbours = masks.canFlattenMasks(selected);
        const QString hint = QStringLiteral("Select neighboring masks so their render order can remain exact");
        QAction* flattenSelection = menu->addAction(QStringLiteral("Flatten Selected Masks…"), this, &EditorMaskingWorkspace::beginFlattenSelection);
        flattenSelection->setObjectName(QStringLiteral("maskFlattenSelected"));
        flattenSelection->setEnabled(neighbours);
        flattenSelection->setToolTip(neighbours ? QStringLiteral("Preserve these masks and all of their adjustments, then present them as one named unit")
                                                : hint);
        // The reason also appears as a disabled line in the menu, so it can be read without
        // hovering over the greyed item.
        if (!neighbours)
            menu->addAction(hint)->setEnabled(false);
        menu->addSeparator();
    }
    // Makes one submenu for each way of combining. Picking a kind in any of them makes the same
    // model call, with the mode fixed by the submenu: a kind chosen under "Exclude From Mask
    // With…" is added with subtract.
    for (const auto& [title, mode] : {std::pair{"Add to Mask With…", Mode::add}, std::pair{"Intersect Mask With…", Mode::intersect},
                                      std::pair{"Exclude From Mask With…", Mode::subtract}}) {
        // The titles are plain character strings containing a non-ASCII ellipsis, so they are
        // decoded explicitly as UTF-8.
        QMenu* kinds = menu->addMenu(QString::fromUtf8(title));
        // A separate copy for the callback to capture by value, since it runs after the loop has
        // finished.
        const Mode chosen = mode;
        fillMaskKindMenu(*kinds, [this, chosen, layerID](MaskKind kind) {
            m_model.masks().addMaskComponent(kind, chosen, layerID);
        });
    }
    menu->addSeparator();
    QAction* refine = menu->addAction(QStringLiteral("Refine with Brush"), this, [this, layerID] { m_model.masks().beginBrushRefinement(layerID); });
    refine->setToolTip(QStringLiteral("Add a brush on top of this whole mask — paint extends the selection, Erase takes it back off, "
                                      "and both work on a flattened result"));
    // The same condition as for the row's brush button, so the two ways in are available together.
    refine->setEnabled(!layer->components.empty());
    menu->addSeparator();
    QAction* invert = menu->addAction(QStringLiteral("Invert Mask"), this, [this, layerID] { m_model.masks().invertMaskLayer(layerID); });
    invert->setCheckable(true);  // ticked while the layer is inverted
    // Setting the tick in code does not emit triggered, so building the menu for an inverted layer
    // does not invert it again.
    invert->setChecked(layer->inverted);
    invert->setToolTip(QStringLiteral("Reverse selected and unselected areas for the complete mask"));
    // This item and the next make the same model call; the last argument alone decides whether the
    // copy is inverted.
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"), this, [this, layerID] { m_model.masks().duplicateMaskLayer(layerID, false); });
    duplicate->setObjectName(QStringLiteral("maskDuplicate"));
    duplicate->setToolTip(QStringLiteral("Create an independently adjustable copy of this mask"));
    QAction* duplicateInverted =
        menu->addAction(QStringLiteral("Duplicate and Invert"), this, [this, layerID] { m_model.masks().duplicateMaskLayer(layerID, true); });
    duplicateInverted->setToolTip(QStringLiteral("Create an independent copy with selected and unselected areas reversed"));
    menu->addSeparator();
    // The menu offers either Unflatten or Flatten Combination, never both. One frozen component is
    // enough for Unflatten: a layer with three components of which one is frozen gets that item.
    if (frozenComponentCount(*layer) > 0) {
        QAction* unflatten = menu->addAction(QStringLiteral("Unflatten"), this, [this, layerID] { m_model.masks().unflattenCombination(layerID); });
        unflatten->setObjectName(QStringLiteral("maskUnflatten"));
        unflatten->setToolTip(QStringLiteral("Bring this mask's frozen components back to life, exactly as they were"));
    } else {
        QAction* flatten =
            menu->addAction(QStringLiteral("Flatten Combination"), this, [this, layerID] { m_model.masks().flattenCombination(layerID); });
        flatten->setObjectName(QStringLiteral("maskFlatten"));
        flatten->setEnabled(masks.canFlattenCombination(*layer));
        // The model decides whether the item is enabled, while the tooltip depends on the number
        // of components. With none or one it says what is lacking; from two on it describes the
        // effect.
        flatten->setToolTip(layer->components.size() < 2
                                ? QStringLiteral("Flattening needs a combination — add a second component first")
                                : QStringLiteral("Freeze this mask's combination into one selection — the list collapses to a single row and "
                                                 "nothing upstream can change it afterwards"));
    }
    menu->addSeparator();
    const QString name = layerName(*layer);
    // Two callbacks are nested: the outer one opens the prompt with the name read when the menu
    // was built, and the inner one renames the layer once the prompt is confirmed. Both hold
    // copies, because the menu may be rebuilt while the prompt is open.
    QAction* rename = menu->addAction(QStringLiteral("Rename…"), this, [this, layerID, name] {
        openPrompt(QStringLiteral("Rename Mask"), QStringLiteral("Rename"), name,
                   [this, layerID](QString value) { m_model.masks().renameMaskLayer(layerID, value); });
    });
    rename->setToolTip(QStringLiteral("Give this mask layer a custom descriptive name"));
    QAction* reset = menu->addAction(QStringLiteral("Reset Adjustments"), this, [this, layerID] { m_model.masks().resetMaskAdjustments(layerID); });
    // Disabled when the layer has no adjustments, as there would be nothing to reset.
    reset->setEnabled(layer->hasAdjustments());
    reset->setToolTip(QStringLiteral("Return this mask's local adjustments to their defaults"));
    menu->addSeparator();
    // The same model call as the row's ✕ button, made at once without asking for confirmation.
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [this, layerID] { m_model.masks().deleteMaskLayer(layerID); });
    remove->setToolTip(QStringLiteral("Delete this mask layer and its local adjustments"));
    return menu;
}

}  // namespace ovelmere
