#pragma once

#include <functional>

#include <QWidget>

namespace ovelmere {

// Where the knob sits (0…1 of the usable width) for a value in [lower, upper]; 0 when the range is empty.
double sliderFraction(double value, double lower, double upper);
// The value for a drag at `x` in a slider `width` wide: snapped to `step`, clamped to the range.
double sliderValueForDrag(double x, double width, double knobDiameter, double lower, double upper, double step);

// A horizontal slider drawn as a bevelled groove with a raised round knob, for choosing a size.
// Dragging or the arrow keys move the value in steps; Home and End go to the ends. Screen readers
// meet a slider with its range and value, said by `setValueText`'s function (the number itself
// unless one is set), which they can also set. It stands as tall as its knob, and taller by the
// room given for the knob's shadow.
class BeveledSizeSlider : public QWidget {
    Q_OBJECT
public:
    // The room a slider may keep above and below its knob so that the knob's shadow is not cut
    // off; a layout that centres the slider takes it from its own margins.
    static constexpr int kShadowRoom = 5;

    BeveledSizeSlider(double lower, double upper, double step, QWidget* parent = nullptr);

    double value() const { return m_value; }
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    double step() const { return m_step; }
    void setValueText(std::function<QString(double)> text) { m_valueText = std::move(text); }
    QString valueText() const;
    bool isDragging() const { return m_dragging; }
    void setValue(double value);
    void setTrackHeight(double points) { m_trackHeight = points; update(); }
    void setKnobDiameter(double points);
    // Room above and below the knob for its shadow; none at first.
    void setShadowRoom(int points);
    QSize sizeHint() const override;

signals:
    void valueChanged(double value);
    // When a drag is over, also a cancelled one and when the slider goes away: callers tolerate repeats.
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(double x);
    void endDrag();

    double m_lower = 0;
    double m_upper = 1;
    double m_step = 1;
    double m_value = 0;
    double m_trackHeight = 6;
    double m_knobDiameter = 20;
    int m_shadowRoom = 0;
    bool m_dragging = false;
    std::function<QString(double)> m_valueText{};
};

}  // namespace ovelmere
