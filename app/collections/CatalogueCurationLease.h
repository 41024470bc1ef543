#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

namespace ovelmere {

// Keeps curation writes (ratings, flags, colour labels, keywords, collections, stacks, face
// names, saved queries, Copy and Import, clearing the operation log) and backups or restores
// apart. A writer claims before it writes and holds the claim until its last write ended; while
// a backup or restore runs no claim is granted and the user is told once per run. Held claims
// count as a busy writer, so a backup or restore does not start under them. One per
// application; main thread only.
class CatalogueCurationLease : public QObject {
    Q_OBJECT
public:
    // What the backup and restore service reports; `busyEpoch` grows by one as each run begins.
    struct BackupRestoreState {
        bool isBackingUp = false;
        bool isRestoring = false;
        int64_t busyEpoch = 0;
    };
    enum class BusyKind { backup, restore };

    // A granted claim. Releasing twice does nothing; a claim dropped without release releases
    // itself, so a missed path can never keep backups out until the application quits.
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        ~Claim() { release(); }
        void release();
        bool isReleased() const { return m_released; }

    private:
        friend class CatalogueCurationLease;
        explicit Claim(std::shared_ptr<int64_t> activeClaims);
        std::shared_ptr<int64_t> m_activeClaims;
        bool m_released = false;
    };

    // `readBackupState` is read at every claim; empty reads as idle.
    explicit CatalogueCurationLease(std::function<BackupRestoreState()> readBackupState = {}, QObject* parent = nullptr);

    // A claim, or none while a backup or restore runs. The first refusal of a run shows an
    // application-modal alert (with `note` ahead of its text) and returns once it is dismissed.
    std::optional<Claim> claim(const std::optional<QString>& note = std::nullopt);
    int64_t activeClaimCount() const { return *m_activeClaims; }
    // Whether a claim asked for now would be refused; menus grey their curation entries on it.
    bool backupOrRestoreRunning() const;

    static QString refusalTitle(BusyKind kind);
    static QString refusalText(BusyKind kind, const std::optional<QString>& note);

signals:
    // A refusal was shown to the user (not emitted for the silent ones that follow it).
    void refusalShown(CatalogueCurationLease::BusyKind kind);

private:
    std::function<BackupRestoreState()> m_readBackupState;
    std::shared_ptr<int64_t> m_activeClaims = std::make_shared<int64_t>(0);
    std::optional<int64_t> m_lastRefusedEpoch{};
};

// The one log line of a catalogue page that could not be read (category "CatalogRead"): the
// label ("Photos", "Browse") and the core's last query error. Any thread.
void logCataloguePageReadFailure(const std::string& label, const std::optional<std::string>& detail);
std::string cataloguePageReadFailureText(const std::string& label, const std::optional<std::string>& detail);

}  // namespace ovelmere
