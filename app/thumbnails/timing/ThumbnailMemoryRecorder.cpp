/*
 * Reads this process's memory from /proc, decides whether a build may start another big file, and
 * logs which files were in work while memory rose. begin() registers a file under a token and
 * starts one detached sampler thread if none runs; the sampler feeds a reading to sampleTick()
 * four times a second, and finish() takes the file out and reports a large rise. m_mutex guards
 * the files in work and the sampler state, while m_lineMutex guards only the pause between refusal
 * lines. Readings are taken before a lock and lines written after it, so slow file or log access
 * holds up no other thread. startMemoryLog() runs its own separate thread.
 */
#include "app/thumbnails/timing/ThumbnailMemoryRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

constexpr uint64_t kGiB = 1ULL << 30;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

const platform::Logger& memoryLog()
{
    static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Memory");
    return logger;
}

double uptimeSeconds()
{
    // The steady clock does not jump when the wall clock is set, so differences between two
    // readings stay valid durations.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The value in kB of the first line starting with `key` in a /proc file, in bytes.
std::optional<uint64_t> procKilobytes(const char* file, const std::string& key)
{
    // A file that cannot be opened makes the first getline() fail, which ends in nullopt just like
    // a missing key.
    std::ifstream input(file);
    std::string line;
    while (std::getline(input, line)) {
        // rfind() with position 0 tests only the start of the line, so a key further along a line
        // does not match.
        if (line.rfind(key, 0) != 0)
            continue;
        // Extraction skips the padding before the number and stops at the unit: "Rss:   2048 kB"
        // gives 2048, returned as 2,097,152 bytes.
        std::istringstream fields(line.substr(key.size()));
        uint64_t kilobytes = 0;
        if (fields >> kilobytes)
            return kilobytes * 1024;
    }
    return std::nullopt;
}

void nameThread(const char* name)
{
    pthread_setname_np(pthread_self(), name);  // at most 15 bytes
}

}  // namespace

std::optional<ProcessMemory> readProcessMemory()
{
    const auto resident = procKilobytes("/proc/self/smaps_rollup", "Rss:");
    if (!resident)
        return std::nullopt;
    // A missing peak counts as 0, and the max() below then reports the current reading, so the
    // highest value is never below the footprint returned with it.
    const uint64_t peak = procKilobytes("/proc/self/status", "VmHWM:").value_or(0);
    return ProcessMemory{.footprint = *resident, .highestSinceLaunch = std::max(*resident, peak)};
}

std::optional<uint64_t> readResidentBytes()
{
    std::ifstream input("/proc/self/statm");
    uint64_t sizePages = 0;
    uint64_t residentPages = 0;
    // The total size comes first in the file and has to be read to reach the resident count. Both
    // are in pages, hence the multiplication below.
    if (!(input >> sizePages >> residentPages))
        return std::nullopt;
    static const uint64_t pageSize = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return residentPages * pageSize;
}

uint64_t machineMemoryBytes()
{
    // Worked out once, on the first call. If either sysconf() value is not positive the result is
    // 0, for which bigFileAllowance() still gives 2 GiB.
    static const uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
    }();
    return bytes;
}

uint64_t bigFileAllowance(uint64_t machineBytes)
{
    // The two branches meet at 8 GiB, where a quarter is also 2 GiB: 4 GiB of memory gives 2 GiB,
    // 16 GiB gives 4 GiB.
    return machineBytes <= 8 * kGiB ? 2 * kGiB : machineBytes / 4;
}

std::string gigabytesText(uint64_t bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
    return text;
}

std::string describeFile(const std::string& path, uint64_t fileBytes, std::optional<uint32_t> width,
                         std::optional<uint32_t> height)
{
    char size[64];
    std::snprintf(size, sizeof size, "%.0f MB", static_cast<double>(fileBytes) / static_cast<double>(1 << 20));
    // A width or height of 0 is treated like an absent one, so the text never claims a picture of
    // 0 megapixels from an empty size.
    if (width && height && *width != 0 && *height != 0) {
        char megapixels[64];
        // The sides are multiplied as doubles because a 32-bit product could overflow. 6000 x 4000
        // gives 24.
        std::snprintf(megapixels, sizeof megapixels, "%.0f",
                      static_cast<double>(*width) * static_cast<double>(*height) / 1'000'000.0);
        return path + " (" + std::to_string(*width) + " x " + std::to_string(*height) + ", " + megapixels +
               " megapixels, " + size + ")";
    }
    return path + " (pixel size not recorded, " + size + ")";
}

uint64_t ExpectedMemoryInWork::bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void ExpectedMemoryInWork::add(uint64_t amount)
{
    std::lock_guard lock(m_mutex);
    // The room left is compared before adding, since an unsigned sum would wrap to a small number
    // and make a huge load look tiny.
    m_bytes = m_bytes > kMax - amount ? kMax : m_bytes + amount;
}

void ExpectedMemoryInWork::subtract(uint64_t amount)
{
    std::lock_guard lock(m_mutex);
    // Without this check, taking away more than is held would wrap to a huge value.
    m_bytes = amount > m_bytes ? 0 : m_bytes - amount;
}

ThumbnailMemoryRecorder::ThumbnailMemoryRecorder(Environment environment)
    : m_environment(std::move(environment))
{
}

ThumbnailMemoryRecorder::~ThumbnailMemoryRecorder() = default;

ThumbnailMemoryRecorder& ThumbnailMemoryRecorder::shared()
{
    // Never released: the sampler thread may outlive every caller.
    static ThumbnailMemoryRecorder* const recorder = new ThumbnailMemoryRecorder(Environment{
        .memory = readResidentBytes,
        .clock = uptimeSeconds,
        .write = [](const std::string& line) { memoryLog().notice(line); },
        .allowance = bigFileAllowance(machineMemoryBytes()),
    });
    return *recorder;
}

// Writes a refusal at most once in 60 seconds, whatever its reason, as a caller may ask again and
// again while it waits.
void ThumbnailMemoryRecorder::notStartingLine(const std::string& reason, int64_t filesInWork)
{
    const double now = m_environment.clock();
    {
        std::lock_guard lock(m_lineMutex);
        // The flag is needed because the clock counts from an arbitrary start: with only the
        // initial 0 to compare with, a first refusal at second 30 would be dropped.
        if (m_notStartingLineWritten && now - m_lastNotStartingLineAt < 60)
            return;
        // Set under the same lock as the test, so of two threads refused together just one writes.
        m_notStartingLineWritten = true;
        m_lastNotStartingLineAt = now;
    }
    m_environment.write("Thumbnail build is not starting another big file yet: " + reason +
                        ". Files in work: " + std::to_string(filesInWork) + ".");
}

// Applies two limits, first to the expected need and then to the memory really in use. It reserves
// nothing: a yes changes no state here, so the caller has to keep the expected amounts up to date
// itself.
bool ThumbnailMemoryRecorder::mayStartAnotherBigFile(int64_t filesInWork, uint64_t expectedInWork, uint64_t expectedNext,
                                                     uint64_t memoryWhenBigFilesBegan)
{
    // With nothing in work the file is let through whatever its size; otherwise one that needs
    // more than the allowance could never start.
    if (filesInWork < 1)
        return true;
    const uint64_t allowance = m_environment.allowance;
    const uint64_t need = expectedInWork > kMax - expectedNext ? kMax : expectedInWork + expectedNext;
    // With an allowance of 4 GiB, 3 GiB in work and 2 GiB next make 5 GiB and are refused; exactly
    // 4 GiB passes.
    if (need > allowance) {
        notStartingLine("the files in work and the next one are expected to need " + gigabytesText(need) +
                            ", more than the allowance of " + gigabytesText(allowance),
                        filesInWork);
        return false;
    }
    const std::optional<uint64_t> memory = m_environment.memory();
    // Without a reading, the expected need checked above decides alone.
    if (!memory)
        return true;
    // Memory held before the big files began is not charged to them: 1 GiB then and an allowance
    // of 4 GiB put the ceiling at 5 GiB, and a reading of exactly 5 GiB is refused.
    const uint64_t ceiling = memoryWhenBigFilesBegan > kMax - allowance ? kMax : memoryWhenBigFilesBegan + allowance;
    if (*memory < ceiling)
        return true;
    notStartingLine("app memory " + gigabytesText(*memory) + " is at or above the ceiling of " + gigabytesText(ceiling) +
                        " (" + gigabytesText(memoryWhenBigFilesBegan) + " when the big files began, plus " +
                        gigabytesText(allowance) + ")",
                    filesInWork);
    return false;
}

uint64_t ThumbnailMemoryRecorder::begin(const std::string& path, uint64_t fileBytes, std::optional<uint32_t> pixelWidth,
                                        std::optional<uint32_t> pixelHeight)
{
    const uint64_t memory = m_environment.memory().value_or(0);
    const double now = m_environment.clock();
    bool samplerWasRunning = false;
    uint64_t token = 0;
    {
        std::lock_guard lock(m_mutex);
        // Incremented before use, so tokens start at 1 and rise in the order files began, which is
        // also the map's order.
        token = ++m_nextToken;
        m_inWork[token] = FileInWork{path, fileBytes, pixelWidth, pixelHeight, now, memory, memory};
        // Testing and setting the flag in one locked step means two files that begin together
        // start a single thread.
        samplerWasRunning = m_samplerRunning;
        m_samplerRunning = true;
        // Only the first file sets this baseline. After that it moves only up, in sampleTick().
        if (!m_reportedHigh)
            m_reportedHigh = memory;
    }
    // The thread is detached and uses this object, so a recorder with startSampler on must outlive
    // it. With startSampler off the running flag is still set, and sampleTick() clears it as
    // usual.
    if (!samplerWasRunning && m_environment.startSampler)
        std::thread([this] { samplerLoop(); }).detach();
    return token;
}

void ThumbnailMemoryRecorder::samplerLoop()
{
    nameThread("thumbnail-mem");
    while (true) {
        std::this_thread::sleep_for(std::chrono::microseconds(250'000));
        const double now = m_environment.clock();
        const std::optional<uint64_t> memory = m_environment.memory();
        // A failed reading skips the whole tick, including the count of idle time.
        if (!memory)
            continue;
        if (!sampleTick(now, *memory))
            return;
    }
}

// Does one sampling step: ends an idle sampler, raises the peak of each file in work, and decides
// under the lock whether a line is due. It takes time and memory as arguments, so it can be driven
// without a thread.
bool ThumbnailMemoryRecorder::sampleTick(double now, uint64_t memory)
{
    std::string headline;
    std::vector<FileInWork> files;
    {
        std::lock_guard lock(m_mutex);
        if (m_inWork.empty()) {
            if (!m_idleSince)
                m_idleSince = now;
            // The sampler stays for 5 idle seconds so that short gaps between files do not cost a
            // new thread each. Idle since 100.0, it ends at the first tick from 105.0 on.
            if (now - *m_idleSince >= 5) {
                // Cleared under the lock that also showed the map to be empty. A begin() before
                // this is seen by the tick, and one after it finds false and starts a new sampler.
                m_samplerRunning = false;
                m_idleSince.reset();
                return false;
            }
            return true;
        }
        m_idleSince.reset();
        // The reading covers the whole process, so files that overlap all get the same peak.
        for (auto& [token, file] : m_inWork)
            file.highestWhileInWork = std::max(file.highestWhileInWork, memory);
        const uint64_t base = m_reportedHigh.value_or(memory);
        // From a base of 3 GiB a line comes at 4 GiB, which becomes the new base, and the next at
        // 5 GiB. A drop in between does not lower the base.
        if (memory >= base + kGiB) {
            m_reportedHigh = memory;
            m_lastHighMemoryLineAt = now;
            headline = "app memory has climbed to " + gigabytesText(memory);
        } else if (memory >= 8 * kGiB && now - m_lastHighMemoryLineAt >= 30) {
            // Without a new climb, memory of 8 GiB or more is repeated only every 30 seconds,
            // counted from the last line of either sort.
            m_lastHighMemoryLineAt = now;
            headline = "app memory is at " + gigabytesText(memory);
        } else {
            return true;
        }
        // Copies are taken so that sorting and writing can go on after the lock is released, while
        // other threads finish these files.
        for (const auto& [token, file] : m_inWork)
            files.push_back(file);
    }
    // Largest files first. The stable sort leaves files of equal size in the order they began.
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.fileBytes > b.fileBytes; });
    m_environment.write("Thumbnail memory: " + headline + " with " + std::to_string(files.size()) + " file(s) in work.");
    // At most six files are listed; the headline above still gives the full number.
    for (size_t i = 0; i < files.size() && i < 6; ++i) {
        char seconds[64];
        std::snprintf(seconds, sizeof seconds, "%.1f", now - files[i].startedAt);
        m_environment.write(std::string("Thumbnail memory, in work for ") + seconds + " s: " +
                            describeFile(files[i].path, files[i].fileBytes, files[i].pixelWidth, files[i].pixelHeight));
    }
    return true;
}

// Still true during the idle seconds before the sampler ends.
bool ThumbnailMemoryRecorder::isSamplerRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_samplerRunning;
}

void ThumbnailMemoryRecorder::finish(uint64_t token)
{
    const uint64_t memory = m_environment.memory().value_or(0);
    const double now = m_environment.clock();
    FileInWork file;
    size_t left = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_inWork.find(token);
        // An unknown token, or one already finished, ends here without a line.
        if (found == m_inWork.end())
            return;
        file = found->second;
        m_inWork.erase(found);
        left = m_inWork.size();
    }
    // This last reading counts too, because a file that takes less than a quarter of a second may
    // never meet a sampler tick.
    const uint64_t highest = std::max(file.highestWhileInWork, memory);
    // Only a rise of 1 GiB or more is reported: from 2 GiB at the start, a peak of 3 GiB writes
    // the line and 2.9 GiB does not. Growth caused by other files at that time is included.
    if (highest < file.memoryAtStart + kGiB)
        return;
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", now - file.startedAt);
    m_environment.write("Thumbnail memory, file finished: " +
                        describeFile(file.path, file.fileBytes, file.pixelWidth, file.pixelHeight) + " took " + seconds +
                        " s. App memory " + gigabytesText(file.memoryAtStart) + " when it started, " +
                        gigabytesText(highest) + " at the highest, " + gigabytesText(memory) +
                        " when it finished. Other files in work at the end: " + std::to_string(left) + ".");
}

std::pair<std::string, bool> allocatorLine(const std::optional<std::string>& mallocLargeCache)
{
    // Only the exact text "0" counts as on; an unset variable, an empty value or "00" all count as
    // off.
    if (mallocLargeCache && *mallocLargeCache == "0")
        return {"Memory setting MallocLargeCache=0 is ON for this launch: large freed blocks go back to the system at once",
                false};
    return {"Memory setting MallocLargeCache=0 is OFF for this launch: memory freed after large pictures stays counted "
            "against the app, and a thumbnail build can climb by tens of gigabytes. Open the app from the file manager "
            "or the Dock, or run it from Xcode with the Ovelmere scheme",
            true};
}

void logAppMemory(const ProcessMemory& memory, uint64_t machineBytes)
{
    // One line every five minutes: the memory a long session reached is there without a debug switch.
    memoryLog().notice("App memory: now " + gigabytesText(memory.footprint) + ", highest since launch " +
                       gigabytesText(memory.highestSinceLaunch) + ", of " + gigabytesText(machineBytes) +
                       " in this computer");
}

void startMemoryLog()
{
    static std::mutex mutex;
    static bool started = false;
    {
        std::lock_guard lock(mutex);
        // Test and set share one lock, so calls made at the same time still start one thread.
        if (started)
            return;
        started = true;
    }
    const char* value = std::getenv("MallocLargeCache");
    // getenv() returns null for an unset variable, and a std::string must not be built from null,
    // hence the optional.
    const auto [line, off] = allocatorLine(value ? std::optional<std::string>(value) : std::nullopt);
    // Neither allocator the program runs on reads this setting, and the thumbnail lanes hand freed
    // memory back themselves, so "off" is harmless here: a detail, not an error at every launch.
    if (off)
        memoryLog().info(line);
    else
        memoryLog().notice(line);
    std::thread([] {
        nameThread("memory-log");
        while (true) {
            // Sleeping comes first, so the first memory line appears five minutes after the start.
            // A failed reading waits for the next round.
            std::this_thread::sleep_for(std::chrono::seconds(300));
            const std::optional<ProcessMemory> memory = readProcessMemory();
            if (!memory)
                continue;
            logAppMemory(*memory, machineMemoryBytes());
        }
    }).detach();
}

}  // namespace ovelmere
