/*
 * Rebuilds one JSON discovery record per drive root from what a saved scan left in its worklist
 * store. For each root in the store's header, the stored metrics are parsed and checked, topped up
 * with placeholder sightings read page by page, then corrected from the worklist's present state:
 * names, blocked folders, unfinished folders and, on request, whether the drive is still the same
 * one. Totals accumulate over the roots as they are built. The first failure from the store, from
 * decoding or from the caller's check ends the whole call, so no partial list is returned.
 */
#include "app/savedscan/SavedDiscoverySummary.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "app/savedscan/ScanSavedFollowUpRecords.h"

namespace ovelmere::SavedDiscoverySummary {

namespace {

using Failure = ScanWorklistStore::Failure;
using Operation = coreapi::ScanWorklistOperation;
constexpr uint32_t kPage = 512;

Failure invalid(const std::string& message)
{
    return Failure{.kind = Failure::Kind::invalid, .message = message};
}

// Text that is not valid JSON and valid JSON whose top level is not an object both give nothing.
std::optional<QJsonObject> parseObject(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing key or a value that is not a number reads as 0, so an empty record adds nothing to the
// totals.
int64_t integer(const QJsonObject& record, const char* key)
{
    return record.value(key).toInteger();
}

// Tests against top - b before adding, because signed overflow is undefined in C++. With a = top -
// 1 and b = 5 the answer is top. Only the upper end is clamped.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    return b > 0 && a > top - b ? top : a + b;
}

// Unfinished: never seeded, seeded false, or a live directory not yet complete.
ScanWorklistStore::Result<bool> unfinished(const ScanWorklistStore& store, const std::string& root)
{
    const auto seeded = store.performExpectingState({.value = Operation::ReadState{.key = "seed:" + root}});
    if (seeded.failure)
        return {.failure = seeded.failure};
    // Two layers of absence: the failure above means the store could not answer, while an empty
    // value here means the key was never written, which counts as unfinished.
    if (!*seeded.value)
        return {.value = true};
    // A value that is present but undecodable is a failure, not "unfinished", so damaged state is
    // not shown as a folder still to be walked.
    const std::optional<bool> value = decodeStateBool(**seeded.value);
    if (!value)
        return {.failure = invalid("The saved scan value \"seed:" + root + "\" could not be read.")};
    if (!*value)
        return {.value = true};
    return store.hasUnfinished(root);
}

}  // namespace

ScanWorklistStore::Result<std::optional<QJsonObject>> metrics(const ScanWorklistStore& store, const std::string& root,
                                                              const RecordForm& form)
{
    const auto stored = store.performExpectingState({.value = Operation::Metrics{.root = root}});
    if (stored.failure)
        return {.failure = stored.failure};
    if (!*stored.value)
        return {.value = std::optional<QJsonObject>()};
    std::optional<QJsonObject> record = parseObject(**stored.value);
    if (!record)
        return {.failure = invalid("The saved directory metrics could not be read.")};
    // Runs before the sightings are paged in, so a refused record costs no further reads and the
    // check sees the record as it was stored.
    if (form.check)
        if (auto refused = form.check(*record))
            return {.failure = refused};
    QJsonArray sightings = record->value("placeholderSightings").toArray();
    // Strictly greater: a record holding exactly 200,000 sightings goes on, since the loop must
    // still find out whether one more exists.
    if (static_cast<size_t>(sightings.size()) > kSightingBound)
        return {.value = record};
    // The walk lists the placeholders it meets in the record as well as staging them.
    QSet<QString> listed;
    for (const QJsonValue& sighting : std::as_const(sightings))
        listed.insert(sighting.toObject().value("path").toString());
    int64_t afterID = 0;
    // Appending stops at the bound, so this condition holds throughout and the loop ends through
    // one of its breaks or a failure.
    while (static_cast<size_t>(sightings.size()) <= kSightingBound) {
        // Asks for one row more than there is room for, so that an overflow can be noticed. With
        // 199,900 listed the limit is 101, with 200,000 it is 1, and with few listed it is the
        // page size of 512. It never reaches 0.
        const uint32_t limit = static_cast<uint32_t>(std::min<size_t>(kSightingBound + 1 - sightings.size(), kPage));
        const auto page = store.placeholders(root, afterID, limit);
        if (page.failure)
            return {.failure = page.failure};
        bool truncated = false;
        for (const coreapi::ScanWorklistPlaceholder& item : *page.value) {
            const std::optional<WholeMachineCandidate> candidate = ScanWorklistStore::decodeCandidate(item.payload);
            if (!candidate)
                return {.failure = invalid("A saved placeholder file could not be read.")};
            if (candidate->placeholderClass != WholeMachineCandidate::PlaceholderClass::placeholder)
                continue;
            const QString path = QString::fromStdString(candidate->path);
            if (listed.contains(path))
                continue;
            // Comes after the class and duplicate tests, so the truncation flag is set only by a
            // further placeholder that is really new, not by a row that would have been skipped
            // anyway.
            if (static_cast<size_t>(sightings.size()) == kSightingBound) {
                truncated = true;
                break;
            }
            listed.insert(path);
            sightings.append(QJsonObject{{"path", path}, {"logicalSizeBytes", qint64(candidate->logicalSizeBytes)}});
        }
        if (truncated) {
            record->insert("placeholderSightingsTruncated", true);
            break;
        }
        // A short page is the last one. Past this line the page holds at least one row, because
        // the limit is at least 1, so back() is valid.
        if (page.value->size() < limit)
            break;
        afterID = page.value->back().id;
    }
    // The array is a copy of the record's value, so the additions must be put back.
    record->insert("placeholderSightings", sightings);
    return {.value = record};
}

ScanWorklistStore::Result<Result> savedDiscoveryResult(const ScanWorklistStore& store, bool confirmDrives,
                                                       const RecordForm& form)
{
    Result result;
    for (const WholeMachineDiscoveryRoot& root : store.header().roots) {
        const auto stored = metrics(store, root.rootPath, form);
        if (stored.failure)
            return {.failure = stored.failure};
        QJsonObject record = stored.value->value_or(form.emptyRecord);
        // The header's names replace whatever the stored record carried, and also identify a root
        // that started from the empty record.
        record.insert("rootPath", QString::fromStdString(root.rootPath));
        record.insert("displayName", QString::fromStdString(root.displayName));
        record.insert("kindLabel", QString::fromStdString(root.kindLabel));
        const auto open = unfinished(store, root.rootPath);
        if (open.failure)
            return {.failure = open.failure};
        const auto blocked = store.blockedDirectories(root.rootPath);
        if (blocked.failure)
            return {.failure = blocked.failure};
        // Dropped first, so that a root with no blocked folders now does not keep the list of an
        // earlier run.
        record.remove("blockedDirectories");
        if (*blocked.value) {
            QJsonArray samples;
            for (const auto& sample : (*blocked.value)->samples)
                samples.append(QJsonObject{{"path", QString::fromStdString(sample.path)},
                                           {"reason", QString::fromStdString(sample.reason)}});
            record.insert("blockedDirectories",
                          QJsonObject{{"count", qint64((*blocked.value)->count)}, {"samples", samples}});
        }
        if (*open.value) {
            record.insert("checkpointIncompleteReason", "Some folders on this drive have not been looked through yet.");
        } else {
            record.insert("cancelled", false);
            record.remove("checkpointIncompleteReason");
            record.remove("stoppedByUser");
        }
        if (confirmDrives) {
            // Runs after the unfinished test on purpose: insert overwrites, so the drive's reason
            // replaces the general one set above, even for a root whose folders are all done.
            if (const auto failure = store.confirmSameDrive(root.rootPath)) {
                const QString reason = QString::fromStdString(failure->description());
                record.insert("checkpointIncompleteReason", reason);
                record.insert("notWalkedReason", reason);
            } else if (!store.header().acceptedSelection) {
                // Refreshed from the drive as it is: Linux file systems keep no dataless files.
                QJsonArray libraries = record.value("libraries").toArray();
                // The reference writes through to the array, while toObject() gives a copy, hence
                // the assignment back at the end of each pass.
                for (QJsonValueRef library : libraries) {
                    QJsonObject sighting = library.toObject();
                    sighting.insert("isDatalessSkip", false);
                    library = sighting;
                }
                record.insert("libraries", libraries);
            }
        }
        // Read from the finished record before it is moved into the result below.
        result.batchesEmitted = saturatingAdd(result.batchesEmitted, integer(record, "batchesEmitted"));
        result.largestBatchFiles = std::max(result.largestBatchFiles, integer(record, "largestBatchFiles"));
        result.overallElapsedSeconds += record.value("elapsedSeconds").toDouble();
        result.roots.push_back(std::move(record));
    }
    return {.value = std::move(result)};
}

}  // namespace ovelmere::SavedDiscoverySummary
