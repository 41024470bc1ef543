#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ovelmere {

// The shape the download and cache-build strip items share: a bar 180 wide, one line of
// text and Cancel, side by side. Each item connects Cancel to its own rule. Main thread.
class CancellableProgressItem : public QWidget {
    Q_OBJECT
public:
    // Fonts, spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    CancellableProgressItem(const QString& accessibleName, const QString& barAccessibleName, bool tintedBar,
                            double textScale, QWidget* parent);
    // Shows `text`, which is also what a screen reader says of it, and the bar at `fraction` (0 to 1).
    void showProgress(const QString& text, double fraction);

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace ovelmere
