#pragma once

#include <string>

#include <QWidget>

#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QProgressBar;

namespace ovelmere {

std::string stackSplitText(const StackSplitState& splitter);
double stackSplitFraction(const StackSplitState& splitter);

// The one-time pass that separates similar-photo stacks mixing JPEG and RAW files. No control.
class SimilarStackFileTypeSplitStripStatus : public QWidget {
    Q_OBJECT
public:
    explicit SimilarStackFileTypeSplitStripStatus(double textScale, QWidget* parent = nullptr);

    void setState(const StackSplitState& splitter);
    // Fonts, spacing and the bar's width follow a new UI text scale.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_text = nullptr;
};

}  // namespace ovelmere
