#pragma once

#include <vector>

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace ovelmere {

// The "Adjust" chooser of the tone curve and the grading wheels: the caption and a row of
// segments, in the first of its label forms that fits the width, else a borderless pull-down
// "Adjust · <title>" whose items carry the check mark on the current choice.
class EditorAdjustPicker : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        QString title;                 // the pull-down's item and label
        std::vector<QString> segments;  // the segment label of each form, widest first
        QString help;                  // every segment's tooltip while this choice is current
    };

    EditorAdjustPicker(std::vector<Choice> choices, const QString& menuHelp, QWidget* parent = nullptr);

    void setCurrent(int index);
    int current() const { return m_current; }
    // The label form shown: an index into each choice's segments, or the number of forms for the
    // pull-down.
    int form() const { return m_form; }
    int formCount() const { return m_formCount; }
    QPushButton* segment(int index) const { return m_segments[size_t(index)]; }
    QToolButton* menuButton() const { return m_menu; }
    QSize minimumSizeHint() const override;

signals:
    void chosen(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    std::vector<Choice> m_choices;
    int m_formCount;
    int m_current = 0;
    int m_form = 0;
    QLabel* m_caption = nullptr;
    std::vector<QPushButton*> m_segments{};
    std::vector<QAction*> m_items{};
    QToolButton* m_menu = nullptr;
};

}  // namespace ovelmere
