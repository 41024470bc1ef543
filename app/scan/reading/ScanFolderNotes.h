#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ovelmere {

// A folder a listing found empty, with its dates in seconds since 1970.
struct ScannedEmptyFolder {
    int64_t mtime = 0;
    int64_t created = 0;
    bool operator==(const ScannedEmptyFolder&) const = default;
};

// Empty folders met by listings; shared by passes, guarded by its own lock.
class ScannedEmptyFolderNotes {
public:
    void insert(const std::map<std::string, ScannedEmptyFolder>& folders);
    std::map<std::string, ScannedEmptyFolder> folders() const;
    // The folders noted so far, leaving none.
    std::map<std::string, ScannedEmptyFolder> takeAll();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, ScannedEmptyFolder> m_folders;
};

// Folders known to hold something during one listing. Marking a folder marks its
// ancestors too, stopping at the first already marked and never at or above the boundary.
class ScannedFolderContentMarks {
public:
    explicit ScannedFolderContentMarks(std::string boundary) : m_boundary(std::move(boundary)) {}
    void mark(const std::string& folder);
    void markParent(const std::string& file);
    bool isMarked(const std::string& folder) const;

private:
    mutable std::mutex m_mutex;
    std::string m_boundary;
    std::set<std::string> m_marked;
    std::string m_lastParent;
};

// What a listing or opening could not read. Any thread may record.
class ImportLookupIssueCollector {
public:
    // `folderEntry`: an entry inside a chosen folder. `leftOut`: an entry the library can never
    // hold (its name is not UTF-8). It is reported like a folder entry, but no later try reads
    // it better, so it is not a failed attempt.
    // `folderLink`: a symbolic link to a folder, never followed; left out the same way.
    enum class Kind { folderEntry, chosenItem, slowDrive, leftOut, folderLink };
    static constexpr size_t sampleLimit = 32;

    explicit ImportLookupIssueCollector(bool onePerChosenItem = false) : m_onePerChosenItem(onePerChosenItem) {}

    // `error` is the system's error number, 0 when none; without one the detail (or a
    // default sentence) stands in.
    void record(const std::string& path, const std::string& step, int error, const std::optional<std::string>& detail,
                Kind kind);

    struct Snapshot {
        int64_t count = 0;
        std::vector<std::string> samples{};
        int64_t chosenItemCount = 0;
        int64_t slowDriveCount = 0;
        int64_t attempts = 0;
        std::vector<std::string> leftOut{};      // each `leftOut` or `folderLink` entry's shown path, all of them
        std::vector<std::string> folderLinks{};  // the `folderLink` ones among them
    };
    Snapshot snapshot() const;

private:
    mutable std::mutex m_mutex;
    bool m_onePerChosenItem = false;
    Snapshot m_issues;
    std::set<std::string> m_reportedChosenItems;
};

}  // namespace ovelmere
