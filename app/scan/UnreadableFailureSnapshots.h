#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/ScanRecords.h"

namespace ovelmere {

// Unreadable files noted during passes, each only when the file after the failed read is
// the file seen before it (same identity, size and modification second), so that a file
// that changed while it was read is tried again instead of being remembered. Any thread.
class UnreadableFailureSnapshots {
public:
    // Blocks on one status read.
    void noteIfUnchanged(const std::string& path, const std::optional<PreReadIdentity>& preRead);
    // Takes the noted snapshots out, leaving the notes empty.
    std::map<std::string, PreReadIdentity> takeSnapshots();
    bool wasRefused(const std::string& path) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, PreReadIdentity> m_snapshots;
    std::set<std::string> m_refused;
};

// Remembers in the catalogue the unreadable paths that have a snapshot, so that later passes
// leave them alone while they stay unchanged. Main thread.
QCoro::Task<void> rememberUnreadableFiles(std::vector<std::string> unreadable,
                                          std::map<std::string, PreReadIdentity> snapshots);

}  // namespace ovelmere
