/*
 * Paints the fitted photo and keeps the widgets over it in step with the model: rotation handles,
 * badges, the crop and white-balance surfaces, the compare views and the heal workspace. Most
 * model signals lead to refresh(), which sets up the children through refreshParts() and repaints;
 * a recipe change repaints only when something paintEvent() takes from the recipe has changed.
 * placeOverlays() sizes, moves and restacks the overlays and tells the model where the photo lies
 * in the window. Loupe drags, crop edits and white-balance picks go the other way, into the model,
 * and come back through its signals.
 */
#include "app/editor/canvas/EditorCanvas.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <vector>

#include <QHBoxLayout>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "EditingCore/FileIO/NegativeImageLoader.h"
#include "app/browse/panes/SinglePhotoDownloadOverlay.h"
#include "app/cloud/SinglePhotoDownload.h"
#include "app/editor/canvas/EditorBandedDraw.h"
#include "app/editor/canvas/EditorCropOverlay.h"
#include "app/editor/canvas/EditorHealLayer.h"
#include "app/editor/canvas/EditorRotationHandle.h"
#include "app/editor/canvas/EditorSplitCompare.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorPalette.h"
#include "app/editor/common/EditorTextScale.h"
#include "app/editor/common/EditorWhiteBalanceOverlay.h"
#include "app/editor/common/EditorWindowGeometry.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

const QColor kCanvasGrey(64, 64, 64);
const QColor kRawGreen = QColor::fromRgbF(0.32f, 0.80f, 0.46f);
const QColor kRawBlue = QColor::fromRgbF(0.25f, 0.41f, 0.88f);
// The failure's secondary and tertiary text: above 4.5:1 on the canvas grey (6.7 and 5.1).
const QColor& kFailureTitleGrey = EditorPalette::gray208;
const QColor& kFailureMessageGrey = EditorPalette::gray181;

// Fills `widget`'s rectangle as a capsule: ends as round as the widget is high.
void fillCapsule(QWidget* widget, const QColor& colour)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double radius = widget->height() / 2.0;
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

// The heal zoom bar's dark capsule.
class HealZoomBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { fillCapsule(this, QColor(0, 0, 0, 153)); }
};

// A heal zoom chip; the chosen one sits on a faint white capsule.
class HealZoomPill : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The capsule goes down first, so the label lies over it. fillCapsule() has its own
        // painter, which is closed before the button opens another on the same widget.
        if (isChecked())
            fillCapsule(this, QColor(255, 255, 255, 38));
        QPushButton::paintEvent(event);
    }
};

// Stacks sibling widgets as raise() on each in turn leaves them, bottom first. An order that
// already ends that way is left alone: every raise repaints what lies under its widget.
void raiseInTurn(const std::vector<QWidget*>& widgets)
{
    if (widgets.empty())
        return;
    // QObject::children() lists sibling widgets in stacking order with the topmost last, so the
    // walk from the end meets the top ones first and insertion at the front restores bottom first.
    // With children A, B, C and a wanted order B, C nothing is raised; with C, B both are. All
    // widgets passed in must share the first one's parent.
    std::vector<QWidget*> topmost;  // the parent's topmost child widgets, bottom first
    const QObjectList& siblings = widgets.front()->parentWidget()->children();
    for (auto sibling = siblings.rbegin(); sibling != siblings.rend() && topmost.size() < widgets.size(); ++sibling)
        if (auto* widget = qobject_cast<QWidget*>(*sibling); widget && !widget->isWindow())
            topmost.insert(topmost.begin(), widget);
    if (topmost == widgets)
        return;
    for (QWidget* widget : widgets)
        widget->raise();
}

// The two-colour border round a RAW photo: a 1-point green line on the edge, a blue one 1.5
// points inside it. Over the canvas's views, whatever they show, and never in the way of the
// pointer; masked to the frame, so the photo's repaints beneath do not paint it again.
class EditorRawBorder : public QWidget {
public:
    explicit EditorRawBorder(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("editorRawBorder"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The ring left by the mask is 3 points wide, just enough for both lines, the inner of
        // which ends 2.5 points from the edge. It is cut again at each resize, as a mask does not
        // follow the widget's size.
        setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(3, 3, -3, -3))));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF bounds(rect());
        // A 1-point pen centred 0.5 inside the edge covers 0 to 1, and one centred 2.0 inside
        // covers 1.5 to 2.5. An inset beyond 2.5 would be cut by the mask.
        for (const auto& [colour, inset] : {std::pair{kRawGreen, 0.5}, std::pair{kRawBlue, 2.0}}) {
            QPen pen(colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.drawRect(bounds.adjusted(inset, inset, -inset, -inset));
        }
    }
};

// The "Refining" badge: its text on a black capsule at half opacity, rounded by half the height
// the text size gives it. Drawn here, as a style sheet draws no rounding at all for a radius of
// half the height.
class EditorRefiningBadge : public QLabel {
public:
    explicit EditorRefiningBadge(QWidget* parent) : QLabel(QStringLiteral("Refining"), parent)
    {
        setObjectName(QStringLiteral("editorRefiningBadge"));
        setAccessibleName(QStringLiteral("Refining"));
        setStyleSheet(QStringLiteral("color: rgba(255,255,255,179); background: transparent; padding: 4px 10px;"));
        setEditorFont(this, TextStyle::caption2);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block closes this painter before QLabel opens its own: a widget takes one
            // active painter at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 128));
            const QRectF capsule(rect());
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

}  // namespace

// The children are built here once and afterwards only shown, hidden, filled, moved and raised.
// The refresh() at the end already goes through them, so a new child that refreshParts() or
// placeOverlays() touches has to be made before that call.
EditorCanvas::EditorCanvas(FloatingImageEditorModel& model, int64_t textSizePreference, QWidget* parent)
    : QWidget(parent), m_model(model), m_textSize(textSizePreference)
{
    setObjectName(QStringLiteral("editorCanvas"));
    setAccessibleName(QStringLiteral("Photo"));
    setMinimumSize(1, 1);
    // Qt no longer clears the background before a paint, so paintEvent() must cover the whole
    // rectangle itself. It does so in the canvas grey whether or not there is a photo to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_rotateClockwise = new EditorRotationHandle(EditorRotationHandle::Symbol::turnLeftUp, QStringLiteral("Rotate Clockwise"), this);
    m_rotateCounterClockwise =
        new EditorRotationHandle(EditorRotationHandle::Symbol::turnRightUp, QStringLiteral("Rotate Counter-Clockwise"), this);
    connect(m_rotateClockwise, &QAbstractButton::clicked, &m_model, &FloatingImageEditorModel::rotateClockwise);
    connect(m_rotateCounterClockwise, &QAbstractButton::clicked, &m_model, &FloatingImageEditorModel::rotateCounterClockwise);

    const std::filesystem::path path(m_model.editedPath());
    const QString extension = QString::fromStdString(editing::NegativeImageLoader::lowercaseExtension(path)).toUpper();
    // Settled here from the edited path and not looked at again: the badge's parts, its style and
    // the border are all built on this one answer.
    m_isRaw = editing::NegativeImageLoader::isRaw(path);
    m_badge = new QPushButton(this);
    m_badge->setObjectName(QStringLiteral("editorFormatBadge"));
    m_badge->setFlat(true);
    m_badge->setAccessibleName(m_isRaw ? QStringLiteral("RAW ") + extension : extension);
    m_badge->setVisible(!extension.isEmpty());
    // Only a RAW badge works as a button, switching the border on and off. Any other format's
    // badge is a plain label, and a file without an extension shows none.
    m_badge->setEnabled(m_isRaw);
    // Semibold caption text at the editor's text scale, set on each of a RAW badge's parts too:
    // under the style sheets they do not inherit the badge's font.
    const auto setBadgeFont = [](QWidget* text) {
        setEditorFont(text, [text] {
            QFont font = editorFont(text, TextStyle::caption);
            font.setWeight(QFont::DemiBold);
            return font;
        });
    };
    setBadgeFont(m_badge);
    // A first radius only: placeOverlays() replaces it with half the badge's height once the badge
    // has been measured.
    styleBadge(9);
    if (m_isRaw) {
        // "RAW" in the badge green, the dot secondary, the extension in the badge blue.
        auto* parts = new QHBoxLayout(m_badge);
        parts->setContentsMargins(8, 3, 8, 3);
        parts->setSpacing(4);
        // A QPushButton's own size hint takes no account of a layout put inside it. This
        // constraint makes the badge as large as its parts.
        parts->setSizeConstraint(QLayout::SetFixedSize);
        const std::pair<QString, QString> texts[] = {{QStringLiteral("RAW"), QStringLiteral("rgb(82,204,117)")},
                                                     {QStringLiteral("·"), QStringLiteral("rgba(235,235,245,153)")},
                                                     {extension, QStringLiteral("rgb(64,105,224)")}};
        for (const auto& [text, colour] : texts) {
            auto* part = new QLabel(text, m_badge);
            part->setObjectName(QStringLiteral("editorFormatBadgePart"));
            // The labels cover the button, so they let the mouse through; otherwise a click on the
            // text would not be the badge's own.
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
            part->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour));
            setBadgeFont(part);
            parts->addWidget(part);
        }
    } else {
        m_badge->setText(extension);
    }
    m_rawBorder = new EditorRawBorder(this);
    connect(m_badge, &QPushButton::clicked, this, [this] {
        m_showRawFrame = !m_showRawFrame;
        refresh();
    });

    // Beside the canvas, not in it: the canvas is disabled until the photo is ready, and the
    // download's Cancel must answer meanwhile.
    m_loading = new SinglePhotoDownloadOverlay(editorTextScale(this), parent ? parent : this);
    followEditorTextScale(m_loading, [loading = m_loading] { loading->setTextScale(editorTextScale(loading)); });
    connect(m_loading, &SinglePhotoDownloadOverlay::cancelClicked, this, [this] { m_model.cancelMaterialize(); });
    m_refining = new EditorRefiningBadge(this);
    m_refining->hide();
    followEditorTextScale(this, [this] { update(); });  // the failure text's fonts

    m_split = new EditorSplitCompare(m_model, this);
    m_split->hide();
    m_actual = new EditorPermanentScrollView(this);
    m_actual->hide();
    m_cropOverlay = new EditorCropOverlay(this);
    m_cropOverlay->hide();
    // The model keeps the crop, not the overlay: an edit is written to the model, and
    // placeCropOverlay() hands the overlay its frame again on the next refresh.
    m_cropOverlay->setOnEdit([this](editing::RectD rect, double angle) { m_model.setCrop(rect, angle); });
    // Both callbacks speak in units of the shown photo, 0 to 1 on each side, as placeOverlays()
    // lays this surface over the fitted rectangle. The marker is kept as a point of the source and
    // mapped at each request, so it follows a changed crop or rotation; a point with no place in
    // the shown photo gives no marker.
    m_whiteBalanceOverlay = new EditorWhiteBalanceOverlay(
        {.onPick = [this](QPointF unit) { m_model.whiteBalance().pickWhiteBalance({unit.x(), unit.y()}); },
         .markerDisplayPoint = [this]() -> std::optional<QPointF> {
             const std::optional<editing::PointD> source = m_model.whiteBalance().whiteBalanceMarkerSourcePoint();
             const std::optional<editing::PointD> shown = source ? m_model.displayUnitPoint(*source) : std::nullopt;
             return shown ? std::optional(QPointF(shown->x, shown->y)) : std::nullopt;
         }},
        this);
    m_whiteBalanceOverlay->hide();
    // A pick can start or end without a recipe change, so the picker's own signal shows or hides
    // the surface. The update() is for the marker, which can move while the geometry stays the
    // same.
    connect(&m_model.whiteBalance(), &EditorWhiteBalancePicker::stateChanged, this, [this] {
        placeOverlays();
        m_whiteBalanceOverlay->update();
    });
    m_heal = new QScrollArea(this);
    m_heal->setObjectName(QStringLiteral("editorHealWorkspace"));
    m_heal->setAccessibleName(QStringLiteral("Heal workspace"));
    m_heal->setAlignment(Qt::AlignCenter);
    m_heal->setStyleSheet(QStringLiteral("QScrollArea { background: rgb(64,64,64); border: none; }"));
    // Made without a parent because setWidget() hands it to the scroll area, which then owns it.
    m_healImage = new EditorHealLayer(m_model);
    m_heal->setWidget(m_healImage);
    m_heal->hide();
    m_healChips = new HealZoomBar(this);
    auto* chips = new QHBoxLayout(m_healChips);
    chips->setContentsMargins(4, 4, 4, 4);
    chips->setSpacing(3);
    const struct {
        const char* label;
        bool fit;
        double factor;
        const char* help;
    } chipDefinitions[] = {{"Fit", true, 0, "Fit the whole photo in the Heal workspace"},
                     {"2×", false, 2, "Zoom to 2× for closer Heal touch-ups"},
                     {"4×", false, 4, "Zoom to 4× for precise Heal touch-ups"},
                     {"8×", false, 8, "Zoom to 8× for the finest Heal touch-ups"}};
    for (const auto& definition : chipDefinitions) {
        auto* chip = new HealZoomPill(QString::fromUtf8(definition.label), m_healChips);
        chip->setCheckable(true);
        chip->setFlat(true);
        chip->setToolTip(QString::fromUtf8(definition.help));
        chip->setAccessibleName(QString::fromUtf8(definition.label));
        const bool fit = definition.fit;
        const double factor = definition.factor;
        // Fit passes the present factor back, so the 0 in its definition is never stored. After 4×
        // and then Fit, m_healZoomFactor is still 4 and only m_healZoomFit has changed.
        connect(chip, &QPushButton::clicked, this, [this, fit, factor] { setHealZoom(fit, fit ? m_healZoomFactor : factor); });
        chips->addWidget(chip);
    }
    // Finds the chips as children of the bar, so it has to come after the loop that makes them.
    sizeHealChips();
    m_healChips->setObjectName(QStringLiteral("editorHealZoomChips"));
    m_healChips->hide();

    // These signals all take the full refresh() with its repaint. recipeChanged is connected apart
    // from them, to the variant that can leave the repaint out. The list compiles only while the
    // signals share one signature.
    for (auto signal : {&FloatingImageEditorModel::displayImageChanged, &FloatingImageEditorModel::openingImageChanged,
                        &FloatingImageEditorModel::isLoadingChanged,
                        &FloatingImageEditorModel::materializeDownloadChanged,
                        &FloatingImageEditorModel::loadFailureMessageChanged, &FloatingImageEditorModel::activeToolChanged,
                        &FloatingImageEditorModel::isSettlingChanged, &FloatingImageEditorModel::zoomModeChanged,
                        &FloatingImageEditorModel::compareModeChanged, &FloatingImageEditorModel::originalImageChanged,
                        &FloatingImageEditorModel::loupeImageChanged, &FloatingImageEditorModel::loupeCenterChanged,
                        &FloatingImageEditorModel::loupeFullSourceChanged, &FloatingImageEditorModel::cropAspectChanged})
        connect(&m_model, signal, this, &EditorCanvas::refresh);
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorCanvas::refreshForRecipe);
    refresh();
}

QRectF EditorCanvas::fittedRect() const
{
    return fittedRectFor(m_model.displayImage());
}

// Gives the place of an image in the canvas, empty for a null image; callers take an empty
// rectangle to mean that no photo is shown.
QRectF EditorCanvas::fittedRectFor(const QImage& image) const
{
    if (image.isNull())
        return {};
    // The model's canvas size goes before the image's own, so a small preview takes the same place
    // as the full render. A 600 by 400 preview of a 6000 by 4000 output is fitted as 6000 by 4000,
    // and nothing jumps when a larger image arrives.
    const std::optional<editing::SizeD> output = m_model.canvasPixelSize();
    const QSizeF size = output ? QSizeF(output->width, output->height) : QSizeF(image.size());
    return canvasFittedRect(size, QSizeF(width(), height()));
}

// Answers whether the detail tool takes the event, not whether the loupe moved. With the tool
// active but no photo shown it is still true, so the event is not passed on to QWidget.
bool EditorCanvas::moveLoupe(QPointF at)
{
    if (m_model.activeTool() != EditorTool::detail)
        return false;
    const QRectF fitted = fittedRect();
    if (fitted.width() <= 0 || fitted.height() <= 0)
        return true;
    // The pointer as a share of the fitted photo, clamped so that a drag past the edge holds the
    // loupe at the border. For a photo at x 100 and 400 wide, a pointer at 300 gives 0.5, and one
    // at 550 gives 1.125, clamped to 1.
    const double u = std::clamp((at.x() - fitted.x()) / fitted.width(), 0.0, 1.0);
    const double v = std::clamp((at.y() - fitted.y()) / fitted.height(), 0.0, 1.0);
    // The centre is stored in units of the source, so it stays on the same detail when the crop or
    // rotation changes. A position that maps to no source point leaves the centre where it was.
    if (const std::optional<editing::PointD> source = m_model.sourceUnitPoint({u, v}))
        m_model.setLoupeCenter(*source);  // a moved centre repaints through the model
    return true;
}

void EditorCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && moveLoupe(event->position()))
        return;
    QWidget::mousePressEvent(event);
}

void EditorCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no single button, so the held ones are tested here, unlike in
    // mousePressEvent().
    if ((event->buttons() & Qt::LeftButton) && moveLoupe(event->position()))
        return;
    QWidget::mouseMoveEvent(event);
}

void EditorCanvas::setHealZoom(bool fit, double factor)
{
    m_healZoomFit = fit;
    m_healZoomFactor = factor;
    refreshHealWorkspace();
}

void EditorCanvas::refreshHealWorkspace()
{
    const QImage& image = m_model.displayImage();
    // Without a photo the workspace stays hidden even while the heal tool is active, and the sizes
    // below are never computed from a null image.
    const bool healing = m_model.activeTool() == EditorTool::heal && !image.isNull();
    m_heal->setVisible(healing);
    m_healChips->setVisible(healing);
    if (!healing)
        return;
    // Fitted from the image's own size here, not from the model's canvas size as in
    // fittedRectFor(). The zoom multiplies this fitted size and not the photo's pixels: a photo
    // fitted at 600 by 400 is shown at 1200 by 800 for 2×. The result is kept at 1 by 1 or more
    // for a very small canvas.
    const QRectF fitted = canvasFittedRect(QSizeF(image.size()), QSizeF(width(), height()));
    const double zoom = m_healZoomFit ? 1.0 : m_healZoomFactor;
    const QSize shown = (fitted.size() * zoom).toSize().expandedTo(QSize(1, 1));
    m_healImage->setImage(image, shown);
    const QList<QPushButton*> chips = m_healChips->findChildren<QPushButton*>();
    for (QPushButton* chip : chips) {
        // A chip is matched by its label: the factor 4.0 prints as "4", which gives "4×". The
        // labels in the constructor must therefore stay "Fit" or the plain number followed by the
        // sign, or the chosen chip would not light up.
        const QString factor = QString::number(m_healZoomFactor) + QStringLiteral("×");
        const bool selected = chip->text() == QStringLiteral("Fit") ? m_healZoomFit : (!m_healZoomFit && chip->text() == factor);
        chip->setChecked(selected);
        // The chosen zoom reads bold in light blue on its capsule; the others plain white.
        QFont font = editorFont(chip, TextStyle::caption2);
        font.setBold(selected);
        chip->setFont(font);
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { color: rgb(140,204,255); background: transparent; "
                                                      "border: none; padding: 3px 8px; }")
                                     : QStringLiteral("QPushButton { color: rgba(255,255,255,204); background: transparent; "
                                                      "border: none; border-radius: 6px; padding: 3px 8px; }"
                                                      // the faint grey of a pointer over it
                                                      " QPushButton:hover { background: rgba(208,208,208,41); }"));
    }
}

void EditorCanvas::refresh()
{
    refreshParts();
    update();
}

// The children are brought up to date in full, since the crop frame and the overlays' places
// follow the recipe. The canvas itself is repainted only if its drawing differs: turning the
// straighten angle from 2 to 3 degrees in the crop tool does, while a change that leaves these
// values alone does not.
void EditorCanvas::refreshForRecipe()
{
    refreshParts();
    if (recipeDrawing() != m_paintedRecipeDrawing)
        update();
}

// Must name everything paintEvent() takes from the recipe. Something drawn from it but left out
// here would stay stale on screen after a recipe change, as refreshForRecipe() compares nothing
// else.
EditorCanvas::RecipeDrawing EditorCanvas::recipeDrawing() const
{
    RecipeDrawing drawing;
    drawing.fitted = fittedRect();
    if (m_model.activeTool() == EditorTool::crop)
        drawing.cropTurnDegrees = editing::CropGeometry::clampedStraightenDegrees(m_model.recipe().straightenDegrees);
    if (m_model.activeTool() == EditorTool::detail)
        if (const std::optional<editing::RectD> loupe = m_model.loupeDisplayUnitRect())
            drawing.loupe = QRectF(loupe->x, loupe->y, loupe->width, loupe->height);
    return drawing;
}

// Brings the child widgets in line with the model and leaves the repaint of the canvas to the
// caller. placeOverlays() comes last because it measures and stacks what the steps before it have
// filled, shown or hidden.
void EditorCanvas::refreshParts()
{
    const bool noTool = !m_model.activeTool();
    // The handles turn the whole photo, so they appear only over a loaded photo at fit, with no
    // tool in use that would need the corners.
    const bool showHandles = noTool && m_model.zoomMode() == EditorZoomMode::fit && !m_model.displayImage().isNull() &&
                             !m_model.isLoading();
    m_rotateClockwise->setVisible(showHandles);
    m_rotateCounterClockwise->setVisible(showHandles);
    m_refining->setVisible(m_model.isSettling());
    // While an online-only original downloads, its pill with Cancel; while the original is read,
    // the loading pill with its estimate.
    if (m_loading) {
        if (const std::shared_ptr<SinglePhotoDownload>& download = m_model.materializeDownload()) {
            m_loading->showDownload(download->id().toString(), download->byteCount(),
                                    !(download->isApple() && download->isCancelRequested()));
        } else if (m_model.isLoading()) {
            const coreapi::ImageRecord& record = m_model.record();
            // The record's path holds the file system's bytes, and decodeName() turns them into a
            // QString in the platform's way. A size of zero or less counts as unknown and is
            // passed as none.
            m_loading->showLoading(QFile::decodeName(QByteArray::fromStdString(record.filePath)),
                                   record.fileSize > 0 ? std::optional<int64_t>(static_cast<int64_t>(record.fileSize))
                                                       : std::nullopt);
        }
        // Visibility hangs on isLoading() alone. What the pill was last filled with stays in it
        // while hidden and is replaced when loading starts again.
        m_loading->setVisible(m_model.isLoading());
    }
    const QString help = m_showRawFrame ? QStringLiteral("Hide the RAW border") : QStringLiteral("Show the RAW border");
    if (m_isRaw)
        m_badge->setToolTip(help);
    m_rawBorder->setVisible(m_isRaw && m_showRawFrame);
    // Loading is asked before failure, the order paintEvent() also uses for a canvas without a
    // photo, so the spoken state agrees with the one drawn.
    if (m_model.isLoading())
        setAccessibleDescription(QStringLiteral("Opening the photo"));
    else if (m_model.loadFailureMessage())
        setAccessibleDescription(QStringLiteral("Can’t open this photo for editing. ") + *m_model.loadFailureMessage());
    else
        setAccessibleDescription(QString());
    refreshHealWorkspace();
    refreshCompareViews();
    placeOverlays();
}

void EditorCanvas::refreshCompareViews()
{
    using Kind = EditorCanvasView::Kind;
    // The heal workspace takes the place of every view while healing.
    const EditorCanvasView view = m_model.activeTool() == EditorTool::heal
                                      ? EditorCanvasView{}
                                      : editorCanvasView(m_model.compareMode(), m_model.zoomMode(), m_model.originalImage(),
                                                         m_model.displayImage());
    m_split->setVisible(view.kind == Kind::split);
    m_split->setGeometry(rect());
    // The split view is given no image here, as it holds the model itself, so it has to be told to
    // repaint whenever the canvas refreshes.
    m_split->update();
    const bool actual = view.kind == Kind::actual;
    m_actual->setVisible(actual);
    if (!actual)
        return;
    m_actual->setGeometry(rect());
    const QWidget* host = m_model.hostWindow();
    // The document's size depends on the screen's pixel ratio. The host window's ratio is used
    // where there is one, and the canvas's own otherwise.
    const double scale = host ? host->devicePixelRatioF() : devicePixelRatioF();
    m_actual->setDocument(view.photo, actualSizeDocument(view.reference, scale));
}

// The fitted rectangle is reported to the model in window coordinates, so a move without a resize
// changes it as well.
void EditorCanvas::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    placeOverlays();
}

// hideEvent() has taken the reported rectangle back, and showing the canvas again at the same size
// brings no resize that would report it.
void EditorCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeOverlays();
}

// A hidden canvas withdraws both the photo's place and the pointer, so nothing goes on pointing at
// a photo that is not on screen.
void EditorCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_model.setCanvasFittedRectInWindow(std::nullopt);
    m_model.setCanvasPointerInWindow(std::nullopt);
}

void EditorCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The workspace and the border sit in no layout and are sized by hand. This comes before
    // refreshHealWorkspace(), which fits the photo to the new canvas size, and placeOverlays()
    // follows when all sizes are known.
    m_heal->setGeometry(rect());
    m_rawBorder->setGeometry(rect());
    refreshHealWorkspace();
    refreshCompareViews();
    placeOverlays();
}

void EditorCanvas::setTextSizePreference(int64_t textSizePreference)
{
    if (textSizePreference == m_textSize)
        return;
    m_textSize = textSizePreference;
    // The chips get their new height before placeOverlays(), which sizes the bar round them and
    // centres it by the result.
    sizeHealChips();
    refreshHealWorkspace();  // the zoom chips' labels
    placeOverlays();
    update();
}

void EditorCanvas::sizeHealChips()
{
    for (QPushButton* chip : m_healChips->findChildren<QPushButton*>())
        chip->setMinimumHeight(qRound(28 * textScaleForPreference(m_textSize)));
}

void EditorCanvas::styleBadge(int radius)
{
    // A RAW badge gets its room from the margins of its inner layout, 8 and 3, so its sheet adds
    // no padding; a plain badge has no layout and takes the same 8 and 3 from the sheet.
    const QString style = QStringLiteral("QPushButton { color: rgba(255,255,255,217); background: rgba(0,0,0,140); border-radius: %1px;"
                                         " padding: %2; border: 1px solid %3; }")
                              .arg(radius)
                              .arg(m_isRaw ? QStringLiteral("0px") : QStringLiteral("3px 8px"),
                                   m_isRaw ? QStringLiteral("rgba(82,204,117,153)") : QStringLiteral("rgba(255,255,255,38)"));
    // placeOverlays() comes through here at every refresh, move and resize, and setting a style
    // sheet makes Qt style the widget again even when the text is the same.
    if (m_badge->styleSheet() != style)
        m_badge->setStyleSheet(style);
}

// Must run after anything that changes the canvas's size or place, the photo's shape, the tool or
// the text size. Each overlay takes its size before it is moved, because the positions are
// computed from its width and height.
void EditorCanvas::placeOverlays()
{
    const QRectF fitted = fittedRect();
    const double inset = editorColumnSizes(m_textSize).handleInset;
    m_rotateClockwise->resize(m_rotateClockwise->sizeHint());
    m_rotateCounterClockwise->resize(m_rotateCounterClockwise->sizeHint());
    const QSize handle = m_rotateClockwise->size();
    // The handles' centres lie the inset in from the photo's lower corners, and half the handle's
    // size leads from the centre to the top left that move() wants. With the photo's left edge at
    // 100, an inset of 30 and a handle 40 wide, x is 100 + 30 - 20 = 110.
    m_rotateClockwise->move(QPointF(fitted.left() + inset - handle.width() / 2.0, fitted.bottom() - inset - handle.height() / 2.0).toPoint());
    m_rotateCounterClockwise->move(
        QPointF(fitted.right() - inset - handle.width() / 2.0, fitted.bottom() - inset - handle.height() / 2.0).toPoint());
    m_badge->adjustSize();
    // A capsule at any text size: the corners' radius is half the badge's height.
    styleBadge(m_badge->height() / 2);
    // The badge's own margin of 10 inside the corner's 8.
    m_badge->move(width() - m_badge->width() - 18, 18);
    if (m_loading) {
        m_loading->adjustSize();
        const QPoint centred((width() - m_loading->width()) / 2, (height() - m_loading->height()) / 2);
        // The pill is centred over the canvas even when it is the canvas's sibling: move() works
        // in its parent's coordinates, so the point is mapped there first.
        m_loading->move(m_loading->parentWidget() == this ? centred : mapTo(m_loading->parentWidget(), centred));
        // restackOverlays() handles only the canvas's own children, so a pill that sits beside the
        // canvas is raised here.
        if (m_loading->parentWidget() != this)
            m_loading->raise();
    }
    m_refining->adjustSize();
    m_refining->move(width() - m_refining->width() - 10, height() - m_refining->height() - 10);
    m_healChips->adjustSize();
    m_healChips->move((width() - m_healChips->width()) / 2, height() - m_healChips->height() - 10);
    placeCropOverlay(fitted);
    const bool picking = m_model.whiteBalance().resolvedWhiteBalanceScope() && !fitted.isEmpty();
    m_whiteBalanceOverlay->setVisible(picking);
    if (picking)
        m_whiteBalanceOverlay->setGeometry(fitted.toAlignedRect());
    restackOverlays();
    // Where the photo is shown fitted, for the tools that point at it.
    const bool shownFitted = !fitted.isEmpty() && !m_model.isMaterializing() && m_model.activeTool() != EditorTool::heal &&
                             (m_model.zoomMode() == EditorZoomMode::fit || m_model.compareMode() == EditorCompareMode::split);
    // Goes out in the window's coordinates. None withdraws it, for example while healing, when the
    // workspace shows the photo at a place and zoom of its own.
    m_model.setCanvasFittedRectInWindow(shownFitted && window() ? std::optional(QRectF(mapTo(window(), fitted.topLeft().toPoint()),
                                                                                        fitted.size()))
                                                                : std::nullopt);
}

void EditorCanvas::setMaskLayer(QWidget* layer)
{
    // The layer has to be a child of the canvas already, since the stacking compares and raises
    // the children of one parent. It is placed above the crop overlay and below the white-balance
    // surface.
    assert(layer && layer->parentWidget() == this);
    m_maskLayer = layer;
    restackOverlays();
}

void EditorCanvas::restackOverlays()
{
    std::vector<QWidget*> order;  // bottom first; the photo's views are never raised
    // Listed only as a child of the canvas: a sibling's pill would never be found among the
    // canvas's children, and every pass would raise the whole list again.
    if (m_loading && m_loading->parentWidget() == this)
        order.push_back(m_loading);
    order.push_back(m_cropOverlay);
    if (m_maskLayer)
        order.push_back(m_maskLayer);
    // The white-balance surface takes the mask eyedropper's clicks over the mask layer; the badges
    // answer over every tool's layer, and the RAW border lies over all but the format badge.
    order.insert(order.end(),
                 {m_whiteBalanceOverlay, m_rotateClockwise, m_rotateCounterClockwise, m_refining, m_healChips, m_rawBorder, m_badge});
    raiseInTurn(order);
}

void EditorCanvas::placeCropOverlay(const QRectF& fitted)
{
    const bool cropping = m_model.activeTool() == EditorTool::crop && !fitted.isEmpty();
    m_cropOverlay->setVisible(cropping);
    if (!cropping)
        return;
    // The stored crop is a rectangle of the straightened bounds of the turned photo.
    const editing::NegativeConversionRecipe& recipe = m_model.recipe();
    // A quarter turn swaps the sides: a 6000 by 4000 source turned by 90 degrees has w 4000 and h
    // 6000. A turn of 270 counts too, as 270 % 180 is 90, while 0 and 180 leave the sides alone.
    const bool quarter = normalizedDegrees(recipe.rotationDegrees) % 180 == 90;
    const double w = double(quarter ? m_model.fullSourceHeight() : m_model.fullSourceWidth());
    const double h = double(quarter ? m_model.fullSourceWidth() : m_model.fullSourceHeight());
    const double angle = editing::CropGeometry::clampedStraightenDegrees(recipe.straightenDegrees);
    // The frame is in units of the photo's bounds, and a missing or rejected crop leaves it as the
    // whole photo. A valid crop is first turned by the recipe's rotation and only then fitted to
    // the straighten angle, because that step works with the turned sides w and h.
    editing::RectD frame{0, 0, 1, 1};
    if (recipe.cropRect)
        if (const std::optional<editing::RectD> valid = editing::CropGeometry::validatedCropRect(recipe.cropRect->rect()))
            frame = editing::CropGeometry::rotatedRect(*valid, normalizedDegrees(recipe.rotationDegrees));
    // A straightened frame is kept inside the turned photo, as the render crops it.
    if (angle != 0)
        frame = editing::CropGeometry::straightenedCropRect(frame, angle, {w, h});
    std::optional<double> ratio = cropAspectRatio(m_model.cropAspect(), w, h);
    if (ratio && m_model.cropAspect() == EditorCropAspect::original) {
        // The photo's own shape, turned to the frame's: landscape for a frame no taller than wide.
        const editing::SizeD bounds = angle != 0 ? editing::CropGeometry::straightenedCanvasSize({w, h}, angle) : editing::SizeD{w, h};
        // Compared in pixels, as equal units are not equal lengths on the two sides. In bounds of
        // 6000 by 4000 a frame 0.5 wide and 0.6 high is 3000 by 2400, so it is landscape although
        // 0.6 is the larger number.
        const bool landscape = frame.height * bounds.height <= frame.width * bounds.width;
        // A ratio of 1.5 stays 1.5 for a landscape frame and becomes 1 / 1.5, about 0.67, for an
        // upright one. Zero or less gives no fixed ratio and is sorted out before the division.
        ratio = *ratio > 0 ? std::optional(landscape ? std::max(*ratio, 1 / *ratio) : std::min(*ratio, 1 / *ratio)) : std::nullopt;
    }
    // The overlay spans the whole canvas, not just the photo, so the fitted rectangle passed below
    // is in the overlay's own coordinates as well.
    m_cropOverlay->setGeometry(rect());
    m_cropOverlay->setState(fitted, angle, frame, ratio);
}

void EditorCanvas::drawToolFrames(QPainter& painter, const QRectF& fitted) const
{
    QRectF unit;
    if (m_model.activeTool() == EditorTool::detail) {
        // Where the loupe's full-resolution tile lies on the photo.
        const std::optional<editing::RectD> loupe = m_model.loupeDisplayUnitRect();
        if (!loupe)
            return;
        unit = QRectF(loupe->x, loupe->y, loupe->width, loupe->height);
    } else {
        return;
    }
    // Turns units of the photo into canvas points: for a photo at x 100 and 400 wide, a loupe
    // starting at 0.25 begins at 100 + 0.25 × 400 = 200.
    const QRectF shown(fitted.x() + unit.x() * fitted.width(), fitted.y() + unit.y() * fitted.height(), unit.width() * fitted.width(),
                       unit.height() * fitted.height());
    // A blue frame 5 points larger round a green one of the sampled area itself.
    QPen outer(QColor::fromRgbF(0.25f, 0.55f, 1.0f), 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outer.setMiterLimit(10);
    painter.setPen(outer);
    painter.setBrush(Qt::NoBrush);
    // Both pens are 2.5 wide. The outer line, centred 2.5 outside the area, covers 1.25 to 3.75
    // beyond its edge, and the inner one reaches 1.25 beyond it, so the two colours meet without a
    // gap.
    painter.drawRect(shown.adjusted(-2.5, -2.5, 2.5, 2.5));
    QPen inner = outer;
    inner.setColor(QColor::fromRgbF(0.2f, 0.9f, 0.35f));
    painter.setPen(inner);
    painter.drawRect(shown);
}

void EditorCanvas::paintEvent(QPaintEvent*)
{
    // Noted at every paint, before any branch returns, so that refreshForRecipe() compares against
    // what the screen really shows.
    m_paintedRecipeDrawing = recipeDrawing();
    QPainter painter(this);
    // Beneath the split and actual-size views too; the unedited photo alone until the edit arrives.
    const QImage& shown = editorFittedPhoto(m_model.compareMode(), m_model.originalImage(), m_model.displayImage());
    if (!shown.isNull()) {
        const QRectF target = fittedRectFor(shown);
        const double angle = m_model.activeTool() == EditorTool::crop
                                 ? editing::CropGeometry::clampedStraightenDegrees(m_model.recipe().straightenDegrees)
                                 : 0.0;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // An upright photo can be drawn in bands together with its ground. Under a turn the banded
        // drawing falls back to the one painter, so the ground is filled first, while the
        // transform is still upright and covers the whole canvas.
        if (angle == 0) {
            drawImageOnGroundInBands(painter, rect(), kCanvasGrey, target, shown);
        } else {
            painter.fillRect(rect(), kCanvasGrey);
            painter.save();
            // Turns the photo about its own centre: the last translate brings the centre to the
            // origin, the rotation turns it there and the first translate puts it back. QPainter
            // turns clockwise for positive angles, so with the minus a positive straighten angle
            // turns the photo counter-clockwise.
            painter.translate(target.center());
            painter.rotate(-angle);
            painter.translate(-target.center());
            drawImageInBands(painter, target, shown);
            painter.restore();
        }
        drawToolFrames(painter, target);
        // Closed by hand so that slots of framePainted() run with no painter active on the canvas.
        // The signal is sent only after a photo or a first look was drawn, not for the bare grey
        // or a failure text.
        painter.end();
        emit framePainted();
        return;
    }
    painter.fillRect(rect(), kCanvasGrey);
    if (m_model.isLoading()) {  // the loading pill says it, over the first look when there is one
        const QImage& opening = m_model.openingImage();
        if (opening.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(canvasFittedRect(QSizeF(opening.size()), QSizeF(width(), height())), opening);
        painter.end();
        emit framePainted();
        return;
    }
    if (const std::optional<QString>& failure = m_model.loadFailureMessage())
        drawFailure(painter, *failure);
}

void EditorCanvas::drawFailure(QPainter& painter, const QString& message) const
{
    // The title over the whole message, one stack centred in the canvas inside 16 points on each
    // side; the message wraps within the failure width and takes every line its text needs.
    const QString title = QStringLiteral("Can’t open this photo for editing");
    // Kept at 1 or more: a canvas 20 points wide would give 20 - 32 = -12, which is no width to
    // wrap text in.
    const double titleWidth = std::max(1, width() - 32);
    const double messageWidth = std::min(titleWidth, double(editorColumnSizes(m_textSize).failureTextWidth));
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip;
    const QFont titleFont = editorFont(this, TextStyle::body);
    const QFont messageFont = editorFont(this, TextStyle::caption);
    // Stands for no limit on the height, so boundingRect() measures all the wrapped lines. The
    // same flags are used for measuring and drawing, or the lines could break elsewhere than
    // measured.
    const double unbounded = 1e6;
    painter.setFont(titleFont);
    const double titleHeight = painter.boundingRect(QRectF(0, 0, titleWidth, unbounded), flags, title).height();
    painter.setFont(messageFont);
    const double messageHeight = painter.boundingRect(QRectF(0, 0, messageWidth, unbounded), flags, message).height();
    // The 6 is the gap between the two texts. In a canvas 400 high, a title of 20 and a message of
    // 34 make a stack of 60, so it starts at 170 and the message at 196. A stack higher than the
    // canvas gives a negative top and runs over both edges alike.
    const double top = (height() - (titleHeight + 6 + messageHeight)) / 2;
    // Measuring the message left the painter with the message's font, so the title's is set again
    // before it is drawn.
    painter.setFont(titleFont);
    painter.setPen(kFailureTitleGrey);
    painter.drawText(QRectF((width() - titleWidth) / 2, top, titleWidth, titleHeight), flags, title);
    painter.setFont(messageFont);
    painter.setPen(kFailureMessageGrey);
    painter.drawText(QRectF((width() - messageWidth) / 2, top + titleHeight + 6, messageWidth, messageHeight), flags, message);
}

}  // namespace ovelmere
