#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QThreadPool;

namespace ovelmere {

// The folders a full restore set aside beside the app data folder: shelves holding the data a
// restore replaced, and a staging folder a restore left behind.
struct SetAsideCopy {
    enum class Kind { shelf, abandonedStaging };
    std::filesystem::path url{};
    Kind kind = Kind::shelf;
    std::optional<std::chrono::system_clock::time_point> createdAt{};  // the folder's birth time
    bool operator==(const SetAsideCopy&) const = default;
};

struct SetAsideScanResult {
    std::vector<SetAsideCopy> copies{};
    std::optional<std::string> listingFailure{};
};

// Later creation first (undated last), equal dates by path descending.
bool setAsideCopyOrder(const SetAsideCopy& a, const SetAsideCopy& b);
// Lists `applicationSupport` (hidden entries skipped), in display order.
SetAsideScanResult scanSetAsideCopies(const std::filesystem::path& applicationSupport);
// The allocated bytes of every regular file below `folder` (links not followed).
// On the size queue's thread the walk first lowers that thread to `kSetAsideSizeNiceness`.
int64_t setAsideSize(const std::filesystem::path& folder);
inline constexpr int kSetAsideSizeNiceness = 10;
// The one queue for measuring set-aside folders, one folder at a time on a low-priority thread;
// made on first use, it waits at the program's end for the folder it is measuring.
QThreadPool& setAsideSizeQueue();
// A set-aside folder's creation time for people, in the user's locale and time zone: the date
// with its abbreviated month and the short time ("Jan 31, 2026 at 9:05 AM").
std::string setAsideDateText(std::chrono::system_clock::time_point when);
// A backup manifest's creation time (ISO 8601 with "Z" or an offset) in the same form, or the
// text unchanged when it does not parse.
std::string displayCreatedAt(const std::string& createdAt);
// True while `copy`'s path is still listed.
bool isStillSetAsideCopy(const SetAsideCopy& copy, const std::filesystem::path& applicationSupport);
// Removes the folder; the failure's text, or none.
std::optional<std::string> removeSetAsideFolder(const std::filesystem::path& folder);

}  // namespace ovelmere
