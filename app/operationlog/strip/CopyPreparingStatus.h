#pragma once

#include <QWidget>

class QProgressBar;

namespace ovelmere {

// While a copy is planned: a busy bar and "Preparing copy…".
class CopyPreparingStatus : public QWidget {
    Q_OBJECT
public:
    explicit CopyPreparingStatus(double textScale, QWidget* parent = nullptr);
    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar = nullptr;
};

}  // namespace ovelmere
