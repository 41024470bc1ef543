/*
 * Lays out the editor window as a canvas column and an inspector column in a splitter, and keeps
 * their widths, fonts and enabled state in step with the window, the text size preference and the
 * model. Column limits come from one size table looked up by text size, and they are applied again
 * on each resize or preference change. Model signals swap the masking workspace in and out and
 * lock the controls while the recipe is not ready or a save runs. Copied settings live in the
 * shared services.
 */
#include "app/editor/canvas/EditorToolStrip.h"
#include "app/editor/window/FloatingImageEditorContentView.h"

#include <algorithm>

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QSplitter>

#include "app/editor/canvas/EditorCanvas.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/inspector/EditorInspector.h"
#include "app/editor/masks/EditorMaskOverlay.h"
#include "app/editor/masks/EditorMaskingWorkspace.h"
#include "app/editor/model/EditorServices.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

// Text on these greys: light text on 45 and 56 keeps well above 4.5:1.
QPalette editorPalette(const QPalette& base, int ground)
{
    // The ground sets only the window colour; the other greys are the same for both columns.
    // Setting a role without a group sets it for all groups, so the Disabled colours must come
    // last or they would be overwritten.
    QPalette palette = base;
    palette.setColor(QPalette::Window, QColor(ground, ground, ground));
    palette.setColor(QPalette::Base, QColor(26, 26, 26));
    palette.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    palette.setColor(QPalette::WindowText, QColor(224, 224, 224));
    palette.setColor(QPalette::Text, QColor(224, 224, 224));
    palette.setColor(QPalette::ButtonText, QColor(224, 224, 224));
    palette.setColor(QPalette::Button, QColor(64, 64, 64));
    palette.setColor(QPalette::ToolTipBase, QColor(26, 26, 26));
    palette.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(165, 165, 165));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(165, 165, 165));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(165, 165, 165));
    return palette;
}

}  // namespace

FloatingImageEditorContentView::FloatingImageEditorContentView(FloatingImageEditorModel& model, int64_t textSizePreference,
                                                               QWidget* parent)
    : QWidget(parent), m_model(model), m_textSize(textSizePreference)
{
    setObjectName(QStringLiteral("editorContentView"));
    setAccessibleName(QStringLiteral("Photo editor"));
    setAutoFillBackground(true);
    setPalette(editorPalette(palette(), 45));
    applyTextSizeFont();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The canvas column and the inspector column side by side; the handle between them widens
    // the inspector up to its maximum.
    m_columns = new QSplitter(Qt::Horizontal, this);
    m_columns->setObjectName(QStringLiteral("editorColumns"));
    m_columns->setHandleWidth(12);
    // Neither column can be dragged down to nothing; both stop at their minimum width.
    m_columns->setChildrenCollapsible(false);
    row->addWidget(m_columns);
    m_canvas = new EditorCanvas(model, textSizePreference, this);
    // The column around the canvas carries the real minimum width, set in applyInspectorWidth, so
    // the canvas itself must not impose a larger one.
    m_canvas->setMinimumWidth(1);
    m_canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_canvas, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (m_model.activeTool())
            return;
        // The menu is built for each request, so Paste reflects the clipboard at that moment, and
        // it deletes itself once closed.
        QMenu* menu = settingsMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_canvas->mapToGlobal(at));
    });
    // The canvas column: the view pickers, a divider, then the canvas.
    m_canvasColumn = new QWidget(m_columns);
    m_canvasColumn->setObjectName(QStringLiteral("editorCanvasColumn"));
    auto* canvasColumn = new QVBoxLayout(m_canvasColumn);
    canvasColumn->setContentsMargins(0, 0, 0, 0);
    canvasColumn->setSpacing(0);
    m_toolStrip = new EditorToolStrip(model, m_canvasColumn);
    canvasColumn->addWidget(m_toolStrip);
    auto* divider = new QFrame(m_canvasColumn);
    divider->setFrameShape(QFrame::HLine);
    divider->setObjectName(QStringLiteral("editorCanvasColumnDivider"));
    canvasColumn->addWidget(divider);
    canvasColumn->addWidget(m_canvas, 1);
    m_columns->addWidget(m_canvasColumn);
    m_inspector = new EditorInspector(model, m_columns);
    m_inspector->setAutoFillBackground(true);
    m_inspector->setPalette(editorPalette(palette(), 56));
    m_columns->addWidget(m_inspector);
    // Handle 1 is the one between the two columns, and it exists only after both have been added.
    m_columns->handle(1)->setAccessibleName(QStringLiteral("Inspector width"));
    // Extra window width goes to the canvas column, not to the inspector.
    m_columns->setStretchFactor(0, 1);
    m_columns->setStretchFactor(1, 0);
    // Once the handle has been moved, the inspector keeps the chosen width as the window resizes.
    connect(m_columns, &QSplitter::splitterMoved, this, [this] { m_inspectorWidthChosen = true; });
    // Sets the starting widths. setSizes does not emit splitterMoved, so this automatic sizing
    // does not count as a width the user has chosen.
    applyInspectorWidth();
    m_maskOverlay = new EditorMaskOverlay(model, *m_canvas);
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &FloatingImageEditorContentView::switchInspectorColumn);

    connect(&m_model, &FloatingImageEditorModel::phaseChanged, this, &FloatingImageEditorContentView::refreshEnabled);
    connect(&m_model, &FloatingImageEditorModel::isSavingChanged, this, &FloatingImageEditorContentView::refreshEnabled);
    // The signals report changes only, so the starting state is applied here.
    refreshEnabled();
    installEditorDefaultButtonStyle(this);
}

QSize FloatingImageEditorContentView::requestedMinimumSize() const
{
    const EditorColumnSizes sizes = editorColumnSizes(m_textSize);
    // Both column minimums plus the 12 pixel handle: columns of 500 and 300 would ask for 812 by
    // 560.
    return {sizes.canvasMinimumWidth + sizes.inspectorWidth + 12, 560};
}

void FloatingImageEditorContentView::applyTextSizeFont()
{
    const EditorColumnSizes sizes = editorColumnSizes(m_textSize);
    // The old font is kept so that carryEditorFontSize gets both the old and the new one. A size
    // of 14.3 at 96 dots per inch becomes 14.3 * 72 / 96 = 10.725 points, which draws at 14.3
    // pixels again.
    const QFont before = this->font();
    QFont font = before;
    // The table's sizes are layout points, one a pixel; a point size keeps the fraction of a pixel
    // (14.3) that a pixel size would round away.
    font.setPointSizeF(sizes.fontPointSize * 72.0 / logicalDpiY());
    setFont(font);
    // Texts in the window's font first; those of a text style of their own then follow the notice.
    carryEditorFontSize(this, before, font);
    setEditorTextScale(this, textScaleForPreference(m_textSize));
}

void FloatingImageEditorContentView::setTextSizePreference(int64_t textSizePreference)
{
    if (textSizePreference == m_textSize)
        return;
    // Taken before m_textSize changes, because the size is derived from it. The signal is then
    // sent only if the minimum really differs, not for every new preference.
    const QSize before = requestedMinimumSize();
    m_textSize = textSizePreference;
    applyTextSizeFont();
    m_canvas->setTextSizePreference(textSizePreference);
    applyInspectorWidth();
    if (requestedMinimumSize() != before)
        emit requestedMinimumSizeChanged();
}

void FloatingImageEditorContentView::switchInspectorColumn()
{
    const bool masking = m_model.activeTool() == EditorTool::mask;
    // The workspace pointer doubles as the record of what is shown. A change from crop to white
    // balance finds no masking before or after and leaves the inspector alone.
    if (masking == (m_maskingWorkspace != nullptr))
        return;
    if (masking) {
        m_maskingWorkspace = new EditorMaskingWorkspace(m_model, m_inspector);
        m_inspector->showMaskingWorkspace(m_maskingWorkspace);
    } else {
        // The inspector lets go of the workspace before it is deleted. Deletion is deferred
        // because the tool change may come from a control inside it, and the pointer is cleared at
        // once so that the next switch builds a new one.
        m_inspector->showMaskingWorkspace(nullptr);
        m_maskingWorkspace->deleteLater();
        m_maskingWorkspace = nullptr;
    }
    refreshEnabled();
}

int FloatingImageEditorContentView::inspectorWidth() const
{
    // The ideal width while the canvas keeps its minimum beside it, narrower (down to the
    // inspector's minimum) only in a narrower window; never following what the sections hold,
    // so opening one moves nothing.
    const EditorColumnSizes sizes = editorColumnSizes(m_textSize);
    // Keeps the upper bound from falling below the lower one, which std::clamp requires.
    const int ideal = std::max(sizes.inspectorWidth, sizes.inspectorIdealWidth);
    // With a canvas minimum of 500, an inspector minimum of 300 and an ideal of 340, a width of
    // 1000 leaves 488 and gives 340, 840 gives 328, and 700 leaves 188 and gives 300.
    return std::clamp(width() - 12 - sizes.canvasMinimumWidth, sizes.inspectorWidth, ideal);
}

void FloatingImageEditorContentView::applyInspectorWidth()
{
    // The inspector's minimum wins in a narrow window. With minimums of 300 and 500 and a width of
    // 700, the canvas column's minimum drops to 700 - 300 - 12 = 388, and it never goes below 1.
    const EditorColumnSizes sizes = editorColumnSizes(m_textSize);
    m_inspector->setMinimumWidth(sizes.inspectorWidth);
    m_inspector->setMaximumWidth(std::max(sizes.inspectorWidth, sizes.inspectorMaximumWidth));
    // The canvas keeps its minimum unless the window is narrower: then what the inspector leaves.
    m_canvasColumn->setMinimumWidth(std::min(sizes.canvasMinimumWidth, std::max(1, width() - sizes.inspectorWidth - 12)));
    // After the user has moved the handle only the limits above are updated, and the splitter
    // keeps the chosen width within them.
    if (!m_inspectorWidthChosen) {
        const int column = inspectorWidth();
        m_columns->setSizes({std::max(1, width() - 12 - column), column});
    }
}

void FloatingImageEditorContentView::resizeEvent(QResizeEvent* event)
{
    applyInspectorWidth();
    QWidget::resizeEvent(event);
}

void FloatingImageEditorContentView::refreshEnabled()
{
    // Both conditions are needed: edits wait until the recipe has been loaded, and they stop while
    // a save is running.
    const bool ready = m_model.recipePersistencePhase() == RecipePersistencePhase::ready && !m_model.isSaving();
    m_toolStrip->setEnabled(ready);
    m_canvas->setEnabled(ready);
    m_inspector->setEnabled(ready);
}

void FloatingImageEditorContentView::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed only while a tool is active; otherwise the base class gets it and can
    // pass it on to the parent. Clearing the tool also brings back the normal inspector column
    // through activeToolChanged.
    if (event->key() == Qt::Key_Escape && m_model.activeTool()) {
        m_model.setActiveTool(std::nullopt);
        m_model.schedulePreviewRender();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingImageEditorContentView::copySettings()
{
    // The whole recipe is stored in the services, not in this view, so another editor using the
    // same services can paste it.
    m_model.services().settingsClipboard = m_model.recipe();
}

void FloatingImageEditorContentView::pasteSettings()
{
    const std::optional<editing::NegativeConversionRecipe>& copied = m_model.services().settingsClipboard;
    if (!copied)
        return;
    // The new recipe is built from the current one, and pastingSettings decides what is taken from
    // the copy. The text is passed along as the name of the change.
    m_model.setRecipe(m_model.recipe().pastingSettings(*copied), QStringLiteral("Paste Settings"));
}

bool FloatingImageEditorContentView::hasCopiedSettings() const
{
    return m_model.services().settingsClipboard.has_value();
}

QMenu* FloatingImageEditorContentView::settingsMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QStringLiteral("Settings"));
    QAction* copy = menu->addAction(QStringLiteral("Copy Settings"), this, &FloatingImageEditorContentView::copySettings);
    QAction* paste = menu->addAction(QStringLiteral("Paste Settings"), this, &FloatingImageEditorContentView::pasteSettings);
    copy->setObjectName(QStringLiteral("editorCopySettings"));
    paste->setObjectName(QStringLiteral("editorPasteSettings"));
    // The state is fixed when the menu is built, so a menu kept for later would not notice a copy
    // made since.
    paste->setEnabled(hasCopiedSettings());
    return menu;
}

}  // namespace ovelmere
