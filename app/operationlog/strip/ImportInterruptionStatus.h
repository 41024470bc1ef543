#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "app/operationlog/records/StripServiceStates.h"

class QLabel;
class QPushButton;

namespace ovelmere {

class ImportInterruptionNotice;

std::string importInterruptionMessage(const std::optional<ImportInterruptionPending>& pending);

// The notice of an import that did not finish, with "Import Again…" (dimmed while the container
// says importing is not possible) and dismiss, which forgets the notice for good. Main thread.
class ImportInterruptionStatus : public QWidget {
    Q_OBJECT
public:
    ImportInterruptionStatus(double textScale, ImportInterruptionNotice& notice, bool importDisabled,
                             std::function<void()> onImportAgain, QWidget* parent = nullptr);

    // The container's say on whether importing is possible now.
    void setImportDisabled(bool disabled);
    // Fonts and spacing follow a new UI text scale; the symbol keeps its size.
    Q_INVOKABLE void setTextScale(double textScale);

    QLabel* message() const { return m_message; }
    QPushButton* importButton() const { return m_import; }
    QPushButton* dismissButton() const { return m_dismiss; }

private:
    void refresh();

    ImportInterruptionNotice& m_notice;
    QLabel* m_message = nullptr;
    QPushButton* m_import = nullptr;
    QPushButton* m_dismiss = nullptr;
};

}  // namespace ovelmere
