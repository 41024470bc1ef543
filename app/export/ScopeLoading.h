#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Every still photo of one scope (a folder prefix or a capture-date prefix) and the catalogue's
// own count of it, so that a command can refuse to act on a scope it could not read in full.
struct ScopeLoadResult {
    std::vector<coreapi::ImageRecord> records{};  // in the catalogue's page order
    int64_t expectedCount = 0;                    // never below 0
    int64_t distinctCount = 0;                    // different ids among `records`
    bool countUnavailable = false;                // records were read but no count came
};

// The catalogue calls the loader makes; tests give their own.
struct ScopeCatalogue {
    std::function<QCoro::Task<std::vector<coreapi::ImageRecord>>(int64_t limit, int64_t offset, std::string folder,
                                                                 std::string date, bool duplicateFilter)>
        page{};
    std::function<QCoro::Task<int64_t>(std::string folder, std::string date, bool duplicateFilter)> count{};
    static ScopeCatalogue core();
};

// Reads pages of 5000 until a short page, then the count (asked once more when it is below 1
// although photos were read). Resumes on the caller's thread.
QCoro::Task<ScopeLoadResult> loadStillRecordsForScope(std::string folderPrefix, std::string datePrefix,
                                                      bool applyDuplicateFilter,
                                                      ScopeCatalogue catalogue = ScopeCatalogue::core());

// Several scopes combined; a photo read under two scopes is kept once, the first read wins.
struct ScopeTally {
    std::map<int64_t, coreapi::ImageRecord> recordsByID{};
    std::vector<int64_t> order{};
    int64_t missingCount = 0;
    int64_t scopesChecked = 0;
    int64_t scopesUncounted = 0;

    void add(const ScopeLoadResult& result);
    // Nothing when a scope read short or could not be counted.
    std::optional<std::vector<coreapi::ImageRecord>> completeRecords() const;
};

// What a command was about to do with the photos: the first three copy, the others download.
enum class ScopeLoadPurpose { copy, zip, resized, materialize };

std::string scopeShortReadMessage(int64_t expected, int64_t read, ScopeLoadPurpose purpose);
std::string scopeUncountedReadMessage(int64_t read, ScopeLoadPurpose purpose);
std::string scopeShortfallStopMessage(int64_t expected, int64_t returned, int64_t scopesChecked,
                                      int64_t scopesUncounted);

}  // namespace ovelmere
