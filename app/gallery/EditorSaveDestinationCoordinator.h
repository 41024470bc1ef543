#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <QObject>

namespace ovelmere {

// Keeps editor saves and other writers of the catalogue from interleaving: an editor save
// reserves its destination file, and one external catalogue mutation at a time may run while
// no catalogue mutation, backup or restore does. Main thread only.
class EditorSaveDestinationCoordinator : public QObject {
    Q_OBJECT
public:
    struct ExternalCatalogueMutation {
        uint64_t id = 0;
    };

    explicit EditorSaveDestinationCoordinator(QObject* parent = nullptr);

    // Whether an editor save holds `path` as its destination.
    bool reservationOwner(const std::string& path) const { return m_reservedPaths.contains(path); }
    void reserveDestination(const std::string& path) { m_reservedPaths.insert(path); }
    void releaseDestination(const std::string& path) { m_reservedPaths.erase(path); }

    // None while another mutation, a deferred writer admission, a backup or a restore is active.
    std::optional<ExternalCatalogueMutation> beginExternalCatalogueMutation();
    void endExternalCatalogueMutation(const ExternalCatalogueMutation& token);
    bool hasCatalogueMutationInProgress() const { return m_current.has_value() || m_catalogueBusy; }

    // Set by the owners of the other catalogue writers (backup, restore, writer admission).
    void setCatalogueBusy(bool busy) { m_catalogueBusy = busy; }

private:
    std::set<std::string> m_reservedPaths{};
    std::optional<uint64_t> m_current{};
    uint64_t m_nextID = 1;
    bool m_catalogueBusy = false;
};

}  // namespace ovelmere
