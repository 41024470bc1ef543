/*
 * Adds up how long thumbnail files wait and work, and hands finished lines to a writer. start()
 * clears the state; ThumbnailStopwatch::lap(0) reports a file as started, and record() or
 * fileDropped() takes it out again, until stop() produces the report. Changes to the number of
 * files in work first add the time since the last change, so busy time is a running sum over the
 * old count. One mutex guards all the state; clocks are read before it is taken and lines written
 * after it is released. Outside a run, events are ignored.
 */
#include "app/thumbnails/timing/ThumbnailTimingLog.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/thumbnails/timing/ThumbnailTimingReport.h"
#include "platform/log/Logger.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

constexpr uint64_t kIntervalNanoseconds = 60'000'000'000ULL;
constexpr size_t kSlowest = 20;

// Returns the largest value when the product does not fit, so an extreme figure never wraps to a
// small one.
uint64_t saturatingMultiply(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

void addInto(ThumbnailTimingSteps& sums, const ThumbnailTimingSteps& steps)
{
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = saturatingAdd(sums[i], steps[i]);
}

}  // namespace

uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    // Compares with the room left above b, because a + b itself could already have wrapped.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t thumbnailWorkNanoseconds(const ThumbnailTimingSteps& steps)
{
    uint64_t work = 0;
    // Starts at 1 because step 0 is the wait for a turn, which is counted separately and is not
    // work.
    for (size_t i = 1; i < steps.size(); ++i)
        work = saturatingAdd(work, steps[i]);
    return work;
}

ThumbnailTimingBucketKey ThumbnailTimingBucketKey::of(ThumbnailTimingLane lane, const std::string& path)
{
    ThumbnailTimingBucketKey key{.lane = lane};
    key.volume = platform::volumeRootForPath(path).value_or("startup disk");
    const size_t slash = path.rfind('/');
    // The folder part is cut off first, so a dot in a folder name cannot pass for an extension.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // "README", ".profile" and "photo." all land in this group: no dot, only a leading dot, or
    // nothing after the dot. "a.tar.gz" is grouped as GZ.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        key.kind = "(no extension)";
    } else {
        key.kind = name.substr(dot + 1);
        // Upper case puts "jpg" and "JPG" in one group. The unsigned char parameter matters
        // because toupper() is undefined for negative values, which bytes above 127 can be as
        // plain char.
        std::transform(key.kind.begin(), key.kind.end(), key.kind.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    }
    return key;
}

ThumbnailTimingLog::ThumbnailTimingLog(Clock clock, Write write)
    : m_clock(std::move(clock))
    , m_write(std::move(write))
{
}

uint64_t ThumbnailTimingLog::monotonicNanoseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

ThumbnailTimingLog& ThumbnailTimingLog::shared()
{
    // Allocated and never deleted, so threads still running while the process exits can go on
    // using it.
    static ThumbnailTimingLog* const log = new ThumbnailTimingLog(&ThumbnailTimingLog::monotonicNanoseconds, [](const std::string& line) {
        // Where a build's time went, at the default level: it reaches the log as written, and is
        // never a sign that anything went wrong.
        static const platform::Logger logger(std::string(platform::kAppLogSubsystem), "Thumbnails");
        logger.notice(line);
    });
    return *log;
}

void ThumbnailTimingLog::start()
{
    const uint64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    // Replaces everything, including the counts of files in work, so files left from an earlier
    // run do not count as started in this one.
    m_state = State{};
    m_state.running = true;
    m_state.startedAt = now;
    // Has to be the start time; left at 0, the first event would add the clock's whole value as
    // elapsed time.
    m_state.addedUpTo = now;
    m_state.intervalStartedAt = now;
}

// Credits the time since the last call to the lanes that have files in work; the caller must hold
// m_mutex. Two files in work for 3 seconds add 6 seconds of busy time and 3 of active time, and
// their ratio is the "2.0 in work at once" of the report.
void ThumbnailTimingLog::addUpBusyTime(uint64_t now)
{
    // Threads read the clock before they take the lock, so a time can arrive here after a later
    // one. That stretch is already counted, and subtracting would wrap.
    if (now <= m_state.addedUpTo)
        return;
    const uint64_t dt = now - m_state.addedUpTo;
    m_state.addedUpTo = now;
    for (size_t lane = 0; lane < 2; ++lane) {
        if (m_state.inWork[lane] < 1)
            continue;
        const uint64_t busy = saturatingMultiply(dt, static_cast<uint64_t>(m_state.inWork[lane]));
        for (ThumbnailTimingLaneCount* count : {&m_state.totals.lanes[lane], &m_state.intervalLanes[lane]}) {
            count->busyNanoseconds = saturatingAdd(count->busyNanoseconds, busy);
            count->activeNanoseconds = saturatingAdd(count->activeNanoseconds, dt);
        }
    }
}

void ThumbnailTimingLog::fileStarted(ThumbnailTimingLane lane)
{
    const uint64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    if (!m_state.running)
        return;
    const auto index = static_cast<size_t>(lane);
    // Must come before the increment: the time up to now belongs to the old number of files.
    addUpBusyTime(now);
    ++m_state.inWork[index];
    // Kept from the first file of the run, as the start of the lane's span.
    if (!m_state.laneBeganAt[index])
        m_state.laneBeganAt[index] = now;
}

void ThumbnailTimingLog::laneEnded(ThumbnailTimingLane lane, uint64_t now)
{
    const auto index = static_cast<size_t>(lane);
    addUpBusyTime(now);
    // Stops at 0 because a file can end without having been reported as started, as when it is
    // recorded with no lap(0).
    m_state.inWork[index] = std::max<int64_t>(0, m_state.inWork[index] - 1);
    // Overwritten at each end, so the span runs from the lane's first start to its latest end,
    // idle gaps included.
    if (m_state.laneBeganAt[index] && *m_state.laneBeganAt[index] < now)
        m_state.totals.lanes[index].spanNanoseconds = now - *m_state.laneBeganAt[index];
}

// Files a sample under its result, both overall and in its group, then offers it to the list of
// slowest files. The caller must hold m_mutex.
void ThumbnailTimingLog::addToTotals(const ThumbnailTimingSample& sample, const ThumbnailTimingBucketKey& key)
{
    const uint64_t work = thumbnailWorkNanoseconds(sample.stepNanoseconds);
    ThumbnailTimingTotals& totals = m_state.totals;
    ThumbnailTimingBucket& bucket = totals.buckets[key];
    switch (sample.result) {
    case ThumbnailTimingResult::made: {
        // Only made thumbnails feed the lane's waiting and work sums, so dividing by made gives
        // true averages.
        ThumbnailTimingLaneCount& lane = totals.lanes[static_cast<size_t>(sample.lane)];
        ++lane.made;
        lane.waitingNanoseconds = saturatingAdd(lane.waitingNanoseconds, sample.stepNanoseconds[0]);
        lane.workNanoseconds = saturatingAdd(lane.workNanoseconds, work);
        ++bucket.made;
        bucket.bytes = saturatingAdd(bucket.bytes, sample.fileBytes);
        addInto(bucket.stepNanoseconds, sample.stepNanoseconds);
        bucket.longestWorkNanoseconds = std::max(bucket.longestWorkNanoseconds, work);
        switch (sample.embedded.kind) {
        case ThumbnailEmbeddedPreview::Kind::tooSmall:
            // A long edge of 399 pixels counts as under 400, and 400 as 400 and over.
            ++(sample.embedded.longEdge > 399 ? bucket.embeddedTooSmall400AndOver : bucket.embeddedTooSmallUnder400);
            break;
        case ThumbnailEmbeddedPreview::Kind::used: ++bucket.embeddedUsed; break;
        case ThumbnailEmbeddedPreview::Kind::none: ++bucket.embeddedNone; break;
        case ThumbnailEmbeddedPreview::Kind::notTried: break;
        }
        // Counts the files that spent time in step 4, so the report can average that step over
        // them alone.
        if (sample.stepNanoseconds[4] != 0)
            ++bucket.fullDecodes;
        break;
    }
    case ThumbnailTimingResult::alreadyThere:
        ++totals.alreadyThere;
        totals.alreadyThereNanoseconds = saturatingAdd(totals.alreadyThereNanoseconds, work);
        ++bucket.alreadyThere;
        bucket.alreadyThereNanoseconds = saturatingAdd(bucket.alreadyThereNanoseconds, work);
        break;
    case ThumbnailTimingResult::notMade:
        ++totals.notMade;
        totals.notMadeNanoseconds = saturatingAdd(totals.notMadeNanoseconds, work);
        ++bucket.notMade;
        bucket.notMadeNanoseconds = saturatingAdd(bucket.notMadeNanoseconds, work);
        break;
    }
    auto& slowest = totals.slowest;
    // The list is kept sorted by work, longest first. Once it is full, a file no slower than the
    // last entry cannot enter.
    if (slowest.size() >= kSlowest && slowest.back().workNanoseconds >= work)
        return;
    // Goes in before the first smaller entry, so equals stay in order of arrival: a 7 offered to
    // 9, 7, 5 lands just before the 5.
    const auto at = std::find_if(slowest.begin(), slowest.end(), [&](const auto& slow) { return slow.workNanoseconds < work; });
    slowest.insert(at, ThumbnailTimingSlowFile{sample, work});
    if (slowest.size() > kSlowest)
        slowest.pop_back();
}

void ThumbnailTimingLog::record(const ThumbnailTimingSample& sample)
{
    // Built before the lock is taken, so looking up the volume does not hold up other threads.
    const ThumbnailTimingBucketKey key = ThumbnailTimingBucketKey::of(sample.lane, sample.path);
    const uint64_t now = m_clock();
    std::optional<std::string> line;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.running)
            return;
        // Brings busy time up to now first, so an interval line made below covers the same stretch
        // as its elapsed time.
        laneEnded(sample.lane, now);
        addToTotals(sample, key);
        switch (sample.result) {
        case ThumbnailTimingResult::made: {
            ThumbnailTimingLaneCount& lane = m_state.intervalLanes[static_cast<size_t>(sample.lane)];
            ++lane.made;
            lane.waitingNanoseconds = saturatingAdd(lane.waitingNanoseconds, sample.stepNanoseconds[0]);
            lane.workNanoseconds = saturatingAdd(lane.workNanoseconds, thumbnailWorkNanoseconds(sample.stepNanoseconds));
            break;
        }
        case ThumbnailTimingResult::alreadyThere: ++m_state.intervalAlreadyThere; break;
        case ThumbnailTimingResult::notMade: ++m_state.intervalNotMade; break;
        }
        // Checked only when a sample arrives, so a quiet spell makes the interval longer. The true
        // length is passed on: after 95 seconds the line says "last 1 min 35 s". The first
        // comparison keeps an earlier clock reading from wrapping.
        if (now >= m_state.intervalStartedAt && now - m_state.intervalStartedAt >= kIntervalNanoseconds) {
            line = ThumbnailTimingReport::intervalLine(m_state.intervalLanes, m_state.intervalAlreadyThere,
                                                       m_state.intervalNotMade, now - m_state.intervalStartedAt);
            m_state.intervalStartedAt = now;
            m_state.intervalLanes = {};
            m_state.intervalAlreadyThere = 0;
            m_state.intervalNotMade = 0;
        }
    }
    if (line)
        m_write(*line);
}

void ThumbnailTimingLog::fileDropped(ThumbnailTimingLane lane)
{
    const uint64_t now = m_clock();
    std::lock_guard lock(m_mutex);
    // Lowers the number in work but adds nothing to the results, so the file appears in no count
    // of the report.
    if (m_state.running)
        laneEnded(lane, now);
}

void ThumbnailTimingLog::stop(bool stoppedEarly)
{
    const uint64_t now = m_clock();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.running) {
            // Credits files still in work up to this moment; without it their last stretch would
            // be missing.
            addUpBusyTime(now);
            // A second stop() then writes nothing. The totals stay readable through totals() until
            // the next start().
            m_state.running = false;
            const uint64_t elapsed = now >= m_state.startedAt ? now - m_state.startedAt : 0;
            lines = ThumbnailTimingReport::reportLines(m_state.totals, elapsed, stoppedEarly);
        }
    }
    for (const std::string& line : lines)
        m_write(line);
}

ThumbnailTimingTotals ThumbnailTimingLog::totals() const
{
    std::lock_guard lock(m_mutex);
    return m_state.totals;
}

ThumbnailStopwatch::ThumbnailStopwatch(ThumbnailTimingLane lane, std::string path, uint64_t fileBytes,
                                       ThumbnailTimingLog* log)
    : m_lane(lane)
    , m_path(std::move(path))
    , m_fileBytes(fileBytes)
    , m_log(log)
    , m_last(log ? log->now() : ThumbnailTimingLog::monotonicNanoseconds())
{
}

// Charges the time since the previous mark to the given step. Marking a step twice adds to it, and
// a clock that has not advanced adds nothing. The step is used directly as an index, so it must
// lie within the steps array.
void ThumbnailStopwatch::lap(int step)
{
    const uint64_t now = m_log ? m_log->now() : ThumbnailTimingLog::monotonicNanoseconds();
    if (now > m_last)
        m_steps[static_cast<size_t>(step)] = saturatingAdd(m_steps[static_cast<size_t>(step)], now - m_last);
    m_last = now;
    if (step != 0)
        m_checksEnded = true;
    else if (m_log)
        m_log->fileStarted(m_lane);
}

// Charges the remaining time to a closing step chosen by the result and returns the sample. It
// does not record it; the caller passes it to ThumbnailTimingLog::record().
ThumbnailTimingSample ThumbnailStopwatch::finish(ThumbnailTimingResult result)
{
    // Made files close with step 6 and those already there with step 1. A file not made closes
    // with step 7 if a step other than 0 was marked before, else with step 1. This must be decided
    // before lap(), which itself sets m_checksEnded.
    const int last = result == ThumbnailTimingResult::made           ? 6
                     : result == ThumbnailTimingResult::alreadyThere ? 1
                     : m_checksEnded                                 ? 7
                                                                     : 1;
    lap(last);
    return {.lane = m_lane, .path = m_path, .fileBytes = m_fileBytes, .result = result, .stepNanoseconds = m_steps,
            .embedded = m_embedded};
}

}  // namespace ovelmere
