/*
 * Changes the stored list of pending saves by loading all of it, editing the copy and writing all
 * of it back. Record changes go through `mutate`, which holds one lock over the whole round, and a
 * change that returns before storeRecords leaves the stored journal alone. Position carries
 * meaning: new and updated records go to the end, so a lower index is an earlier save, and the
 * retiring calls use this to drop older records for the same destination. The count of unreadable
 * launches has its own key and is changed without the lock in its own two calls.
 */
#include "app/editor/save/EditorSaveRecoveryJournal.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include <QDateTime>

#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace {

// The static is shared by all journal objects, so two of them over the same preferences still
// exclude each other. The mutex is not recursive: code that holds it must use loadRecords and
// storeRecords, since a call to currentRecords or `record` would lock it a second time.
std::mutex& journalLock()
{
    static std::mutex lock;
    return lock;
}

using Records = EditorSaveRecoveryJournal::Records;

// Answers end() for an unknown id. The iterator is valid only until the list is changed in size or
// replaced.
Records::iterator findRecord(Records& records, const QUuid& id)
{
    return std::find_if(records.begin(), records.end(), [&](const EditorSaveRecoveryRecord& r) { return r.id == id; });
}

// Removes `index`'s record (unless `keepSelf`) and every earlier record for its destination.
void removeWithEarlier(Records& records, size_t index, bool keepSelf)
{
    const std::string destination = records[index].destinationPath;
    Records kept;
    for (size_t i = 0; i < records.size(); ++i) {
        // Records after `index` stay, as they belong to newer saves. For destinations A, B, A, A
        // and index 2, the result is B, A without `keepSelf` and B, A, A with it.
        const bool earlierSame = i < index && records[i].destinationPath == destination;
        if (earlierSame || (i == index && !keepSelf))
            continue;
        kept.push_back(records[i]);
    }
    records = std::move(kept);
}

}  // namespace

std::optional<Records> EditorSaveRecoveryJournal::loadRecords() const
{
    // No journal, or a value under its key that holds no bytes (nothing a save wrote): empty.
    const std::optional<std::vector<uint8_t>> blob = m_preferences.dataValue(journalKey);
    // An empty list and none are different answers: the first can be changed and stored, the
    // second makes `mutate` refuse, so bytes that cannot be decoded are not overwritten.
    if (!blob)
        return Records{};
    try {
        const editing::Json array = editing::Json::parse(blob->begin(), blob->end());
        if (!array.is_array())
            return std::nullopt;
        Records records;
        for (const editing::Json& entry : array)
            records.push_back(EditorSaveRecoveryRecord::fromJson(entry));
        return records;
    } catch (const std::exception&) {
        // One entry that fromJson rejects fails the whole load. Returning the entries read so far
        // would let the next change store a list that lacks the rest.
        return std::nullopt;
    }
}

bool EditorSaveRecoveryJournal::storeRecords(const Records& records)
{
    if (records.empty()) {
        m_preferences.remove(journalKey);
    } else {
        std::string text;
        // The text is complete before the preference is touched, so a failed encoding returns
        // false with the stored journal unchanged.
        try {
            editing::Json array = editing::Json::array();
            for (const EditorSaveRecoveryRecord& record : records)
                array.push_back(record.toJson());
            text = array.dump();
        } catch (const std::exception&) {
            return false;
        }
        m_preferences.setData(journalKey, std::vector<uint8_t>(text.begin(), text.end()));
    }
    return m_preferences.synchronize().ok();
}

// Runs `change` on the loaded journal under the lock; an unreadable journal answers `failure`.
template <typename Change>
auto EditorSaveRecoveryJournal::mutate(Change change, decltype(change(std::declval<Records&>())) failure)
{
    // Held until `change` has returned, and so over its store as well. Loading before the lock
    // could give a stale list, and storing that would wipe out a record another thread had just
    // added.
    std::lock_guard guard(journalLock());
    std::optional<Records> records = loadRecords();
    if (!records)
        return failure;
    return change(*records);
}

std::optional<Records> EditorSaveRecoveryJournal::currentRecords() const
{
    std::lock_guard guard(journalLock());
    return loadRecords();
}

std::optional<EditorSaveRecoveryRecord> EditorSaveRecoveryJournal::record(const QUuid& id) const
{
    // An unreadable journal and an unknown id both give none, so containsRecord answers false for
    // either.
    std::optional<Records> records = currentRecords();
    if (!records)
        return std::nullopt;
    const auto found = findRecord(*records, id);
    return found == records->end() ? std::nullopt : std::optional(*found);
}

bool EditorSaveRecoveryJournal::containsRecord(const QUuid& id) const
{
    return record(id).has_value();
}

bool EditorSaveRecoveryJournal::upsertRecord(const EditorSaveRecoveryRecord& record)
{
    return mutate(
        [&](Records& records) {
            // Erasing and appending, not replacing in place, makes an updated record the latest
            // one: upserting id 1 into 1, 2, 3 gives 2, 3, 1.
            std::erase_if(records, [&](const EditorSaveRecoveryRecord& r) { return r.id == record.id; });
            records.push_back(record);
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::removeRecords(const std::vector<QUuid>& ids)
{
    // With nothing to remove the answer is true even for an unreadable journal, which is not
    // loaded. Listed ids that have no record are no failure either.
    if (ids.empty())
        return true;
    const std::set<QUuid> listed(ids.begin(), ids.end());
    return mutate(
        [&](Records& records) {
            std::erase_if(records, [&](const EditorSaveRecoveryRecord& r) { return listed.contains(r.id); });
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::recordDestinationContentProof(const QUuid& id, const Proof& proof)
{
    return mutate(
        [&](Records& records) {
            const auto found = findRecord(records, id);
            // The first proof stays. Recording an equal one again succeeds, so a repeated step
            // does no harm, but a different proof or a missing record is refused.
            if (found == records.end() || (found->destinationContentProof && *found->destinationContentProof != proof))
                return false;
            found->destinationContentProof = proof;
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::recordSidecarContentProof(const QUuid& id, const Proof& proof)
{
    return mutate(
        [&](Records& records) {
            const auto found = findRecord(records, id);
            if (found == records.end() || (found->sidecarContentProof && *found->sidecarContentProof != proof))
                return false;
            found->sidecarContentProof = proof;
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::updateCloseoutProgress(const QUuid& id, bool companionComplete, bool pixelComplete,
                                                       std::optional<int64_t> analysisImageID)
{
    return mutate(
        [&](Records& records) {
            const auto found = findRecord(records, id);
            if (found == records.end())
                return false;
            // The old values have to be read before the assignments below, because `found` points
            // at the record being changed.
            const bool wasPixelComplete = found->pixelCloseoutComplete == true;
            const std::optional<int64_t> oldImageID = found->analysisImageID;
            found->companionCloseoutComplete = companionComplete;
            found->pixelCloseoutComplete = pixelComplete;
            found->analysisImageID = analysisImageID;
            // A finished analysis holds only while the pixel closeout was and stays complete for
            // the same image. Repeating the update with image 7 keeps it; going from image 7 to 8
            // sets it to false. Records without a catalogue intent are left alone, so their unset
            // flag still counts as done in isComplete.
            if (found->catalogueIntent && !(pixelComplete && wasPixelComplete && oldImageID == analysisImageID))
                found->analysisComplete = false;
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::reopenPixelCloseout(const QUuid& id)
{
    return mutate(
        [&](Records& records) {
            const auto found = findRecord(records, id);
            // A missing record is a success here, unlike in updateCloseoutProgress, because
            // nothing is left to reopen.
            if (found == records.end())
                return true;
            found->pixelCloseoutComplete = false;
            found->analysisImageID.reset();
            // Set to false and not cleared: without a catalogue intent an unset flag would count
            // as done, while false keeps the record open until the analysis is marked complete.
            found->analysisComplete = false;
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::markAnalysisComplete(const std::vector<QUuid>& ids)
{
    if (ids.empty())
        return true;
    const std::set<QUuid> listed(ids.begin(), ids.end());
    return mutate(
        [&](Records& records) {
            // All listed records are checked before one is marked, so a single open pixel closeout
            // refuses the whole call. Ids without a record are passed over.
            for (const EditorSaveRecoveryRecord& r : records)
                if (listed.contains(r.id) && r.pixelCloseoutComplete != true)
                    return false;
            for (EditorSaveRecoveryRecord& r : records)
                if (listed.contains(r.id))
                    r.analysisComplete = true;
            // Ids are collected first and erased afterwards, so the indexes stay right during the
            // loops. If records 0 and 2 share a destination and 2 is listed and complete, both go,
            // even when 0 was not listed. A listed record whose companion closeout is still open
            // is marked but kept.
            std::set<QUuid> removal;
            for (size_t i = 0; i < records.size(); ++i) {
                if (!listed.contains(records[i].id) || !records[i].isComplete())
                    continue;
                removal.insert(records[i].id);
                for (size_t j = 0; j < i; ++j)
                    if (records[j].destinationPath == records[i].destinationPath)
                        removal.insert(records[j].id);
            }
            std::erase_if(records, [&](const EditorSaveRecoveryRecord& r) { return removal.contains(r.id); });
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::retireCompletedRecord(const QUuid& id)
{
    return mutate(
        [&](Records& records) {
            const auto found = findRecord(records, id);
            if (found == records.end() || !found->isComplete())
                return false;
            // Passed as an index because the helper replaces the vector, which ends the life of
            // `found`.
            removeWithEarlier(records, static_cast<size_t>(found - records.begin()), false);
            return storeRecords(records);
        },
        false);
}

bool EditorSaveRecoveryJournal::retireSupersededRecords(const QUuid& id)
{
    return mutate(
        [&](Records& records) {
            const auto found = findRecord(records, id);
            // Both closeouts are enough here; the analysis may still be open. That is why the
            // record itself is kept and only earlier ones for its destination go.
            if (found == records.end() || found->companionCloseoutComplete != true || found->pixelCloseoutComplete != true)
                return false;
            const size_t index = static_cast<size_t>(found - records.begin());
            const bool anyEarlier = std::any_of(records.begin(), found, [&](const EditorSaveRecoveryRecord& r) {
                return r.destinationPath == found->destinationPath;
            });
            // Nothing to drop is a success, answered without a write or a flush.
            if (!anyEarlier)
                return true;
            removeWithEarlier(records, index, true);
            return storeRecords(records);
        },
        false);
}

std::pair<int64_t, bool> EditorSaveRecoveryJournal::recordLaunchAttempt(const QUuid& id)
{
    return mutate(
        [&](Records& records) -> std::pair<int64_t, bool> {
            const auto found = findRecord(records, id);
            if (found == records.end())
                return {0, false};
            // An unset count is 0, so the first attempt answers {1, true}. The flag must be read
            // along with the number: {0, false} can mean a missing record, an unreadable journal
            // or a first attempt that was not stored.
            const int64_t old = found->launchAttemptCount.value_or(0);
            found->launchAttemptCount = old + 1;
            if (!storeRecords(records))
                return {old, false};
            return {old + 1, true};
        },
        std::pair<int64_t, bool>{0, false});
}

int64_t EditorSaveRecoveryJournal::stopTrackingStalledRecords()
{
    return mutate(
        [&](Records& records) -> int64_t {
            // With the limit at 3, a record with count 2 stays and one with count 3 is dropped.
            const auto stalled = [](const EditorSaveRecoveryRecord& r) { return r.launchAttemptCount.value_or(0) >= stallLimit; };
            const int64_t count = std::count_if(records.begin(), records.end(), stalled);
            if (count == 0)
                return 0;
            std::erase_if(records, stalled);
            // A failed store answers 0, the same as when no record was stalled.
            return storeRecords(records) ? count : 0;
        },
        int64_t{0});
}

int64_t EditorSaveRecoveryJournal::incrementUnreadableLaunchCount()
{
    // Counted under its own key, since the record array cannot be decoded when this number is
    // needed.
    const int64_t count = m_preferences.integerValue(unreadableLaunchCountKey) + 1;
    m_preferences.setInteger(unreadableLaunchCountKey, count);
    return count;
}

void EditorSaveRecoveryJournal::clearUnreadableLaunchCount()
{
    m_preferences.remove(unreadableLaunchCountKey);
}

bool EditorSaveRecoveryJournal::setAsideUnreadableJournal()
{
    std::lock_guard guard(journalLock());
    // Checked again under the lock, so a journal that has become readable is not moved away.
    if (loadRecords())
        return false;
    if (const std::optional<std::vector<uint8_t>> blob = m_preferences.dataValue(journalKey)) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // The copy is set before the journal key is removed, so the bytes are under at least one
        // key throughout.
        m_preferences.setData(setAsidePrefix + stamp.toStdString(), *blob);
        m_preferences.remove(journalKey);
        (void)m_preferences.synchronize();
    }
    m_preferences.remove(unreadableLaunchCountKey);
    return true;
}

std::optional<EditorSaveRecoveryJournal::Proof> EditorSaveRecoveryJournal::destinationContentProof(const QUuid& id) const
{
    const std::optional<EditorSaveRecoveryRecord> found = record(id);
    return found ? found->destinationContentProof : std::nullopt;
}

}  // namespace ovelmere
