#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/negatives/NegativeDetectionRecords.h"

namespace ovelmere::negatives {

// The state the lanes, the run and the batch writes of one pass share; every field is read and
// written under `lock`, one field group at a time, never across a suspension.
struct NegativeWritebackChannel {
    explicit NegativeWritebackChannel(int64_t totalCandidates) : total(totalCandidates) {}

    std::mutex lock;
    int64_t pending = 0;     // items sent and not yet through a batch write
    int64_t maxPending = 0;
    bool stop = false;        // take no more photos; never cleared
    bool cancelAsked = false; // the job's cancellation was asked through the catalogue
    bool failed = false;      // a batch ended in a failure
    std::optional<std::string> pause{};  // the pass that should run first
    std::optional<int64_t> oldestID{};
    std::optional<std::string> oldestPath{};
    uint64_t idleCheck = uptimeNanoseconds();
    int64_t writtenComplete = 0;
    int64_t writtenUnreadable = 0;
    int64_t writtenFailed = 0;
    int64_t writtenDetected = 0;
    int64_t workSetFailed = 0;
    int64_t total = 0;

    NegativeDetectionRunnerProgress progressSnapshot();
    // complete + unreadable + failed written, plus the unreadable rows of the work set.
    int64_t processedNow();
};

}  // namespace ovelmere::negatives
