/*
 * Lets the user drag a box around a face on a picture and hands that box to the face search. The
 * canvas paints and forwards the mouse, while the sheet holds the drag: dragTo() turns two canvas
 * points into m_selection, which is painted, and m_box, the normalised form that is searched.
 * Painting, clamping and normalising all start from fittedRect(), so they agree on where the
 * picture lies. The sheet answers the GalleryFaceSearch once, through search() or cancel(), and
 * m_answered blocks a second answer.
 */
#include "app/gallery/faces/ManualFaceSelectionSheet.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "app/faces/FaceNameSuggestions.h"
#include "app/faces/FaceSheetControls.h"
#include "app/faces/FaceSheetPalette.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace P = faces::FaceSheetPalette;

// The picture with the box being drawn. The whole area, letterbox bands included, takes the drag.
class FaceRegionCanvas : public QWidget {
public:
    // The sheet's m_canvas is assigned only after this constructor returns, so nothing here may
    // call fittedRect(), which reads it. The fixed size keeps the picture's rectangle constant, so
    // a stored selection stays aligned with the picture.
    FaceRegionCanvas(ManualFaceSelectionSheet& sheet, QImage picture, QSize size, QWidget* parent)
        : QWidget(parent)
        , m_sheet(sheet)
        , m_picture(std::move(picture))
    {
        setAccessibleName(QStringLiteral("Photo: drag a box around the face"));
        setFixedSize(size);
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        // The clip is set before anything is drawn, so backdrop, picture and selection box are all
        // cut to the rounded corners.
        painter.setClipPath(clip);
        painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.86 * 255))));
        const QRectF fitted = m_sheet.fittedRect();
        // A picture without a size gives an empty rectangle, and only the dark backdrop is drawn.
        if (!fitted.isEmpty())
            painter.drawImage(fitted, m_picture);
        if (m_sheet.m_selection) {
            QColor fill = P::accent();
            fill.setAlphaF(0.18f);
            // The selection is already in canvas coordinates, so it is painted without conversion.
            painter.fillRect(*m_sheet.m_selection, fill);
            painter.setPen(QPen(P::accent(), 2));
            painter.drawRect(*m_sheet.m_selection);
        }
    }
    // A press is the drag's first change: a click without movement leaves an empty selection.
    void mousePressEvent(QMouseEvent* event) override { m_sheet.dragTo(event->position(), event->position()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_sheet.m_dragStart)
            m_sheet.dragTo(*m_sheet.m_dragStart, event->position());
    }
    // Letting go ends the drag but keeps the box, which Search needs afterwards.
    void mouseReleaseEvent(QMouseEvent*) override { m_sheet.endDrag(); }

private:
    ManualFaceSelectionSheet& m_sheet;
    QImage m_picture;
};

ManualFaceSelectionSheet::ManualFaceSelectionSheet(GalleryFaceSearch& search, ManualFaceSelectionRequest request,
                                                   Options options, QWidget* parent)
    : QDialog(parent)
    , m_search(search)
    , m_request(std::move(request))
    , m_options(std::move(options))
{
    setWindowTitle(QStringLiteral("Manually Select Face"));
    setAccessibleName(QStringLiteral("Manually Select Face"));
    setWindowModality(Qt::WindowModal);
    setPalette(P::sheetPalette());
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(faces::styleSheetColour(P::backdrop())));
    setFixedWidth(scaled(900));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("panel"));
    panel->setStyleSheet(QStringLiteral("QFrame#panel { background: %1; border-radius: 12px; }")
                             .arg(faces::styleSheetColour(P::panel())));
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(scaled(16));
    column->setContentsMargins(scaled(20), scaled(20), scaled(20), scaled(20));

    // This must match the column's width inside its margins: 900 - 2 × 20 = 860 at scale 1. The
    // margin is rounded before doubling, as in the layout, so the canvas fills the column exactly.
    const int innerWidth = scaled(900) - 2 * scaled(20);
    auto* title = new QLabel;
    title->setFont(scaledFont(TextStyle::headline, m_options.textScale));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(faces::styleSheetColour(P::primaryText())));
    const QString fileName = QString::fromStdString(m_request.record.fileName);
    // The sheet's width is fixed, so the name is shortened once here; the accessible name keeps it
    // whole.
    title->setText(QFontMetrics(title->font()).elidedText(fileName, Qt::ElideMiddle, innerWidth));
    title->setAccessibleName(fileName);
    column->addWidget(title);

    m_canvas = new FaceRegionCanvas(*this, m_request.sourceImage, QSize(innerWidth, scaled(420)), panel);
    column->addWidget(m_canvas);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(scaled(14));
    // The button ids of this group and the next are cast directly to the enums in the click
    // handlers, and setScope() and setBreadth() look buttons up by the same numbers. Labels, ids
    // and enum values must therefore stay in step.
    controls->addWidget(faces::faceSheetSegmentColumn(QStringLiteral("Scope"), m_scopeButtons,
                                                      {QStringLiteral("Current View"), QStringLiteral("All Photos")},
                                                      {}, 86, int(m_scope), m_options.textScale),
                        0, Qt::AlignBottom);
    controls->addWidget(faces::faceSheetSegmentColumn(
                            QStringLiteral("Results"), m_breadthButtons,
                            {QStringLiteral("Wide"), QStringLiteral("Medium"), QStringLiteral("Narrow")},
                            {faceSearchThresholdHelp(FaceRecognitionSearchBreadth::wide),
                             faceSearchThresholdHelp(FaceRecognitionSearchBreadth::medium),
                             faceSearchThresholdHelp(FaceRecognitionSearchBreadth::narrow)},
                            66, int(m_breadth), m_options.textScale),
                        0, Qt::AlignBottom);
    auto* nameColumn = new QVBoxLayout;
    nameColumn->setSpacing(5);
    nameColumn->addWidget(faces::faceSheetCaption(QStringLiteral("Search Name"), m_options.textScale));
    m_name = new QLineEdit;
    m_name->setPlaceholderText(QStringLiteral("Optional person name"));
    m_name->setAccessibleName(QStringLiteral("Search Name"));
    m_name->setFixedWidth(scaled(220));
    nameColumn->addWidget(m_name);
    controls->addLayout(nameColumn);
    controls->addStretch();
    auto* cancelButton =
        new faces::FaceRecognitionButton(QStringLiteral("Cancel"), faces::FaceRecognitionButton::Role::secondary);
    m_searchButton =
        new faces::FaceRecognitionButton(QStringLiteral("Search"), faces::FaceRecognitionButton::Role::primary);
    controls->addWidget(cancelButton, 0, Qt::AlignBottom);
    controls->addWidget(m_searchButton, 0, Qt::AlignBottom);
    column->addLayout(controls);

    // The idClicked signal comes from clicks, not from setChecked(), so the setter can check the
    // button again without calling itself in a loop.
    connect(m_scopeButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setScope(static_cast<FaceRecognitionSearchScope>(id)); });
    connect(m_breadthButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setBreadth(static_cast<FaceRecognitionSearchBreadth>(id)); });
    connect(m_name, &QLineEdit::textChanged, this, &ManualFaceSelectionSheet::refreshEnabling);
    connect(m_searchButton, &QPushButton::clicked, this, &ManualFaceSelectionSheet::search);
    connect(cancelButton, &QPushButton::clicked, this, &ManualFaceSelectionSheet::cancel);
    // Escape and the window's close button arrive here as a rejection. Closing a visible dialog
    // also rejects it, so the close() in search() leads to cancel() too, and m_answered stops it
    // there.
    connect(this, &QDialog::rejected, this, &ManualFaceSelectionSheet::cancel);
    // The backup service has no signal the sheet can reach; its state is read twice a second.
    m_busyWatch = new QTimer(this);
    m_busyWatch->setInterval(500);
    connect(m_busyWatch, &QTimer::timeout, this, &ManualFaceSelectionSheet::refreshEnabling);
    // Without a callback the busy state cannot change, so the timer stays off.
    if (m_options.backupOrRestoreBusy)
        m_busyWatch->start();
    // No box exists yet, so Search starts disabled.
    refreshEnabling();
}

ManualFaceSelectionSheet* ManualFaceSelectionSheet::present(GalleryFaceSearch& search,
                                                            ManualFaceSelectionRequest request, QWidget* parent,
                                                            Options options)
{
    auto* sheet = new ManualFaceSelectionSheet(search, std::move(request), std::move(options), parent);
    // The returned pointer stops being valid after the sheet closes, so a caller that keeps it
    // needs a guard such as QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QRectF ManualFaceSelectionSheet::fittedImageRect(QSizeF area, QSize source)
{
    // Rejecting sizes of zero here keeps the divisions below defined.
    if (source.width() < 1 || source.height() < 1 || area.width() <= 0 || area.height() <= 0)
        return {};
    // The smaller ratio makes the whole picture fit, and it may exceed 1, so small pictures are
    // enlarged. For an area of 860 × 420 and a source of 4000 × 3000, k = min(0.215, 0.14) = 0.14,
    // which gives 560 × 420 placed at (150, 0).
    const double k = std::min(area.width() / source.width(), area.height() / source.height());
    const double width = source.width() * k;
    const double height = source.height() * k;
    return {(area.width() - width) * 0.5, (area.height() - height) * 0.5, width, height};
}

// Clamping both points first lets a drag begin or end in the letterbox bands. With the picture at
// x 150 to 710, a drag from x = 100 to x = 350 selects 150 to 350. Taking the smaller coordinate
// as the origin makes the drag's direction irrelevant.
QRectF ManualFaceSelectionSheet::selectionRectFor(QPointF start, QPointF current, const QRectF& fitted)
{
    const auto clampX = [&](double x) { return std::min(std::max(x, fitted.left()), fitted.right()); };
    const auto clampY = [&](double y) { return std::min(std::max(y, fitted.top()), fitted.bottom()); };
    const double x0 = clampX(start.x()), x1 = clampX(current.x());
    const double y0 = clampY(start.y()), y1 = clampY(current.y());
    return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
}

// Example: in a picture drawn at (150, 0) with size 560 × 420, the selection (290, 105) of 140 ×
// 105 gives nw = nh = 0.25, nx = 140 / 560 = 0.25 and ny = 1 - 0.25 - 0.25 = 0.5.
std::optional<QRectF> ManualFaceSelectionSheet::normalizedFaceBox(const QRectF& selection, const QRectF& fitted)
{
    if (fitted.width() <= 0 || fitted.height() <= 0)
        return std::nullopt;
    // The minimum is measured on the canvas, not in picture pixels, and does not grow with the
    // text scale. It also turns a plain click, whose selection is 0 × 0, into no box.
    if (selection.width() < 12 || selection.height() < 12)
        return std::nullopt;
    const double nw = selection.width() / fitted.width();
    const double nh = selection.height() / fitted.height();
    if (nw <= 0 || nh <= 0)
        return std::nullopt;
    // The view's origin is at the top left with y downwards; the box's at the lower left.
    const double nx = (selection.left() - fitted.left()) / fitted.width();
    // The flip alone would give the selection's top edge; subtracting the height moves to its
    // bottom edge, where the box has its origin.
    const double ny = 1.0 - (selection.top() - fitted.top()) / fitted.height() - nh;
    const auto unit = [](double value) { return std::clamp(value, 0.0, 1.0); };
    // A selection made by selectionRectFor() already lies within the picture, so for it these
    // limits only absorb rounding.
    return QRectF(unit(nx), unit(ny), std::min(nw, 1.0), std::min(nh, 1.0));
}

QRectF ManualFaceSelectionSheet::fittedRect() const
{
    return fittedImageRect(QSizeF(m_canvas->size()), m_request.sourceImage.size());
}

// The start counts only on the first call of a drag; until endDrag() later calls keep the stored
// one and move just the other corner. Separate drags made from code therefore need endDrag()
// between them.
void ManualFaceSelectionSheet::dragTo(QPointF start, QPointF current)
{
    if (!m_dragStart)
        m_dragStart = start;
    const QRectF fitted = fittedRect();
    m_selection = selectionRectFor(*m_dragStart, current, fitted);
    // The box is replaced on every change, even by none, so a new drag that is too small discards
    // the earlier box and disables Search.
    m_box = normalizedFaceBox(*m_selection, fitted);
    m_canvas->update();
    refreshEnabling();
}

void ManualFaceSelectionSheet::endDrag()
{
    m_dragStart.reset();
}

bool ManualFaceSelectionSheet::canSearch() const
{
    if (!m_box)
        return false;
    // The callback is asked on each call rather than remembered, and an empty one counts as not
    // busy.
    const bool busy = m_options.backupOrRestoreBusy && m_options.backupOrRestoreBusy();
    // A search that would name a person waits for the backup or restore; one without a name does not.
    return !(busy && !faces::trimmedText(m_name->text()).isEmpty());
}

void ManualFaceSelectionSheet::refreshEnabling()
{
    const bool busy = m_options.backupOrRestoreBusy && m_options.backupOrRestoreBusy();
    // Disabling the field keeps its text, so a name typed before the backup or restore began holds
    // Search back until that ends.
    m_name->setEnabled(!busy);
    m_searchButton->setEnabled(canSearch());
}

void ManualFaceSelectionSheet::setScope(FaceRecognitionSearchScope scope)
{
    m_scope = scope;
    // Callers other than the buttons may set the scope, so the matching button is checked here to
    // keep the display in step.
    if (QAbstractButton* button = m_scopeButtons->button(int(scope)))
        button->setChecked(true);
}

void ManualFaceSelectionSheet::setBreadth(FaceRecognitionSearchBreadth breadth)
{
    m_breadth = breadth;
    if (QAbstractButton* button = m_breadthButtons->button(int(breadth)))
        button->setChecked(true);
}

int ManualFaceSelectionSheet::scaled(double points) const
{
    return int(std::lround(points * m_options.textScale));
}

void ManualFaceSelectionSheet::search()
{
    // The button's state can be up to half a second old, so the condition is tested again. It also
    // guarantees that m_box holds a value where it is dereferenced below.
    if (m_answered || !canSearch())
        return;
    // This must be set before close(), whose rejection would otherwise run cancel() and withdraw
    // the request just answered.
    m_answered = true;
    const QString trimmed = faces::trimmedText(m_name->text());
    // A name of nothing but blanks is trimmed to empty and passed as no name.
    const std::optional<std::string> name = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed.toStdString());
    m_search.searchManualFaceRegion(*m_box, m_scope, m_breadth, name);
    close();
}

void ManualFaceSelectionSheet::cancel()
{
    if (m_answered)
        return;
    // Set first for the same reason as in search(): close() can lead back into this method.
    m_answered = true;
    m_search.cancelManualFaceSelection();
    close();
}

}  // namespace ovelmere
