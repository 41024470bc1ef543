#pragma once

#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere {

// What revealing a list of paths shows: the files that exist now, all selected; or, when none
// exists, the folder of the first path when that folder exists; or nothing.
struct RevealTargets {
    std::vector<std::string> items{};
    std::string folder{};  // opened instead when no file manager answers
    bool operator==(const RevealTargets&) const = default;
};

// Blocks on one status request per path: call off the main thread.
RevealTargets revealTargets(const std::vector<std::string>& paths);

// Shows the targets in the file manager (org.freedesktop.FileManager1.ShowItems on the session
// bus; without an answer, the folder of the first target opened through the desktop). The
// existence checks run on the blocking file queue. Main thread; no message in any case.
QCoro::Task<void> revealInFileManager(std::vector<std::string> paths);

}  // namespace ovelmere
