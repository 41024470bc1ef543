#pragma once

#include <QWidget>

class QAction;
class QMenu;
class QToolButton;

namespace ovelmere {

class FloatingImageEditorModel;

// A "Starting Point" row: the caption, then a borderless pull-down showing the current choice.
// The current choice's item carries the check mark; while the choice is "Custom" the menu ends
// with a divider and the inert text "Custom".
class EditorStartingPointRow : public QWidget {
    Q_OBJECT
public:
    QToolButton* menuButton() const { return m_button; }
    QMenu* menu() const { return m_menu; }
    // The title the pull-down shows.
    QString currentText() const;
    // The item with this title (the inert "Custom" included); null when there is none.
    QAction* action(const QString& title) const;

protected:
    EditorStartingPointRow(const QString& accessibleName, const QString& help, QWidget* parent);
    // An item choosing `data`; its check mark follows the current choice.
    QAction* addChoice(const QString& title, int data, const QString& help);
    // Shows the current choice; `data` matching no item (custom) shows the trailing "Custom".
    void showCurrent(const QString& title, int data, bool isCustom);

    QToolButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_customDivider = nullptr;
    QAction* m_custom = nullptr;
};

// The tone starting-point row: the nine presets; a choice applies as one undo step.
class EditorToneStartingPointMenu : public EditorStartingPointRow {
    Q_OBJECT
public:
    explicit EditorToneStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    FloatingImageEditorModel& m_model;
};

// The colour starting-point row at the top of "Color": As Shot, the measured presets and
// "Pick Neutral…", which arms the photo's eyedropper. Its menu is disabled while a measurement runs.
class EditorColorStartingPointMenu : public EditorStartingPointRow {
    Q_OBJECT
public:
    static constexpr int pickNeutralData = -1;
    explicit EditorColorStartingPointMenu(FloatingImageEditorModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    FloatingImageEditorModel& m_model;
};

}  // namespace ovelmere
