#include "app/editor/masks/EditorMaskingWorkspace.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "EditingCore/ConversionModels/MaskRangeSemantics.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/inspector/EditorProgressStrip.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/masks/EditorHoverTint.h"
#include "app/editor/masks/EditorMaskAdjustmentPanel.h"
#include "app/editor/masks/EditorMaskComponentControls.h"
#include "app/editor/masks/EditorSemanticChooserSheet.h"
#include "app/editor/model/EditorMaskModel.h"
#include "app/editor/model/EditorRangeSession.h"
#include "app/editor/model/EditorSegmentation.h"
#include "app/editor/model/EditorSemanticInstances.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/stores/EditorMaskBakeStore.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

using editing::MaskKind;
using editing::MaskLayer;
using editing::Uuid;
using Mode = editing::MaskCombineMode;

namespace {

constexpr MaskKind kMenuOrder[] = {MaskKind::subject,        MaskKind::background,     MaskKind::sky,
                                   MaskKind::person,         MaskKind::object,         MaskKind::land,
                                   MaskKind::water,          MaskKind::vegetation,     MaskKind::buildings,
                                   MaskKind::brush,          MaskKind::linearGradient, MaskKind::radialGradient,
                                   MaskKind::luminanceRange, MaskKind::colorRange};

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

QString modeTitle(Mode mode)
{
    switch (mode) {
    case Mode::add: return QStringLiteral("Add");
    case Mode::intersect: return QStringLiteral("Intersect");
    case Mode::subtract: return QStringLiteral("Exclude");
    }
    return QStringLiteral("Add");
}

// What a combine mode does, under a component's mode picker and as its help.
QString modeDescription(Mode mode)
{
    switch (mode) {
    case Mode::add: return QStringLiteral("Add — grows the mask: this component's selection joins it");
    case Mode::intersect: return QStringLiteral("Intersect — keeps only where this component and the mask overlap");
    case Mode::subtract: return QStringLiteral("Exclude — removes this component's selection from the mask");
    }
    return {};
}

QToolButton* iconButton(const QString& text, const QString& accessible, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessible);
    button->setToolTip(help);
    button->setAutoRaise(true);
    return button;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();  // out of sight at once; it may still be running the signal that rebuilt
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

QScrollArea* verticalScroll(const QString& objectName, const QString& accessibleName, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(objectName);
    area->setAccessibleName(accessibleName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

// A one-point line in divider grey.
QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(26,26,26);"));
    return line;
}

// Shows what a rebuild put in the layout now rather than on the next turn of the event loop.
void showItems(QLayout* layout)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget())
            widget->show();
        else if (QLayout* inner = item->layout())
            showItems(inner);
    }
}

}  // namespace

namespace {

QLabel* capsule(const QString& text, double textScale, int paddingH, int paddingV, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = scaledFont(TextStyle::caption2, textScale);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("background: %1; color: white; padding: %2px %3px; border-radius: %4px;")
                             .arg(EditorPalette::selectedBlue.name())
                             .arg(paddingV)
                             .arg(paddingH)
                             .arg((QFontMetrics(font).height() + 2 * paddingV) / 2));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// The eyedropper picture of a sampling card or prompt; `tile` puts it on a blue square. A tone
// sample's dropper is drawn half full (its upper half faint).
QLabel* eyedropperLabel(double side, bool tile, bool halfFull, QWidget* parent)
{
    const int size = int(std::lround(side));
    const QRectF box = tile ? QRectF(size * 0.18, size * 0.18, size * 0.64, size * 0.64) : QRectF(0, 0, size, size);
    QPixmap dropper(size, size);
    dropper.fill(Qt::transparent);
    QPainter drawing(&dropper);
    drawing.setRenderHint(QPainter::Antialiasing);
    drawEyedropper(drawing, box, tile ? EditorPalette::white : EditorPalette::focusBlue);
    if (halfFull) {
        drawing.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        drawing.fillRect(QRectF(0, 0, size, box.center().y()), QColor(0, 0, 0, 115));
    }
    drawing.end();
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (tile) {
        QPainterPath square;
        square.addRoundedRect(QRectF(0, 0, size, size), 7, 7);
        painter.fillPath(square, EditorPalette::selectedBlue);
    }
    painter.drawPixmap(0, 0, dropper);
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(picture);
    label->setFixedSize(size, size);
    return label;
}

QLabel* wrappingText(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(EditorPalette::textColorRule(colour));
    return label;
}

QLabel* wrappingText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    QLabel* label = wrappingText(text, colour, parent);
    label->setFont(font);
    return label;
}

}  // namespace

void fillMaskKindMenu(QMenu& menu, const std::function<void(MaskKind)>& onSelect)
{
    bool dividerAdded = false;
    for (MaskKind kind : kMenuOrder) {
        if (!editing::isSemantic(kind) && !dividerAdded) {
            menu.addSeparator();
            dividerAdded = true;
        }
        QAction* action = menu.addAction(entryTitle(kind));
        action->setToolTip(maskKindHelpText(kind));
        action->setObjectName(QStringLiteral("maskKind-") + QString::fromUtf8(editing::rawValue(kind)));
        QObject::connect(action, &QAction::triggered, &menu, [onSelect, kind] { onSelect(kind); });
    }
    menu.setToolTipsVisible(true);
}

EditorMaskingWorkspace::EditorMaskingWorkspace(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorMaskingWorkspace"));
    setAccessibleName(QStringLiteral("Masking workspace"));
    // Every text of the workspace follows the user's text size.
    const double textScale =
        model.services().preferences ? currentTextScale(*model.services().preferences) : textScaleForPreference(0);
    m_textScale = textScale;
    setFont(scaledFont(TextStyle::caption, textScale));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    m_header = header;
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
    m_addMask->setPopupMode(QToolButton::InstantPopup);
    auto* addMenu = new QMenu(m_addMask);
    addMenu->setAccessibleName(QStringLiteral("Add Mask"));
    fillMaskKindMenu(*addMenu, [this](MaskKind kind) {
        chooseKind(kind, [this](MaskKind chosen) { m_model.masks().addMaskLayer(chosen); });
    });
    m_addMask->setMenu(addMenu);
    setEditorButtonStyle(m_addMask, EditorDarkRestActionButtonStyle{true});
    listColumn->addWidget(m_addMask, 0, Qt::AlignLeft);

    // The naming prompt: an alert over the editor window; Esc cancels it.
    m_prompt = new QDialog(this);
    m_prompt->setObjectName(QStringLiteral("editorMaskNamingPrompt"));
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
    m_promptConfirm->setDefault(true);
    connect(m_promptConfirm, &QPushButton::clicked, this, &EditorMaskingWorkspace::confirmNamingPrompt);
    // A name of only spaces cannot be confirmed.
    m_promptField->setPlaceholderText(QStringLiteral("Name"));
    connect(m_promptField, &QLineEdit::textChanged, m_promptConfirm,
            [this](const QString& draft) { m_promptConfirm->setEnabled(!draft.trimmed().isEmpty()); });
    promptButtons->addWidget(m_promptConfirm);
    promptColumn->addLayout(promptButtons);
    // Esc, or the window system closing the alert, cancels it.
    connect(m_prompt, &QDialog::rejected, this, &EditorMaskingWorkspace::cancelNamingPrompt);

    m_instanceChooser = new EditorSemanticChooserSheet(model.semanticInstances(), listPane);
    listColumn->addWidget(m_instanceChooser);

    // A range mask waiting for its first sample stands in the list's place.
    m_samplingCard = new QFrame(listPane);
    m_samplingCard->setObjectName(QStringLiteral("editorRangeSamplingCard"));
    m_samplingCard->setStyleSheet(QStringLiteral("#editorRangeSamplingCard { background: rgba(53,111,190,71); border: 1.5px solid "
                                                 "rgb(142,197,255); border-radius: 5px; }"));
    auto* cardRow = new QHBoxLayout(m_samplingCard);
    cardRow->setSpacing(8);
    m_samplingCard->hide();
    listColumn->addWidget(m_samplingCard);

    m_listScroll = verticalScroll(QStringLiteral("editorMaskList"), QStringLiteral("Masks"), listPane);
    auto* listHost = new QWidget(m_listScroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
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
    connect(m_dismissNotice, &QToolButton::clicked, this, [this] { m_model.masks().clearFlattenFailure(); });
    noticeRow->addWidget(m_dismissNotice, 0, Qt::AlignTop);
    listColumn->addLayout(noticeRow);
    column->addWidget(listPane);

    column->addWidget(dividerLine(this));

    // The controls pane scrolls under the list.
    m_controlsScroll = verticalScroll(QStringLiteral("editorMaskControls"), QStringLiteral("Mask controls"), this);
    m_controlsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(m_controlsScroll);
    auto* section = new QVBoxLayout(content);
    section->setContentsMargins(14, 12, 14, 12);
    section->setSpacing(10);

    // The sampling prompt of an armed range session, rebuilt with it.
    m_chooser = new QFrame(content);
    m_chooser->setObjectName(QStringLiteral("editorRangeSamplingPrompt"));
    m_chooser->setStyleSheet(QStringLiteral("#editorRangeSamplingPrompt { background: rgba(53,111,190,64); border: 2px solid "
                                            "rgb(142,197,255); border-radius: 8px; }"));
    auto* promptCard = new QVBoxLayout(m_chooser);
    promptCard->setSpacing(8);
    m_chooser->hide();
    section->addWidget(m_chooser);
    connect(&m_model.rangeSession(), &EditorRangeSession::stateChanged, this, &EditorMaskingWorkspace::queueRebuild);

    m_overlayToggle = new QCheckBox(QStringLiteral("Show mask overlay (red)"), content);
    m_overlayToggle->setAccessibleName(QStringLiteral("Show mask overlay"));
    m_overlayToggle->setToolTip(QStringLiteral("Hides automatically while you drag an adjustment — check to see the masked region again"));
    applyEditorHoverTint(m_overlayToggle);
    connect(m_overlayToggle, &QCheckBox::clicked, this, [this](bool on) { m_model.masks().setOverlayVisible(on); });
    section->addWidget(m_overlayToggle);
    m_plateToggle = new QCheckBox(QStringLiteral("Show on black plate (white = selected)"), content);
    m_plateToggle->setAccessibleName(QStringLiteral("Show on black plate"));
    m_plateToggle->setToolTip(QStringLiteral("Replaces the picture with the mask itself — black is unselected, white is selected, gray is "
                                             "partly selected. It remains off unless you choose it."));
    applyEditorHoverTint(m_plateToggle);
    connect(m_plateToggle, &QCheckBox::clicked, this, [this](bool on) { m_model.masks().setPlateActive(on); });
    section->addWidget(m_plateToggle);

    // While two or more masks are selected: how many, and flattening them into one group.
    m_multiPanel = new QWidget(content);
    m_multiPanel->setObjectName(QStringLiteral("editorMaskMultiSelection"));
    auto* multi = new QVBoxLayout(m_multiPanel);
    multi->setContentsMargins(0, 0, 0, 0);
    multi->setSpacing(10);
    m_multiTitle = new QLabel(m_multiPanel);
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
    section->addStretch(1);
    m_controlsScroll->setWidget(content);
    column->addWidget(m_controlsScroll, 1);
    m_strip = new EditorProgressStrip(model, this);
    column->addWidget(m_strip);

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
        m_revealControls = true;
        m_componentsCollapsed = false;
        if (event->kind == EditorMaskRevealEvent::Kind::creation)
            m_revealLayer = event->layerID;
        queueRebuild();
    });
    applyScaledSizes();
    rebuild();
}

bool EditorMaskingWorkspace::event(QEvent* event)
{
    if (event->type() == editorTextScaleChangeEvent())
        applyTextScale();
    return QWidget::event(event);
}

void EditorMaskingWorkspace::applyTextScale()
{
    const double scale = editorTextScale(this);
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    const QFont before = font();
    setFont(scaledFont(TextStyle::caption, scale));
    carryEditorFontSize(this, before, font());
    applyScaledSizes();
    // Rows, cards and components are made at the scale of their making: made again.
    rebuild();
}

void EditorMaskingWorkspace::applyScaledSizes()
{
    const double s = m_textScale;
    m_instanceChooser->setTextScale(s);
    m_samplingCard->setMinimumHeight(int(std::ceil(40 * s)));
    const int cardPadding = int(std::lround(8 * s));
    m_samplingCard->layout()->setContentsMargins(cardPadding, 0, cardPadding, 0);
    const int promptPadding = int(std::lround(10 * s));
    m_chooser->layout()->setContentsMargins(promptPadding, promptPadding, promptPadding, promptPadding);
}

void EditorMaskingWorkspace::queueRebuild()
{
    // Once per turn of the event loop however many changes arrive; never under a dragged slider.
    if (m_sliderEditing || std::exchange(m_rebuildQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        if (!m_sliderEditing)
            rebuild();
    });
}

void EditorMaskingWorkspace::chooseKind(MaskKind kind, const std::function<void(MaskKind)>& add,
                                        std::optional<std::pair<Uuid, Mode>> target)
{
    if (kind == MaskKind::person || kind == MaskKind::object) {
        m_model.semanticInstances().beginSession(kind, target ? EditorSemanticMaskIntent::addComponent(target->first, target->second)
                                                              : EditorSemanticMaskIntent::createLayer());
        return;
    }
    if (kind == MaskKind::luminanceRange || kind == MaskKind::colorRange) {
        // The component is made by its first accepted sample on the canvas.
        m_model.rangeSession().beginRangeMaskSession(kind, target ? std::optional(target->first) : std::nullopt, target ? target->second : Mode::add, !target);
        return;
    }
    add(kind);
}

void EditorMaskingWorkspace::finishMasking()
{
    if (!m_model.activeTool())
        return;
    m_model.setActiveTool(std::nullopt);
    m_model.schedulePreviewRender();
}

void EditorMaskingWorkspace::rebuild()
{
    EditorMaskModel& masks = m_model.masks();
    // The next component joins by Add again once another layer is selected.
    if (std::exchange(m_draftLayerID, masks.selectedLayerID()) != masks.selectedLayerID())
        m_combineDraft = Mode::add;
    const bool chooserOpen = m_model.semanticInstances().session().has_value();
    m_addMask->setEnabled(m_model.proxySource() && !chooserOpen);
    const std::vector<Uuid> selected = masks.orderedSelectedLayerIDs();
    const bool flattenable = masks.canFlattenMasks(selected);
    m_multiPanel->setVisible(selected.size() >= 2 && !masks.selectedCompoundID());
    m_multiTitle->setText(QString::number(masks.selectedLayerIDs().size()) + QStringLiteral(" MASKS SELECTED"));
    m_flattenSelected->setVisible(flattenable);
    m_flattenSelected->setAccessibleName(QStringLiteral("Flatten ") + QString::number(selected.size()) + QStringLiteral(" selected masks"));
    m_multiHint->setVisible(!flattenable);
    refreshNotice();
    // The brush can be put away while it paints the selected layer, unless a range component
    // is being added there; every mask can go at once while there is one.
    const std::optional<MaskLayer> selectedLayer = masks.selectedLayer();
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    // A new mask waiting for its first sample takes the list's place and the whole detail.
    const bool newLayerSampling = range && range->addsNewComponent() && range->createsLayer;
    m_deactivateBrush->setVisible(!newLayerSampling && selectedLayer && masks.isBrushTargetLayer(selectedLayer->id));
    m_deactivateBrush->setEnabled(!(range && range->addsNewComponent() && selectedLayer && range->layerID == selectedLayer->id));
    m_clearAll->setVisible(!m_model.recipe().maskLayers.empty());
    // The overlay options belong to the one mask whose controls are shown.
    const bool oneMask = shownLayer().has_value();
    m_overlayToggle->setVisible(oneMask);
    m_plateToggle->setVisible(oneMask);
    m_overlayToggle->setChecked(masks.overlayVisible());
    m_plateToggle->setChecked(masks.plateActive());
    m_overlayToggle->setText(masks.plateActive() ? QStringLiteral("Show mask (white on black)") : QStringLiteral("Show mask overlay (red)"));
    refreshSegmentationNotice();
    rebuildSamplingCards();
    rebuildList();
    // The list place: the sampling card, else the list, else (without a chooser) the empty text.
    const bool entries = !masks.listEntries().empty();
    m_samplingCard->setVisible(newLayerSampling);
    m_listScroll->setVisible(!newLayerSampling && entries);
    m_emptyText->setVisible(!newLayerSampling && !entries && !chooserOpen);
    updateListHeight();
    rebuildComponents();
    // A mask waiting for its first sample shows its adjustments too, disabled until the sample.
    const std::optional<MaskLayer> shown = shownLayer();
    const bool addingComponent = range && range->addsNewComponent() && shown && (range->createsLayer || range->layerID == shown->id);
    m_panel->setAdjustmentsDisabled(addingComponent);
    // The overlay options wait while a component is sampled into the shown mask; a new mask's
    // own preview keeps them.
    const bool addingToShown = range && range->addsNewComponent() && shown && !range->createsLayer && range->layerID == shown->id;
    m_overlayToggle->setEnabled(!addingToShown);
    m_plateToggle->setEnabled(!addingToShown);
    m_panel->setLayer(shown && !masks.selectedCompound() ? std::optional(shown->id) : std::nullopt,
                      newLayerSampling ? QString::fromStdString(shown->name) : QString());
    fitWidthToControls();
    revealPending();
}

void EditorMaskingWorkspace::fitWidthToControls()
{
    // The column widens, up to its maximum, rather than cut off controls that cannot be narrower.
    QWidget* content = m_controlsScroll->widget();
    if (!content || !content->layout())
        return;
    content->layout()->activate();
    const int needed = content->minimumSizeHint().width() + m_controlsScroll->verticalScrollBar()->sizeHint().width() +
                       2 * m_controlsScroll->frameWidth();
    const int width = std::min(std::max(minimumWidth(), needed), maximumWidth());
    if (width != minimumWidth())
        setMinimumWidth(width);
}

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
    m_dismissNotice->setVisible(!masks.isFlattening() && masks.flattenFailure());
}

void EditorMaskingWorkspace::refreshSegmentationNotice()
{
    // Said only once segmentation has stopped, for the kinds that some mask uses.
    QStringList lines;
    const EditorSegmentation& segmentation = m_model.segmentation();
    if (!segmentation.isRunning()) {
        bool subjectAbsent = false, skyAbsent = false;
        std::optional<QString> skyUnavailable;
        for (const MaskLayer& layer : m_model.recipe().maskLayers)
            for (const editing::MaskComponent& component : layer.components) {
                const std::optional<EditorSegmentationOutcome> outcome = segmentation.outcome(component);
                if (!outcome)
                    continue;
                const bool absent = outcome->value == EditorSegmentationOutcome::Case::absent;
                if (component.kind == MaskKind::subject || component.kind == MaskKind::background)
                    subjectAbsent = subjectAbsent || absent;
                if (component.kind == MaskKind::sky) {
                    skyAbsent = skyAbsent || absent;
                    if (outcome->value == EditorSegmentationOutcome::Case::unavailable && !skyUnavailable)
                        skyUnavailable = outcome->message;
                }
            }
        if (subjectAbsent)
            lines << QStringLiteral("No subject was found in this image — Subject and Background masks are inactive here.");
        if (skyUnavailable)
            lines << *skyUnavailable;
        else if (skyAbsent)
            lines << QStringLiteral("No sky was found in this image — Sky masks are inactive here.");
    }
    m_segmentationNotice->setText(lines.join(QLatin1Char('\n')));
    m_segmentationNotice->setVisible(!lines.isEmpty());
}


void EditorMaskingWorkspace::rebuildSamplingCards()
{
    const EditorRangeSession& ranges = m_model.rangeSession();
    const std::optional<EditorRangeMaskSession>& session = ranges.session();
    const double s = m_textScale;
    clearLayout(m_samplingCard->layout());
    clearLayout(m_chooser->layout());
    m_chooser->setVisible(session.has_value());
    if (!session)
        return;
    // Each is filled into a fresh holder, shown at once with all it holds.
    auto* cardHolder = new QWidget(m_samplingCard);
    auto* promptHolder = new QWidget(m_chooser);
    m_samplingCard->layout()->addWidget(cardHolder);
    m_chooser->layout()->addWidget(promptHolder);
    const bool color = session->kind == MaskKind::colorRange;
    const QString kindName = QString::fromUtf8(editing::displayName(session->kind));

    // The card that stands in the list while the session makes a new mask: one accessible element.
    if (session->addsNewComponent() && session->createsLayer) {
        auto* row = new QHBoxLayout(cardHolder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(eyedropperLabel(16 * s, false, !color, cardHolder));
        auto* name = new QLabel(kindName, cardHolder);
        QFont nameFont = scaledFont(TextStyle::body, s);
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        name->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray224));
        row->addWidget(name);
        row->addSpacing(6);
        row->addStretch(1);
        row->addWidget(capsule(QStringLiteral("READY TO SAMPLE"), s, 6, 3, cardHolder));
        m_samplingCard->setAccessibleName(kindName + QStringLiteral(", ready to sample, ") + modeTitle(session->pendingMode));
    }

    // The prompt over the controls: what is sampled, in which mode, and Finish.
    Mode mode = session->pendingMode;
    if (session->componentID && session->layerID)
        for (const MaskLayer& layer : m_model.recipe().maskLayers)
            if (layer.id == *session->layerID) {
                const auto found = std::find_if(layer.components.begin(), layer.components.end(),
                                                [&](const editing::MaskComponent& component) { return component.id == *session->componentID; });
                if (found != layer.components.end())
                    mode = found->mode;
                break;
            }
    auto* column = new QVBoxLayout(promptHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    head->addWidget(eyedropperLabel(34 * s, true, !color, promptHolder), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    QFont titleFont = scaledFont(TextStyle::body, s);
    titleFont.setBold(true);
    texts->addWidget(wrappingText(kindName.toUpper() + QStringLiteral(" — READY TO SAMPLE"), titleFont, EditorPalette::gray224, promptHolder));
    texts->addWidget(wrappingText(color ? QStringLiteral("Click a color or drag any rectangle over the photograph.")
                                        : QStringLiteral("Click a tone or drag any rectangle over the photograph."),
                                  scaledFont(TextStyle::caption, s), EditorPalette::gray181, promptHolder));
    head->addLayout(texts, 1);
    column->addLayout(head);
    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    actions->addWidget(capsule(modeTitle(mode).toUpper(), s, 7, 4, promptHolder), 0, Qt::AlignVCenter);
    actions->addWidget(wrappingText(session->addsNewComponent()
                                        ? QStringLiteral("All mask controls are shown below and activate after the first valid sample.")
                                        : QStringLiteral("Add another point or rectangle, or choose Finish to use the controls below."),
                                    scaledFont(TextStyle::caption2, s), EditorPalette::gray136, promptHolder),
                       1);
    auto* finish = new QPushButton(QStringLiteral("Finish"), promptHolder);
    finish->setObjectName(QStringLiteral("editorRangeSamplingFinish"));
    finish->setAccessibleName(QStringLiteral("Finish"));
    finish->setAccessibleDescription(QStringLiteral("Ends this picking pass and keeps accepted samples. If there are none, no mask, recipe "
                                                    "change, or undo step is created."));
    finish->setToolTip(QStringLiteral("Finish this picking pass and keep accepted samples; if there are none, nothing is created"));
    setEditorButtonStyle(finish, EditorHoverActionButtonStyle{});
    connect(finish, &QPushButton::clicked, this, [this] { m_model.rangeSession().endRangeMaskSession(); });
    actions->addWidget(finish, 0, Qt::AlignVCenter);
    column->addLayout(actions);
    // An error always shows here; until the first sample makes the component (whose own
    // controls then show the pass's messages) the others do too.
    const std::optional<QString>& message = ranges.message();
    if (message && (ranges.messageIsError() || session->addsNewComponent())) {
        QLabel* line = wrappingText(*message, scaledFont(TextStyle::caption2, s),
                                    ranges.messageIsError() ? EditorPalette::amber : EditorPalette::gray136, promptHolder);
        line->setObjectName(QStringLiteral("editorRangeSamplingPromptMessage"));
        column->addWidget(line);
    }
    cardHolder->show();
    promptHolder->show();
}

double EditorMaskingWorkspace::maskListHeight(double availableHeight, int entries, double textScale, double chooserAllowance)
{
    const double natural = std::min(200 * textScale, 40 * textScale * entries);
    if (availableHeight <= 0)
        return natural;
    const double floor = std::min(80 * textScale, 40 * textScale * entries);
    const double room = availableHeight - 150 * textScale - 58 * textScale - chooserAllowance;
    return std::min(natural, std::max(floor, room));
}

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
    m_listScroll->setFixedHeight(int(std::lround(maskListHeight(isVisible() ? available : 0, entries, m_textScale, allowance))));
}

void EditorMaskingWorkspace::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateListHeight();
}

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
        bar->setValue(start + int(std::lround((std::min(end, bar->maximum()) - start) * t.toDouble())));
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

std::vector<EditorMaskingWorkspace::GroupAction> EditorMaskingWorkspace::groupActions(const editing::MaskCompound& compound, bool forMenu)
{
    const Uuid id = compound.id;
    const QString name = QString::fromStdString(compound.name);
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
    for (const MaskLayer& layer : m_model.recipe().maskLayers)
        if (std::ranges::find(compound.memberLayerIDs, layer.id) != compound.memberLayerIDs.end())
            members.push_back(layer);
    auto* header = new QHBoxLayout();
    header->setSpacing(7);
    QFont caption2 = scaledFont(TextStyle::caption2, s);
    QFont title = caption2;
    title.setWeight(QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* name = new QLabel(QString::fromStdString(compound.name).toUpper(), panel);
    name->setFont(title);
    name->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
    header->addWidget(name);
    header->addStretch(1);
    auto* count = new QLabel(QString::number(members.size()) + QStringLiteral(" MASKS"), panel);
    count->setFont(caption2);
    count->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray136));
    header->addWidget(count);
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
    for (const MaskLayer& member : members) {
        auto* row = new QLabel((member.enabled ? QStringLiteral("●  ") : QStringLiteral("○  ")) + QString::fromStdString(member.name), list);
        row->setFont(scaledFont(TextStyle::caption, s));
        row->setStyleSheet(EditorPalette::textColorRule(EditorPalette::gray181));
        row->setAccessibleName(QString::fromStdString(member.name) + (member.enabled ? QStringLiteral(", enabled") : QStringLiteral(", disabled")));
        rows->addWidget(row);
    }
    column->addWidget(list);
    // The actions, in one row while it fits the pane, else one under another.
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    int needed = 0;
    for (const GroupAction& action : groupActions(compound, false)) {
        auto* button = new QPushButton(action.text, panel);
        button->setAccessibleName(action.text);
        button->setToolTip(action.help);
        connect(button, &QPushButton::clicked, this, action.run);
        needed += button->sizeHint().width() + 8;
        buttons->addWidget(button);
    }
    const bool fits = needed <= m_controlsScroll->viewport()->width() - 28;
    buttons->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    buttons->setSpacing(fits ? 8 : 6);
    buttons->setAlignment(Qt::AlignLeft);
    column->addLayout(buttons);
    m_components->addWidget(panel);
}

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
            const bool visible = !compound->compound.enabledMemberLayerIDsBeforeHide.has_value();
            const QString count = QString::number(compound->members.size());
            QToolButton* eye = iconButton(visible ? QStringLiteral("●") : QStringLiteral("○"),
                                          (visible ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + name,
                                          visible ? QStringLiteral("Hide this flattened group while remembering each member's visibility")
                                                  : QStringLiteral("Show this flattened group and restore each member's previous visibility"),
                                          row);
            connect(eye, &QToolButton::clicked, this, [this, id, visible] { m_model.masks().setMaskCompoundShown(id, !visible); });
            line->addWidget(eye);
            auto* label = new QPushButton(name + QStringLiteral("   ") + count + QStringLiteral(" masks"), row);
            label->setFlat(true);
            label->setAccessibleName(QStringLiteral("Select ") + name + QStringLiteral(", ") + count + QStringLiteral(" member masks"));
            label->setToolTip(QStringLiteral("Select ") + name + QStringLiteral(", a flattened group of ") + count + QStringLiteral(" masks"));
            label->setCheckable(true);
            label->setChecked(masks.selectedCompoundID() == id);
            connect(label, &QPushButton::clicked, this, [this, id] { m_model.masks().selectMaskCompound(id); });
            line->addWidget(label, 1);
            QToolButton* remove = iconButton(QStringLiteral("✕"), QStringLiteral("Delete ") + name,
                                             QStringLiteral("Delete this flattened group and all of its member masks (Ctrl+Z restores it)"), row);
            connect(remove, &QToolButton::clicked, this, [this, id] { m_model.masks().deleteMaskCompound(id); });
            line->addWidget(remove);
            QToolButton* more = iconButton(QStringLiteral("…"), QStringLiteral("Options for ") + name, QStringLiteral("Combined mask options"), row);
            more->setPopupMode(QToolButton::InstantPopup);
            auto* menu = new QMenu(more);
            menu->setToolTipsVisible(true);
            // Rename, Unflatten, then the visibility and Delete, each apart.
            const std::vector<GroupAction> actions = groupActions(compound->compound, true);
            for (const size_t index : {1, 2, 0, 3}) {
                if (index == 0 || index == 3)
                    menu->addSeparator();
                menu->addAction(actions[index].text, this, actions[index].run)->setToolTip(actions[index].help);
            }
            more->setMenu(menu);
            // A right-click on the row opens the same menu.
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, menu, [row, menu](QPoint at) { menu->popup(row->mapToGlobal(at)); });
            line->addWidget(more);
        } else {
            const MaskLayer& layer = std::get<MaskLayer>(entry.content);
            const QString name = layerName(layer);
            const Uuid id = layer.id;
            const bool unique = masks.isUniqueLayerID(id);
            row->setObjectName(QStringLiteral("maskLayerRow-") + QString::fromStdString(id.toString()));
            QToolButton* eye = iconButton(layer.enabled ? QStringLiteral("●") : QStringLiteral("○"),
                                          (layer.enabled ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + name,
                                          layer.enabled ? QStringLiteral("Hide this mask's effect") : QStringLiteral("Show this mask's effect"), row);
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
                const bool extending = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
                m_model.masks().selectMaskLayerWithReveal(id, extending);
            });
            line->addWidget(label, 1);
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
            brush->setEnabled(!layer.components.empty());
            connect(brush, &QToolButton::clicked, this, [this, id] { m_model.masks().toggleRefineWithBrush(id); });
            line->addWidget(brush);
            QToolButton* clear = iconButton(QStringLiteral("✕"), QStringLiteral("Delete ") + name,
                                            QStringLiteral("Clear this mask — removes the layer and its adjustments (Ctrl+Z restores it)"), row);
            connect(clear, &QToolButton::clicked, this, [this, id] { m_model.masks().deleteMaskLayer(id); });
            line->addWidget(clear);
            QToolButton* more = iconButton(QStringLiteral("…"), QStringLiteral("Options for ") + name, QStringLiteral("Mask options"), row);
            more->setObjectName(QStringLiteral("maskLayerMenu-") + QString::fromStdString(id.toString()));
            more->setPopupMode(QToolButton::InstantPopup);
            // A duplicated identity: every control is off and the menu only says why.
            QMenu* menu = unique ? buildLayerMenu(id, more) : new QMenu(more);
            if (!unique)
                menu->addAction(QStringLiteral("Unavailable — duplicate stored mask identity"))->setEnabled(false);
            more->setMenu(menu);
            row->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(row, &QWidget::customContextMenuRequested, menu, [row, menu](QPoint at) { menu->popup(row->mapToGlobal(at)); });
            line->addWidget(more);
            for (QAbstractButton* control : {static_cast<QAbstractButton*>(eye), static_cast<QAbstractButton*>(label),
                                             static_cast<QAbstractButton*>(brush), static_cast<QAbstractButton*>(clear),
                                             static_cast<QAbstractButton*>(more)})
                control->setEnabled(control->isEnabled() && unique);
        }
        row->setProperty("maskListEntry", QString::fromStdString(entry.id));
        m_list->addWidget(row);
    }
    showItems(m_list);
}

QToolButton* EditorMaskingWorkspace::layerMenuButton(const Uuid& layerID) const
{
    return findChild<QToolButton*>(QStringLiteral("maskLayerMenu-") + QString::fromStdString(layerID.toString()));
}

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
    if (selected.size() >= 2 && masks.selectedLayerIDs().contains(layerID)) {
        const bool neighbours = masks.canFlattenMasks(selected);
        const QString hint = QStringLiteral("Select neighboring masks so their render order can remain exact");
        QAction* flattenSelection = menu->addAction(QStringLiteral("Flatten Selected Masks…"), this, &EditorMaskingWorkspace::beginFlattenSelection);
        flattenSelection->setObjectName(QStringLiteral("maskFlattenSelected"));
        flattenSelection->setEnabled(neighbours);
        flattenSelection->setToolTip(neighbours ? QStringLiteral("Preserve these masks and all of their adjustments, then present them as one named unit")
                                                : hint);
        if (!neighbours)
            menu->addAction(hint)->setEnabled(false);
        menu->addSeparator();
    }
    for (const auto& [title, mode] : {std::pair{"Add to Mask With…", Mode::add}, std::pair{"Intersect Mask With…", Mode::intersect},
                                      std::pair{"Exclude From Mask With…", Mode::subtract}}) {
        QMenu* kinds = menu->addMenu(QString::fromUtf8(title));
        const Mode chosen = mode;
        fillMaskKindMenu(*kinds, [this, chosen, layerID](MaskKind kind) {
            chooseKind(kind, [this, chosen, layerID](MaskKind picked) { m_model.masks().addMaskComponent(picked, chosen, layerID); },
                       std::pair(layerID, chosen));
        });
    }
    menu->addSeparator();
    QAction* refine = menu->addAction(QStringLiteral("Refine with Brush"), this, [this, layerID] { m_model.masks().beginBrushRefinement(layerID); });
    refine->setToolTip(QStringLiteral("Add a brush on top of this whole mask — paint extends the selection, Erase takes it back off, "
                                      "and both work on a flattened result"));
    refine->setEnabled(!layer->components.empty());
    menu->addSeparator();
    QAction* invert = menu->addAction(QStringLiteral("Invert Mask"), this, [this, layerID] { m_model.masks().invertMaskLayer(layerID); });
    invert->setCheckable(true);  // ticked while the layer is inverted
    invert->setChecked(layer->inverted);
    invert->setToolTip(QStringLiteral("Reverse selected and unselected areas for the complete mask"));
    QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"), this, [this, layerID] { m_model.masks().duplicateMaskLayer(layerID, false); });
    duplicate->setObjectName(QStringLiteral("maskDuplicate"));
    duplicate->setToolTip(QStringLiteral("Create an independently adjustable copy of this mask"));
    QAction* duplicateInverted =
        menu->addAction(QStringLiteral("Duplicate and Invert"), this, [this, layerID] { m_model.masks().duplicateMaskLayer(layerID, true); });
    duplicateInverted->setToolTip(QStringLiteral("Create an independent copy with selected and unselected areas reversed"));
    menu->addSeparator();
    if (frozenComponentCount(*layer) > 0) {
        QAction* unflatten = menu->addAction(QStringLiteral("Unflatten"), this, [this, layerID] { m_model.masks().unflattenCombination(layerID); });
        unflatten->setObjectName(QStringLiteral("maskUnflatten"));
        unflatten->setToolTip(QStringLiteral("Bring this mask's frozen components back to life, exactly as they were"));
    } else {
        QAction* flatten =
            menu->addAction(QStringLiteral("Flatten Combination"), this, [this, layerID] { m_model.masks().flattenCombination(layerID); });
        flatten->setObjectName(QStringLiteral("maskFlatten"));
        flatten->setEnabled(masks.canFlattenCombination(*layer));
        flatten->setToolTip(layer->components.size() < 2
                                ? QStringLiteral("Flattening needs a combination — add a second component first")
                                : QStringLiteral("Freeze this mask's combination into one selection — the list collapses to a single row and "
                                                 "nothing upstream can change it afterwards"));
    }
    menu->addSeparator();
    const QString name = layerName(*layer);
    QAction* rename = menu->addAction(QStringLiteral("Rename…"), this, [this, layerID, name] {
        openPrompt(QStringLiteral("Rename Mask"), QStringLiteral("Rename"), name,
                   [this, layerID](QString value) { m_model.masks().renameMaskLayer(layerID, value); });
    });
    rename->setToolTip(QStringLiteral("Give this mask layer a custom descriptive name"));
    QAction* reset = menu->addAction(QStringLiteral("Reset Adjustments"), this, [this, layerID] { m_model.masks().resetMaskAdjustments(layerID); });
    reset->setEnabled(layer->hasAdjustments());
    reset->setToolTip(QStringLiteral("Return this mask's local adjustments to their defaults"));
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"), this, [this, layerID] { m_model.masks().deleteMaskLayer(layerID); });
    remove->setToolTip(QStringLiteral("Delete this mask layer and its local adjustments"));
    return menu;
}

std::optional<MaskLayer> EditorMaskingWorkspace::shownLayer() const
{
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    std::optional<MaskLayer> layer = m_model.masks().selectedLayer();
    if (!range || !range->addsNewComponent())
        return layer;
    if (range->createsLayer) {
        layer = MaskLayer(std::string(editing::displayName(range->kind)));
        layer->id = m_pendingLayerID;
    } else if (!layer || layer->id != range->layerID) {
        return layer;
    }
    // The component the first accepted sample will make, with the settings it will start from.
    editing::MaskComponent pending(range->kind);
    pending.id = m_pendingComponentID;
    pending.mode = layer->components.empty() ? Mode::add : range->pendingMode;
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
    layer->components.push_back(pending);
    return layer;
}

void EditorMaskingWorkspace::rebuildComponents()
{
    clearLayout(m_components);
    EditorMaskModel& masks = m_model.masks();
    if (const std::optional<editing::MaskCompound> compound = masks.selectedCompound()) {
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
    const std::optional<EditorRangeMaskSession>& range = m_model.rangeSession().session();
    const std::optional<Uuid> rangeGeneration = range ? std::optional(range->generation) : std::nullopt;
    if (std::exchange(m_lastRangeGeneration, rangeGeneration) != rangeGeneration && rangeGeneration) {
        m_componentsCollapsed = false;
        if (range->componentID)
            m_collapsedComponentIDs.erase(*range->componentID);
    }
    const std::optional<Uuid> brushTarget = masks.activeBrushComponentID();
    if (std::exchange(m_lastBrushTarget, brushTarget) != brushTarget && brushTarget) {
        m_componentsCollapsed = false;
        m_collapsedComponentIDs.erase(*brushTarget);
    }
    const bool addingComponent = range && range->addsNewComponent() && (range->createsLayer || range->layerID == layer->id);
    const bool removable = layer->components.size() >= 2;
    const auto removeButton = [&](const editing::MaskComponent& component, const QString& help, QWidget* parent) {
        QToolButton* remove = iconButton(QStringLiteral("✕"), QStringLiteral("Remove this mask component"), help, parent);
        remove->setEnabled(!addingComponent);
        connect(remove, &QToolButton::clicked, this,
                [this, layerID = layer->id, componentID = component.id] { m_model.masks().removeMaskComponent(layerID, componentID); });
        return remove;
    };
    // A component's controls wait, shown but off, while a new component is being sampled here.
    const auto controls = [&](const editing::MaskComponent& component, QVBoxLayout* into, QWidget* parent) {
        const EditorRangeSettingsCollapse rangeCollapse{m_collapsedRangeSettingIDs, [this] { queueRebuild(); }};
        QWidget* made = makeMaskComponentControls(
            m_model, *layer, component,
            [this](bool editing) {
                m_sliderEditing = editing;
                if (!editing)
                    queueRebuild();
            },
            parent, &rangeCollapse, addingComponent || component.id == m_pendingComponentID);
        into->addWidget(made);
        if (const std::optional<QString> unavailable = masks.segmentationUnavailableMessage(component))
            into->addWidget(wrappingText(*unavailable, font(), EditorPalette::amber, parent));
    };
    const auto invertBox = [&](const editing::MaskComponent& component, QWidget* parent) {
        auto* invert = new QCheckBox(QStringLiteral("Invert"), parent);
        invert->setAccessibleName(QStringLiteral("Invert this component"));
        invert->setToolTip(QStringLiteral("Reverse what this component selects before it joins the mask (Ctrl+Z undoes it)"));
        invert->setChecked(component.inverted);
        invert->setEnabled(!addingComponent && component.id != m_pendingComponentID);
        connect(invert, &QCheckBox::toggled, this, [this, layerID = layer->id, componentID = component.id](bool on) {
            m_model.masks().setMaskComponentInverted(on, layerID, componentID);
        });
        return invert;
    };

    // The head: the frozen combination of a flattened layer, else the master component.
    const size_t frozen = frozenComponentCount(*layer);
    size_t restStart = frozen;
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
        head->addWidget(wrappingText(QStringLiteral("🔒 Flattened"), medium, EditorPalette::gray181, notice));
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
        QLabel* summary = wrappingText(EditorMaskBakeStore::frozenSummary(frozenComponents(*layer)), caption2, EditorPalette::gray136, notice);
        summary->setObjectName(QStringLiteral("editorMaskFrozenSummary"));
        column->addWidget(summary);
        m_components->addWidget(notice);
    } else if (!layer->components.empty()) {
        const editing::MaskComponent& master = layer->components.front();
        auto* row = new QFrame(host);
        applyEditorHoverTint(row);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 0, 4, 0);
        line->setSpacing(6);
        QFont name = scaledFont(TextStyle::caption2, s);
        name.setWeight(QFont::Medium);
        line->addWidget(wrappingText(QString::fromUtf8(editing::displayName(master.kind)), name, EditorPalette::gray181, row), 1);
        const bool pending = master.id == m_pendingComponentID;
        if (pending)
            line->addWidget(readyBadge(row));
        line->addWidget(invertBox(master, row));
        if (removable && !pending)
            line->addWidget(removeButton(master, QStringLiteral("Remove this component from the mask — the next component becomes the master (Ctrl+Z "
                                                                "restores it)"),
                                         row));
        m_components->addWidget(row);
        auto* masterColumn = new QVBoxLayout();
        masterColumn->setSpacing(3);
        controls(master, masterColumn, host);
        m_components->addLayout(masterColumn);
        restStart = 1;
    }

    // The rest, in their collapsible group.
    if (restStart < layer->components.size()) {
        QPushButton* header = collapsibleGroupHeader(QStringLiteral("COMBINED COMPONENTS"), m_componentsCollapsed, host);
        header->setObjectName(QStringLiteral("editorMaskCombinedComponents"));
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
            const bool collapsed = !pending && m_collapsedComponentIDs.contains(componentID);
            auto* row = new QFrame(group);
            applyEditorHoverTint(row);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 0, 4, 0);
            line->setSpacing(6);
            QPushButton* toggle = collapsibleGroupHeader(kind, collapsed, row);
            toggle->setText((collapsed ? QStringLiteral("▸ ") : QStringLiteral("▾ ")) + kind);
            toggle->setToolTip((collapsed ? QStringLiteral("Show") : QStringLiteral("Hide")) + QStringLiteral(" this component's controls"));
            toggle->setAccessibleName((collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + kind + QStringLiteral(" settings"));
            connect(toggle, &QPushButton::clicked, this, [this, componentID] {
                if (!m_collapsedComponentIDs.erase(componentID))
                    m_collapsedComponentIDs.insert(componentID);
                queueRebuild();
            });
            toggle->setEnabled(!pending);
            line->addWidget(toggle, 1);
            if (pending)
                line->addWidget(readyBadge(row));
            if (!collapsed) {
                auto* mode = new QComboBox(row);
                mode->setAccessibleName(kind + QStringLiteral(" combine mode"));
                for (Mode m : editing::kMaskCombineModeAllCases)
                    mode->addItem(modeTitle(m), int(m));
                mode->setCurrentIndex(int(component.mode));
                mode->setToolTip(modeDescription(component.mode));
                mode->setEnabled(!addingComponent && !pending);
                connect(mode, &QComboBox::activated, this, [this, layerID, componentID](int index) {
                    m_model.masks().setMaskComponentMode(Mode(index), layerID, componentID);
                });
                line->addWidget(mode);
                line->addWidget(invertBox(component, row));
            }
            if (removable && !pending)
                line->addWidget(removeButton(component, QStringLiteral("Remove this component from the mask (Ctrl+Z restores it)"), row));
            rows->addWidget(row);
            if (!collapsed) {
                QLabel* description = wrappingText(modeDescription(component.mode), scaledFont(TextStyle::body, s), EditorPalette::gray136, group);
                description->setObjectName(QStringLiteral("editorMaskComponentModeDescription"));
                rows->addWidget(description);
                controls(component, rows, group);
            }
        }
        auto* indent = new QHBoxLayout();
        indent->setContentsMargins(int(std::lround(10 * s)), 0, 0, 0);
        indent->addWidget(group);
        m_components->addLayout(indent);
    }
    addCombineControls(*layer);
    showItems(m_components);
}

void EditorMaskingWorkspace::addCombineControls(const MaskLayer& layer)
{
    QWidget* host = m_components->parentWidget();
    auto* box = new QFrame(host);
    box->setObjectName(QStringLiteral("editorMaskCombine"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 0);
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
    modes->setCurrentIndex(modes->findData(int(m_combineDraft)));
    applyEditorHoverTint(modes);
    connect(modes, &QComboBox::activated, this, [this, modes](int index) {
        m_combineDraft = Mode(modes->itemData(index).toInt());
        queueRebuild();
    });
    column->addWidget(modes, 0, Qt::AlignLeft);
    column->addWidget(wrappingText(modeDescription(m_combineDraft), scaledFont(TextStyle::caption2, m_textScale), EditorPalette::gray136, box));
    const QString verb = m_combineDraft == Mode::add ? QStringLiteral("Add") : m_combineDraft == Mode::intersect ? QStringLiteral("Intersect")
                                                                                                               : QStringLiteral("Exclude");
    auto* choose = new QToolButton(box);
    choose->setObjectName(QStringLiteral("editorMaskCombineChoose"));
    choose->setText(QStringLiteral("Choose What to ") + verb + QStringLiteral("…"));
    choose->setAccessibleName(QStringLiteral("Choose what to combine"));
    choose->setAccessibleDescription(QStringLiteral("Opens the available mask component choices"));
    choose->setToolTip(QStringLiteral("Choose the component to ") + verb.toLower() +
                       QStringLiteral(" — a range kind starts sampling and is created on its first accepted sample"));
    choose->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(choose);
    const Uuid layerID = layer.id;
    const Mode draft = m_combineDraft;
    fillMaskKindMenu(*menu, [this, layerID, draft](MaskKind kind) {
        m_combineDraft = Mode::add;  // whatever the choice leads to
        chooseKind(kind, [this, layerID, draft](MaskKind picked) { m_model.masks().addMaskComponent(picked, draft, layerID); },
                   std::pair(layerID, draft));
        queueRebuild();
    });
    choose->setMenu(menu);
    choose->setEnabled(!layer.components.empty() && !m_model.rangeSession().isSampling());
    box->setEnabled(!m_model.rangeSession().session() && !m_model.semanticInstances().session());
    setEditorButtonStyle(choose, EditorDarkRestActionButtonStyle{});
    column->addWidget(choose);
    m_components->addWidget(box);
}

void EditorMaskingWorkspace::beginFlattenSelection()
{
    const std::vector<Uuid> ids = m_model.masks().orderedSelectedLayerIDs();
    if (!m_model.masks().canFlattenMasks(ids))
        return;
    openPrompt(QStringLiteral("Flatten Selected Masks"), QStringLiteral("Flatten"), m_model.masks().nextCombinedMaskName(),
               [this, ids](QString name) { m_model.masks().flattenSelectedMasks(ids, name); });
}

void EditorMaskingWorkspace::openPrompt(const QString& title, const QString& confirm, const QString& value,
                                        std::function<void(QString)> onConfirm)
{
    m_promptTitle->setText(title);
    m_prompt->setWindowTitle(title);
    m_prompt->setAccessibleName(title);
    m_promptConfirm->setText(confirm);
    m_promptConfirm->setAccessibleName(confirm);
    m_promptField->setText(value);
    m_promptConfirm->setEnabled(!value.trimmed().isEmpty());
    m_promptField->selectAll();
    m_promptAction = std::move(onConfirm);
    m_prompt->show();
    m_promptField->setFocus();
}

void EditorMaskingWorkspace::confirmNamingPrompt()
{
    const QString value = m_promptField->text();
    if (value.trimmed().isEmpty())
        return;
    const std::function<void(QString)> action = std::exchange(m_promptAction, nullptr);
    m_prompt->hide();
    if (action)
        action(value);
}

void EditorMaskingWorkspace::cancelNamingPrompt()
{
    m_promptAction = nullptr;
    m_prompt->hide();
}

}  // namespace ovelmere
