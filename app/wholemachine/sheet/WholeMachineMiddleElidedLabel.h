#pragma once

#include <QLabel>

namespace ovelmere {

// A one-line plain-text label that shortens its text in the middle ("…") to the width it is
// given, in its own font, again at every resize. `text()` and the accessible name keep the whole
// text; the tooltip shows it while it is shortened. It can shrink to an ellipsis, so a row gives
// it what its other items leave. Main thread.
class WholeMachineMiddleElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WholeMachineMiddleElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as drawn at the label's current width.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();
};

}  // namespace ovelmere
