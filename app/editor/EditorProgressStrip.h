#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace ovelmere {

class FloatingImageEditorModel;

// The strip under the inspector that shows the window's long work: a busy bar while the photo
// opens, then the operation the progress coordinator presents (message and fraction). Hidden
// while nothing runs.
class EditorProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit EditorProgressStrip(FloatingImageEditorModel& model, QWidget* parent = nullptr);

    QLabel* message() const { return m_message; }
    QProgressBar* bar() const { return m_bar; }

private:
    void refresh();

    FloatingImageEditorModel& m_model;
    QLabel* m_message = nullptr;
    QProgressBar* m_bar = nullptr;
};

}  // namespace ovelmere
