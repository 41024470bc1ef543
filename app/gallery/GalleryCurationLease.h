#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>

class QWidget;

namespace ovelmere {

// Keeps curation edits (flags, labels, ratings, keywords, collections, stacks) out of the
// catalogue while a backup or restore runs. A command claims before it writes and releases
// when it ends; the claim releases itself when dropped, so every path releases it once.
// Main thread only.
class GalleryCurationLease : public QObject {
    Q_OBJECT
public:
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        ~Claim() { release(); }
        // The first release lowers the lease's count of open claims; later ones do nothing.
        void release();
        bool isReleased() const { return m_released; }

    private:
        friend class GalleryCurationLease;
        explicit Claim(std::shared_ptr<int> openClaims);
        std::shared_ptr<int> m_openClaims;
        bool m_released = false;
    };

    explicit GalleryCurationLease(QWidget* alertParent = nullptr, QObject* parent = nullptr);

    // No claim while a backup or restore runs; the user is told once per busy period.
    std::optional<Claim> claim(const std::string& detail = {});
    int openClaims() const { return *m_openClaims; }

    void setBackupOrRestoreRunning(bool running);
    bool backupOrRestoreRunning() const { return m_busy; }

private:
    std::shared_ptr<int> m_openClaims = std::make_shared<int>(0);
    QWidget* m_alertParent = nullptr;
    bool m_busy = false;
    bool m_toldThisPeriod = false;
};

}  // namespace ovelmere
