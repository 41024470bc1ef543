/*
 * Builds the masking column of the image editor and keeps it in step with the model. User actions
 * go to the model through calls on its mask model, range session or semantic instances; the
 * signals those objects send back lead to queueRebuild, which gathers them into one rebuild that
 * reads the state afresh. Adding a mask or component runs through chooseKind, which either calls
 * the model at once or starts a chooser or sampling session. Renaming and flattening share a
 * single inline name prompt that holds one pending action. The layer rows and component controls
 * are thrown away and made again on each rebuild, while the surrounding widgets are created once
 * in the constructor and updated.
 */
#include "app/editor/EditorMaskingWorkspace.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/EditorMaskAdjustmentPanel.h"
#include "app/editor/EditorMaskBakeStore.h"
#include "app/editor/EditorMaskComponentControls.h"
#include "app/editor/EditorMaskModel.h"
#include "app/editor/EditorProgressStrip.h"
#include "app/editor/EditorRangeSession.h"
#include "app/editor/EditorSemanticChooserSheet.h"
#include "app/editor/EditorSemanticInstances.h"
#include "app/editor/EditorServices.h"
#include "app/editor/FloatingImageEditorModel.h"
#include "app/infrastructure/TextScale.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using Mode = editing::MaskCombineMode;

namespace {

// The order shown in every kind menu. fillMaskKindMenu puts its one separator before the first
// kind that isSemantic rejects, so a semantic kind placed after that point would appear below the
// divider among the others.
constexpr MaskKind kMenuOrder[] = {MaskKind::subject,        MaskKind::background,     MaskKind::sky,
                                   MaskKind::person,         MaskKind::object,         MaskKind::land,
                                   MaskKind::water,          MaskKind::vegetation,     MaskKind::buildings,
                                   MaskKind::brush,          MaskKind::linearGradient, MaskKind::radialGradient,
                                   MaskKind::luminanceRange, MaskKind::colorRange};

// People and objects get titles of their own, ending in an ellipsis, because chooseKind answers
// them with a chooser session instead of adding a mask directly. The remaining kinds show their
// display name, decoded as UTF-8.
QString entryTitle(MaskKind kind)
{
    if (kind == MaskKind::person)
        return QStringLiteral("Select People…");
    if (kind == MaskKind::object)
        return QStringLiteral("Select Object…");
    return QString::fromUtf8(editing::displayName(kind));
}

QString layerName(const MaskLayer& layer)
{
    return QString::fromStdString(layer.name);
}

// Subtract is presented as "Exclude" throughout the workspace. The switch has no default, so a
// compiler can warn when a mode is added without a title; the last return covers a value outside
// the enumeration, such as one made by a cast.
QString modeTitle(Mode mode)
{
    switch (mode) {
    case Mode::add: return QStringLiteral("Add");
    case Mode::intersect: return QStringLiteral("Intersect");
    case Mode::subtract: return QStringLiteral("Exclude");
    }
    return QStringLiteral("Add");
}

// The visible text is a single glyph such as ✕ or ●, so the accessible name has to carry the
// meaning, including the name of the mask it acts on. The parent owns the button; the callers
// connect it and place it in a row.
QToolButton* iconButton(const QString& text, const QString& accessible, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessible);
    button->setToolTip(help);
    button->setAutoRaise(true);
    return button;
}

// Empties a layout for refilling. takeAt hands over ownership of the item, hence the delete, while
// the widget is released with deleteLater and so outlives this call until the event loop runs.
// Only direct widgets are handled: for a nested layout item->widget() is null and the widgets
// inside it would stay behind.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

}  // namespace

EditorPrimaryActionMetrics EditorPrimaryActionMetrics::forTextScale(double textScale)
{
    // The button grows with the text up to 125 % and shrinks with it below 100 %.
    const double s = std::min(textScale, 1.25);
    // A scale of 1.5 is capped to s = 1.25 and gives 16.25, 12.5, 2.5 and 32.5; a scale of 0.8 is
    // below the cap and gives 10.4, 8, 1.6 and 20.8.
    return {13 * s, 10 * s, 2 * s, 26 * s};
}

// Gives a button the look of the main action. The size comes from the metrics at call time and is
// written into the font, the minimum height and the style sheet, so a later change of text size
// needs another call.
void applyPrimaryActionStyle(QPushButton& button, double textScale)
{
    const EditorPrimaryActionMetrics metrics = EditorPrimaryActionMetrics::forTextScale(textScale);
    QFont font = button.font();
    font.setPointSizeF(metrics.fontPoints);
    font.setWeight(QFont::DemiBold);
    button.setFont(font);
    // Rounded up, so that a fractional height such as 32.5 becomes 33 and not 32.
    button.setMinimumHeight(int(std::ceil(metrics.minimumHeight)));
    // Rest, pointer over, pressed and disabled fills; a light-blue outline, brighter under the
    // pointer and twice as wide with the focus.
    button.setStyleSheet(QString::asprintf(
        "QPushButton { background: rgb(65,105,225); color: white; border-radius: 5px; padding: %.1fpx %.1fpx;"
        " border: 1px solid rgba(142,197,255,217); }"
        "QPushButton:hover { background: rgb(85,120,232); border-color: rgb(142,197,255); }"
        "QPushButton:pressed { background: rgb(51,84,196); }"
        "QPushButton:focus { border: 2px solid rgb(142,197,255); }"
        "QPushButton:disabled { background: rgb(104,104,104); color: rgba(255,255,255,184); }",
        metrics.verticalPadding, metrics.sidePadding));
}

// Fills a menu with one action per kind and reports the choice through onSelect. Each action keeps
// its own copy of the callback, so callers can pass a temporary lambda; whatever that lambda
// captures must stay valid as long as the menu. The menu is the context object of the connections,
// which therefore end with it.
void fillMaskKindMenu(QMenu& menu, const std::function<void(MaskKind)>& onSelect)
{
    bool dividerAdded = false;
    for (MaskKind kind : kMenuOrder) {
        // The flag limits the menu to one separator, set just before the first kind that is not
        // semantic.
        if (!editing::isSemantic(kind) && !dividerAdded) {
            menu.addSeparator();
            dividerAdded = true;
        }
        QAction* action = menu.addAction(entryTitle(kind));
        action->setToolTip(maskKindHelpText(kind));
        // The name is built from the raw value and not from the visible title, so an action can be
        // found by its kind even when the wording changes. Several menus hold actions with the
        // same names, so a search should start from one menu.
        action->setObjectName(QStringLiteral("maskKind-") + QString::fromUtf8(editing::rawValue(kind)));
        QObject::connect(action, &QAction::triggered, &menu, [onSelect, kind] { onSelect(kind); });
    }
    // QMenu does not show the tooltips of its actions unless this is switched on.
    menu.setToolTipsVisible(true);
}

// Creates the fixed widgets from top to bottom, connects them to the model and ends with a first
// rebuild. That rebuild touches the buttons, the toggles, both inner layouts and the adjustment
// panel, so they all have to exist before it runs.
EditorMaskingWorkspace::EditorMaskingWorkspace(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorMaskingWorkspace"));
    setAccessibleName(QStringLiteral("Masking workspace"));
    // Every text of the workspace follows the user's text size.
    const double textScale =
        model.services().preferences ? currentTextScale(*model.services().preferences) : textScaleForPreference(0);
    // Child widgets inherit this font unless they set their own, as the title and the Done button
    // do. Without a preferences service the scale is the one for preference 0.
    setFont(scaledFont(TextStyle::caption, textScale));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    // A plain frame leaves its background to its parent; without this the Window colour set below
    // would not be painted.
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, QColor(56, 56, 56));
    header->setPalette(headerPalette);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("MASKING WORKSPACE"), header);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: rgb(181,181,181);"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), header);
    m_done->setObjectName(QStringLiteral("editorMaskingDone"));
    m_done->setAccessibleName(QStringLiteral("Done"));
    m_done->setToolTip(QStringLiteral("Finish masking — closes this workspace and returns to the full inspector (Esc)"));
    applyPrimaryActionStyle(*m_done, textScale);
    connect(m_done, &QPushButton::clicked, this, &EditorMaskingWorkspace::finishMasking);
    headerRow->addWidget(m_done);
    column->addWidget(header);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(26,26,26);"));
    column->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setAccessibleName(QStringLiteral("Masks"));
    // The content follows the width of the viewport, which is why the horizontal scroll bar can be
    // off: long texts wrap and only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* section = new QVBoxLayout(content);
    section->setContentsMargins(12, 10, 12, 10);
    section->setSpacing(8);

    m_addMask = new QToolButton(content);
    m_addMask->setObjectName(QStringLiteral("editorAddMask"));
    m_addMask->setText(QStringLiteral("Add Mask"));
    m_addMask->setAccessibleName(QStringLiteral("Add Mask"));
    m_addMask->setToolTip(QStringLiteral("Add a new mask layer"));
    m_addMask->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(m_addMask);
    addMenu->setAccessibleName(QStringLiteral("Add Mask"));
    // This menu passes no target to chooseKind, so each choice leads to a new layer. The inner
    // callback runs for kinds that need no further input; people, objects and ranges go to their
    // sessions and leave it unused.
    fillMaskKindMenu(*addMenu, [this](MaskKind kind) {
        chooseKind(kind, [this](MaskKind chosen) { m_model.masks().addMaskLayer(chosen); });
    });
    m_addMask->setMenu(addMenu);
    section->addWidget(m_addMask);

    // The range sampling prompt; people and objects have the chooser sheet below it.
    m_chooser = new QFrame(content);
    m_chooser->setObjectName(QStringLiteral("editorSemanticChooser"));
    m_chooser->setAccessibleName(QStringLiteral("People and object chooser"));
    auto* chooserColumn = new QVBoxLayout(m_chooser);
    chooserColumn->setContentsMargins(0, 0, 0, 0);
    m_chooserTitle = new QLabel(m_chooser);
    chooserColumn->addWidget(m_chooserTitle);
    m_chooserMessage = new QLabel(m_chooser);
    m_chooserMessage->setObjectName(QStringLiteral("editorSemanticChooserMessage"));
    m_chooserMessage->setWordWrap(true);
    m_chooserMessage->setStyleSheet(QStringLiteral("color: rgb(201,151,75);"));
    chooserColumn->addWidget(m_chooserMessage);
    auto* chooserCancel = new QPushButton(QStringLiteral("Cancel"), m_chooser);
    chooserCancel->setAccessibleName(QStringLiteral("Cancel"));
    chooserCancel->setToolTip(QStringLiteral("Cancel this People or Object selection without changing the photograph"));
    // One click runs both slots in the order they were connected: the prompt is hidden first, then
    // the range session is ended. Ending the session alone would not hide the frame, because the
    // stateChanged handler below only updates its text.
    connect(chooserCancel, &QPushButton::clicked, m_chooser, &QWidget::hide);
    connect(chooserCancel, &QPushButton::clicked, this, [this] { m_model.rangeSession().end(); });
    // The text is replaced only while a session exists and has a message; otherwise the last one
    // stays in the label. The rebuild is queued in either case.
    connect(&m_model.rangeSession(), &EditorRangeSession::stateChanged, this, [this] {
        const EditorRangeSession& range = m_model.rangeSession();
        if (range.session() && range.message())
            m_chooserMessage->setText(*range.message());
        queueRebuild();  // the range rows show the pass and its samples
    });
    chooserColumn->addWidget(chooserCancel, 0, Qt::AlignRight);
    m_chooser->hide();
    section->addWidget(m_chooser);
    // This sheet is bound to the same instance controller on which chooseKind begins its sessions,
    // so nothing here shows or fills it by hand. Its text scale is set separately, and only when
    // there are preferences to read it from.
    m_instanceChooser = new EditorSemanticChooserSheet(model.semanticInstances(), content);
    if (model.services().preferences)
        m_instanceChooser->setTextScale(currentTextScale(*model.services().preferences));
    section->addWidget(m_instanceChooser);

    m_overlayToggle = new QCheckBox(QStringLiteral("Show mask overlay (red)"), content);
    m_overlayToggle->setAccessibleName(QStringLiteral("Show mask overlay"));
    m_overlayToggle->setToolTip(QStringLiteral("Hides automatically while you drag an adjustment — check to see the masked region again"));
    // Connected to clicked and not toggled: rebuild copies the model state into both checkboxes
    // with setChecked, which emits toggled but not clicked. With toggled, each such refresh would
    // be written back to the model as if the user had asked for it.
    connect(m_overlayToggle, &QCheckBox::clicked, this, [this](bool on) { m_model.masks().setOverlayVisible(on); });
    section->addWidget(m_overlayToggle);
    m_plateToggle = new QCheckBox(QStringLiteral("Show on black plate (white = selected)"), content);
    m_plateToggle->setAccessibleName(QStringLiteral("Show on black plate"));
    m_plateToggle->setToolTip(QStringLiteral("Replaces the picture with the mask itself — black is unselected, white is selected, gray is "
                                             "partly selected. It remains off unless you choose it."));
    connect(m_plateToggle, &QCheckBox::clicked, this, [this](bool on) { m_model.masks().setPlateActive(on); });
    section->addWidget(m_plateToggle);

    // The one name prompt shared by renaming a mask, renaming a combined mask and flattening a
    // selection. openPrompt supplies the title, the button text, the starting value and the action
    // for each use.
    m_prompt = new QFrame(content);
    m_prompt->setObjectName(QStringLiteral("editorMaskNamingPrompt"));
    auto* promptColumn = new QVBoxLayout(m_prompt);
    promptColumn->setContentsMargins(0, 0, 0, 0);
    m_promptTitle = new QLabel(m_prompt);
    promptColumn->addWidget(m_promptTitle);
    auto* promptRow = new QHBoxLayout();
    auto* nameLabel = new QLabel(QStringLiteral("Name"), m_prompt);
    promptRow->addWidget(nameLabel);
    m_promptField = new QLineEdit(m_prompt);
    m_promptField->setAccessibleName(QStringLiteral("Name"));
    promptRow->addWidget(m_promptField, 1);
    promptColumn->addLayout(promptRow);
    auto* promptButtons = new QHBoxLayout();
    promptButtons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_prompt);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &EditorMaskingWorkspace::closePrompt);
    promptButtons->addWidget(cancel);
    m_promptConfirm = new QPushButton(m_prompt);
    m_promptConfirm->setDefault(true);
    // The action and the text are copied before the prompt closes, because closePrompt clears
    // m_promptAction. Closing first also means that an action which opens the prompt again does
    // not have it hidden straight afterwards. The text is passed on as typed, even when it is
    // empty.
    connect(m_promptConfirm, &QPushButton::clicked, this, [this] {
        const std::function<void(QString)> action = m_promptAction;
        const QString value = m_promptField->text();
        closePrompt();
        if (action)
            action(value);
    });
    // Return in the field goes through click(), so it takes the same path as the button.
    connect(m_promptField, &QLineEdit::returnPressed, m_promptConfirm, &QPushButton::click);
    promptButtons->addWidget(m_promptConfirm);
    promptColumn->addLayout(promptButtons);
    m_prompt->hide();
    section->addWidget(m_prompt);

    m_notice = new QLabel(content);
    m_notice->setObjectName(QStringLiteral("editorMaskNotice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(QStringLiteral("color: rgb(201,151,75);"));
    section->addWidget(m_notice);

    m_flattenSelected = new QPushButton(QStringLiteral("Flatten Selected Masks…"), content);
    m_flattenSelected->setObjectName(QStringLiteral("editorFlattenSelectedMasks"));
    m_flattenSelected->setAccessibleName(QStringLiteral("Flatten Selected Masks…"));
    connect(m_flattenSelected, &QPushButton::clicked, this, &EditorMaskingWorkspace::beginFlattenSelection);
    section->addWidget(m_flattenSelected);

    // These two layouts are emptied and refilled by each rebuild. Both must be added to the
    // section before the first one, since the new rows take their parent from parentWidget(),
    // which for a nested layout is the widget of the layout around it.
    m_list = new QVBoxLayout();
    m_list->setSpacing(2);
    section->addLayout(m_list);
    m_components = new QVBoxLayout();
    m_components->setSpacing(4);
    section->addLayout(m_components);
    m_deactivateBrush = new QPushButton(QStringLiteral("Deactivate Brush"), content);
    m_deactivateBrush->setAccessibleName(QStringLiteral("Deactivate Brush"));
    m_deactivateBrush->setToolTip(QStringLiteral("Puts the brush away — your strokes stay"));
    connect(m_deactivateBrush, &QPushButton::clicked, this, [this] { m_model.masks().dropCanvasTools(); });
    section->addWidget(m_deactivateBrush, 0, Qt::AlignLeft);
    // Unlike the component controls above it, the panel is kept across rebuilds and is only told
    // which layer to show.
    m_panel = new EditorMaskAdjustmentPanel(model, content);
    section->addWidget(m_panel);
    m_clearAll = new QPushButton(QStringLiteral("Clear All Masks"), content);
    m_clearAll->setAccessibleName(QStringLiteral("Clear All Masks"));
    m_clearAll->setToolTip(QStringLiteral("Remove every mask from this photograph — one ⌘Z restores them all"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_model.masks().clearAllMasks(); });
    section->addWidget(m_clearAll, 0, Qt::AlignLeft);
    // Takes up the spare height, so a short list stays at the top.
    section->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    m_strip = new EditorProgressStrip(model, this);
    column->addWidget(m_strip);

    // Recipe edits, mask state and resolved instances all lead to the same queued rebuild, as does
    // the range session connected further up. One user action may raise several of these signals
    // and still cost one rebuild.
    connect(&model, &FloatingImageEditorModel::recipeChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.masks(), &EditorMaskModel::stateChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.semanticInstances(), &EditorSemanticInstanceController::resolutionsChanged, this, &EditorMaskingWorkspace::queueRebuild);
    rebuild();
}

// Asks for a rebuild without doing it at once, so handlers of row widgets can call it while their
// own row is still needed. During a drag the first test ends the condition before std::exchange
// runs, so m_rebuildQueued stays as it was and the request made at the end of the drag is not
// blocked by a stale flag.
void EditorMaskingWorkspace::queueRebuild()
{
    // Once per turn of the event loop however many changes arrive; never under a dragged slider.
    if (m_sliderEditing || std::exchange(m_rebuildQueued, true))
        return;
    // The workspace is the context of the timer, so a pending call is dropped if the workspace is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change signalled during it can queue another one
        // instead of being lost.
        m_rebuildQueued = false;
        // A drag may have begun between the request and this turn. Rebuilding now would delete the
        // slider in use; skipping loses nothing, since the end of the drag queues a rebuild again.
        if (!m_sliderEditing)
            rebuild();
    });
}

// Routes a chosen kind. Without a target the result is a new layer; with one it is a component of
// that layer, joined with the given mode. The add callback is called only for kinds that need no
// further input, so a caller that wants a component must state the layer and mode twice: inside
// the callback and in target.
void EditorMaskingWorkspace::chooseKind(MaskKind kind, const std::function<void(MaskKind)>& add,
                                        std::optional<std::pair<Uuid, Mode>> target)
{
    if (kind == MaskKind::person || kind == MaskKind::object) {
        // Hides the range prompt, so it does not stand above the people and object sheet with text
        // from another choice.
        m_chooser->hide();
        m_model.semanticInstances().beginSession(kind, target ? EditorSemanticMaskIntent::addComponent(target->first, target->second)
                                                              : EditorSemanticMaskIntent::createLayer());
        return;
    }
    if (kind == MaskKind::luminanceRange || kind == MaskKind::colorRange) {
        // The component is made by its first accepted sample on the canvas.
        EditorRangeSession& range = m_model.rangeSession();
        // "Add Mask" with a colour range passes no layer, the mode add and true. "Exclude From
        // Mask With…" passes that layer's id, subtract and false.
        range.begin(kind, target ? std::optional(target->first) : std::nullopt, target ? target->second : Mode::add, !target);
        // begin can return without a session. The prompt is then left as it was, since there would
        // be no sampling for it to describe.
        if (!range.session())
            return;
        m_chooserTitle->setText(QString::fromUtf8(editing::displayName(kind)).toUpper());
        m_chooserMessage->setText(range.message().value_or(QString()));
        m_chooser->show();
        return;
    }
    add(kind);
}

// Leaves masking by clearing the active tool; the widget does not close itself here. With no
// active tool it does nothing, so a second click schedules no further preview.
void EditorMaskingWorkspace::finishMasking()
{
    if (!m_model.activeTool())
        return;
    m_model.setActiveTool(std::nullopt);
    m_model.schedulePreviewRender();
}

// Brings the whole workspace in line with the model. The fixed widgets are updated in place, then
// the layer rows and the component controls are made anew. It runs directly once, from the
// constructor; later calls come through queueRebuild, which keeps it away from a slider being
// dragged.
void EditorMaskingWorkspace::rebuild()
{
    EditorMaskModel& masks = m_model.masks();
    // No mask can be added until the model has a proxy source.
    m_addMask->setEnabled(bool(m_model.proxySource()));
    const std::vector<Uuid> selected = masks.orderedSelectedLayerIDs();
    // Shown from two selected layers on, unless a combined mask is selected. A selection that
    // canFlattenMasks refuses leaves the button visible but disabled, with a tooltip saying what
    // to select instead.
    m_flattenSelected->setVisible(selected.size() >= 2 && !masks.selectedCompoundID());
    m_flattenSelected->setEnabled(masks.canFlattenMasks(selected));
    m_flattenSelected->setToolTip(masks.canFlattenMasks(selected)
                                      ? QStringLiteral("Preserve these masks and all of their adjustments, then present them as one named unit")
                                      : QStringLiteral("Select neighboring masks so their render order can remain exact"));
    refreshNotice();
    // The brush can be put away while it paints the selected layer, unless a range component
    // is being added there; every mask can go at once while there is one.
    const std::optional<MaskLayer> selectedLayer = masks.selectedLayer();
    // Refers to the session held by the model, not to a copy, so it is meant for use within this
    // call.
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    m_deactivateBrush->setVisible(selectedLayer && masks.isBrushTargetLayer(selectedLayer->id));
    m_deactivateBrush->setEnabled(!(range && range->addsNewComponent() && selectedLayer && range->layerID == selectedLayer->id));
    m_clearAll->setVisible(!m_model.recipe().maskLayers.empty());
    m_overlayToggle->setChecked(masks.overlayVisible());
    m_plateToggle->setChecked(masks.plateActive());
    // The first checkbox is renamed in plate mode, because the mask is then shown white on black
    // and "red" would be wrong.
    m_overlayToggle->setText(masks.plateActive() ? QStringLiteral("Show mask (white on black)") : QStringLiteral("Show mask overlay (red)"));
    rebuildList();
    rebuildComponents();
    // An empty optional tells the panel that no layer is selected.
    m_panel->setLayer(masks.selectedLayer() ? std::optional(masks.selectedLayer()->id) : std::nullopt);
}

// A running flatten takes precedence over a stored failure, so an older error does not cover the
// progress text. With neither, the text is empty and the label is hidden, leaving no gap in the
// column.
void EditorMaskingWorkspace::refreshNotice()
{
    const EditorMaskModel& masks = m_model.masks();
    QString text;
    if (masks.isFlattening())
        text = masks.flattenProgressMessage();
    else if (masks.flattenFailure())
        text = *masks.flattenFailure();
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

// Makes one row per list entry, which is either a combined mask or a single layer. The handlers
// capture ids, names and flags by value, because they run long after the loop and its entries are
// gone; they then address the model by id.
void EditorMaskingWorkspace::rebuildList()
{
    clearLayout(m_list);
    EditorMaskModel& masks = m_model.masks();
    QWidget* host = m_list->parentWidget();
    for (const EditorMaskListEntry& entry : masks.listEntries()) {
        auto* row = new QFrame(host);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        line->setSpacing(4);
        if (const auto* compound = std::get_if<EditorMaskListEntry::Compound>(&entry.content)) {
            const QString name = QString::fromStdString(compound->compound.name);
            const Uuid id = compound->compound.id;
            // A combined mask counts as hidden exactly while it holds the list of members that
            // were enabled before hiding. The eye passes this flag on as the wanted state: a
            // hidden mask calls setMaskCompoundShown with true, a shown one with false.
            const bool hidden = compound->compound.enabledMemberLayerIDsBeforeHide.has_value();
            QToolButton* eye = iconButton(hidden ? QStringLiteral("○") : QStringLiteral("●"),
                                          (hidden ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + name,
                                          QStringLiteral("Show or hide every mask of this combined mask"), row);
            connect(eye, &QToolButton::clicked, this, [this, id, hidden] { m_model.masks().setMaskCompoundShown(id, hidden); });
            line->addWidget(eye);
            auto* label = new QPushButton(name, row);
            label->setFlat(true);
            label->setAccessibleName(QStringLiteral("Select ") + name);
            label->setCheckable(true);
            label->setChecked(masks.selectedCompoundID() == id);
            connect(label, &QPushButton::clicked, this, [this, id] { m_model.masks().selectMaskCompound(id); });
            line->addWidget(label, 1);
            QToolButton* more = iconButton(QStringLiteral("…"), QStringLiteral("Options for ") + name, QStringLiteral("Combined mask options"), row);
            more->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(more);
            // The prompt starts from the name captured when the row was built, while the change
            // itself is addressed by id.
            menu->addAction(QStringLiteral("Rename…"), this, [this, id, name] {
                openPrompt(QStringLiteral("Rename Flattened Mask"), QStringLiteral("Rename"), name,
                           [this, id](QString value) { m_model.masks().renameMaskCompound(id, value); });
            });
            menu->addAction(QStringLiteral("Unflatten Selected Masks"), this, [this, id] { m_model.masks().unflattenMaskCompound(id); });
            menu->addAction(QStringLiteral("Delete"), this, [this, id] { m_model.masks().deleteMaskCompound(id); });
            more->setMenu(menu);
            line->addWidget(more);
        } else {
            // The else branch expects the one other alternative; a further type in the variant
            // would make std::get throw here.
            const MaskLayer& layer = std::get<MaskLayer>(entry.content);
            const QString name = layerName(layer);
            const Uuid id = layer.id;
            const bool unique = masks.isUniqueLayerID(id);
            row->setObjectName(QStringLiteral("maskLayerRow-") + QString::fromStdString(id.toString()));
            QToolButton* eye = iconButton(layer.enabled ? QStringLiteral("●") : QStringLiteral("○"),
                                          (layer.enabled ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + name,
                                          layer.enabled ? QStringLiteral("Hide this mask's effect") : QStringLiteral("Show this mask's effect"), row);
            // Copied out of the entry for the handler, which sends the opposite: a layer enabled
            // when its row was built is asked to be disabled.
            const bool enabled = layer.enabled;
            connect(eye, &QToolButton::clicked, this, [this, id, enabled] { m_model.masks().setMaskLayerEnabled(!enabled, id); });
            line->addWidget(eye);
            // A duplicated stored identity cannot be addressed safely: the row says so and is disabled.
            auto* label = new QPushButton(unique ? name : QStringLiteral("⚠ ") + name, row);
            label->setFlat(true);
            label->setCheckable(true);
            label->setChecked(masks.selectedLayerIDs().contains(id));
            label->setAccessibleName(unique ? QStringLiteral("Select ") + name
                                            : name + QStringLiteral(", unavailable because its stored mask identity is duplicated"));
            label->setToolTip(unique ? QStringLiteral("Select ") + name + QStringLiteral(" to view and change its local adjustments")
                                     : QStringLiteral("This stored mask has a duplicate identity. Its controls are disabled to prevent "
                                                      "changing or deleting the wrong mask; Clear All Masks remains available."));
            connect(label, &QPushButton::clicked, this, [this, id] {
                // The Shift key is read at the moment of the click, as the clicked signal does not
                // carry modifiers. With it held, the layer extends the selection instead of
                // replacing it.
                const bool extending = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
                m_model.masks().selectMaskLayerWithReveal(id, extending);
            });
            line->addWidget(label, 1);
            const bool target = masks.isBrushTargetLayer(id);
            // One button with three meanings, reflected in its name: on the layer being painted it
            // puts the brush away, on a layer that is not selected it selects it, and on the
            // selected layer it starts refining. All three go through toggleRefineWithBrush.
            QToolButton* brush = iconButton(QStringLiteral("✎"),
                                            target ? QStringLiteral("Deactivate the brush on ") + name
                                                   : masks.selectedLayerID() != id ? QStringLiteral("Select ") + name
                                                                                   : QStringLiteral("Refine ") + name + QStringLiteral(" with a brush"),
                                            target ? QStringLiteral("Deactivates the brush — your strokes stay")
                                                   : QStringLiteral("Selects this mask — click again to refine it with a brush"),
                                            row);
            brush->setCheckable(true);
            brush->setChecked(target);
            // A layer without components has nothing to refine, so its brush is disabled; the menu
            // entry follows the same rule.
            brush->setEnabled(!layer.components.empty());
            connect(brush, &QToolButton::clicked, this, [this, id] { m_model.masks().toggleRefineWithBrush(id); });
            line->addWidget(brush);
            QToolButton* clear = iconButton(QStringLiteral("✕"), QStringLiteral("Delete ") + name,
                                            QStringLiteral("Clear this mask — removes the layer and its adjustments (⌘Z restores it)"), row);
            connect(clear, &QToolButton::clicked, this, [this, id] { m_model.masks().deleteMaskLayer(id); });
            line->addWidget(clear);
            QToolButton* more = iconButton(QStringLiteral("…"), QStringLiteral("Options for ") + name, QStringLiteral("Mask options"), row);
            more->setObjectName(QStringLiteral("maskLayerMenu-") + QString::fromStdString(id.toString()));
            more->setPopupMode(QToolButton::InstantPopup);
            // The menu is built together with the row, not when it opens, so its ticks and
            // disabled entries show the state of the last rebuild.
            more->setMenu(buildLayerMenu(id, more));
            line->addWidget(more);
            // Disabling the frame disables all the controls inside it, the eye, delete and options
            // buttons included.
            row->setEnabled(unique);
        }
        m_list->addWidget(row);
    }
}

// Finds the options button by the object name that rebuildList gives it, so the prefix has to be
// the same in both places. The result is null when no row has this id, and a returned pointer
// should not be kept, because the next rebuild replaces the button.
QToolButton* EditorMaskingWorkspace::layerMenuButton(const Uuid& layerID) const
{
    return findChild<QToolButton*>(QStringLiteral("maskLayerMenu-") + QString::fromStdString(layerID.toString()));
}

// Builds the options menu for one layer, owned by parent. The layer is looked up by id in the
// recipe and copied; the copy decides titles, ticks and enabled states, while the actions capture
// only the id and the name and leave the change to the model. If the id is not found, the menu
// comes back empty.
QMenu* EditorMaskingWorkspace::buildLayerMenu(const Uuid& layerID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setToolTipsVisible(true);
    EditorMaskModel& masks = m_model.masks();
    std::optional<MaskLayer> layer;
    for (const MaskLayer& candidate : m_model.recipe().maskLayers)
        if (candidate.id == layerID) {
            layer = candidate;
            break;
        }
    if (!layer)
        return menu;
    // A layer of a multi-selection offers to flatten the selection first.
    const std::vector<Uuid> selected = masks.orderedSelectedLayerIDs();
    // The entry appears only on rows that belong to the selection. With layers A and B selected,
    // the menus of A and B offer it and the menu of C does not.
    if (selected.size() >= 2 && masks.selectedLayerIDs().contains(layerID)) {
        const bool neighbours = masks.canFlattenMasks(selected);
        const QString hint = QStringLiteral("Select neighboring masks so their render order can remain exact");
        QAction* flattenSelection = menu->addAction(QStringLiteral("Flatten Selected Masks…"), this, &EditorMaskingWorkspace::beginFlattenSelection);
        flattenSelection->setObjectName(QStringLiteral("maskFlattenSelected"));
        flattenSelection->setEnabled(neighbours);
        flattenSelection->setToolTip(neighbours ? QStringLiteral("Preserve these masks and all of their adjustments, then present them as one named unit")
                                                : hint);
        // When the selection cannot be flattened, the reason is also put in the menu as a disabled
        // line, so it can be read without hovering.
        if (!neighbours)
            menu->addAction(hint)->setEnabled(false);
        menu->addSeparator();
    }
    for (const auto& [title, mode] : {std::pair{"Add to Mask With…", Mode::add}, std::pair{"Intersect Mask With…", Mode::intersect},
                                      std::pair{"Exclude From Mask With…", Mode::subtract}}) {
        QMenu* kinds = menu->addMenu(QString::fromUtf8(title));
        // A lambda cannot capture a structured binding before C++20, so the mode is copied into an
        // ordinary variable first.
        const Mode chosen = mode;
        // The layer and mode are given both to the direct callback and as the target pair, so a
        // brush added here and a range sampled later end up on the same layer with the same mode.
        fillMaskKindMenu(*kinds, [this, chosen, layerID](MaskKind kind) {
            chooseKind(kind, [this, chosen, layerID](MaskKind picked) { m_model.masks().addMaskComponent(picked, chosen, layerID); },
                       std::pair(layerID, chosen));
        });
    }
    QAction* refine = menu->addAction(QStringLiteral("Refine with Brush"), this, [this, layerID] { m_model.masks().beginBrushRefinement(layerID); });
    refine->setToolTip(QStringLiteral("Add a brush on top of this whole mask — paint extends the selection, Erase takes it back off, "
                                      "and both work on a flattened result"));
    refine->setEnabled(!layer->components.empty());
    QAction* invert = menu->addAction(QStringLiteral("Invert Mask"), this, [this, layerID] { m_model.masks().invertMaskLayer(layerID); });
    invert->setCheckable(true);  // ticked while the layer is inverted
    // The tick only reports the state read when the menu was built; the action calls
    // invertMaskLayer without passing it.
    invert->setChecked(layer->inverted);
    invert->setToolTip(QStringLiteral("Reverse selected and unselected areas for the complete mask"));
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"), this, [this, layerID] { m_model.masks().duplicateMaskLayer(layerID, false); });
    duplicate->setObjectName(QStringLiteral("maskDuplicate"));
    duplicate->setToolTip(QStringLiteral("Create an independently adjustable copy of this mask"));
    QAction* duplicateInverted =
        menu->addAction(QStringLiteral("Duplicate and Invert"), this, [this, layerID] { m_model.masks().duplicateMaskLayer(layerID, true); });
    duplicateInverted->setToolTip(QStringLiteral("Create an independent copy with selected and unselected areas reversed"));
    // A layer offers either Unflatten or Flatten Combination, not both: one frozen component is
    // enough to switch to Unflatten.
    if (frozenComponentCount(*layer) > 0) {
        QAction* unflatten = menu->addAction(QStringLiteral("Unflatten"), this, [this, layerID] { m_model.masks().unflattenCombination(layerID); });
        unflatten->setObjectName(QStringLiteral("maskUnflatten"));
        unflatten->setToolTip(QStringLiteral("Bring this mask's frozen components back to life, exactly as they were"));
    } else {
        QAction* flatten =
            menu->addAction(QStringLiteral("Flatten Combination"), this, [this, layerID] { m_model.masks().flattenCombination(layerID); });
        flatten->setObjectName(QStringLiteral("maskFlatten"));
        flatten->setEnabled(masks.canFlattenCombination(*layer));
        // A layer with a single component gets the tooltip that asks for a second one; from two
        // components on, the tooltip describes the effect.
        flatten->setToolTip(layer->components.size() < 2
                                ? QStringLiteral("Flattening needs a combination — add a second component first")
                                : QStringLiteral("Freeze this mask's combination into one selection — the list collapses to a single row and "
                                                 "nothing upstream can change it afterwards"));
    }
    const QString name = layerName(*layer);
    QAction* rename = menu->addAction(QStringLiteral("Rename…"), this, [this, layerID, name] {
        openPrompt(QStringLiteral("Rename Mask"), QStringLiteral("Rename"), name,
                   [this, layerID](QString value) { m_model.masks().renameMaskLayer(layerID, value); });
    });
    rename->setToolTip(QStringLiteral("Give this mask layer a custom descriptive name"));
    QAction* reset = menu->addAction(QStringLiteral("Reset Adjustments"), this, [this, layerID] { m_model.masks().resetMaskAdjustments(layerID); });
    // Disabled while the layer has no adjustments to reset.
    reset->setEnabled(layer->hasAdjustments());
    reset->setToolTip(QStringLiteral("Return this mask's local adjustments to their defaults"));
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [this, layerID] { m_model.masks().deleteMaskLayer(layerID); });
    remove->setToolTip(QStringLiteral("Delete this mask layer and its local adjustments (⌘Z restores it)"));
    return menu;
}

// Fills the area below the list for the selected layer and leaves it empty when there is none.
// Frozen components are summed up in one line and the others get a row with their controls,
// followed by the box for adding more.
void EditorMaskingWorkspace::rebuildComponents()
{
    clearLayout(m_components);
    EditorMaskModel& masks = m_model.masks();
    const std::optional<MaskLayer> layer = masks.selectedLayer();
    if (!layer)
        return;
    QWidget* host = m_components->parentWidget();
    const size_t frozen = frozenComponentCount(*layer);
    if (frozen > 0) {
        auto* summary = new QLabel(QStringLiteral("Flattened: ") + EditorMaskBakeStore::frozenSummary(frozenComponents(*layer)), host);
        summary->setObjectName(QStringLiteral("editorMaskFrozenSummary"));
        summary->setWordWrap(true);
        m_components->addWidget(summary);
    }
    // Starts behind the frozen components, which relies on them standing at the front of the list.
    // With three components of which two are frozen, the summary covers indices 0 and 1 and only
    // index 2 gets a row.
    for (size_t i = frozen; i < layer->components.size(); ++i) {
        const editing::MaskComponent& component = layer->components[i];
        const Uuid layerID = layer->id, componentID = component.id;
        const QString kind = QString::fromUtf8(editing::displayName(component.kind));
        auto* row = new QFrame(host);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        auto* label = new QLabel(kind, row);
        line->addWidget(label, 1);
        // The first component of an unflattened mask has nothing before it to combine with, so it
        // gets no mode box. A first live component behind frozen ones does get it.
        if (i > 0 || frozen > 0) {
            auto* mode = new QComboBox(row);
            mode->setAccessibleName(kind + QStringLiteral(" combine mode"));
            for (Mode m : editing::kMaskCombineModeAllCases)
                mode->addItem(modeTitle(m), int(m));
            // The box index is used as the mode value, here and in the handler, which casts it
            // back. The items must therefore be added in the numeric order of the enumeration,
            // starting at 0; the value stored with each item is not read here.
            mode->setCurrentIndex(int(component.mode));
            // activated is emitted for a choice by the user and not for setCurrentIndex, so
            // building the row does not change the model.
            connect(mode, &QComboBox::activated, this, [this, layerID, componentID](int index) {
                m_model.masks().setMaskComponentMode(Mode(index), layerID, componentID);
            });
            line->addWidget(mode);
        }
        auto* invert = new QCheckBox(QStringLiteral("Invert"), row);
        invert->setAccessibleName(QStringLiteral("Invert this component"));
        invert->setToolTip(QStringLiteral("Reverse what this component selects before it joins the mask (⌘Z undoes it)"));
        invert->setChecked(component.inverted);
        // Connected after setChecked on purpose of order: toggled also fires for changes made in
        // code, so an earlier connection would send the initial state of an inverted component
        // back to the model as an edit.
        connect(invert, &QCheckBox::toggled, this,
                [this, layerID, componentID](bool on) { m_model.masks().setMaskComponentInverted(on, layerID, componentID); });
        line->addWidget(invert);
        QToolButton* remove = iconButton(QStringLiteral("✕"), QStringLiteral("Remove ") + kind,
                                         QStringLiteral("Remove this component from the mask (⌘Z restores it)"), row);
        connect(remove, &QToolButton::clicked, this, [this, layerID, componentID] { m_model.masks().removeMaskComponent(layerID, componentID); });
        line->addWidget(remove);
        m_components->addWidget(row);
        // The collapsed ids belong to the workspace because the controls are recreated on each
        // rebuild and could not remember them. The struct itself lives for one pass of the loop,
        // so the pointer given to makeMaskComponentControls is valid only during that call.
        const EditorRangeSettingsCollapse rangeCollapse{m_collapsedRangeSettingIDs, [this] { queueRebuild(); }};
        m_components->addWidget(makeMaskComponentControls(
            m_model, *layer, component,
            [this](bool editing) {
                // Set while a slider is held, which makes queueRebuild ignore requests, since a
                // rebuild would delete that slider. On release the flag is cleared first and a
                // rebuild queued after it; in the reverse order the request would be ignored as
                // well.
                m_sliderEditing = editing;
                if (!editing)
                    queueRebuild();
            },
            host, &rangeCollapse));
        // The message belongs to this component and is placed directly below its controls, so
        // several components can each show their own.
        if (const std::optional<QString> unavailable = masks.segmentationUnavailableMessage(component)) {
            auto* notice = new QLabel(*unavailable, host);
            notice->setWordWrap(true);
            notice->setStyleSheet(QStringLiteral("color: rgb(201,151,75);"));
            m_components->addWidget(notice);
        }
    }
    addCombineControls(*layer);
}

// Adds the box that picks a combine mode and then a kind. The chosen mode is kept in
// m_combineDraft, outside the widgets, so it survives the rebuilds that replace this box and also
// carries over when another layer is selected.
void EditorMaskingWorkspace::addCombineControls(const MaskLayer& layer)
{
    QWidget* host = m_components->parentWidget();
    auto* box = new QFrame(host);
    box->setObjectName(QStringLiteral("editorMaskCombine"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 0);
    auto* title = new QLabel(QStringLiteral("COMBINE — EDIT THIS MASK"), box);
    title->setStyleSheet(QStringLiteral("color: rgb(181,181,181);"));
    column->addWidget(title);
    auto* modes = new QHBoxLayout();
    const std::pair<Mode, const char*> help[] = {
        {Mode::add, "Add — grows the mask: this component's selection joins it"},
        {Mode::intersect, "Intersect — keeps only where this component and the mask overlap"},
        {Mode::subtract, "Exclude — removes this component's selection from the mask"}};
    for (const auto& [mode, text] : help) {
        auto* button = new QPushButton(modeTitle(mode), box);
        button->setCheckable(true);
        button->setChecked(m_combineDraft == mode);
        button->setAccessibleName(QStringLiteral("Combine operation ") + modeTitle(mode));
        button->setToolTip(QString::fromUtf8(text));
        const Mode chosen = mode;
        // Choosing a mode changes nothing in the mask. It stores the draft and queues a rebuild,
        // which renews the three ticks, the button text and the mode captured by the kind menu
        // together.
        connect(button, &QPushButton::clicked, this, [this, chosen] {
            m_combineDraft = chosen;
            queueRebuild();
        });
        modes->addWidget(button);
    }
    column->addLayout(modes);
    // For subtract the button reads "Choose What to Exclude…" and its tooltip uses the same verb
    // in lower case.
    const QString verb = m_combineDraft == Mode::add ? QStringLiteral("Add") : m_combineDraft == Mode::intersect ? QStringLiteral("Intersect")
                                                                                                               : QStringLiteral("Exclude");
    auto* choose = new QToolButton(box);
    choose->setObjectName(QStringLiteral("editorMaskCombineChoose"));
    choose->setText(QStringLiteral("Choose What to ") + verb + QStringLiteral("…"));
    choose->setAccessibleName(QStringLiteral("Choose what to combine"));
    choose->setToolTip(QStringLiteral("Choose the component to ") + verb.toLower() +
                       QStringLiteral(" — a range kind starts sampling and is created on its first accepted sample"));
    choose->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(choose);
    const Uuid layerID = layer.id;
    // The menu works with a copy, so it applies the mode named on its button even if the draft
    // changes before the next rebuild.
    const Mode draft = m_combineDraft;
    fillMaskKindMenu(*menu, [this, layerID, draft](MaskKind kind) {
        chooseKind(kind, [this, layerID, draft](MaskKind picked) { m_model.masks().addMaskComponent(picked, draft, layerID); },
                   std::pair(layerID, draft));
    });
    choose->setMenu(menu);
    column->addWidget(choose);
    m_components->addWidget(box);
}

// Serves both the button and the layer menu. The check is repeated here because their enabled
// state dates from the last rebuild. The ids are fixed when the prompt opens, so a selection
// changed while the user types a name does not alter which masks are flattened.
void EditorMaskingWorkspace::beginFlattenSelection()
{
    const std::vector<Uuid> ids = m_model.masks().orderedSelectedLayerIDs();
    if (!m_model.masks().canFlattenMasks(ids))
        return;
    openPrompt(QStringLiteral("Flatten Selected Masks"), QStringLiteral("Flatten"), m_model.masks().nextCombinedMaskName(),
               [this, ids](QString name) { m_model.masks().flattenSelectedMasks(ids, name); });
}

// Sets up the shared prompt for one use. If it is already open, the new title, value and action
// replace the earlier ones, and the earlier action is dropped without being called.
void EditorMaskingWorkspace::openPrompt(const QString& title, const QString& confirm, const QString& value,
                                        std::function<void(QString)> onConfirm)
{
    m_promptTitle->setText(title);
    m_promptConfirm->setText(confirm);
    m_promptConfirm->setAccessibleName(confirm);
    m_promptField->setText(value);
    // The whole suggestion is selected, so typing replaces it and Return accepts it as it stands.
    m_promptField->selectAll();
    m_promptAction = std::move(onConfirm);
    m_prompt->show();
    m_promptField->setFocus();
}

// Used for both cancel and confirm. Clearing the action releases the ids and callbacks it captured
// and leaves a hidden prompt with nothing to run; the text stays in the field until openPrompt
// overwrites it.
void EditorMaskingWorkspace::closePrompt()
{
    m_promptAction = nullptr;
    m_prompt->hide();
}

}  // namespace ovelmere
