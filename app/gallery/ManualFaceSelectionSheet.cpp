/*
 * Lets the user drag a box around a face on a picture and hands that box, with a scope, breadth
 * and optional name, to the face search. The canvas turns mouse positions into picture pixels and
 * reports each drag step through its callback, which enables Search only while a box exists. The
 * sheet converts between those pixels and the normalised lower-left form used outside. Search and
 * cancel share one answered flag, so the face search hears a single answer per sheet however the
 * dialog closes.
 */
#include "app/gallery/ManualFaceSelectionSheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/faces/FaceNameSuggestions.h"
#include "app/faces/FaceSheetControls.h"
#include "app/faces/FaceSheetPalette.h"
#include "app/gallery/GalleryFaceSearch.h"

namespace ovelmere {

// The picture with the box being drawn; the box is kept in picture pixels, top-left origin.
class FaceRegionCanvas : public QWidget {
public:
    FaceRegionCanvas(QImage picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(std::move(picture))
    {
        setAccessibleName(QStringLiteral("Photo: drag a box around the face"));
        // Fits the picture into 640 by 640 points, enlarging small ones: 1200x800 becomes 640x427,
        // and so does 300x200. The size is fixed, so scale() stays constant while a box is drawn.
        setFixedSize(m_picture.size().scaled(640, 640, Qt::KeepAspectRatio));
        setCursor(Qt::CrossCursor);
    }

    std::optional<QRectF> box() const { return m_box; }
    void setBox(std::optional<QRectF> box)
    {
        m_box = box;
        update();
    }
    // Points on screen per picture pixel, taken from the width and used for both axes. The
    // fallback of 1.0 for an empty picture keeps the divisions by scale() away from zero.
    double scale() const { return m_picture.width() > 0 ? double(width()) / m_picture.width() : 1.0; }
    QSize pictureSize() const { return m_picture.size(); }
    // Called after each drag step, but not by setBox(), so code that sets a box itself has to
    // update the Search button too.
    std::function<void()> changed{};

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), m_picture);
        if (m_box) {
            painter.setPen(QPen(faces::FaceSheetPalette::accent(), 2));
            const double s = scale();
            painter.drawRect(QRectF(m_box->x() * s, m_box->y() * s, m_box->width() * s, m_box->height() * s));
        }
    }
    // A press only stores the start, in picture pixels, and leaves the old box standing. If the
    // mouse is released on the same spot, drag() sees a zero-sized box and clears it.
    void mousePressEvent(QMouseEvent* event) override { m_start = event->position() / scale(); }
    void mouseMoveEvent(QMouseEvent* event) override { drag(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override { drag(event->position()); }

private:
    // Rebuilds the box from the start point on each move. normalized() allows dragging up or left,
    // and the intersection cuts off what lies outside the picture. At scale 0.5, a press at (100,
    // 100) and a release at (40, 160) give a box at (80, 200) of 120x120 picture pixels; the
    // 12-point minimum is 24 pixels there.
    void drag(QPointF at)
    {
        if (!m_start)
            return;
        const QRectF bounds(QPointF(0, 0), QSizeF(m_picture.size()));
        const QRectF box = QRectF(*m_start, at / scale()).normalized().intersected(bounds);
        // A box under 12 points either way on screen is too small to be a face.
        const double minimum = 12.0 / scale();
        setBox(box.width() >= minimum && box.height() >= minimum ? std::optional(box) : std::nullopt);
        if (changed)
            changed();
    }

    QImage m_picture;
    std::optional<QPointF> m_start{};
    std::optional<QRectF> m_box{};
};

ManualFaceSelectionSheet::ManualFaceSelectionSheet(GalleryFaceSearch& search, const QImage& picture, QWidget* parent)
    : QDialog(parent)
    , m_search(search)
    , m_canvas(new FaceRegionCanvas(picture, this))
{
    setWindowTitle(QStringLiteral("Manually Select Face"));
    setAccessibleName(QStringLiteral("Manually Select Face"));
    setWindowModality(Qt::WindowModal);
    setPalette(faces::FaceSheetPalette::sheetPalette());
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_canvas);
    auto* form = new QFormLayout;
    m_scope = new QComboBox;
    m_scope->addItems({QStringLiteral("Current View"), QStringLiteral("All Photos")});
    m_scope->setCurrentIndex(1);
    m_scope->setAccessibleName(QStringLiteral("Search in"));
    form->addRow(QStringLiteral("Search in:"), m_scope);
    m_breadth = new QComboBox;
    m_breadth->addItems({QStringLiteral("Wide"), QStringLiteral("Medium"), QStringLiteral("Narrow")});
    m_breadth->setCurrentIndex(1);
    m_breadth->setAccessibleName(QStringLiteral("Breadth"));
    form->addRow(QStringLiteral("Breadth:"), m_breadth);
    m_name = new QLineEdit;
    m_name->setAccessibleName(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Name:"), m_name);
    column->addLayout(form);
    m_name->setPlaceholderText(QStringLiteral("Optional person name"));
    auto* buttons = new QDialogButtonBox;
    m_searchButton = new faces::FaceRecognitionButton(QStringLiteral("Search"), faces::FaceRecognitionButton::Role::primary);
    buttons->addButton(m_searchButton, QDialogButtonBox::AcceptRole);
    m_searchButton->setEnabled(false);
    buttons->addButton(new faces::FaceRecognitionButton(QStringLiteral("Cancel"), faces::FaceRecognitionButton::Role::secondary),
                       QDialogButtonBox::RejectRole);
    column->addWidget(buttons);
    // Set only once the button exists, since the callback uses it.
    m_canvas->changed = [this] { m_searchButton->setEnabled(m_canvas->box().has_value()); };
    connect(buttons, &QDialogButtonBox::accepted, this, &ManualFaceSelectionSheet::search);
    connect(buttons, &QDialogButtonBox::rejected, this, &ManualFaceSelectionSheet::cancel);
    // Escape rejects the dialog without going through the button box, so this signal needs its own
    // route to cancel(). The Cancel button can reach cancel() twice; m_answered stops the second
    // run.
    connect(this, &QDialog::rejected, this, &ManualFaceSelectionSheet::cancel);
}

ManualFaceSelectionSheet* ManualFaceSelectionSheet::present(GalleryFaceSearch& search, const QImage& picture,
                                                            QWidget* parent)
{
    auto* sheet = new ManualFaceSelectionSheet(search, picture, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Flips the y axis as it normalises. In a 1000x800 picture, a box at (100, 200) of 300x400 ends at
// y 600, so its lower edge is 1 - 600/800 = 0.25 and the result is (0.1, 0.25, 0.3, 0.5).
std::optional<QRectF> ManualFaceSelectionSheet::normalizedBoundingBox() const
{
    const std::optional<QRectF> box = m_canvas->box();
    const QSize size = m_canvas->pictureSize();
    if (!box || size.isEmpty())
        return std::nullopt;
    return QRectF(box->x() / size.width(), 1.0 - (box->y() + box->height()) / size.height(),
                  box->width() / size.width(), box->height() / size.height());
}

// Inverse of normalizedBoundingBox(): a y of 0.25 and a height of 0.5 in an 800-pixel-high picture
// give a top edge of 0.25 * 800 = 200. The box is neither clamped to the picture nor held to the
// minimum size.
void ManualFaceSelectionSheet::setNormalizedBoundingBox(const QRectF& box)
{
    const QSize size = m_canvas->pictureSize();
    m_canvas->setBox(QRectF(box.x() * size.width(), (1.0 - box.y() - box.height()) * size.height(),
                            box.width() * size.width(), box.height() * size.height()));
    m_searchButton->setEnabled(true);
}

void ManualFaceSelectionSheet::search()
{
    const std::optional<QRectF> box = normalizedBoundingBox();
    if (m_answered || !box)
        return;
    // Must be set before close(): closing a visible QDialog rejects it, and that signal runs
    // cancel(), which would otherwise cancel the very search being started.
    m_answered = true;
    const auto scope = m_scope->currentIndex() == 0 ? FaceRecognitionSearchScope::currentView
                                                    : FaceRecognitionSearchScope::allPhotos;
    // The combo index is cast straight to the enum, so reordering or inserting items in the
    // breadth list changes the value that is sent.
    const auto breadth = static_cast<FaceRecognitionSearchBreadth>(m_breadth->currentIndex());
    const QString trimmed = faces::trimmedText(m_name->text());
    const std::optional<std::string> name = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed.toStdString());
    close();
    m_search.searchManualFaceRegion(*box, scope, breadth, name);
}

void ManualFaceSelectionSheet::cancel()
{
    if (m_answered)
        return;
    m_answered = true;
    close();
    m_search.cancelManualFaceSelection();
}

}  // namespace ovelmere
