#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QUuid>

#include "app/editor/save/EditorSaveRecoveryRecord.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

// The save-recovery journal: one record per committed save whose closeout is not finished, kept
// in the preference "editorSavePendingCloseoutRecords" as a JSON array in journal order. Nothing
// is held in memory between calls: every mutating call re-reads the stored journal under one
// process-wide lock, changes it and stores it with a durable flush (fsync of the file and its
// folder); a flush that fails is reported as false, so the caller treats the change as not made.
// An unreadable journal refuses every change. Every call blocks: run it off the main thread.
class EditorSaveRecoveryJournal {
public:
    static constexpr const char* journalKey = "editorSavePendingCloseoutRecords";
    static constexpr const char* unreadableLaunchCountKey = "editorSavePendingCloseoutRecords.unreadableLaunchCount";
    static constexpr const char* setAsidePrefix = "editorSavePendingCloseoutRecords.unreadable-";
    static constexpr int64_t stallLimit = 3;

    using Proof = EditorSaveRecoveryRecord::Proof;
    using Records = std::vector<EditorSaveRecoveryRecord>;

    explicit EditorSaveRecoveryJournal(platform::Preferences& preferences) : m_preferences(preferences) {}

    // None when the stored journal cannot be decoded. No lock.
    std::optional<Records> loadRecords() const;
    // Removes the key for an empty list; the flush's result. No lock.
    bool storeRecords(const Records& records);

    std::optional<Records> currentRecords() const;
    std::optional<EditorSaveRecoveryRecord> record(const QUuid& id) const;
    bool containsRecord(const QUuid& id) const;
    bool upsertRecord(const EditorSaveRecoveryRecord& record);
    bool removeRecords(const std::vector<QUuid>& ids);
    // Refused when a different proof is recorded already.
    bool recordDestinationContentProof(const QUuid& id, const Proof& proof);
    bool recordSidecarContentProof(const QUuid& id, const Proof& proof);
    bool updateCloseoutProgress(const QUuid& id, bool companionComplete, bool pixelComplete,
                                std::optional<int64_t> analysisImageID);
    bool reopenPixelCloseout(const QUuid& id);
    bool markAnalysisComplete(const std::vector<QUuid>& ids);
    // Removes a complete record with the earlier records for its destination.
    bool retireCompletedRecord(const QUuid& id);
    bool retireSupersededRecords(const QUuid& id);
    // The new count and whether it was stored; the old count when not stored.
    std::pair<int64_t, bool> recordLaunchAttempt(const QUuid& id);
    int64_t stopTrackingStalledRecords();

    int64_t incrementUnreadableLaunchCount();
    void clearUnreadableLaunchCount();
    // Moves an unreadable journal's payload under a dated key; false for a readable journal.
    bool setAsideUnreadableJournal();

    // The record's destination proof; none when absent or unreadable.
    std::optional<Proof> destinationContentProof(const QUuid& id) const;

private:
    template <typename Change>
    auto mutate(Change change, decltype(change(std::declval<Records&>())) failure);

    platform::Preferences& m_preferences;
};

}  // namespace ovelmere
