#pragma once

#include <optional>

#include <QLabel>
#include <QWidget>

#include "app/editor/common/EditorModelTypes.h"

class QPainter;
class QPushButton;

namespace ovelmere {

namespace platform {
class Preferences;
}
class FloatingImageEditorModel;

// The vertical scale of a histogram plot: the 99th percentile of the non-empty bins of the drawn
// series (at least 1), so a single tall bin is clipped instead of flattening the rest.
double histogramScale(const HistogramData& data, bool showsRGB);

// The red, green and blue areas screen-blended (or the luminance area alone), each at 0.75
// opacity, over a `size` area from the painter's origin; nothing below one sample.
void paintHistogramSeries(QPainter& painter, QSizeF size, const HistogramData& data, bool showsRGB);

// A title a screen reader announces as a heading.
class EditorHeadingLabel : public QLabel {
    Q_OBJECT
public:
    EditorHeadingLabel(const QString& text, QWidget* parent = nullptr);
};

// The red, green and blue areas screen-blended, or the luminance area alone.
class EditorHistogramPlot : public QWidget {
    Q_OBJECT
public:
    explicit EditorHistogramPlot(QWidget* parent = nullptr);
    void setData(std::optional<HistogramData> data, bool showsRGB);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<HistogramData> m_data{};
    bool m_showsRGB = true;
};

// The inspector's first block: the title, the "RGB"/"LUM" toggle (preference
// "editorHistogramShowsRGB", shared by every editor window) and the plot of the model's histogram.
class EditorHistogramSection : public QWidget {
    Q_OBJECT
public:
    EditorHistogramSection(FloatingImageEditorModel& model, platform::Preferences& preferences, QWidget* parent = nullptr);
    ~EditorHistogramSection() override;

    QLabel* title() const { return m_title; }
    QPushButton* toggle() const { return m_toggle; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    platform::Preferences& m_preferences;
    QLabel* m_title = nullptr;
    QPushButton* m_toggle = nullptr;
    EditorHistogramPlot* m_plot = nullptr;
    uint64_t m_observer = 0;
};

}  // namespace ovelmere
