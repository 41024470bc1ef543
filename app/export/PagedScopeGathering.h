#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "app/export/ScopeLoading.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

class OperationLogRecorder;

// One scope (a folder prefix or a capture-date prefix) read in full: its still photos and the
// catalogue's count of the same filters.
struct ScopeRead {
    std::vector<coreapi::ImageRecord> records{};
    int64_t expected = 0;   // the catalogue's count; 0 when it was not positive
    int64_t read = 0;       // distinct ids read
    bool uncounted = false; // photos were read but the count stayed not positive
};

// Reads of several scopes merged; a photo read under two scopes is kept once, first read wins.
struct PagedScopeAccumulator {
    std::map<int64_t, coreapi::ImageRecord> recordsByID{};
    std::vector<int64_t> orderedIDs{};
    int64_t missingCount = 0;
    int64_t scopesChecked = 0;
    int64_t scopesUncounted = 0;

    // The same reads as the scope loader's tally of them.
    static PagedScopeAccumulator of(const ScopeTally& tally);

    void merge(const ScopeRead& scope);
    // The photos in first-read order; none when a scope came back short or uncounted.
    std::optional<std::vector<coreapi::ImageRecord>> completeRecords() const;
};

using ScopeReader = std::function<QCoro::Task<ScopeRead>(std::string pathPrefix, std::string datePrefix,
                                                         bool applyDuplicateFilter)>;

// The core's read of one scope through the export area's scope loader: pages of 5000 still
// photos (pairs not collapsed) until a short page, then the count, asked again when it is not
// positive although photos were read.
QCoro::Task<ScopeRead> fetchScopeRecords(std::string pathPrefix, std::string datePrefix, bool applyDuplicateFilter);

// Reads the date prefixes one after another, in the order given.
QCoro::Task<PagedScopeAccumulator> gatherDateScopes(ScopeReader reader, std::vector<std::string> dates,
                                                    bool applyDuplicateFilter);

// The job a refused gathering belonged to.
enum class ShortfallKind { copy = 0, zip = 1, resized = 2, materialize = 3 };

struct ShortfallTexts {
    std::string logMessage{};
    QString alertTitle{};
    QString alertText{};
};
ShortfallTexts selectionShortfallTexts(int64_t readCount, int64_t missingCount, int64_t scopesChecked,
                                       int64_t scopesUncounted, ShortfallKind kind);

// Records the refusal in the operation log (reason "paged_scope_shortfall") as a failed run of
// the kind's job, then tells the user with a warning alert over `parent`.
QCoro::Task<void> reportSelectionShortfall(OperationLogRecorder& recorder, QWidget* parent,
                                           PagedScopeAccumulator accumulator, ShortfallKind kind);

}  // namespace ovelmere
