#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QUuid>
#include <qcoro/qcorotask.h>

namespace ovelmere {

namespace platform {
class Preferences;
}

// What the review of an additive restore and the File Import carry-on are, as the areas that
// own them answer. Installed by the application; a hook left empty reads as nothing pending,
// not busy, nothing owed.
struct AdditiveImportRestartServices {
    // The review an additive restore left pending, and its observable setter.
    std::function<std::optional<QUuid>()> pendingReview{};
    std::function<void(std::optional<QUuid>)> setPendingReview{};
    std::function<bool()> backingUp{};
    std::function<bool()> restoring{};
    // Whether a catalogue writer is busy; none while no check is installed yet.
    std::function<std::optional<bool>()> writersBusy{};
    // An interrupted saved scan that cannot be read holds File Import back.
    std::function<bool()> savedScanUnreadable{};
    // Reads the unfinished File Import jobs the carry-on may resume (their list stays with it).
    std::function<QCoro::Task<void>()> readResumableFileImports{};
    // Work was found to carry on; the carry-on is active.
    std::function<bool()> carryOnOwed{};
    std::function<bool()> carryOnRunning{};
    // Starts the carry-on: its picks are prepared, then its pass runs.
    std::function<void()> startCarryOn{};
};

// The main window's second task: after an additive restore, unfinished File Import jobs carry
// on only once that restore's review is current (the launch allows the restart, no source audit
// is pending, no backup or restore runs) and no catalogue writer is busy; the review is then
// consumed. Also the launch's gate that tells whether File Import must wait for such a review.
// Main thread.
class AdditiveImportRestart : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSourceAuditPendingKey = "postRestoreSourceAuditPending";

    explicit AdditiveImportRestart(platform::Preferences& preferences, QObject* parent = nullptr);
    ~AdditiveImportRestart() override;

    void install(AdditiveImportRestartServices services);
    // Set once by the launch, when it ends without holding maintenance.
    void setLaunchAllowsRestart(bool allows);

    // The identity of the second task: the pending review while it is current, else none.
    std::optional<QUuid> pendingAdditiveImportReviewToken() const;
    // True when File Import must wait for the review of an additive restore; makes sure a review
    // is pending then, unless a restored library was handed off at this launch.
    bool needsAdditiveImportReview(bool restoredLibraryHandedOff, bool auditPending);

public slots:
    // A value the identity reads changed (the backup service's state): re-evaluated, and the
    // task restarted when the identity changed.
    void reevaluate();

private:
    QCoro::Task<void> resumeFileImportsAfterAdditiveRestore(uint64_t generation);
    // True once the restart may run for `token`; false when the token is no longer current,
    // the task was replaced or an audit became pending.
    QCoro::Task<bool> waitForAdditiveImportRestart(QUuid token, uint64_t generation);
    bool cancelled(uint64_t generation) const { return generation != m_generation; }

    platform::Preferences& m_preferences;
    AdditiveImportRestartServices m_services;
    bool m_launchAllowsRestart = false;
    std::optional<QUuid> m_identity{};
    uint64_t m_generation = 0;  // raised whenever the identity changes: the older task is cancelled
    uint64_t m_preferencesObserver = 0;
};

}  // namespace ovelmere
