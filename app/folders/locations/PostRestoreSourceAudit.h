#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/folders/locations/SourceReachability.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

struct SourceAuditEntry {
    std::string path{};
    SourceLocationStatus status = SourceLocationStatus::moved;
    bool operator==(const SourceAuditEntry&) const = default;
};

// Tells the user once, after a restore, which source folders the restored catalogue cannot
// reach: the first applied sweep that finds broken roots records a "restore" run with one
// warning per folder and shows an alert; two clean sweeps in a row end the audit silently.
// Armed by the preference "postRestoreSourceAuditPending", which it clears before it reports.
// Main thread.
class PostRestoreSourceAudit {
public:
    static constexpr const char* kPendingKey = "postRestoreSourceAuditPending";

    struct Hooks {
        QPointer<QWidget> window{};
        // Records the entries in the operation log; returns at once (the recording runs as a task).
        std::function<void(std::vector<SourceAuditEntry>)> record{};
        std::function<void()> showOperationLog{};
        // The alert; answers whether the user chose "View Logging". The modal alert by default.
        std::function<bool(const std::vector<SourceAuditEntry>&)> ask{};
    };

    PostRestoreSourceAudit(platform::Preferences& preferences, Hooks hooks);

    // After every applied sweep, with its broken roots.
    void check(const BrokenSourceRoots& brokenRoots);

    // Sorted by path the way a file manager sorts names ("Photos 2" before "Photos 10").
    static std::vector<SourceAuditEntry> auditList(const BrokenSourceRoots& brokenRoots);
    static QString alertMessage(size_t count);
    static QString alertInformativeText(size_t count);
    static QString alertListText(const std::vector<SourceAuditEntry>& entries);
    static QString runSummary(size_t count);
    static std::pair<std::string, std::string> eventReasonAndMessage(SourceLocationStatus status);

private:
    bool askWithAlert(const std::vector<SourceAuditEntry>& entries) const;

    platform::Preferences& m_preferences;
    Hooks m_hooks;
    int m_cleanSweeps = 0;
};

}  // namespace ovelmere
