#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace ovelmere {

// Why a store file could not be moved aside: the move's own error, or every candidate name taken.
struct SetAsideRefusal {
    enum class Kind { couldNotMove, namesExhausted };
    Kind kind = Kind::couldNotMove;
    std::string error{};  // couldNotMove only
    bool operator==(const SetAsideRefusal&) const = default;
};

// The name a store file that cannot be read is moved to, so that it is never overwritten:
// "EditorRecipes.json" at 2026-12-16 16:20:00 UTC gives
// "EditorRecipes.unreadable-2026-12-16T16-20-00Z.json", and attempt 1 "…-00Z-2.json".
// Callers try attempts 0, 1, 2, … and take the first name not taken.
std::string setAsideName(const std::string& fileName, std::chrono::system_clock::time_point at, int attempt);

struct PartialFileSweep {
    size_t removed = 0;
    size_t examined = 0;
    bool stoppedAtLimit = false;
    bool operator==(const PartialFileSweep&) const = default;
};

// Removes the staging files "<UUID>.png.partial" an interrupted write left in `folder` (not its
// subfolders, hidden entries skipped): only those at least 60 s old, at most `limit` of them.
// Never fails: a folder that cannot be listed gives nothing, a removal that fails is passed over.
PartialFileSweep sweepStalePartialFiles(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                                        size_t limit);

}  // namespace ovelmere
