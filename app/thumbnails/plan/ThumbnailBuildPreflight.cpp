/*
 * Sorts records for a thumbnail build in two passes. quickPlan settles what the cache, the mounts
 * and the granted folders can answer and leaves the rest in pendingRecords. cloudClasses then
 * probes those files in parallel, tally turns the answers into counts, and merged writes them over
 * the quick pass's provisional ones; plan runs this whole chain, refine just the second pass. The
 * path helpers reduce photos without access to a short list of folders to ask for.
 */
#include "app/thumbnails/plan/ThumbnailBuildPreflight.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <memory>

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere::ThumbnailBuildPreflight {

namespace {

constexpr int64_t kMaxSize = std::numeric_limits<int64_t>::max();

// Empty pieces are kept, so an absolute path starts with one: "/home/ann" gives "", "home", "ann".
// grantRoot's counts and join's leading slash depend on it.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// The path without its last component; "/" for a file at the root.
std::string parentFolder(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return "";
    if (slash == 0)
        return "/";
    return trimmed.substr(0, slash);
}

std::string join(const std::vector<std::string>& parts, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '/';
        text += parts[i];
    }
    return text;
}

bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Needs b to be zero or more, or the subtraction itself could overflow. Testing before adding
// keeps the sum in range: kMaxSize - 1 plus 5 gives kMaxSize.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    return a > kMaxSize - b ? kMaxSize : a + b;
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    return "/";
}

}  // namespace

bool isVolumePresent(const std::string& root)
{
    for (const platform::MountEntry& mount : platform::currentMounts())
        if (mount.mountPoint == root)
            return true;
    // A folder that merely sits under a mount root and holds files is no unplugged drive.
    std::error_code error;
    // An existing but empty folder counts as absent, since a mount point can stay behind without
    // its drive.
    return std::filesystem::is_directory(root, error) && !std::filesystem::is_empty(root, error);
}

std::optional<std::string> volumeRoot(const std::string& path)
{
    return platform::volumeRootForPath(path);
}

// The first test that matches ends a record: cache, then drive, then access. A cached photo on an
// unplugged drive therefore counts as cached, and no access is asked for on a drive that is away.
Plan quickPlan(const std::vector<RecordTuple>& records, const std::set<std::string>& grantedRoots,
               const VolumePresence& volumePresent)
{
    Plan plan;
    std::map<std::string, bool> mounted;
    std::set<std::string> absent;
    std::vector<std::string> withoutAccess;
    for (const RecordTuple& record : records) {
        if (exists(ThumbnailCacheBuilder::cacheURL(record.path))) {
            ++plan.cached;
            continue;
        }
        if (const auto root = volumeRoot(record.path)) {
            auto known = mounted.find(*root);
            if (known == mounted.end())
                known = mounted.emplace(*root, volumePresent(*root)).first;
            if (!known->second) {
                ++plan.driveAbsent;
                absent.insert(*root);
                continue;
            }
        }
        const bool covered = std::any_of(grantedRoots.begin(), grantedRoots.end(), [&](const std::string& granted) {
            return platform::isPathInsideFolder(record.path, granted);
        });
        if (covered) {
            // Provisional: until the cloud pass, ready equals the number of pending records,
            // online-only and missing files included.
            ++plan.ready;
            plan.pendingRecords.push_back(record);
        } else {
            ++plan.noAccess;
            withoutAccess.push_back(record.path);
        }
    }
    plan.rootsNeedingAccess = grantableRoots(withoutAccess);
    plan.absentVolumes.assign(absent.begin(), absent.end());
    // Measured on the home folder's disk, whichever volumes the photos lie on.
    plan.freeSpace = DiskSpace::capacity(homeFolder());
    return plan;
}

std::string grantRoot(const std::string& path)
{
    const std::vector<std::string> parts = components(path);
    // The photo's top folder on a removable volume ("/media/ann/CARD/DCIM") or in a home
    // folder ("/home/ann/Pictures").
    if (const auto root = volumeRoot(path)) {
        // "/media/ann/CARD" has 4 pieces and "/media/ann/CARD/DCIM/a.jpg" 6, so the first 5 are
        // joined. A photo directly on the card has 5, fails the test and falls through to its
        // parent, the card itself.
        const size_t rootParts = components(*root).size();
        if (parts.size() >= rootParts + 2)
            return join(parts, rootParts + 1);
    } else if (parts.size() >= 5 && parts[0].empty() && parts[1] == "home") {
        // Five pieces mean a file at least one folder below the home: "/home/ann/Pictures/a.jpg"
        // gives "/home/ann/Pictures", while "/home/ann/a.jpg" has 4 and takes its parent.
        return join(parts, 4);
    }
    return parentFolder(path);
}

// Compares whole pieces, not characters, so photos in "/a/b" and "/a/bc" share "/a".
std::optional<std::string> commonAncestor(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return std::nullopt;
    std::vector<std::string> prefix = components(parentFolder(paths.front()));
    for (size_t i = 1; i < paths.size(); ++i) {
        const std::vector<std::string> other = components(parentFolder(paths[i]));
        size_t same = 0;
        while (same < prefix.size() && same < other.size() && prefix[same] == other[same])
            ++same;
        prefix.resize(same);
    }
    const std::string joined = join(prefix, prefix.size());
    // Both "" and "/" are refused, so photos that share only the root yield no folder.
    if (joined.size() < 2)
        return std::nullopt;
    return joined;
}

std::vector<std::string> grantableRoots(const std::vector<std::string>& paths)
{
    std::map<std::string, std::vector<std::string>> byVolume;
    for (const std::string& path : paths)
        byVolume[volumeRoot(path).value_or("/")].push_back(path);
    std::vector<std::string> output;
    for (const auto& [volume, members] : byVolume) {
        std::map<std::string, std::vector<std::string>> byGrantRoot;
        for (const std::string& path : members)
            byGrantRoot[grantRoot(path)].push_back(path);
        // Four or more folders on one volume become a single request for the volume, "/" for paths
        // off removable drives; up to three are listed one by one.
        if (byGrantRoot.size() >= 4) {
            output.push_back(volume);
            continue;
        }
        // The request narrows to what the group shares: if all photos under "/home/ann/Pictures"
        // lie in its "2024" folder, that folder is output.
        for (const auto& [root, group] : byGrantRoot)
            if (auto ancestor = commonAncestor(group))
                output.push_back(*ancestor);
    }
    std::sort(output.begin(), output.end());
    return output;
}

CloudFileClass cloudClass(const std::string& path)
{
    // A sparse file on a local disk is built (and fails as unreadable), never counted online-only.
    const CloudFileClass found = classifyFileForAction(path);
    // Only a local answer is checked against the disk, because a file that is gone must count as
    // missing, not ready.
    if (found != CloudFileClass::local)
        return found;
    return exists(path) ? CloudFileClass::local : CloudFileClass::absent;
}

int probeWidth(int activeProcessors)
{
    return std::clamp(activeProcessors - 2, 2, 8);
}

QCoro::Task<std::vector<CloudFileClass>> cloudClasses(std::vector<RecordTuple> records, Classifier classify)
{
    if (records.empty())
        co_return std::vector<CloudFileClass>{};
    // Each worker takes the next record in order, so at most `width` probes are in flight and
    // each slot is written by exactly one worker.
    auto shared = std::make_shared<std::pair<std::vector<RecordTuple>, std::vector<CloudFileClass>>>();
    shared->first = std::move(records);
    // Filled to full size before any worker starts, so workers write separate elements with no
    // lock and no reallocation. The shared pointers keep both vectors alive as long as a worker
    // runs, even if the coroutine is destroyed first.
    shared->second.assign(shared->first.size(), CloudFileClass::local);
    auto next = std::make_shared<std::atomic<size_t>>(0);
    const int width = std::min<int>(probeWidth(QThread::idealThreadCount()), static_cast<int>(shared->first.size()));
    std::vector<QFuture<void>> workers;
    for (int i = 0; i < width; ++i) {
        // The atomic increment hands each index to one worker; the first index past the end stops
        // it.
        workers.push_back(QtConcurrent::run(&blockingMetadataQueue(), [shared, next, classify] {
            for (size_t index = (*next)++; index < shared->first.size(); index = (*next)++)
                shared->second[index] = classify(shared->first[index].path);
        }));
    }
    for (QFuture<void>& worker : workers)
        co_await worker;
    co_return std::vector<CloudFileClass>(shared->second);
}

Refinement tally(const std::vector<RecordTuple>& records, const std::vector<CloudFileClass>& classes)
{
    Refinement result;
    for (size_t i = 0; i < records.size(); ++i) {
        switch (i < classes.size() ? classes[i] : CloudFileClass::local) {
        case CloudFileClass::local:
            ++result.ready;
            result.readyRecords.push_back(records[i]);
            break;
        case CloudFileClass::placeholder:
            ++result.cloud;
            result.cloudRecords.push_back(records[i]);
            // A size of 0 means unknown here: sizes 100, 0 and 50 give 150 known bytes and 1
            // unknown.
            if (records[i].size > 0)
                result.cloudBytesKnown = saturatingAdd(result.cloudBytesKnown, records[i].size);
            else
                ++result.cloudUnknownSizeCount;
            break;
        case CloudFileClass::damagedOrNeverUploaded: ++result.damaged; break;
        case CloudFileClass::unknownAllocation: ++result.unknown; break;
        case CloudFileClass::absent: ++result.missing; break;
        }
    }
    return result;
}

QCoro::Task<Refinement> refine(std::vector<RecordTuple> pending)
{
    if (pending.empty())
        co_return Refinement{};
    const std::vector<CloudFileClass> classes = co_await cloudClasses(pending);
    co_return tally(pending, classes);
}

// Replaces, never adds: with 10 provisionally ready and a refinement of 7 local, 2 online-only and
// 1 missing, ready becomes 7. Cached, access and drive results and the free space stay as the
// quick pass left them. readyRecords is not carried over.
Plan merged(Plan quick, const Refinement& refinement)
{
    quick.ready = refinement.ready;
    quick.cloud = refinement.cloud;
    quick.cloudBytesKnown = refinement.cloudBytesKnown;
    quick.cloudUnknownSizeCount = refinement.cloudUnknownSizeCount;
    quick.cloudRecords = refinement.cloudRecords;
    quick.damaged = refinement.damaged;
    quick.unknown = refinement.unknown;
    quick.missing = refinement.missing;
    quick.pendingRecords.clear();
    return quick;
}

QCoro::Task<Plan> plan(std::vector<RecordTuple> records, std::set<std::string> grantedRoots)
{
    // Named before co_await: GCC 12 double-frees a capturing lambda built inside a co_await expression.
    auto quickPass = [records = std::move(records), grantedRoots = std::move(grantedRoots)] {
        return quickPlan(records, grantedRoots);
    };
    auto running = runOnBlockingMetadataQueue(std::move(quickPass));
    Plan quick = co_await running;
    // Moved out first, so that quick can be given away below while tally still reads the records.
    std::vector<RecordTuple> pending = std::move(quick.pendingRecords);
    const std::vector<CloudFileClass> classes = co_await cloudClasses(pending);
    co_return merged(std::move(quick), tally(pending, classes));
}

}  // namespace ovelmere::ThumbnailBuildPreflight
