#include "app/editor/inspector/EditorHistogramSection.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/editor/common/EditorButtonStyles.h"
#include "app/editor/common/EditorHoverTint.h"
#include "app/editor/model/FloatingImageEditorModel.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

const char* const kShowsRGB = "editorHistogramShowsRGB";

// Widgets' own interfaces come first and know only Qt's classes: the heading gets its role here.
QAccessibleInterface* headingAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ovelmere::EditorHeadingLabel") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
    return nullptr;
}

// The view's own default: RGB until the user chooses otherwise.
bool showsRGB(const platform::Preferences& preferences)
{
    const std::optional<nlohmann::json> stored = preferences.value(kShowsRGB);
    return !stored || !stored->is_boolean() || stored->get<bool>();
}

std::vector<const std::array<int64_t, 256>*> drawnSeries(const HistogramData& data, bool showsRGB)
{
    if (showsRGB)
        return {&data.red, &data.green, &data.blue};
    return {&data.luminance};
}

}  // namespace

EditorHeadingLabel::EditorHeadingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(headingAccessibleFactory); });
}

double histogramScale(const HistogramData& data, bool showsRGB)
{
    std::vector<int64_t> counts;
    for (const auto* series : drawnSeries(data, showsRGB))
        for (int64_t count : *series)
            if (count >= 1)
                counts.push_back(count);
    if (counts.empty())
        return 1;
    std::sort(counts.begin(), counts.end());
    const size_t index = std::min(counts.size() - 1, static_cast<size_t>(double(counts.size()) * 0.99));
    return double(std::max<int64_t>(1, counts[index]));
}

EditorHistogramPlot::EditorHistogramPlot(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(88);
    setAccessibleName(QStringLiteral("Histogram"));
}

void EditorHistogramPlot::setData(std::optional<HistogramData> data, bool showsRGB)
{
    m_data = std::move(data);
    m_showsRGB = showsRGB;
    update();
}

void paintHistogramSeries(QPainter& painter, QSizeF size, const HistogramData& data, bool showsRGB)
{
    if (data.sampleCount < 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Screen);
    const double w = size.width();
    const double h = size.height();
    const double scale = histogramScale(data, showsRGB);
    const std::vector<QColor> colours = showsRGB ? std::vector<QColor>{QColor::fromRgbF(0.82f, 0.26f, 0.24f),
                                                                       QColor::fromRgbF(0.34f, 0.72f, 0.32f),
                                                                       QColor::fromRgbF(0.30f, 0.48f, 0.88f)}
                                                 : std::vector<QColor>{QColor::fromRgbF(0.72f, 0.72f, 0.72f)};
    const auto series = drawnSeries(data, showsRGB);
    for (size_t s = 0; s < series.size(); ++s) {
        QPainterPath path(QPointF(0, h));
        const size_t bins = series[s]->size();
        for (size_t k = 0; k < bins; ++k)
            path.lineTo(double(k) * w / double(bins - 1), h * (1 - 0.96 * std::min(double((*series[s])[k]) / scale, 1.0)));
        path.lineTo(w, h);
        path.closeSubpath();
        QColor colour = colours[s];
        colour.setAlphaF(0.75f);
        painter.fillPath(path, colour);
    }
    painter.restore();
}

void EditorHistogramPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath frame;
    frame.addRoundedRect(area, 4, 4);
    painter.fillPath(frame, QColor(0, 0, 0, 89));
    if (m_data && m_data->sampleCount >= 1 && width() > 0 && height() > 0) {
        // The areas screen one another in a clear layer of their own, which then lies over the
        // background as it is: the backdrop takes no part in the blend.
        const qreal ratio = devicePixelRatioF();
        QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter layerPainter(&layer);
        paintHistogramSeries(layerPainter, size(), *m_data, m_showsRGB);
        layerPainter.end();
        painter.setClipPath(frame);
        painter.drawImage(QPointF(0, 0), layer);
        painter.setClipping(false);
    }
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    painter.drawPath(frame);
}

EditorHistogramSection::EditorHistogramSection(FloatingImageEditorModel& model, platform::Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences)
{
    setObjectName(QStringLiteral("editorHistogramSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header: the title alone, then the body of the toggle's row over the plot.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    m_title = new EditorHeadingLabel(QStringLiteral("Histogram"), this);
    // The title in the callout style at the editor's text size, semibold, as the other sections'.
    setEditorFont(m_title, [title = m_title] {
        QFont font = editorFont(title, TextStyle::callout);
        font.setWeight(QFont::DemiBold);
        return font;
    });
    m_title->setAccessibleName(QStringLiteral("Histogram"));
    header->addWidget(m_title);
    header->addStretch(1);
    column->addLayout(header);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 12, 10);
    body->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("editorHistogramToggle"));
    m_toggle->setFlat(true);
    m_toggle->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));  // the inspector's secondary text
    applyEditorHoverTint(m_toggle);
    m_toggle->setAccessibleName(QStringLiteral("Histogram display"));
    m_toggle->setToolTip(QStringLiteral("Switch between RGB overlay and luminance"));
    m_toggle->setWhatsThis(QStringLiteral("Switch between the RGB channel overlay and luminance histogram"));  // the spoken hint
    row->addWidget(m_toggle);
    body->addLayout(row);
    m_plot = new EditorHistogramPlot(this);
    body->addWidget(m_plot);
    column->addLayout(body);

    connect(m_toggle, &QPushButton::clicked, this, [this] {
        m_preferences.setBool(kShowsRGB, !showsRGB(m_preferences));
        refresh();
    });
    connect(&m_model, &FloatingImageEditorModel::histogramChanged, this, &EditorHistogramSection::refresh);
    QPointer<EditorHistogramSection> self(this);
    m_observer = m_preferences.addObserver([self](const std::string& key) {
        if (self && key == kShowsRGB)
            self->refresh();
    });
    refresh();
}

EditorHistogramSection::~EditorHistogramSection()
{
    m_preferences.removeObserver(m_observer);
}

bool EditorHistogramSection::event(QEvent* event)
{
    if (event->type() == editorTextScaleChangeEvent())
        refresh();
    return QWidget::event(event);
}

void EditorHistogramSection::refresh()
{
    const bool rgb = showsRGB(m_preferences);
    // A caption at the editor's text scale, in a target at least 28 points a side at that scale.
    QFont caption = editorFont(m_toggle, TextStyle::caption2);
    caption.setWeight(QFont::DemiBold);
    m_toggle->setFont(caption);
    const int side = qRound(28 * editorTextScale(m_toggle));
    m_toggle->setMinimumSize(side, side);
    m_toggle->setText(rgb ? QStringLiteral("RGB") : QStringLiteral("LUM"));
    m_toggle->setAccessibleDescription(rgb ? QStringLiteral("RGB overlay") : QStringLiteral("Luminance"));
    m_plot->setData(m_model.histogram(), rgb);
}

}  // namespace ovelmere
