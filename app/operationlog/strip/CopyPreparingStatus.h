#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace ovelmere {

// While a copy is planned: a busy bar and "Preparing copy…".
class CopyPreparingStatus : public QWidget {
    Q_OBJECT
public:
    explicit CopyPreparingStatus(double textScale, QWidget* parent = nullptr);
    // Fonts, spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
};

}  // namespace ovelmere
