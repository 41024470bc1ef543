/*
 * Reads the still photos of a scope page by page, asks the catalogue for its own count, and lets a
 * command stop when the two disagree. Loading yields one result per scope; the tally merges these
 * and hands out the records when nothing is missing or uncounted. The message functions turn such
 * numbers into text and touch no tally.
 */
#include "app/export/ScopeLoading.h"

#include <set>

#include <QCoreApplication>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "app/export/GroupedCountFormatter.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// Serves as limit, offset step and fullness test, so the three stay equal. With 12000 photos the
// offsets are 0, 5000 and 10000, and the last 2000 end the loop; with exactly 10000 a third, empty
// page ends it.
constexpr int64_t kPageSize = 5000;

std::string grouped(int64_t count)
{
    return GroupedCountFormatter::string(count).toStdString();
}

std::string outcomeSentence(ScopeLoadPurpose purpose)
{
    return purpose == ScopeLoadPurpose::materialize ? "Nothing has been downloaded." : "Nothing has been copied.";
}

std::string scopesText(int64_t count, const char* what)
{
    return std::to_string(count) + (count == 1 ? " scope " : " scopes ") + what;
}

// The strings come by value because a coroutine keeps its parameters in its frame; references
// could dangle once it suspends.
QCoro::Task<std::vector<coreapi::ImageRecord>> corePage(int64_t limit, int64_t offset, std::string folder,
                                                        std::string date, bool duplicateFilter)
{
    auto reading = coreapi::getImagesPageForFilters(limit, offset, folder, date, duplicateFilter, false,
                                                    coreapi::MediaType::stillsOnly);
    co_return co_await reading;
}

QCoro::Task<int64_t> coreCount(std::string folder, std::string date, bool duplicateFilter)
{
    auto counting =
        coreapi::getImageCountForFilters(folder, date, duplicateFilter, false, coreapi::MediaType::stillsOnly);
    co_return static_cast<int64_t>(co_await counting);
}

}  // namespace

ScopeCatalogue ScopeCatalogue::core()
{
    return {.page = corePage, .count = coreCount};
}

QCoro::Task<ScopeLoadResult> loadStillRecordsForScope(std::string folderPrefix, std::string datePrefix,
                                                      bool applyDuplicateFilter, ScopeCatalogue catalogue)
{
    ScopeLoadResult result;
    for (int64_t offset = 0;; offset += kPageSize) {
        auto reading = catalogue.page(kPageSize, offset, folderPrefix, datePrefix, applyDuplicateFilter);
        std::vector<coreapi::ImageRecord> page = co_await reading;
        const bool full = static_cast<int64_t>(page.size()) >= kPageSize;
        result.records.insert(result.records.end(), std::make_move_iterator(page.begin()),
                              std::make_move_iterator(page.end()));
        if (!full)
            break;
        // Let other work of the main thread run between pages.
        QTimer yield;
        // A zero timeout fires from the event loop, so the calling thread must run one, or the
        // load would not resume after a full page.
        yield.setSingleShot(true);
        yield.start(0);
        co_await yield;
    }
    // Counts ids, not records, so a photo met on two pages cannot hide a missing one: 5010 records
    // with one repeated id give 5009.
    std::set<int64_t> ids;
    for (const coreapi::ImageRecord& record : result.records)
        ids.insert(record.id);
    result.distinctCount = static_cast<int64_t>(ids.size());
    auto counting = catalogue.count(folderPrefix, datePrefix, applyDuplicateFilter);
    const int64_t count = co_await counting;
    if (count >= 1) {
        result.expectedCount = count;
        co_return result;
    }
    // No records and no positive count pass for an empty scope: expected stays 0 and the count is
    // not marked unavailable.
    if (result.records.empty())
        co_return result;
    auto recounting = catalogue.count(folderPrefix, datePrefix, applyDuplicateFilter);
    const int64_t second = co_await recounting;
    result.expectedCount = std::max<int64_t>(0, second);
    // A second answer of 0 or -1 leaves expected at 0, so this flag keeps that zero from passing
    // for a full read.
    result.countUnavailable = second < 1;
    co_return result;
}

void ScopeTally::add(const ScopeLoadResult& result)
{
    ++scopesChecked;
    // Clamped per scope, so a surplus cannot offset another scope's shortfall: 12 read of 10 adds
    // 0, 7 read of 10 adds 3, total 3 and not 1.
    missingCount += std::max<int64_t>(0, result.expectedCount - result.distinctCount);
    if (result.countUnavailable)
        ++scopesUncounted;
    for (const coreapi::ImageRecord& record : result.records)
        if (recordsByID.emplace(record.id, record).second)
            order.push_back(record.id);
}

std::optional<std::vector<coreapi::ImageRecord>> ScopeTally::completeRecords() const
{
    if (missingCount > 0 || scopesUncounted > 0)
        return std::nullopt;
    std::vector<coreapi::ImageRecord> records;
    records.reserve(order.size());
    // The map sorts by id, so `order` restores the reading order; `at` finds each id because `add`
    // appends one just when its record was inserted.
    for (int64_t id : order)
        records.push_back(recordsByID.at(id));
    return records;
}

std::string scopeShortReadMessage(int64_t expected, int64_t read, ScopeLoadPurpose purpose)
{
    return "It expected " + grouped(expected) + (expected == 1 ? " photo" : " photos") + " and could only read " +
           grouped(read) + ". " + outcomeSentence(purpose) + " Try again, and if it happens again check View ▸ Logging.";
}

std::string scopeUncountedReadMessage(int64_t read, ScopeLoadPurpose purpose)
{
    return "It read " + grouped(read) + (read == 1 ? " photo" : " photos") +
           " but could not confirm how many the selection holds. " + outcomeSentence(purpose) +
           " Try again, and if it happens again check View ▸ Logging.";
}

std::string scopeShortfallStopMessage(int64_t expected, int64_t returned, int64_t scopesChecked, int64_t scopesUncounted)
{
    const std::string checked = scopesText(scopesChecked, "checked");
    const std::string uncounted = scopesText(scopesUncounted, "could not be counted");
    // With an uncounted scope the expected number is a lower bound: 8 returned of 10 reads "at
    // least 10", while 12 returned of 10 drops the comparison.
    if (scopesUncounted < 1)
        return "Stopped before starting: the catalog returned " + grouped(returned) + " of the " + grouped(expected) +
               " photos this selection holds (" + checked + "). Nothing was changed.";
    if (returned < expected)
        return "Stopped before starting: the catalog returned " + grouped(returned) + " of at least " +
               grouped(expected) + " photos this selection holds (" + checked + "; " + uncounted +
               "). Nothing was changed.";
    return "Stopped before starting: the catalog returned " + grouped(returned) + (returned == 1 ? " photo" : " photos") +
           " but the selection's count was unavailable (" + checked + "; " + uncounted + "). Nothing was changed.";
}

}  // namespace ovelmere
