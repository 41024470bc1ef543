/*
 * Keeps named counts for the whole process in one map, created on first use. Writers and readers
 * take the same mutex, so a report is a consistent snapshot.
 */
#include "support/FailureCounters.h"

#include <map>
#include <mutex>

namespace ovelmere::core {
namespace {

struct CounterMap {
    std::mutex lock;
    // std::less<> lets find() take a string_view without building a std::string; only a new key is
    // copied.
    std::map<std::string, uint64_t, std::less<>> counts;
};

CounterMap& counterMap()
{
    static CounterMap* map = new CounterMap;  // lives for the process, never destroyed
    return *map;
}

}  // namespace

void recordDroppedRows(std::string_view key, uint64_t count)
{
    if (count == 0)
        return;
    CounterMap& map = counterMap();
    const std::lock_guard lock(map.lock);
    auto found = map.counts.find(key);
    if (found == map.counts.end())
        found = map.counts.emplace(std::string(key), 0).first;
    found->second = saturatingAdd(found->second, count);
}

DroppedRowReport droppedRowReport()
{
    CounterMap& map = counterMap();
    const std::lock_guard lock(map.lock);
    DroppedRowReport report;
    for (const auto& [key, count] : map.counts) {
        // Names and counts are pushed together, so equal indexes in the two lists belong to the
        // same key.
        report.siteNames.push_back(key);
        report.siteCounts.push_back(count);
        report.totalDropped = saturatingAdd(report.totalDropped, count);
    }
    return report;
}

uint64_t failureCount(std::string_view key)
{
    CounterMap& map = counterMap();
    const std::lock_guard lock(map.lock);
    // Uses find(), so asking for an unknown key does not create it.
    const auto found = map.counts.find(key);
    return found == map.counts.end() ? 0 : found->second;
}

}  // namespace ovelmere::core
