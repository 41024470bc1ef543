/*
 * Builds the masking column once and afterwards keeps it in step with the editor model. The
 * constructor creates the lasting widgets and sends the signals of the recipe, the masks, the
 * range session, the semantic instances and the segmentation to queueRebuild(), which gathers them
 * into one rebuild() on a later turn of the event loop. rebuild() reads the model afresh, remakes
 * rows and components, and sets what is visible, enabled and checked. Control travels in a circle:
 * a button or checkbox only tells the model, and the model's signals bring the result back here.
 * m_sliderEditing holds queued rebuilds off during a drag, and m_textScale must be current before
 * anything is measured or remade.
 */
#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorMaskKindMenu.h"
#include "app/editor/inspector/EditorStatusStrip.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/EditorMaskingWorkspaceSupport.h"
#include "app/editor/masks/EditorSemanticChooserSheet.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using Mode = editing::MaskCombineMode;
using namespace maskingworkspace;

namespace {

QScrollArea* verticalScroll(const QString& objectName, const QString& accessibleName, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(objectName);
    area->setAccessibleName(accessibleName);
    // The content takes the viewport's width. With the horizontal bar off, content that cannot
    // shrink that far would be cut at the right edge, which is why fitWidthToControls() widens the
    // column for the controls pane.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

// A one-point line in divider grey.
QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    // Only the height is fixed, so the line stretches across whatever column it is added to.
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(26,26,26);"));
    return line;
}

// An overlay option's label in label grey; a disabled one keeps the palette's dimmed grey.
void setOverlayOptionLabelColour(QCheckBox* box)
{
    QPalette palette = box->palette();
    // Active and Inactive are set together so that the label keeps its colour when the window
    // loses focus. Leaving Disabled out matters when rebuild() disables both options while a
    // component is being sampled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::WindowText, EditorPalette::gray181);
    box->setPalette(palette);
}

}  // namespace

// The order counts: the scale and font come first, then the children, then the model connections,
// and last applyScaledSizes() and rebuild(), which use almost every widget member and so need all
// of them to exist.
EditorMaskingWorkspace::EditorMaskingWorkspace(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorMaskingWorkspace"));
    setAccessibleName(QStringLiteral("Masking workspace"));
    // Every text of the workspace follows the user's text size.
    const double textScale =
        model.services().preferences ? currentTextScale(*model.services().preferences) : textScaleForPreference(0);
    // Stored before any child is made, because the font function given to the multi-selection
    // title reads the member and not this local.
    m_textScale = textScale;
    // Children without a font of their own inherit this one, so most labels need no sizing call.
    setFont(scaledFont(TextStyle::caption, textScale));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    m_header = header;
    // Without this a plain child frame would not paint its Window colour and the parent would show
    // through. The list pane does the same with the same palette.
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, QColor(56, 56, 56));
    header->setPalette(headerPalette);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("MASKING WORKSPACE"), header);
    m_title = title;
    title->setStyleSheet(QStringLiteral("color: rgb(181,181,181);"));
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), header);
    m_done->setObjectName(QStringLiteral("editorMaskingDone"));
    m_done->setAccessibleName(QStringLiteral("Done"));
    m_done->setToolTip(QStringLiteral("Finish masking — closes this workspace and returns to the full inspector (Esc)"));
    setEditorButtonStyle(m_done, EditorPrimaryActionButtonStyle{});
    connect(m_done, &QPushButton::clicked, this, &EditorMaskingWorkspace::finishMasking);
    headerRow->addWidget(m_done);
    column->addWidget(header);
    column->addWidget(dividerLine(this));

    // The list pane: given its height before the controls pane under it.
    auto* listPane = new QFrame(this);
    listPane->setObjectName(QStringLiteral("editorMaskListPane"));
    listPane->setAutoFillBackground(true);
    listPane->setPalette(headerPalette);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(14, 10, 14, 10);
    listColumn->setSpacing(8);

    m_addMask = new QToolButton(listPane);
    m_addMask->setObjectName(QStringLiteral("editorAddMask"));
    m_addMask->setText(QStringLiteral("Add Mask"));
    m_addMask->setAccessibleName(QStringLiteral("Add Mask"));
    m_addMask->setToolTip(QStringLiteral("Add a new mask layer to adjust part of the picture"));
    // A click anywhere on the button opens the menu; the button has no action of its own.
    m_addMask->setPopupMode(QToolButton::InstantPopup);
    m_addMask->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addMask->setProperty(kEditorIconFollowsLabel, true);
    auto* addMenu = new QMenu(m_addMask);
    addMenu->setAccessibleName(QStringLiteral("Add Mask"));
    // The choice only informs the model. The new row is made by rebuild(), reached through the
    // model's signals, so no list code belongs here.
    fillMaskKindMenu(*addMenu, [this](MaskKind kind) { m_model.masks().addMaskLayer(kind); });
    m_addMask->setMenu(addMenu);
    setEditorButtonStyle(m_addMask, EditorDarkRestActionButtonStyle{true});
    listColumn->addWidget(m_addMask, 0, Qt::AlignLeft);

    // The naming prompt: an alert over the editor window; Esc cancels it.
    m_prompt = new QDialog(this);
    m_prompt->setObjectName(QStringLiteral("editorMaskNamingPrompt"));
    // Blocks input to the editor window that holds the workspace, but leaves the application's
    // unrelated windows usable.
    m_prompt->setWindowModality(Qt::WindowModal);
    auto* promptColumn = new QVBoxLayout(m_prompt);
    m_promptTitle = new QLabel(m_prompt);
    QFont promptTitleFont = m_promptTitle->font();
    promptTitleFont.setWeight(QFont::DemiBold);
    m_promptTitle->setFont(promptTitleFont);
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
    connect(cancel, &QPushButton::clicked, this, &EditorMaskingWorkspace::cancelNamingPrompt);
    promptButtons->addWidget(cancel);
    m_promptConfirm = new QPushButton(m_prompt);
    // Enter in the name field confirms. While the button is disabled for a blank name, Enter does
    // nothing, so the keyboard cannot get round the check below.
    m_promptConfirm->setDefault(true);
    connect(m_promptConfirm, &QPushButton::clicked, this, &EditorMaskingWorkspace::confirmNamingPrompt);
    // A name of only spaces cannot be confirmed.
    m_promptField->setPlaceholderText(QStringLiteral("Name"));
    // Trimming serves the test alone: three spaces trim to nothing and disable the button, while "
    // Sky " enables it and stays in the field as typed.
    connect(m_promptField, &QLineEdit::textChanged, m_promptConfirm,
            [this](const QString& draft) { m_promptConfirm->setEnabled(!draft.trimmed().isEmpty()); });
    promptButtons->addWidget(m_promptConfirm);
    promptColumn->addLayout(promptButtons);
    // Esc, or the window system closing the alert, cancels it.
    connect(m_prompt, &QDialog::rejected, this, &EditorMaskingWorkspace::cancelNamingPrompt);

    // Sits above the list instead of replacing it. While its session is open, rebuild() disables
    // Add Mask and leaves the empty text out.
    m_instanceChooser = new EditorSemanticChooserSheet(model.semanticInstances(), listPane);
    listColumn->addWidget(m_instanceChooser);

    // A range mask waiting for its first sample stands in the list's place.
    m_samplingCard = new QFrame(listPane);
    // The style sheet below selects by this name, so that the border and background stay on the
    // card and do not spread to the widgets inside it. Renaming one without the other loses the
    // look.
    m_samplingCard->setObjectName(QStringLiteral("editorRangeSamplingCard"));
    m_samplingCard->setStyleSheet(QStringLiteral("#editorRangeSamplingCard { background: rgba(53,111,190,71); border: 1.5px solid "
                                                 "rgb(142,197,255); border-radius: 5px; }"));
    // The card needs its layout from the start, even with nothing in it, because
    // applyScaledSizes() sets the margins through layout().
    auto* cardRow = new QHBoxLayout(m_samplingCard);
    cardRow->setSpacing(8);
    m_samplingCard->hide();
    listColumn->addWidget(m_samplingCard);

    m_listScroll = verticalScroll(QStringLiteral("editorMaskList"), QStringLiteral("Masks"), listPane);
    auto* listHost = new QWidget(m_listScroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    // Rows keep their own height and gather at the top when the list is taller than they are,
    // instead of being spread over it.
    m_list->setAlignment(Qt::AlignTop);
    m_listScroll->setWidget(listHost);
    listColumn->addWidget(m_listScroll);

    m_emptyText = new QLabel(QStringLiteral("Add a mask to adjust part of the image — let the app find the people, an object, the "
                                            "subject, the background or the sky, or draw the area yourself with the brush or a gradient."),
                             listPane);
    m_emptyText->setObjectName(QStringLiteral("editorMaskEmptyText"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
    listColumn->addWidget(m_emptyText);

    // Kept apart from the flatten notice below, so that a message about segmentation and one about
    // flattening can stand at the same time.
    m_segmentationNotice = new QLabel(listPane);
    m_segmentationNotice->setObjectName(QStringLiteral("editorMaskSegmentationNotice"));
    m_segmentationNotice->setWordWrap(true);
    m_segmentationNotice->setStyleSheet(EditorPalette::textColorRule(EditorPalette::amber));
    listColumn->addWidget(m_segmentationNotice);

    // The flatten's progress, or its failure until dismissed.
    auto* noticeRow = new QHBoxLayout();
    noticeRow->setSpacing(6);
    m_notice = new QLabel(listPane);
    m_notice->setObjectName(QStringLiteral("editorMaskNotice"));
    m_notice->setWordWrap(true);
    m_notice->setStyleSheet(EditorPalette::textColorRule(EditorPalette::amber));
    noticeRow->addWidget(m_notice, 1, Qt::AlignTop);
    m_dismissNotice = iconButton(QStringLiteral("✕"), QStringLiteral("Dismiss this message"), QStringLiteral("Dismiss"), listPane);
    m_dismissNotice->setObjectName(QStringLiteral("editorMaskDismissNotice"));
    setEditorButtonStyle(m_dismissNotice, EditorHoverIconButtonStyle{false});
    // The failure lives in the model and is cleared there. Hiding just the label would not last,
    // since refreshNotice() reads the failure again at every rebuild.
    connect(m_dismissNotice, &QToolButton::clicked, this, [this] { m_model.masks().clearFlattenFailure(); });
    noticeRow->addWidget(m_dismissNotice, 0, Qt::AlignTop);
    listColumn->addLayout(noticeRow);
    column->addWidget(listPane);

    column->addWidget(dividerLine(this));

    // The controls pane scrolls under the list.
    m_controlsScroll = verticalScroll(QStringLiteral("editorMaskControls"), QStringLiteral("Mask controls"), this);
    // Rebuilds change the height of the controls often. A bar that came and went would change the
    // width left for them each time, and fitWidthToControls() counts the bar's width in every
    // case.
    m_controlsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(m_controlsScroll);
    auto* section = new QVBoxLayout(content);
    section->setContentsMargins(14, 12, 14, 12);
    section->setSpacing(10);

    // The sampling prompt of an armed range session, rebuilt with it.
    m_chooser = new QFrame(content);
    // Also the selector of the style sheet below, which keeps the frame off the prompt's child
    // widgets.
    m_chooser->setObjectName(QStringLiteral("editorRangeSamplingPrompt"));
    m_chooser->setStyleSheet(QStringLiteral("#editorRangeSamplingPrompt { background: rgba(53,111,190,64); border: 2px solid "
                                            "rgb(142,197,255); border-radius: 8px; }"));
    auto* promptCard = new QVBoxLayout(m_chooser);
    promptCard->setSpacing(8);
    m_chooser->hide();
    section->addWidget(m_chooser);
    // Arming, changing or ending a range session takes the same queued path as a change of the
    // masks, so the card, the prompt and the disabled controls change together.
    connect(&m_model.rangeSession(), &EditorRangeSession::stateChanged, this, &EditorMaskingWorkspace::queueRebuild);

    // The overlay options stand under the shown mask's master controls (or its frozen notice);
    // each rebuild of the components places them again.
    m_overlayOptions = new QWidget(content);
    m_overlayOptions->setObjectName(QStringLiteral("editorMaskOverlayOptions"));
    auto* overlayColumn = new QVBoxLayout(m_overlayOptions);
    overlayColumn->setContentsMargins(0, 0, 0, 0);
    overlayColumn->setSpacing(4);
    m_overlayOptions->hide();
    m_overlayToggle = new QCheckBox(QStringLiteral("Show mask overlay (red)"), m_overlayOptions);
    m_overlayToggle->setAccessibleName(QStringLiteral("Show mask overlay"));
    m_overlayToggle->setToolTip(QStringLiteral("Hides automatically while you drag an adjustment — check to see the masked region again"));
    setOverlayOptionLabelColour(m_overlayToggle);
    applyEditorHoverTint(m_overlayToggle);
    // Uses clicked and not toggled: rebuild() calls setChecked() to mirror the model, which emits
    // toggled but not clicked. Listening to toggled would send the model's own state back to it as
    // if the user had chosen it.
    connect(m_overlayToggle, &QCheckBox::clicked, this, [this](bool on) { m_model.masks().setOverlayVisible(on); });
    overlayColumn->addWidget(m_overlayToggle, 0, Qt::AlignLeft);
    m_plateToggle = new QCheckBox(QStringLiteral("Show on black plate (white = selected)"), m_overlayOptions);
    m_plateToggle->setAccessibleName(QStringLiteral("Show on black plate"));
    m_plateToggle->setToolTip(QStringLiteral("Replaces the picture with the mask itself — black is unselected, white is selected, gray is "
                                             "partly selected. It remains off unless you choose it."));
    setOverlayOptionLabelColour(m_plateToggle);
    applyEditorHoverTint(m_plateToggle);
    // Listens to clicked for the same reason as the overlay option above.
    connect(m_plateToggle, &QCheckBox::clicked, this, [this](bool on) { m_model.masks().setPlateActive(on); });
    overlayColumn->addWidget(m_plateToggle, 0, Qt::AlignLeft);

    // While two or more masks are selected: how many, and flattening them into one group.
    m_multiPanel = new QWidget(content);
    m_multiPanel->setObjectName(QStringLiteral("editorMaskMultiSelection"));
    auto* multi = new QVBoxLayout(m_multiPanel);
    multi->setContentsMargins(0, 0, 0, 0);
    multi->setSpacing(10);
    m_multiTitle = new QLabel(m_multiPanel);
    // Handed over as a function that reads m_textScale when it runs, not as a finished font, so a
    // run after applyTextScale() has stored a new scale gives the new size.
    setEditorFont(m_multiTitle, [this] {
        QFont multiTitle = scaledFont(TextStyle::caption2, m_textScale);
        multiTitle.setWeight(QFont::DemiBold);
        multiTitle.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        return multiTitle;
    });
    m_multiTitle->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    multi->addWidget(m_multiTitle);
    multi->addWidget(wrappingText(QStringLiteral("Every mask keeps its own selection, adjustments, and render order. Flattening changes only "
                                                 "how the group is presented and controlled."),
                                  EditorPalette::gray136, m_multiPanel));
    m_flattenSelected = new QPushButton(QStringLiteral("Flatten Selected Masks…"), m_multiPanel);
    m_flattenSelected->setObjectName(QStringLiteral("editorFlattenSelectedMasks"));
    m_flattenSelected->setToolTip(QStringLiteral("Name these masks and present them as one reversible unit without changing the picture"));
    connect(m_flattenSelected, &QPushButton::clicked, this, &EditorMaskingWorkspace::beginFlattenSelection);
    multi->addWidget(m_flattenSelected, 0, Qt::AlignLeft);
    m_multiHint = wrappingText(QStringLiteral("Select neighboring masks so their render order can remain exact."),
                               EditorPalette::amber, m_multiPanel);
    multi->addWidget(m_multiHint);
    multi->addWidget(wrappingText(QStringLiteral("Shift-click another row to include it, or click a row normally to return to one mask."),
                                  EditorPalette::gray136, m_multiPanel));
    m_multiPanel->hide();
    section->addWidget(m_multiPanel);

    // A layout nested at this place keeps the remade components between the multi-selection panel
    // and the buttons below, whatever their number.
    m_components = new QVBoxLayout();
    m_components->setSpacing(4);
    section->addLayout(m_components);
    m_deactivateBrush = new QPushButton(QStringLiteral("Deactivate Brush"), content);
    m_deactivateBrush->setAccessibleName(QStringLiteral("Deactivate Brush"));
    m_deactivateBrush->setToolTip(QStringLiteral("Puts the brush away — your strokes stay"));
    connect(m_deactivateBrush, &QPushButton::clicked, this, [this] { m_model.masks().dropCanvasTools(); });
    section->addWidget(m_deactivateBrush, 0, Qt::AlignLeft);
    m_clearAll = new QPushButton(QStringLiteral("Clear All Masks"), content);
    m_clearAll->setAccessibleName(QStringLiteral("Clear All Masks"));
    m_clearAll->setToolTip(QStringLiteral("Remove every mask from this photograph — one Ctrl+Z restores them all"));
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_model.masks().clearAllMasks(); });
    section->addWidget(m_clearAll, 0, Qt::AlignLeft);
    m_panel = new EditorMaskAdjustmentPanel(model, content);
    section->addWidget(m_panel);
    // Takes up the spare height, so that a short set of controls stays at the top of the pane.
    section->addStretch(1);
    m_controlsScroll->setWidget(content);
    // The only stretch in the column: the controls pane gets the height left over by the header,
    // the list pane and the status strip.
    column->addWidget(m_controlsScroll, 1);
    m_strip = new EditorStatusStrip(model, this);
    column->addWidget(m_strip);

    // One edit may set off several of these signals. They all end in queueRebuild(), so the order
    // in which they arrive does not matter.
    connect(&model, &FloatingImageEditorModel::recipeChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.masks(), &EditorMaskModel::stateChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.semanticInstances(), &EditorSemanticInstanceController::resolutionsChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.semanticInstances(), &EditorSemanticInstanceController::stateChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.segmentation(), &EditorSegmentation::outcomesChanged, this, &EditorMaskingWorkspace::queueRebuild);
    connect(&model.segmentation(), &EditorSegmentation::runningChanged, this, &EditorMaskingWorkspace::queueRebuild);
    // Every reveal scrolls the controls to their top; a new layer's row also comes to the top
    // of the list. Both once the rows are rebuilt.
    connect(&model.masks(), &EditorMaskModel::revealRequested, this, [this] {
        const std::optional<EditorMaskRevealEvent>& event = m_model.masks().revealEvent();
        if (!event)
            return;
        // These members only note the wish. The scrolling waits for revealPending() at the end of
        // rebuild(), since the rows to scroll to may not have been made yet.
        m_revealControls = true;
        // Components folded away earlier are opened again, or the reveal would scroll to controls
        // that are not shown.
        m_componentsCollapsed = false;
        // For a reveal of another kind m_revealLayer is left as it is, so a creation still waiting
        // for its rebuild is not forgotten.
        if (event->kind == EditorMaskRevealEvent::Kind::creation)
            m_revealLayer = event->layerID;
        queueRebuild();
    });
    // Sizes come before the rebuild, because rebuild() ends by measuring the controls for the
    // column's width. Both run directly and not through the queue, so the column is filled in when
    // the constructor returns.
    applyScaledSizes();
    rebuild();
}

bool EditorMaskingWorkspace::event(QEvent* event)
{
    // The scale event is acted on but not swallowed; it goes on to the base class like every other
    // event.
    if (event->type() == editorTextScaleChangeEvent())
        applyTextScale();
    return QWidget::event(event);
}

void EditorMaskingWorkspace::applyTextScale()
{
    // An unchanged scale ends here, which spares a full remake of the rows. Otherwise m_textScale
    // is stored first, because applyScaledSizes() and the rebuilt rows depend on it.
    const double scale = editorTextScale(this);
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    // Taken before setFont(), since carryEditorFontSize() is given both the old and the new font
    // and the old one could not be read afterwards.
    const QFont before = font();
    setFont(scaledFont(TextStyle::caption, scale));
    carryEditorFontSize(this, before, font());
    applyScaledSizes();
    // Rows, cards and components are made at the scale of their making: made again.
    rebuild();
}

// Covers the widgets that outlive a rebuild; rows and components get their size when they are
// made. It runs at construction and again after each change of scale, so every value is derived
// from the base size and never from the current one, which would add up.
void EditorMaskingWorkspace::applyScaledSizes()
{
    const double s = m_textScale;
    QFont titleFont = scaledFont(TextStyle::caption2, s);
    titleFont.setWeight(QFont::DemiBold);
    // The spacing is absolute and stays 0.8 at every text scale.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    m_title->setFont(titleFont);
    m_instanceChooser->setTextScale(s);
    m_panel->setTextScale(s);
    // Icon sides and margins are rounded to the nearest whole number: at a scale of 1.25 the plus
    // is 13.75, so 14, and the card padding is 10.
    const int plusSide = int(std::lround(11 * s));
    // Drawn for the pixel density of the widget's present screen, so that the plus stays sharp on
    // a scaled display.
    m_addMask->setIcon(maskingworkspace::plusIcon(plusSide, EditorPalette::gray224, devicePixelRatioF()));
    m_addMask->setIconSize(QSize(plusSide, plusSide));
    setEditorButtonStyle(m_addMask, EditorDarkRestActionButtonStyle{true});  // measured again with its plus
    // Rounded up so that the card never falls short of its scaled height: at 1.33 it is 53.2, so
    // 54.
    m_samplingCard->setMinimumHeight(int(std::ceil(40 * s)));
    const int cardPadding = int(std::lround(8 * s));
    m_samplingCard->layout()->setContentsMargins(cardPadding, 0, cardPadding, 0);
    const int promptPadding = int(std::lround(10 * s));
    m_chooser->layout()->setContentsMargins(promptPadding, promptPadding, promptPadding, promptPadding);
}

// The slider test stands first on purpose. During a drag the exchange is skipped and
// m_rebuildQueued stays false, so the first change after the drag can queue again. A change that
// arrives during the drag is not remembered here.
void EditorMaskingWorkspace::queueRebuild()
{
    // Once per turn of the event loop however many changes arrive; never under a dragged slider.
    if (m_sliderEditing || std::exchange(m_rebuildQueued, true))
        return;
    // The delay lets the handler of a clicked row return before the rows are made again. With this
    // widget as the context, the call is dropped if the workspace is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change signalled while it runs queues another one
        // instead of being lost.
        m_rebuildQueued = false;
        // Tested a second time because a drag may have begun after the rebuild was queued.
        if (!m_sliderEditing)
            rebuild();
    });
}

void EditorMaskingWorkspace::finishMasking()
{
    // With no active tool there is nothing to finish, and a repeated call asks for no further
    // render.
    if (!m_model.activeTool())
        return;
    // The tool is cleared before the render is scheduled, so the new preview is asked for in the
    // state without it.
    m_model.setActiveTool(std::nullopt);
    m_model.schedulePreviewRender();
}

// Brings the whole column to the model's present state and can be run again at any time. The
// exchange below stores the present selection and hands back the one seen by the previous rebuild,
// so the combine mode is reset when the selection changed and kept through all other rebuilds.
void EditorMaskingWorkspace::rebuild()
{
    EditorMaskModel& masks = m_model.masks();
    // The next component joins by Add again once another layer is selected.
    if (std::exchange(m_draftLayerID, masks.selectedLayerID()) != masks.selectedLayerID())
        m_combineDraft = Mode::add;
    const bool chooserOpen = m_model.semanticInstances().session().has_value();
    // A mask can be added only with a proxy source present and no instance choice under way.
    m_addMask->setEnabled(m_model.proxySource() && !chooserOpen);
    const std::vector<Uuid> selected = masks.orderedSelectedLayerIDs();
    const bool flattenable = masks.canFlattenMasks(selected);
    // A new mask waiting for its first sample takes the list's place and the whole detail.
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    // A range session comes in three cases: sampling for a new layer, sampling for a new component
    // of an existing layer, and work on a component that is already there. Only the first is true
    // here, and it takes over the list's place.
    const bool newLayerSampling = range && range->addsNewComponent() && range->createsLayer;
    // A selected group is ruled out by its own test, whatever the number of selected layers.
    m_multiPanel->setVisible(!newLayerSampling && selected.size() >= 2 && !masks.selectedCompoundID());
    m_multiTitle->setText(QString::number(masks.selectedLayerIDs().size()) + QStringLiteral(" MASKS SELECTED"));
    // The button and the hint below are exact opposites, so the panel shows either the action or
    // what is needed for it.
    m_flattenSelected->setVisible(flattenable);
    m_flattenSelected->setAccessibleName(QStringLiteral("Flatten ") + QString::number(selected.size()) + QStringLiteral(" selected masks"));
    m_multiHint->setVisible(!flattenable);
    refreshNotice();
    // The brush can be put away while it paints the selected layer, unless a range component
    // is being added there; every mask can go at once while there is one.
    const std::optional<MaskLayer> selectedLayer = masks.selectedLayer();
    m_deactivateBrush->setVisible(!newLayerSampling && selectedLayer && masks.isBrushTargetLayer(selectedLayer->id));
    m_deactivateBrush->setEnabled(!(range && range->addsNewComponent() && selectedLayer && range->layerID == selectedLayer->id));
    // Clear All Masks belongs to one mask's controls and to an empty selection, not to a group's
    // panel or a multi-selection.
    m_clearAll->setVisible(!m_model.recipe().maskLayers.empty() &&
                           (newLayerSampling || (!masks.selectedCompoundID() && selected.size() < 2)));
    // The overlay options belong to the one mask whose controls are shown.
    const bool oneMask = shownLayer().has_value();
    m_overlayToggle->setVisible(oneMask);
    m_plateToggle->setVisible(oneMask);
    m_overlayToggle->setChecked(masks.overlayVisible());
    m_plateToggle->setChecked(masks.plateActive());
    // The same checkbox governs both looks of the mask, so its text follows the plate option.
    m_overlayToggle->setText(masks.plateActive() ? QStringLiteral("Show mask (white on black)") : QStringLiteral("Show mask overlay (red)"));
    refreshSegmentationNotice();
    rebuildSamplingCards();
    rebuildList();
    // The list place: the sampling card, else the list, else (without a chooser) the empty text.
    const bool entries = !masks.listEntries().empty();
    m_samplingCard->setVisible(newLayerSampling);
    // With no entries and the chooser open, the card, the list and the empty text are all hidden
    // and the chooser stands alone.
    m_listScroll->setVisible(!newLayerSampling && entries);
    m_emptyText->setVisible(!newLayerSampling && !entries && !chooserOpen);
    // Follows the new rows and the visibility set above, so that the height is worked out for what
    // is now shown.
    updateListHeight();
    rebuildComponents();
    // A mask waiting for its first sample shows its adjustments too, disabled until the sample.
    const std::optional<MaskLayer> shown = shownLayer();
    const bool addingComponent = range && range->addsNewComponent() && shown && (range->createsLayer || range->layerID == shown->id);
    // A new mask being sampled disables the adjustments but not the overlay options; a component
    // being sampled into the shown mask disables both; a session on an existing component disables
    // neither.
    m_panel->setAdjustmentsDisabled(addingComponent);
    // The overlay options wait while a component is sampled into the shown mask; a new mask's
    // own preview keeps them.
    const bool addingToShown = range && range->addsNewComponent() && shown && !range->createsLayer && range->layerID == shown->id;
    m_overlayToggle->setEnabled(!addingToShown);
    m_plateToggle->setEnabled(!addingToShown);
    // A selected group gives the panel no layer, unless a new mask is being sampled, which comes
    // first. The name is passed only in that case and is empty otherwise.
    m_panel->setLayer(shown && (newLayerSampling || !masks.selectedCompound()) ? std::optional(shown->id) : std::nullopt,
                      newLayerSampling ? QString::fromStdString(shown->name) : QString());
    // Measured after the components and the panel have their final content. The reveal comes last,
    // when the rows it scrolls to exist.
    fitWidthToControls();
    revealPending();
}

void EditorMaskingWorkspace::fitWidthToControls()
{
    // The column widens, up to its maximum, rather than cut off controls that cannot be narrower.
    QWidget* content = m_controlsScroll->widget();
    if (!content || !content->layout())
        return;
    // Widgets added during this turn are otherwise laid out only when a later event is handled,
    // and the size hint read next could still describe the earlier content.
    content->layout()->activate();
    const int needed = content->minimumSizeHint().width() + m_controlsScroll->verticalScrollBar()->sizeHint().width() +
                       2 * m_controlsScroll->frameWidth();
    // With a minimum of 280 and a maximum of 340, content of 300 and a bar of 16 give 316, while
    // content of 400 is held at 340. Because the current minimum takes part, the column only grows
    // here and does not jump back when narrower controls follow.
    const int width = std::min(std::max(minimumWidth(), needed), maximumWidth());
    // Setting the minimum only when it differs avoids a needless new layout at each rebuild.
    if (width != minimumWidth())
        setMinimumWidth(width);
}

void EditorMaskingWorkspace::refreshNotice()
{
    const EditorMaskModel& masks = m_model.masks();
    QString text;
    // Progress goes before a failure, so an earlier failure is not shown while another flatten
    // runs. With neither, the text stays empty and the label is hidden.
    if (masks.isFlattening())
        text = masks.flattenProgressMessage();
    else if (masks.flattenFailure())
        text = *masks.flattenFailure();
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
    // Progress cannot be dismissed; the button is there for a failure alone.
    m_dismissNotice->setVisible(!masks.isFlattening() && masks.flattenFailure());
}

void EditorMaskingWorkspace::refreshSegmentationNotice()
{
    // Said only once segmentation has stopped, for the kinds that some mask uses.
    QStringList lines;
    const EditorMaskModel& masks = m_model.masks();
    // While segmentation runs the list of lines stays empty, so the notice is hidden and an
    // earlier finding is not shown as if it still held.
    if (!m_model.segmentation().isRunning()) {
        bool subjectUsed = false, skyUsed = false;
        for (const MaskLayer& layer : m_model.recipe().maskLayers)
            for (const editing::MaskComponent& component : layer.components) {
                // Subject and background share one flag because one finding, that no subject is
                // there, makes both inactive. Only a component's kind is looked at, so one such
                // component in any layer is enough.
                subjectUsed = subjectUsed || component.kind == MaskKind::subject || component.kind == MaskKind::background;
                skyUsed = skyUsed || component.kind == MaskKind::sky;
            }
        if (subjectUsed && masks.isSubjectSegmentationAbsent())
            lines << QStringLiteral("No subject was found in this image — Subject and Background masks are inactive here.");
        // For the sky at most one line is given, and being unavailable goes before being absent.
        // Together with the subject's line the notice can hold two, one under the other.
        if (const std::optional<QString> unavailable = masks.skySegmentationUnavailableMessage(); skyUsed && unavailable)
            lines << *unavailable;
        else if (skyUsed && masks.isSkySegmentationAbsent())
            lines << QStringLiteral("No sky was found in this image — Sky masks are inactive here.");
    }
    m_segmentationNotice->setText(lines.join(QLatin1Char('\n')));
    m_segmentationNotice->setVisible(!lines.isEmpty());
}

}  // namespace ovelmere
