/*
 * Draws the status band and decides which of its three stacked pages is in front: a progress row,
 * the denoise preparation or an empty page. Changes of tool, progress or runtime state all lead to
 * one refresh, which reads the model afresh and gives a presented operation priority over the
 * preparation. The row's bar is custom-painted and animated, and the row presents itself to screen
 * readers as a single progress element. Sizes and fonts are set in one place, which runs again
 * when the text scale or the failure state changes.
 */
#include "app/editor/inspector/EditorStatusStrip.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/inspector/EditorInlineToolSurfaces.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/infrastructure/widgets/AccessibilityHidden.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/SliderAccessible.h"

namespace ovelmere {

namespace {

const QColor kBackground(56, 56, 56);
const QColor kEdge(26, 26, 26);
// A string, since it only goes into style sheets; the green and amber are also painted as the
// bar's fill and so are colours.
const QString kText = QStringLiteral("rgb(224, 224, 224)");
const QColor kGreen(51, 240, 97);
const QColor kAmber(201, 151, 75);

// The bar: a black track in a one-pixel white outline with rounded corners, the fill clipped to
// that shape, so a thin fill keeps the track's curve and a square trailing edge.
class StripBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

    // The radius is kept as a dynamic property, which paintEvent reads back; the update is needed
    // because neither change repaints by itself.
    void setLook(const QColor& fill, double radius)
    {
        m_fill = fill;
        setProperty("cornerRadius", radius);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = property("cornerRadius").toDouble();
        // Half a pixel in on each side, so that the one-pixel pen covers whole pixels and is not
        // cut off at the widget's edge.
        const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(outline, radius, radius);
        painter.fillPath(shape, Qt::black);
        // At least 1, so an empty range does not divide by zero. The clamp below also covers a
        // reset bar: value -1 in 0 to 1000 gives -0.001, drawn as 0.
        const int span = std::max(maximum() - minimum(), 1);
        const double fraction = std::clamp(double(value() - minimum()) / span, 0.0, 1.0);
        painter.save();
        painter.setClipPath(shape);
        // From the leading edge: the right one in a right-to-left layout.
        const double filled = outline.width() * fraction;
        // With an outline 200 wide and a fraction of 0.25 the fill is 50 wide, starting at the
        // left edge, or 50 before the right edge when mirrored.
        const double start = layoutDirection() == Qt::RightToLeft ? outline.right() - filled : outline.left();
        painter.fillRect(QRectF(start, outline.top(), filled, outline.height()), m_fill);
        // Lifts the clip before the outline is drawn; under it the outer half of the white line
        // would be lost.
        painter.restore();
        painter.setPen(QPen(Qt::white, 1));
        painter.drawPath(shape);
    }

private:
    QColor m_fill;
};

// The progress row: its message, percentage and bar are one element to a screen reader, named
// by the message, whose value is the percentage (in words, or "Failed").
class ProgressRow : public QWidget {
public:
    using QWidget::QWidget;
    // Both are written by showRow and read back by the accessible interface whenever it is
    // queried.
    double percent = 0;
    QString valueText;
};

// A read-only value from 0 to 100: the step is zero and no setter is given. Reporting no children
// keeps the message, percentage and bar from appearing as separate elements below the row.
class ProgressRowAccessible : public SliderAccessible {
public:
    explicit ProgressRowAccessible(ProgressRow* row)
        : SliderAccessible(row,
                           {.value = [row] { return row->percent; },
                            .lower = [] { return 0.0; },
                            .upper = [] { return 100.0; },
                            .step = [] { return 0.0; },
                            .valueText = [row] { return row->valueText; },
                            .set = {}},
                           QAccessible::ProgressBar)
    {
    }

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// ProgressRow has no Q_OBJECT, so its meta-object gives the class name "QWidget". Every plain
// widget arrives under that name too, hence the dynamic_cast; null leaves the others to Qt's own
// interfaces.
QAccessibleInterface* progressRowAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget"))
        return nullptr;
    auto* row = dynamic_cast<ProgressRow*>(object);
    return row ? new ProgressRowAccessible(row) : nullptr;
}

// The band's background and the line along its top edge.
class StripBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kBackground);
        painter.fillRect(QRect(0, 0, width(), 1), kEdge);
    }
};

}  // namespace

// Anything not finite, positive infinity included, reads as "0%". Otherwise 0.426 gives "43%" and
// 1.4 gives "100%".
QString EditorStatusStrip::percentText(double fraction)
{
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    return QString::number(std::lround(clamped * 100)) + QStringLiteral("%");
}

EditorStatusStrip::EditorStatusStrip(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("editorStatusStrip"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* band = new StripBackground(this);
    outer->addWidget(band);
    m_inset = new QVBoxLayout(band);
    m_pages = new QStackedWidget(band);
    m_inset->addWidget(m_pages);

    // The static makes the installation run once for the process, however many strips are built.
    static const bool faceInstalled = (QAccessible::installFactory(progressRowAccessibleFactory), true);
    (void)faceInstalled;
    m_row = new ProgressRow(m_pages);
    // A face made while the row was still a plain widget (a listening reader asks as it is built)
    // is dropped, so that the next query makes the row's own.
    if (QAccessibleInterface* early = QAccessible::queryAccessibleInterface(m_row);
        early && !dynamic_cast<ProgressRowAccessible*>(early))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(early));
    m_rowStack = new QVBoxLayout(m_row);
    m_rowStack->setContentsMargins(0, 0, 0, 0);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_icon = new QLabel(m_row);
    hideFromAccessibility(*m_icon);
    // The limit of two lines matches the fixed height that applyTextScale gives this label; change
    // both together.
    m_message = new LineLimitedLabel(2, m_row);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(kText));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_percentage = new QLabel(m_row);
    line->addWidget(m_icon);
    line->addWidget(m_message, 1);
    line->addSpacing(6);
    line->addWidget(m_percentage);
    m_rowStack->addLayout(line);
    m_bar = new StripBar(m_row);
    m_bar->setTextVisible(false);
    // Steps of a tenth of a percent, finer than the text, so that the animated fill moves
    // smoothly.
    m_bar->setRange(0, 1000);
    m_bar->setAccessibleName(QStringLiteral("Progress"));
    m_rowStack->addWidget(m_bar);
    m_barAnimation = new QPropertyAnimation(m_bar, "value", m_bar);
    m_barAnimation->setDuration(160);
    m_barAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_pages->addWidget(m_row);

    m_preparationPage = new QWidget(m_pages);
    m_preparationLayout = new QVBoxLayout(m_preparationPage);
    m_preparationLayout->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_preparationPage);
    m_empty = new QWidget(m_pages);
    m_pages->addWidget(m_empty);

    // Comes after all three pages are built, because applyTextScale uses the labels, the bar and
    // the preparation page without null checks.
    followEditorTextScale(this, [this] { applyTextScale(); });

    // The active tool counts because the preparation is not shown while the detail tool is active.
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorStatusStrip::refresh);
    connect(&m_model.editorProgress(), &EditorProgressCoordinator::presentationChanged, this, &EditorStatusStrip::refresh);
    connect(&m_model.mlRuntimes(), &EditorMLRuntimes::stateChanged, this, &EditorStatusStrip::refresh);
    // The signals only report later changes, so the state at construction has to be read here.
    refresh();
}

void EditorStatusStrip::refresh()
{
    const EditorMLRuntimes& runtimes = m_model.mlRuntimes();
    const bool preparing = runtimes.denoiseState() == EditorMLRuntimes::ModelState::preparing &&
                           m_model.activeTool() != EditorTool::detail;
    // The view exists only while its page is due. Deleting it also takes it out of the layout, and
    // clearing the pointer keeps preparationView() from returning a dead object.
    if (!preparing || m_model.editorProgress().presentation()) {
        delete m_preparation;
        m_preparation = nullptr;
    }
    if (const auto& presentation = m_model.editorProgress().presentation()) {
        showRow(presentation->message, presentation->fraction, presentation->isComplete,
                presentation->outcome == EditorProgressOutcome::failure);
        return;
    }
    if (preparing) {
        showPreparation();
        return;
    }
    m_pages->setCurrentWidget(m_empty);
}

void EditorStatusStrip::showRow(const QString& message, double fraction, bool isComplete, bool failed)
{
    // The mark appears only on a complete presentation; `failed` merely picks which mark and
    // colour it has.
    m_icon->setVisible(isComplete);
    m_icon->setText(failed ? QStringLiteral("✖") : QStringLiteral("✔"));
    m_icon->setStyleSheet(QStringLiteral("color: %1;").arg((failed ? kAmber : kGreen).name()));
    m_message->setText(message);
    // The bold figures and the bar's colour are set in applyTextScale, so it has to run when the
    // failure state flips. Other updates skip that costlier pass.
    if (failed != m_failed) {
        m_failed = failed;
        applyTextScale();
    }
    m_percentage->setText(failed ? QStringLiteral("FAILED") : percentText(fraction));
    m_percentage->setStyleSheet(QStringLiteral("color: %1;").arg(failed ? kAmber.name() : kText));
    // A failure fills the whole bar, in amber, however far the work had come. Otherwise a fraction
    // of 0.4256 becomes bar value 426.
    const double shown = failed ? 1.0 : (std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0);
    animateBarTo(int(std::lround(shown * 1000)));
    // Drops the "%" and adds the word, so "43%" is spoken as "43 percent".
    const QString value = failed ? QStringLiteral("Failed") : percentText(fraction).chopped(1) + QStringLiteral(" percent");
    m_row->setAccessibleName(message);
    auto* row = static_cast<ProgressRow*>(m_row);
    // Progress may arrive far more often than the whole percent changes; comparing the spoken text
    // keeps a screen reader from hearing the same value again.
    if (row->valueText != value) {
        row->valueText = value;
        row->percent = failed ? 100.0 : double(std::lround(shown * 100));
        // The row's fields are set before this event, since a reader may answer it by querying the
        // value at once.
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(m_row, row->percent);
            QAccessible::updateAccessibility(&changed);
        }
    }
    m_pages->setCurrentWidget(m_row);
}

void EditorStatusStrip::animateBarTo(int value)
{
    // Starting again on each refresh would restart the easing every time and hold the bar back
    // from its target.
    if (m_barAnimation->state() == QAbstractAnimation::Running && m_barAnimation->endValue().toInt() == value)
        return;
    m_barAnimation->stop();
    const int from = std::max(m_bar->value(), m_bar->minimum());  // a reset bar reads below its range
    // Nothing to animate, but the value is still set: a reset bar at -1 with target 0 arrives here
    // with `from` at 0 and must be brought into range.
    if (from == value) {
        m_bar->setValue(value);
        return;
    }
    m_barAnimation->setStartValue(from);
    m_barAnimation->setEndValue(value);
    m_barAnimation->start();
}

// Vertical sizes grow with the scale while the side insets stay at 14: at a scale of 1.25 the top
// and bottom insets are 11 and the bar is 16 high.
void EditorStatusStrip::applyTextScale()
{
    const double scale = editorTextScale(this);
    const int vertical = qRound(9 * scale);
    m_inset->setContentsMargins(14, vertical, 14, vertical);
    m_rowStack->setSpacing(qRound(6 * scale));
    QFont medium = editorFont(m_message, TextStyle::caption);
    medium.setWeight(QFont::Medium);
    m_message->setFont(medium);
    // Room for two lines, however short the message: the band's height never changes.
    const int twoLines = m_message->fontMetrics().lineSpacing() * 2;
    m_message->setMinimumHeight(twoLines);
    m_message->setMaximumHeight(twoLines);
    // Digits of equal width keep the percentage from shifting sideways as it counts up.
    QFont figures = monospacedDigitFont(editorFont(m_percentage, TextStyle::caption));
    figures.setBold(m_failed);
    m_percentage->setFont(figures);
    m_bar->setFixedHeight(qRound(13 * scale));
    static_cast<StripBar*>(m_bar)->setLook(m_failed ? kAmber : kGreen, 4 * scale);
    // The preparation page holds its row's height at fraction 0 even while empty, so that showing
    // the preparation never grows the band.
    {
        // A throwaway view, measured and destroyed at the end of this block. It is parented to the
        // page so that it takes on the inherited font and style, and polished first so that the
        // size hint reflects them.
        EditorDenoisePreparationProgressView probe(std::nullopt, false, m_preparationPage);
        probe.ensurePolished();
        m_preparationPage->setMinimumHeight(probe.sizeHint().height());
    }
    // A page not shown tells its layout nothing of new sizes: every layout measures again.
    for (QLayout* layout : findChildren<QLayout*>())
        layout->invalidate();
}

// Runs on each refresh while the preparation is due, so the view is replaced each time and a
// pointer from preparationView() must not be kept across refreshes.
void EditorStatusStrip::showPreparation()
{
    const EditorMLRuntimes& runtimes = m_model.mlRuntimes();
    delete m_preparation;  // a new view picks up the current start time and completion
    m_preparation = new EditorDenoisePreparationProgressView(runtimes.denoisePreparationStartedAt(),
                                                             runtimes.denoisePreparationIsComplete(), m_preparationPage);
    m_preparationLayout->addWidget(m_preparation);
    m_pages->setCurrentWidget(m_preparationPage);
}

}  // namespace ovelmere
