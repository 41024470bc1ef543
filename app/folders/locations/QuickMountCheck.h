#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere {

struct QuickMountCheckResult {
    std::set<std::string> absent{};    // on a volume that is not mounted
    std::set<std::string> timedOut{};  // no answer within the limit
    bool operator==(const QuickMountCheckResult&) const = default;
};

// True when the path lies on a removable volume whose folder does not hold it (see
// volumeFolderPresent); a path outside the removable mount roots is never on a missing volume.
// Blocks for as long as the file system takes.
bool isOnMissingVolume(const std::string& path, const std::vector<std::string>& mountRoots);

// Which roots lie on a volume that is not mounted, answered within about 0.5 s: each root is
// probed on a shared pool, the stragglers are reported timed out, and a root whose earlier
// probe has not returned is reported timed out at once without another probe. Resumes on the
// calling (main) thread; never fails. `probe` answers "absent" for one root (tests replace it).
QCoro::Task<QuickMountCheckResult> quickVolumePresence(std::set<std::string> roots, std::vector<std::string> mountRoots,
                                                       std::function<bool(const std::string&)> probe = {});

}  // namespace ovelmere
