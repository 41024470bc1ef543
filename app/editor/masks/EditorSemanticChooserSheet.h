#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QSizeF>
#include <QString>

class QLabel;
class QLineEdit;
class QBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace ovelmere {

class EditorSemanticInstanceController;
class EstimatedProgressStatus;

// "Name This Person": a familiar name for one detected person, saved with the photograph.
class EditorPersonNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit EditorPersonNameDialog(EditorSemanticInstanceController& controller, QWidget* parent = nullptr);

    // Opens for the person at the offset with their current custom name in the field.
    void present(int offset);
    std::optional<int> offset() const { return m_offset; }
    QLineEdit* field() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* defaultNameButton() const { return m_useDefault; }

private:
    void finishWith(const std::optional<QString>& name);

    EditorSemanticInstanceController& m_controller;
    std::optional<int> m_offset{};
    QLineEdit* m_field = nullptr;
    QPushButton* m_useDefault = nullptr;
    QPushButton* m_save = nullptr;
};

// The people and object chooser of the masking workspace, shown while the controller has an
// open session: the caption, the analysis status, the people cards or the region rows, the
// session's message and Cancel. Every control calls one controller operation; the panel is built
// again from the controller's state whenever it changes.
class EditorSemanticChooserSheet : public QFrame {
    Q_OBJECT
public:
    // The time a stage's estimated status starts from when the stage begins; empty: the system clock.
    using Clock = std::function<QDateTime()>;

    explicit EditorSemanticChooserSheet(EditorSemanticInstanceController& controller, QWidget* parent = nullptr, Clock now = {});

    EditorPersonNameDialog* nameDialog() const { return m_dialog; }
    // The interface text scale s: texts and spacings grow by s, pictures by min(s, 1.25).
    void setTextScale(double scale);
    double textScale() const { return m_scale; }
    // The fixed height of the people list for n people at text scale s.
    static double peopleListHeight(int people, double scale = 1.0);
    // The head-shot tile of a person card at text scale s.
    static QSizeF headshotTileSize(double scale = 1.0);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    // The estimated status of one stage, filling from when the stage began in this session.
    EstimatedProgressStatus* estimatedStatus(const QString& label, QWidget* parent);
    void arrangeConfirmation();
    void addPeopleStep(QVBoxLayout& panelColumn, QWidget* host);
    void addRegionStep(QVBoxLayout& column, QWidget* panel);

    EditorSemanticInstanceController& m_controller;
    Clock m_now;
    QWidget* m_content = nullptr;
    EditorPersonNameDialog* m_dialog = nullptr;
    bool m_rebuildQueued = false;
    double m_scale = 1.0;
    QBoxLayout* m_confirmation = nullptr;
    QString m_estimateIdentity{};       // session id and stage of the status this panel shows
    QString m_shownEstimateIdentity{};  // the same of the panel before it
    QDateTime m_estimateStart{};
};

}  // namespace ovelmere
