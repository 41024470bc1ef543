#pragma once

#include <QColor>
#include <QWidget>

namespace ovelmere {

// A rectangle with rounded corners filled with one colour, behind the sheet's card, lists and
// report. Painted, not styled: a style sheet would take the dark palette away from everything
// inside. Main thread.
class WholeMachineRoundedPanel : public QWidget {
    Q_OBJECT
public:
    WholeMachineRoundedPanel(QColor fill, int radius, QWidget* parent = nullptr);

    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    int m_radius;
};

}  // namespace ovelmere
