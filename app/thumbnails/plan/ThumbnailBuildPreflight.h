#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/infrastructure/files/DiskSpace.h"
#include "app/scan/common/CloudFileClass.h"

namespace ovelmere {

// Sorts the catalogue's records into exactly one category each before a thumbnail build:
// cached, ready, no access, drive absent, and after the cloud pass online-only, damaged,
// unknown or missing. Stateless. Blocking calls never on the main thread; the asynchronous
// ones move their blocking work to the blocking metadata pool themselves.
namespace ThumbnailBuildPreflight {

struct RecordTuple {
    std::string path;
    int64_t size = 0;  // the catalogue's size, clamped to the largest signed value
    bool operator==(const RecordTuple&) const = default;
};

struct Plan {
    int64_t cached = 0;
    int64_t ready = 0;
    int64_t noAccess = 0;
    std::vector<std::string> rootsNeedingAccess{};
    int64_t driveAbsent = 0;
    std::vector<std::string> absentVolumes{};
    int64_t cloud = 0;
    int64_t cloudBytesKnown = 0;
    int64_t cloudUnknownSizeCount = 0;
    std::vector<RecordTuple> cloudRecords{};
    int64_t damaged = 0;
    int64_t unknown = 0;
    int64_t missing = 0;
    std::optional<VolumeCapacity> freeSpace{};
    std::vector<RecordTuple> pendingRecords{};
    bool operator==(const Plan&) const = default;
};

struct Refinement {
    int64_t ready = 0;
    int64_t cloud = 0;
    int64_t cloudBytesKnown = 0;
    int64_t cloudUnknownSizeCount = 0;
    std::vector<RecordTuple> cloudRecords{};
    int64_t damaged = 0;
    int64_t unknown = 0;
    int64_t missing = 0;
    std::vector<RecordTuple> readyRecords{};  // the local ones, which a build can take now
};

// Whether a volume root is mounted now; asked once per root per quick pass.
using VolumePresence = std::function<bool(const std::string& volumeRoot)>;
bool isVolumePresent(const std::string& volumeRoot);

// The removable volume's folder a path lies on ("/media/ann/CARD"), or nothing.
std::optional<std::string> volumeRoot(const std::string& path);

Plan quickPlan(const std::vector<RecordTuple>& records, const std::set<std::string>& grantedRoots,
               const VolumePresence& volumePresent = isVolumePresent);
QCoro::Task<Plan> plan(std::vector<RecordTuple> records, std::set<std::string> grantedRoots);
QCoro::Task<Refinement> refine(std::vector<RecordTuple> pending);
// Replaces the cloud pass's fields of a quick plan and empties its pending records.
Plan merged(Plan quick, const Refinement& refinement);

using Classifier = std::function<CloudFileClass(const std::string& path)>;
CloudFileClass cloudClass(const std::string& path);
// One class per record, in record order, with at most probeWidth() probes in flight.
QCoro::Task<std::vector<CloudFileClass>> cloudClasses(std::vector<RecordTuple> records, Classifier classify = cloudClass);
Refinement tally(const std::vector<RecordTuple>& records, const std::vector<CloudFileClass>& classes);
// Processors less 2, within 2…8.
int probeWidth(int activeProcessors);

std::vector<std::string> grantableRoots(const std::vector<std::string>& paths);
std::string grantRoot(const std::string& path);
std::optional<std::string> commonAncestor(const std::vector<std::string>& paths);

}  // namespace ThumbnailBuildPreflight

}  // namespace ovelmere
