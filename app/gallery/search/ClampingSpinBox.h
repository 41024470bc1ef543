#pragma once

#include <QSpinBox>

namespace ovelmere {

// A threshold field whose typed text is clamped into its range when editing ends, as its steps
// are: "15" in 1-10 becomes 10, "-5" in 0-100 becomes 0. Any whole number may be typed meanwhile.
class ClampingSpinBox : public QSpinBox {
public:
    explicit ClampingSpinBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;
};

}  // namespace ovelmere
