#include "app/thumbnails/prune/ThumbnailCachePruneEngine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovelmere::ThumbnailCachePruneEngine {

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kLiveChunk = 10'000;

// Reports every 250th item, at least 0.2 s after the loop began or last reported.
class ProgressThrottle {
public:
    explicit ProgressThrottle(const Progress& progress) : m_progress(progress) {}
    void itemDone(int64_t done)
    {
        if (done % 250 != 0)
            return;
        const auto now = Clock::now();
        if (now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        report(done);
    }
    void report(int64_t done) const
    {
        if (m_progress)
            m_progress(done);
    }

private:
    const Progress& m_progress;
    Clock::time_point m_last = Clock::now();
};

std::string lowercased(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return name;
}

bool isHidden(const std::string& name) { return !name.empty() && name.front() == '.'; }

enum class StepKind { deleted, failed, gone, changed };

struct DeleteStep {
    StepKind kind = StepKind::failed;
    int64_t bytes = 0;
    int error = 0;
};

DeleteStep deleteStep(const std::filesystem::path& path, const Orphan& orphan)
{
    const LstatResult now = lstatFacts(path);
    if (!now.facts) {
        if (now.error == ENOENT)
            return {.kind = StepKind::gone};
        return {.kind = StepKind::failed, .error = now.error};
    }
    if (!now.facts->isRegular || now.facts->identity != orphan.identity)
        return {.kind = StepKind::changed};
    if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return {.kind = StepKind::gone};
        return {.kind = StepKind::failed, .error = error};
    }
    // Removing one name of a file with other hard links frees nothing.
    return {.kind = StepKind::deleted, .bytes = now.facts->linkCount == 1 ? now.facts->allocatedBytes : 0};
}

}  // namespace

LstatResult lstatFacts(const std::filesystem::path& path)
{
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0)
        return {.error = errno};
    LstatFacts result;
    result.identity = {
        .device = static_cast<int64_t>(facts.st_dev),
        .inode = static_cast<uint64_t>(facts.st_ino),
        .changeSeconds = static_cast<int64_t>(facts.st_ctim.tv_sec),
        .changeNanoseconds = static_cast<int64_t>(facts.st_ctim.tv_nsec),
        .size = static_cast<int64_t>(facts.st_size),
    };
    result.isRegular = S_ISREG(facts.st_mode);
    result.linkCount = static_cast<int64_t>(facts.st_nlink);
    result.allocatedBytes = static_cast<int64_t>(facts.st_blocks) * 512;
    return {.facts = result};
}

std::optional<std::unordered_set<std::string>> liveNames(const std::vector<std::string>& paths,
                                                         const ThumbnailCachePruneStopFlag& stop,
                                                         const Progress& progress)
{
    std::unordered_set<std::string> names;
    names.reserve(paths.size());
    for (size_t start = 0; start < paths.size(); start += kLiveChunk) {
        if (stop.isStopRequested())
            return std::nullopt;
        const size_t end = std::min(paths.size(), start + kLiveChunk);
        for (size_t i = start; i < end; ++i)
            names.insert(ThumbnailCachePrunePolicy::thumbnailName(paths[i]));
        if (progress)
            progress(static_cast<int64_t>(end));
    }
    return names;
}

Listing listing(const std::filesystem::path& folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) {
        const int error = errno;
        if (error == ENOENT)
            return {.missing = true};
        return {.failed = std::string(std::strerror(error))};
    }
    Listing result;
    errno = 0;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            result.entries.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        return {.failed = std::string(std::strerror(errno))};
    return result;
}

std::pair<NameClassification, bool> classify(const std::vector<std::string>& names,
                                             const std::unordered_set<std::string>& live,
                                             const ThumbnailCachePruneStopFlag& stop, const Progress& progress)
{
    NameClassification result;
    ProgressThrottle throttle(progress);
    for (const std::string& name : names) {
        if (stop.isStopRequested())
            return {std::move(result), true};
        if (isHidden(name)) {
            result.unrecognised.emplace_back(name, ThumbnailCachePrunePolicy::Reason::hiddenName);
        } else if (!ThumbnailCachePrunePolicy::isThumbnailName(lowercased(name))) {
            result.unrecognised.emplace_back(name, ThumbnailCachePrunePolicy::Reason::unrecognisedName);
        } else if (live.contains(name)) {
            ++result.live;
        } else {
            result.candidates.push_back(name);
        }
        ++result.classified;
        throttle.itemDone(result.classified);
    }
    throttle.report(result.classified);
    return {std::move(result), false};
}

std::pair<Sizing, bool> size(const std::vector<std::string>& candidates, const std::filesystem::path& folder,
                             const ThumbnailCachePruneStopFlag& stop, const Progress& progress)
{
    Sizing result;
    ProgressThrottle throttle(progress);
    for (const std::string& name : candidates) {
        if (stop.isStopRequested())
            return {std::move(result), true};
        const LstatResult facts = lstatFacts(folder / name);
        const bool nameIsThumbnail = !isHidden(name) && ThumbnailCachePrunePolicy::isThumbnailName(lowercased(name));
        if (isHidden(name)) {
            result.demoted.emplace_back(name, ThumbnailCachePrunePolicy::Reason::hiddenName);
        } else if (nameIsThumbnail && facts.facts && facts.facts->isRegular) {
            result.orphans.push_back({.name = name, .bytes = facts.facts->allocatedBytes, .identity = facts.facts->identity});
            result.totalBytes += facts.facts->allocatedBytes;
        } else {
            result.demoted.emplace_back(name, nameIsThumbnail ? ThumbnailCachePrunePolicy::Reason::notAFile
                                                              : ThumbnailCachePrunePolicy::Reason::unrecognisedName);
        }
        ++result.sized;
        throttle.itemDone(result.sized);
    }
    throttle.report(result.sized);
    return {std::move(result), false};
}

DeleteOutcome deleteOrphans(const std::vector<Orphan>& orphans, const std::filesystem::path& folder,
                            const ThumbnailCachePruneStopFlag& stop, const Progress& progress)
{
    DeleteOutcome outcome;
    ProgressThrottle throttle(progress);
    int64_t attempted = 0;
    for (const Orphan& orphan : orphans) {
        if (stop.isStopRequested()) {
            outcome.notReached = static_cast<int64_t>(orphans.size()) - attempted;
            outcome.stopped = true;
            break;
        }
        if (!ThumbnailCachePrunePolicy::isThumbnailName(lowercased(orphan.name))) {
            outcome.failures.emplace_back(orphan.name, "its name is not a thumbnail name");
        } else {
            const DeleteStep step = deleteStep(folder / orphan.name, orphan);
            switch (step.kind) {
            case StepKind::deleted:
                ++outcome.deleted;
                outcome.deletedBytes += step.bytes;
                break;
            case StepKind::failed: outcome.failures.emplace_back(orphan.name, std::strerror(step.error)); break;
            case StepKind::gone: ++outcome.alreadyGone; break;
            case StepKind::changed: ++outcome.changedSinceMeasure; break;
            }
        }
        ++attempted;
        throttle.itemDone(attempted);
    }
    throttle.report(attempted);
    return outcome;
}

}  // namespace ovelmere::ThumbnailCachePruneEngine
