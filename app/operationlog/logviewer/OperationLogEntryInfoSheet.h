#pragma once

#include <optional>
#include <variant>

#include <QDialog>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogRecords.h"
#include "app/scan/common/CloudFileClass.h"

class QLabel;
class QPushButton;

namespace ovelmere {

// An event's file side by side: what the log recorded when the event was written, and what is
// on disk now (checked once per opening, on the blocking file queue), then the event itself.
// A window-modal sheet over the Logging window; Escape and "Done" close it. Main thread.
class OperationLogEntryInfoSheet : public QDialog {
    Q_OBJECT
public:
    struct Present {
        OperationLogFileFacts facts{};
        CloudFileClass fileClass = CloudFileClass::local;
        bool operator==(const Present&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    using LiveState = std::variant<Present, Loading, NotFound>;

    OperationLogEntryInfoSheet(coreapi::OperationLogEntryRecord entry, QString operationLabel, QWidget* parent);

    const LiveState& live() const { return m_live; }
    // The value of a row, by section title and label ("Now on disk", "Status"); empty when absent.
    QString rowValue(const QString& section, const QString& label) const;
    // Answers for the entry's path: not found without a path or a file, else its facts and class.
    static QCoro::Task<LiveState> checkFileNow(coreapi::OperationLogEntryRecord entry);

private:
    void build();
    void showLive();
    QCoro::Task<void> runCheck();

    coreapi::OperationLogEntryRecord m_entry;
    QString m_operationLabel;
    LiveState m_live = Loading{};
    QWidget* m_liveSection = nullptr;
};

// The words of a severity token with the first letter of each upper-cased: "warning" Warning.
QString severityTitle(const std::string& severity);
// The "Status" wording of a file class.
QString cloudFileClassText(CloudFileClass fileClass);

}  // namespace ovelmere
