#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovelmere {

// Memory readings of this process (from /proc/self/smaps_rollup and /proc/self/status) and of
// the machine. Any thread may call.
struct ProcessMemory {
    uint64_t footprint = 0;        // resident now
    uint64_t highestSinceLaunch = 0;
};
std::optional<ProcessMemory> readProcessMemory();
// Resident bytes from /proc/self/statm: a counter read, cheap enough for every file of a build
// (smaps_rollup walks every mapping under the address-space lock that busy threads contend for).
std::optional<uint64_t> readResidentBytes();
uint64_t machineMemoryBytes();
// 2 GiB on a machine of at most 8 GiB, else a quarter of its memory.
uint64_t bigFileAllowance(uint64_t machineBytes);
// "%.1f GB" of bytes / 2^30.
std::string gigabytesText(uint64_t bytes);
// "path (6000 x 4000, 24 megapixels, 50 MB)" or "path (pixel size not recorded, 50 MB)".
std::string describeFile(const std::string& path, uint64_t fileBytes, std::optional<uint32_t> width,
                         std::optional<uint32_t> height);

// The memory the big files of one build batch are expected to need. Any thread.
class ExpectedMemoryInWork {
public:
    uint64_t bytes() const;
    void add(uint64_t amount);       // saturating
    void subtract(uint64_t amount);  // stopping at 0

private:
    mutable std::mutex m_mutex;
    uint64_t m_bytes = 0;
};

// Records the files a thumbnail build has in work, samples memory four times a second while
// any is in work, and writes to the "Memory" log when memory climbs, stays high, or one file
// raised it by a gigabyte. The only lever on a build is the admission check. Any thread.
class ThumbnailMemoryRecorder {
public:
    using MemoryReader = std::function<std::optional<uint64_t>()>;
    using Clock = std::function<double()>;  // uptime seconds
    using Write = std::function<void(const std::string& line)>;

    struct Environment {
        MemoryReader memory;
        Clock clock;
        Write write;
        uint64_t allowance = 0;
        bool startSampler = true;  // tests drive sampleTick() themselves
    };

    explicit ThumbnailMemoryRecorder(Environment environment);
    ~ThumbnailMemoryRecorder();
    ThumbnailMemoryRecorder(const ThumbnailMemoryRecorder&) = delete;
    ThumbnailMemoryRecorder& operator=(const ThumbnailMemoryRecorder&) = delete;

    static ThumbnailMemoryRecorder& shared();

    bool mayStartAnotherBigFile(int64_t filesInWork, uint64_t expectedInWork, uint64_t expectedNext,
                                uint64_t memoryWhenBigFilesBegan);
    uint64_t begin(const std::string& path, uint64_t fileBytes, std::optional<uint32_t> pixelWidth,
                   std::optional<uint32_t> pixelHeight);
    void finish(uint64_t token);

    // One tick of the sampler at `now` with `memory`; false when the sampler should end.
    bool sampleTick(double now, uint64_t memory);
    bool isSamplerRunning() const;

private:
    struct FileInWork {
        std::string path;
        uint64_t fileBytes = 0;
        std::optional<uint32_t> pixelWidth;
        std::optional<uint32_t> pixelHeight;
        double startedAt = 0;
        uint64_t memoryAtStart = 0;
        uint64_t highestWhileInWork = 0;
    };

    void notStartingLine(const std::string& reason, int64_t filesInWork);
    void samplerLoop();

    Environment m_environment;
    mutable std::mutex m_mutex;
    std::map<uint64_t, FileInWork> m_inWork;
    uint64_t m_nextToken = 0;
    bool m_samplerRunning = false;
    std::optional<uint64_t> m_reportedHigh;
    double m_lastHighMemoryLineAt = 0;
    std::optional<double> m_idleSince;

    std::mutex m_lineMutex;
    double m_lastNotStartingLineAt = 0;
    bool m_notStartingLineWritten = false;
};

// Writes the allocator line, then this process's memory every five minutes for the life of
// the process. Only the first call does anything.
void startMemoryLog();
// The memory log's five-minute line, at the level the log shows by default.
void logAppMemory(const ProcessMemory& memory, uint64_t machineBytes);
// The allocator line for a value of MallocLargeCache (absent when unset), and whether it is an error.
std::pair<std::string, bool> allocatorLine(const std::optional<std::string>& mallocLargeCache);

}  // namespace ovelmere
