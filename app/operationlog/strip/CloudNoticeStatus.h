#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

class QLabel;
class QPushButton;

namespace ovelmere {

// After launch: how many catalogued photos are online-only, with Build and dismiss. The
// container's Build clears the count and presents the build plan; dismiss remembers the count.
class CloudNoticeStatus : public QWidget {
    Q_OBJECT
public:
    CloudNoticeStatus(double textScale, std::function<void()> onBuild, std::function<void()> onDismiss,
                      QWidget* parent = nullptr);

    void setCount(int64_t launchCloudNoticeCount);
    // Fonts and spacing follow a new UI text scale; the symbol keeps its size.
    Q_INVOKABLE void setTextScale(double textScale);
    QLabel* text() const { return m_text; }
    QPushButton* buildButton() const { return m_build; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    QLabel* m_text = nullptr;
    QPushButton* m_build = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
