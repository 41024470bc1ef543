/*
 * Works in two rounds of probing around a second reading of the scopes. The first round asks which
 * grouped records have files that are not present locally. Only if there are some does the code
 * read each scope again through the caller's reader and match what it finds to the chosen records
 * by duplicate group and key. The second round probes the matches themselves, and those that pass
 * are appended behind the input records.
 */
#include "app/export/DuplicateFallback.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/cloud/CloudFileClass.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"

namespace ovelmere {

namespace {

// The separator keeps neighbouring parts apart: without it, size 12 with name "3.jpg" and size 1
// with name "23.jpg" would give the same text. An absent capture time becomes empty text and would
// equal another absent one, so matchingDuplicates turns such records away before it compares keys.
std::string duplicateKey(const coreapi::ImageRecord& record)
{
    return std::to_string(record.fileSize) + '\x1f' + record.fileName + '\x1f' + record.captureDatetime.value_or("");
}

// A placeholder whose bytes are online only, or a file whose allocation is in doubt, cannot be copied.
bool presentLocally(const std::string& path)
{
    return classifyCloudFile(path) == CloudFileClass::local;
}

// Each path travels with its record's id because the probe answers with a set of ids.
std::vector<std::pair<int64_t, std::string>> probeList(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<std::pair<int64_t, std::string>> files;
    files.reserve(records.size());
    for (const coreapi::ImageRecord& record : records)
        files.emplace_back(record.id, record.filePath);
    return files;
}

}  // namespace

std::vector<coreapi::ImageRecord> matchingDuplicates(const std::vector<coreapi::ImageRecord>& scope,
                                                     const std::vector<coreapi::ImageRecord>& chosen,
                                                     const std::set<int64_t>& unreadable)
{
    // Points into `chosen`, which must stay unchanged during the call. If an id occurs twice, the
    // first record counts.
    std::unordered_map<int64_t, const coreapi::ImageRecord*> chosenByID;
    for (const coreapi::ImageRecord& record : chosen)
        chosenByID.emplace(record.id, &record);
    // Keyed on the chosen record's own facts: the duplicate must look like the photo it replaces.
    std::map<int64_t, std::set<std::string>> keysByGroup;
    for (const coreapi::ImageRecord& record : scope) {
        if (!unreadable.contains(record.id) || !record.duplicateGroupId)
            continue;
        const auto counterpart = chosenByID.find(record.id);
        if (counterpart == chosenByID.end() || counterpart->second->captureDatetime.value_or("").empty())
            continue;
        keysByGroup[*record.duplicateGroupId].insert(duplicateKey(*counterpart->second));
    }
    std::vector<coreapi::ImageRecord> taken;
    std::unordered_set<int64_t> takenIDs;
    for (const coreapi::ImageRecord& record : scope) {
        // Records already chosen are not added again, and `takenIDs` covers an id that the scope
        // lists twice.
        if (chosenByID.contains(record.id) || takenIDs.contains(record.id) || !record.duplicateGroupId)
            continue;
        const auto keys = keysByGroup.find(*record.duplicateGroupId);
        if (keys == keysByGroup.end() || record.captureDatetime.value_or("").empty())
            continue;
        // Takes every match, not just the first: if photo 1 is unreadable and 2 and 3 share its
        // group and key, both are returned, and the caller's second probe decides which stay.
        if (keys->second.contains(duplicateKey(record))) {
            takenIDs.insert(record.id);
            taken.push_back(record);
        }
    }
    return taken;
}

// The arguments are taken by value because the coroutine suspends, and references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<std::vector<coreapi::ImageRecord>> addReadableDuplicates(ScopeReader reader,
                                                                     std::vector<coreapi::ImageRecord> records,
                                                                     std::vector<std::string> pathPrefixes,
                                                                     std::vector<std::string> datePrefixes)
{
    std::vector<coreapi::ImageRecord> candidates;
    for (const coreapi::ImageRecord& record : records)
        if (record.duplicateGroupId)
            candidates.push_back(record);
    if (candidates.empty() || (pathPrefixes.empty() && datePrefixes.empty()))
        co_return records;
    auto probing = unreadableIDs(probeList(candidates), presentLocally);
    const std::set<int64_t> unreadable = co_await std::move(probing);
    if (unreadable.empty())
        co_return records;

    // Each entry has one prefix filled and the other empty, so a folder and a date are read as
    // separate scopes and not as their intersection.
    std::vector<std::pair<std::string, std::string>> scopes;
    for (std::string& prefix : pathPrefixes)
        scopes.emplace_back(std::move(prefix), std::string());
    for (std::string& date : datePrefixes)
        scopes.emplace_back(std::string(), std::move(date));
    std::vector<coreapi::ImageRecord> running;
    for (auto& [path, date] : scopes) {
        auto reading = reader(std::move(path), std::move(date), false);
        const ScopeRead scope = co_await std::move(reading);
        // A fresh accumulator for each scope: with a shared one, a single short scope would make
        // completeRecords withhold the others too.
        PagedScopeAccumulator one;
        one.merge(scope);
        const std::optional<std::vector<coreapi::ImageRecord>> complete = one.completeRecords();
        if (!complete)
            continue;  // a scope that read short offers nothing to stand in
        std::vector<coreapi::ImageRecord> matches = matchingDuplicates(*complete, records, unreadable);
        running.insert(running.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
    }
    // Scopes can overlap, so a duplicate found under both a folder and a date is kept once, at its
    // first place.
    std::unordered_set<int64_t> seen;
    std::vector<coreapi::ImageRecord> distinct;
    for (coreapi::ImageRecord& record : running)
        if (seen.insert(record.id).second)
            distinct.push_back(std::move(record));
    if (distinct.empty())
        co_return records;

    // A duplicate may be online only just like the photo it replaces, so the matches are probed
    // before they are used.
    auto probingDuplicates = unreadableIDs(probeList(distinct), presentLocally);
    const std::set<int64_t> unreadableDuplicates = co_await std::move(probingDuplicates);
    std::unordered_set<int64_t> recordIDs;
    for (const coreapi::ImageRecord& record : records)
        recordIDs.insert(record.id);
    for (coreapi::ImageRecord& record : distinct)
        if (!unreadableDuplicates.contains(record.id) && !recordIDs.contains(record.id))
            records.push_back(std::move(record));
    co_return records;
}

}  // namespace ovelmere
