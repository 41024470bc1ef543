#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// One group of a copy plan: records the planner counts as the same photo, each with the path,
// relative to the destination, its copy lands at.
struct CopyGroup {
    std::vector<std::string> sourcePaths{};
    std::vector<std::string> destinationRelativePaths{};
    bool operator==(const CopyGroup&) const = default;
};

struct CopyPlan {
    std::vector<CopyGroup> groups{};
    int64_t duplicatesSkipped = 0;
    std::vector<coreapi::ImageRecord> duplicates{};
};

// Plans the copy of `records` into a destination. Records are the same photo when size, name
// and a non-empty capture date agree (undated files never group); without duplicates only the
// first of a group is copied, with them every one, the later ones named "%03d_dupe_<name>".
// With `organizeByDate` a copy goes to "YYYY/MM_month/DD/" by its capture date, or
// "Undated/"; else to the top. Two groups landing on one path: the later get
// "%02d_version_" before the name. Pure.
CopyPlan planCopies(const std::vector<coreapi::ImageRecord>& records, bool organizeByDate, bool withDuplicates);

// The destination folders that receive copies (sorted, each once), and the copies placed at
// the top of the destination (sorted), as paths under `destination`.
std::vector<std::string> cataloguingFolders(const CopyPlan& plan, const std::string& destination);
std::vector<std::string> cataloguingTopLevelFiles(const CopyPlan& plan, const std::string& destination);

struct CopyResult {
    QUuid id{};
    int64_t copied = 0;
    int64_t failed = 0;
};

// The least copy service the removable-storage import needs: runs one plan at a time on the
// copy queue, never replacing a file at the destination, and publishes each run's result.
// Main thread.
class CopyService : public QObject {
    Q_OBJECT
public:
    explicit CopyService(QObject* parent = nullptr);

    const std::optional<CopyResult>& lastResult() const { return m_lastResult; }
    bool isCopying() const { return m_copying; }
    // Returns at once; the result follows in lastResultChanged.
    void startCopy(CopyPlan plan, std::string destination);

signals:
    void lastResultChanged();

private:
    std::optional<CopyResult> m_lastResult{};
    bool m_copying = false;
};

}  // namespace ovelmere
