#include "app/editor/inspector/EditorInlineToolSurfaces.h"

#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "EditingCore/ConversionModels/CropGeometry.h"
#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/inspector/EditorSliderRow.h"
#include "app/editor/inspector/EditorWhiteBalanceControls.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "app/editor/passes/EditorMLRuntimes.h"
#include "app/infrastructure/widgets/SliderAccessible.h"
#include "app/launch/DialogButtonStyles.h"

namespace ovelmere {

namespace {

using editing::NegativeConversionRecipe;

const char* const kPrimary = "color: rgb(235, 235, 235);";
const char* const kSecondary = "color: rgb(170, 170, 170);";
const char* const kTertiary = "color: rgb(120, 120, 120);";

QLabel* captionLabel(const QString& text, const char* style, QWidget* parent, TextStyle textStyle = TextStyle::caption2)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QString::fromLatin1(style));
    setEditorFont(label, textStyle);
    return label;
}

QHBoxLayout* buttonRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    return row;
}

// The heading row: the title and the summary read as one element, named by the surface, with
// the summary as its value.
class InlineToolHeading : public QWidget {
public:
    InlineToolHeading(const QString& accessibilityName, QWidget* parent) : QWidget(parent)
    {
        setAccessibleName(accessibilityName);
    }
    QString value;
};

class InlineToolHeadingAccessible : public QAccessibleWidget {
public:
    explicit InlineToolHeadingAccessible(InlineToolHeading* heading) : QAccessibleWidget(heading, QAccessible::StaticText) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return static_cast<const InlineToolHeading*>(widget())->value;
        return QAccessibleWidget::text(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* inlineToolHeadingAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QWidget"))
        return nullptr;
    auto* heading = dynamic_cast<InlineToolHeading*>(object);
    return heading ? new InlineToolHeadingAccessible(heading) : nullptr;
}

// The preparation bar reads out its share as "NN percent", where a plain progress bar's value
// would be its raw number.
class PreparationBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    int percent = 0;
    QString valueText;
};

QAccessibleInterface* preparationBarAccessibleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QProgressBar"))
        return nullptr;
    auto* bar = dynamic_cast<PreparationBar*>(object);
    if (!bar)
        return nullptr;
    return new SliderAccessible(bar,
                                {.value = [bar] { return double(bar->percent); },
                                 .lower = [] { return 0.0; },
                                 .upper = [] { return 100.0; },
                                 .step = [] { return 0.0; },
                                 .valueText = [bar] { return bar->valueText; },
                                 .set = {}},
                                QAccessible::ProgressBar);
}

constexpr EditorCropAspect kPickerAspects[] = {
    EditorCropAspect::free,          EditorCropAspect::original,   EditorCropAspect::square,     EditorCropAspect::fourByFive,
    EditorCropAspect::fiveBySeven,   EditorCropAspect::twoByThree, EditorCropAspect::sixteenByNine,
    EditorCropAspect::fiveByFour,    EditorCropAspect::sevenByFive, EditorCropAspect::threeByTwo, EditorCropAspect::nineBySixteen};

}  // namespace

// ---------------------------------------------------------------- chrome

EditorInlineToolChrome::EditorInlineToolChrome(const QString& title, const QString& accessibilityName, QWidget* parent)
    : QWidget(parent), m_prominentStyle(kPrimary)
{
    setAccessibleName(accessibilityName);
    setAutoFillBackground(true);
    QPalette ground = palette();
    ground.setColor(QPalette::Window, QColor(26, 26, 26, 77));
    setPalette(ground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 10, 12, 10);
    stack->setSpacing(8);
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(inlineToolHeadingAccessibleFactory); });
    auto* headingRow = new InlineToolHeading(accessibilityName, this);
    headingRow->setObjectName(QStringLiteral("editorInlineToolHeading"));
    m_heading = headingRow;
    auto* heading = new QHBoxLayout(headingRow);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    auto* titleLabel = new QLabel(title, headingRow);
    setEditorFont(titleLabel, [titleLabel] {
        QFont font = editorFont(titleLabel, TextStyle::caption2);
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        return font;
    });
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(181, 181, 181);"));
    m_summary = new QLabel(headingRow);
    setEditorFont(m_summary, [summary = m_summary] { return monospacedDigitFont(editorFont(summary, TextStyle::caption)); });
    m_summary->setAccessibleName(accessibilityName);
    m_summary->hide();
    heading->addWidget(titleLabel);
    heading->addStretch(1);
    heading->addWidget(m_summary);
    stack->addWidget(headingRow);
    m_content = new QVBoxLayout;
    m_content->setSpacing(8);
    stack->addLayout(m_content);
}

void EditorInlineToolChrome::setSummary(const std::optional<QString>& summary, bool prominent, const QString& help)
{
    m_prominent = prominent;
    m_summary->setVisible(summary.has_value());
    m_summary->setText(summary.value_or(QString()));
    m_summary->setAccessibleDescription(summary.value_or(QString()));
    static_cast<InlineToolHeading*>(m_heading)->value = summary.value_or(QString());
    m_summary->setToolTip(help);
    m_summary->setStyleSheet(QString::fromLatin1(prominent ? m_prominentStyle : kTertiary));
}

void EditorInlineToolChrome::paintEvent(QPaintEvent*)
{
    // Hairlines of white at 0.1 along the band's edges.
    QPainter painter(this);
    const QColor hairline(255, 255, 255, 26);
    if (m_topHairline)
        painter.fillRect(QRect(0, 0, width(), 1), hairline);
    painter.fillRect(QRect(0, height() - 1, width(), 1), hairline);
}

QPushButton* EditorInlineToolChrome::addButton(const QString& title, const QString& help)
{
    auto* button = new QPushButton(title, this);
    button->setAccessibleName(title);
    button->setToolTip(help);
    return button;
}

void EditorInlineToolChrome::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_close) {
        m_close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- crop

EditorInlineCropSurface::EditorInlineCropSurface(FloatingImageEditorModel& model, QWidget* parent)
    : EditorInlineToolChrome(QStringLiteral("CROP"), QStringLiteral("Crop and straighten"), parent), m_model(model)
{
    setObjectName(QStringLiteral("editorInlineCropSurface"));
    auto* aspectRow = buttonRow();
    aspectRow->addWidget(captionLabel(QStringLiteral("Aspect"), "color: rgb(181, 181, 181);", this, TextStyle::caption));
    aspectRow->addStretch(1);
    m_aspect = new QComboBox(this);
    followEditorTextScale(m_aspect, [aspect = m_aspect] { aspect->setFixedWidth(qRound(96 * editorTextScale(aspect))); });
    m_aspect->setAccessibleName(QStringLiteral("Aspect"));
    m_aspect->setToolTip(QStringLiteral("Lock the crop to an exact width-to-height ratio"));
    for (EditorCropAspect aspect : kPickerAspects) {
        if (aspect == EditorCropAspect::fiveByFour)
            m_aspect->insertSeparator(m_aspect->count());
        m_aspect->addItem(QString::fromUtf8(cropAspectLabel(aspect)), int(aspect));
    }
    aspectRow->addWidget(m_aspect);
    m_flip = new QToolButton(this);
    m_flip->setText(QStringLiteral("⟲"));
    m_flip->setAccessibleName(QStringLiteral("Flip Crop Aspect"));
    m_flip->setToolTip(QStringLiteral("Swap the locked ratio's width and height — portrait to landscape and back"));
    setEditorButtonStyle(m_flip, EditorHoverIconButtonStyle{});
    aspectRow->addWidget(m_flip);
    content()->addLayout(aspectRow);
    content()->addWidget(captionLabel(QStringLiteral("Drag corners to crop — drag outside the box to straighten"), kSecondary, this));
    auto* buttons = buttonRow();
    m_reset = addButton(QStringLiteral("Reset"), QStringLiteral("Remove the crop and the straighten angle — back to the full frame"));
    m_done = addButton(QStringLiteral("Done"), QStringLiteral("Apply the crop and leave the tool (C or Esc)"));
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    content()->addLayout(buttons);

    connect(m_aspect, &QComboBox::activated, this, [this](int index) {
        m_model.selectCropAspect(EditorCropAspect(m_aspect->itemData(index).toInt()));
    });
    connect(m_flip, &QToolButton::clicked, this, [this] { m_model.flipCropAspect(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model.resetCrop(); });
    connect(m_done, &QPushButton::clicked, this, [this] { m_model.toggleCropTool(); });
    setCloseAction([this] { m_model.closeActiveTool(); });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorInlineCropSurface::refresh);
    connect(&m_model, &FloatingImageEditorModel::cropAspectChanged, this, &EditorInlineCropSurface::refresh);
    refresh();
}

std::optional<QString> EditorInlineCropSurface::straightenSummary(double straightenDegrees)
{
    const double angle = editing::CropGeometry::clampedStraightenDegrees(straightenDegrees);
    if (angle == 0)
        return std::nullopt;
    return QString::asprintf("%.1f°", angle);
}

void EditorInlineCropSurface::refresh()
{
    const NegativeConversionRecipe& recipe = m_model.recipe();
    setSummary(straightenSummary(recipe.straightenDegrees), true, QStringLiteral("Straighten angle — Reset returns it to 0°"));
    const bool hasCrop = recipe.cropRect && editing::CropGeometry::validatedCropRect(recipe.cropRect->rect());
    m_reset->setEnabled(hasCrop || editing::CropGeometry::clampedStraightenDegrees(recipe.straightenDegrees) != 0);
    m_aspect->setCurrentIndex(m_aspect->findData(int(m_model.cropAspect())));
    m_flip->setEnabled(flippedAspect(m_model.cropAspect()).has_value());
}

// ---------------------------------------------------------------- heal

EditorInlineHealSurface::EditorInlineHealSurface(FloatingImageEditorModel& model, QWidget* parent)
    : EditorInlineToolChrome(QStringLiteral("HEAL"), QStringLiteral("Heal brush"), parent), m_model(model)
{
    setObjectName(QStringLiteral("editorInlineHealSurface"));
    m_size = new EditorSliderRow(
        {QStringLiteral("Size"), 4, 60, QStringLiteral("%.0f"), 12, {},
         QStringLiteral("Set the heal brush's radius in points. [ and ] step it smaller and larger.")},
        [this] { return m_model.healBrushRadius(); }, [this](double radius) { m_model.setHealBrushRadius(radius); }, this);
    m_size->setAccessibleName(QStringLiteral("Size"));
    content()->addWidget(m_size);
    auto* buttons = buttonRow();
    m_clear = addButton(QStringLiteral("Clear"), QStringLiteral("Remove every spot heal from this photo — one undo step (Ctrl+Z puts them back)"));
    m_done = addButton(QStringLiteral("Done"), QStringLiteral("Leave the heal brush (H or Esc) — the spots you painted stay"));
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_done);
    content()->addLayout(buttons);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.clearHealSpots(); });
    connect(m_done, &QPushButton::clicked, this, [this] { m_model.toggleHealTool(); });
    setCloseAction([this] { m_model.closeActiveTool(); });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorInlineHealSurface::refresh);
    connect(&m_model, &FloatingImageEditorModel::healBrushRadiusChanged, m_size, &EditorSliderRow::refresh);
    refresh();
}

std::optional<QString> EditorInlineHealSurface::spotSummary(size_t count)
{
    if (count == 0)
        return std::nullopt;
    return count == 1 ? QStringLiteral("1 spot") : QStringLiteral("%1 spots").arg(count);
}

void EditorInlineHealSurface::refresh()
{
    const size_t spots = m_model.recipe().spots.size();
    setSummary(spotSummary(spots), spots >= 1, QStringLiteral("Spot heals on this photo"));
    m_clear->setEnabled(spots >= 1);
}

// ---------------------------------------------------------------- denoise preparation

EditorDenoisePreparationProgressView::EditorDenoisePreparationProgressView(std::optional<Clock::time_point> startedAt, bool isComplete,
                                                                           QWidget* parent)
    : QWidget(parent), m_startedAt(startedAt), m_isComplete(isComplete)
{
    setObjectName(QStringLiteral("editorDenoisePreparation"));
    setAccessibleName(QStringLiteral("Denoise model preparation"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(preparationBarAccessibleFactory); });
    m_bar = new PreparationBar(this);
    m_bar->setAccessibleName(QStringLiteral("Denoise model preparation"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 30); border: none; border-radius: 3px; }"
                                        "QProgressBar::chunk { background: rgb(128, 209, 128); border-radius: 3px; }"));
    stack->addWidget(m_bar);
    stack->addWidget(captionLabel(QStringLiteral("Preparing the denoise model — a one-time setup on this computer…"), kSecondary, this));
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &EditorDenoisePreparationProgressView::tick);
    timer->start(100);
    tick();
}

double EditorDenoisePreparationProgressView::fraction(std::optional<Clock::time_point> startedAt, bool isComplete, Clock::time_point now)
{
    if (isComplete)
        return 1;
    if (!startedAt)
        return 0;
    const double elapsed = std::chrono::duration<double>(now - *startedAt).count();
    return std::min(std::max(elapsed, 0.0) / 40 * 0.9, 0.9);
}

void EditorDenoisePreparationProgressView::tick()
{
    const double f = fraction(m_startedAt, m_isComplete, Clock::now());
    m_bar->setValue(int(std::lround(f * 1000)));
    const int percent = int(std::lround(f * 100));
    auto* bar = static_cast<PreparationBar*>(m_bar);
    if (!bar->valueText.isEmpty() && bar->percent == percent)
        return;
    bar->percent = percent;
    bar->valueText = QString::number(percent) + QStringLiteral(" percent");
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(bar, percent);
        QAccessible::updateAccessibility(&changed);
    }
}

// ---------------------------------------------------------------- detail

EditorInlineDetailSurface::EditorInlineDetailSurface(FloatingImageEditorModel& model, QWidget* parent)
    : EditorInlineToolChrome(QStringLiteral("DETAIL — 1:1"), QStringLiteral("Detail, one to one"), parent), m_model(model)
{
    setObjectName(QStringLiteral("editorInlineDetailSurface"));
    setTopHairline(true);
    setProminentSummaryStyle(kSecondary);
    m_loupe = new QLabel(this);
    m_loupe->setAccessibleName(QStringLiteral("Detail preview"));
    m_loupe->setAlignment(Qt::AlignCenter);
    m_loupe->setFixedSize(256, 256);
    m_loupe->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 89); border-radius: 4px; color: rgb(150, 150, 150);"));
    QFont viewfinder = m_loupe->font();
    viewfinder.setPixelSize(22);
    viewfinder.setWeight(QFont::Light);
    m_loupe->setFont(viewfinder);
    content()->addWidget(m_loupe);
    m_denoise = new EditorSliderRow(
        {QStringLiteral("Denoise"), 0, 100, QStringLiteral("%.0f"), 0, {}, QStringLiteral("Set the strength of noise reduction.")},
        [this] { return m_model.recipe().denoiseAmount; },
        [this](double amount) {
            NegativeConversionRecipe next = m_model.recipe();
            next.denoiseAmount = amount;
            m_model.setRecipeValue(next);
        },
        this);
    m_denoise->setAccessibleName(QStringLiteral("Denoise"));
    content()->addWidget(m_denoise);
    m_chromaOnly = new QCheckBox(QStringLiteral("Chroma only (keep grain)"), this);
    m_chromaOnly->setAccessibleName(QStringLiteral("Chroma only (keep grain)"));
    m_chromaOnly->setToolTip(QStringLiteral("Reduce color noise only, preserving the photograph's luminance grain"));
    m_chromaOnly->setStyleSheet(QString::fromLatin1(kSecondary));
    followEditorTextScale(m_chromaOnly, [box = m_chromaOnly] {
        box->setFont(editorFont(box, TextStyle::caption2));
        box->setMinimumHeight(qRound(28 * editorTextScale(box)));
    });
    applyEditorHoverTint(m_chromaOnly);
    content()->addWidget(m_chromaOnly);
    content()->addWidget(captionLabel(QStringLiteral("Click or drag on the image to move the sample point."), kTertiary, this));
    auto* buttons = buttonRow();
    m_reset = addButton(QStringLiteral("Reset"), QStringLiteral("Return the Detail controls to their opening defaults without closing the loupe"));
    m_cancel = addButton(QStringLiteral("Cancel"), QStringLiteral("Close the loupe and restore the Detail settings from when it opened"));
    m_ok = addButton(QStringLiteral("OK"), QStringLiteral("Apply these Detail settings to the whole photograph and close the loupe"));
    m_ok->setDefault(true);
    applyPrimaryDialogButtonStyle(*m_ok);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    content()->addLayout(buttons);

    connect(m_chromaOnly, &QCheckBox::clicked, this, [this](bool on) {
        NegativeConversionRecipe next = m_model.recipe();
        next.denoiseChromaOnly = on;
        m_model.setRecipeValue(next);
    });
    connect(m_reset, &QPushButton::clicked, this, [this] { m_model.resetDetailControls(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.closeActiveTool(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { m_model.applyDetailSession(); });
    setCloseAction([this] { m_model.closeActiveTool(); });
    connect(&m_model, &FloatingImageEditorModel::recipeChanged, this, &EditorInlineDetailSurface::refresh);
    connect(&m_model, &FloatingImageEditorModel::loupeImageChanged, this, &EditorInlineDetailSurface::refreshLoupe);
    connect(&m_model.mlRuntimes(), &EditorMLRuntimes::stateChanged, this, &EditorInlineDetailSurface::refreshDenoiseState);
    refresh();
    refreshLoupe();
    refreshDenoiseState();
}

void EditorInlineDetailSurface::refreshDenoiseState()
{
    const EditorMLRuntimes& runtimes = m_model.mlRuntimes();
    const EditorMLRuntimes::ModelState state = runtimes.denoiseState();
    m_denoise->setVisible(state == EditorMLRuntimes::ModelState::ready);
    m_chromaOnly->setVisible(state == EditorMLRuntimes::ModelState::ready);
    delete m_preparation;
    m_preparation = nullptr;
    if (state != EditorMLRuntimes::ModelState::preparing)
        return;
    m_preparation = new EditorDenoisePreparationProgressView(runtimes.denoisePreparationStartedAt(),
                                                             runtimes.denoisePreparationIsComplete(), this);
    content()->insertWidget(content()->indexOf(m_chromaOnly) + 1, m_preparation);
}

QString EditorInlineDetailSurface::summary(double denoiseAmount, bool chromaOnly)
{
    if (!(denoiseAmount > 0))
        return QStringLiteral("Off");
    QString text = QStringLiteral("Amount %1").arg(static_cast<long long>(std::trunc(denoiseAmount)));
    if (chromaOnly)
        text += QStringLiteral(" · Chroma only");
    return text;
}

void EditorInlineDetailSurface::refresh()
{
    const NegativeConversionRecipe& recipe = m_model.recipe();
    setSummary(summary(recipe.denoiseAmount, recipe.denoiseChromaOnly), recipe.denoiseAmount > 0);
    m_denoise->refresh();
    m_chromaOnly->setChecked(recipe.denoiseChromaOnly);
    m_chromaOnly->setEnabled(recipe.denoiseAmount != 0);
}

void EditorInlineDetailSurface::refreshLoupe()
{
    const QImage& image = m_model.loupeImage();
    if (image.isNull()) {
        m_loupe->setPixmap({});
        m_loupe->setText(QStringLiteral("⌖"));
        return;
    }
    // The tile fills the square, scaled by whole pixels without smoothing and cropped where it
    // overflows: a 512-pixel loupe fills 256 points pixel for pixel at a scale of 2.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double scale = screen ? screen->devicePixelRatio() : 2.0;
    const QSize square = (QSizeF(m_loupe->size()) * scale).toSize();
    const QImage filled = image.scaled(square, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    // The style sheet rounds only the label's background: the tile is clipped to the same corners.
    QImage rounded(square, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    {
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(square)), 4 * scale, 4 * scale);
        painter.setClipPath(corners);
        painter.drawImage(QPoint(0, 0), filled, QRect((filled.width() - square.width()) / 2, (filled.height() - square.height()) / 2,
                                                      square.width(), square.height()));
    }
    QPixmap pixmap = QPixmap::fromImage(rounded);
    pixmap.setDevicePixelRatio(scale);
    m_loupe->setPixmap(pixmap);
}

// ---------------------------------------------------------------- host

EditorInlineToolHost::EditorInlineToolHost(FloatingImageEditorModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_model, &FloatingImageEditorModel::activeToolChanged, this, &EditorInlineToolHost::refresh);
    refresh();
}

void EditorInlineToolHost::refresh()
{
    // The surface may be running the click that closed it.
    if (m_surface) {
        m_surface->hide();
        m_surface->deleteLater();
        m_surface = nullptr;
    }
    switch (m_model.activeTool().value_or(EditorTool::mask)) {
    case EditorTool::crop: m_surface = new EditorInlineCropSurface(m_model, this); break;
    case EditorTool::heal: m_surface = new EditorInlineHealSurface(m_model, this); break;
    case EditorTool::whiteBalance: m_surface = new EditorInlineWhiteBalanceSurface(m_model, this); break;
    case EditorTool::detail:  // at the end of the inspector's scrolling column instead
    case EditorTool::mask: break;
    }
    if (m_surface)
        layout()->addWidget(m_surface);
    setVisible(m_surface != nullptr);
}

}  // namespace ovelmere
