#pragma once

#include <functional>

#include <QWidget>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace ovelmere {

// The strip a tab shows while its Select All could not read the catalogue: a divider, then on a
// grey row a warning symbol, the notice and a dismiss button that calls `onDismiss`. Its text,
// spacing and padding follow the text scale.
class SelectAllReadFailedStatus : public QWidget {
    Q_OBJECT
public:
    SelectAllReadFailedStatus(double textScale, std::function<void()> onDismiss, QWidget* parent = nullptr);

    static const char* notice();
    Q_INVOKABLE void setTextScale(double scale);

private:
    QWidget* m_row = nullptr;
    QBoxLayout* m_rowLayout = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
