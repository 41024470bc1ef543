#pragma once

#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;

namespace ovelmere {

// The foot of the Processing Status panel: the note that closing stops nothing, and "Close".
class ProcessingStatusFooter : public QWidget {
    Q_OBJECT
public:
    ProcessingStatusFooter(std::function<void()> close, double textScale, QWidget* parent = nullptr);

    // Follows a change of the text size while the panel is open.
    void setTextScale(double textScale);

    QLabel* note() const { return m_note; }
    QPushButton* closeButton() const { return m_close; }

private:
    QLabel* m_note = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace ovelmere
