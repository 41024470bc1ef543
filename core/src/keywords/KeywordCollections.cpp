/*
 * Switches the collection and color columns of keyword rows on or off and lists the labels that
 * serve as collections. Labels are cleaned first, then each photo and label pair is handled inside
 * one transaction, so a batch is applied as a whole or not at all. Adding to a collection and
 * assigning a colour label share the same switching helper and differ only in the column they
 * name. Counts are summed pair by pair and answered once the commit has succeeded.
 */
#include "keywords/KeywordCollections.h"

#include <set>

#include "catalogue/InlineCatalogueLock.h"
#include "keywords/KeywordPaths.h"
#include "sql/RowCollect.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Keeps the first occurrence of each label after trimming, in input order. Comparison is byte for
// byte, so labels differing in case both stay: {" Trip ", "Trip", "", "trip"} gives {"Trip",
// "trip"}. A label holding the separator is dropped because the label is also used as the path of
// a new root row, where a separator would mean a deeper level.
std::vector<std::string> cleanLabels(const std::vector<std::string>& labels)
{
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const std::string& label : labels) {
        std::string trimmed = trimUnicodeWhiteSpace(label);
        if (trimmed.empty() || trimmed.find(kKeywordSeparator) != std::string::npos)
            continue;
        // The set takes its own copy here, so moving the string into the result afterwards leaves
        // the set intact.
        if (seen.insert(trimmed).second)
            kept.push_back(std::move(trimmed));
    }
    return kept;
}

// The switch `column` ("collection" or "color") on one photo and label: an active row is
// switched on, an already switched row is left, otherwise a root row carrying it is made.
// Answers the rows changed or inserted, or a failure text naming the step.
Expected<uint64_t> switchOn(Connection& connection, const std::string& column, int64_t id, const std::string& label)
{
    // IS NULL is tested separately because in SQL a NULL column does not satisfy = FALSE, and such
    // rows would stay unswitched. The label may sit at several levels of one photo; each active
    // row is switched, so two matching rows answer 2.
    Expected<uint64_t> updated =
        connection.run("UPDATE keyword SET " + column + " = TRUE WHERE image_id = ? AND label = ? AND status = 1 AND (" +
                           column + " = FALSE OR " + column + " IS NULL)",
                       {id, label});
    if (!updated.ok())
        return fail("update failed: " + updated.error());
    if (*updated > 0)
        return updated;
    // Reached when nothing was updated, which means either that the switch is already on or that
    // no active row carries the label. This lookup separates the two, so that repeating a request
    // does not add a second row.
    Expected<Rows> present = connection.query(
        "SELECT 1 FROM keyword WHERE image_id = ? AND label = ? AND status = 1 AND " + column + " = TRUE LIMIT 1",
        {id, label});
    if (present.ok() && present->next())
        return uint64_t{0};
    // The two values follow the column order of the INSERT, collection first and color second, so
    // a new row carries just the requested switch.
    const std::string switches = column == "collection" ? "TRUE, FALSE" : "FALSE, TRUE";
    // The label is bound twice, as label and as path, which makes the row a root keyword. COALESCE
    // stores FALSE for is_video when the photo's row is not found or holds NULL there.
    Expected<uint64_t> inserted = connection.run(
        "INSERT INTO keyword (image_id, label, path, status, origin, created_at, collection, color, is_video) VALUES "
        "(?, ?, ?, 1, ?, CURRENT_TIMESTAMP, " +
            switches + ", COALESCE((SELECT is_video FROM images WHERE id = ? LIMIT 1), FALSE))",
        {id, label, label, 1, id});
    if (!inserted.ok())
        return fail("insert failed: " + inserted.error());
    return uint64_t{1};
}

// Runs `steps` between BEGIN and COMMIT. An error from it rolls back the pairs already handled, so
// a failure on the third photo also undoes the first two and the answer is 0 rather than a partial
// count. It opens the transaction itself, so the connection must not be inside one already.
template <class Steps>
uint64_t inTransaction(Connection& connection, std::string_view operation, Steps&& steps)
{
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic(std::string(operation) + ": begin failed: " + begun.error());
        return 0;
    }
    Expected<uint64_t> total = steps();
    if (!total.ok()) {
        writeDiagnostic(std::string(operation) + ": " + total.error());
        (void)connection.execute("ROLLBACK;");
        return 0;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic(std::string(operation) + ": commit failed: " + committed.error());
        return 0;
    }
    return *total;
}

}  // namespace

std::vector<std::string> collectionLabels()
{
    return withOpenCatalogue<std::vector<std::string>>({}, [](Connection& connection) -> std::vector<std::string> {
        Expected<Statement> statement =
            connection.prepare("SELECT DISTINCT label FROM keyword WHERE collection = TRUE ORDER BY label");
        if (!statement.ok()) {
            writeDiagnostic("collection_labels: prepare " + statement.error());
            return {};
        }
        Expected<Rows> rows = statement->query();
        if (!rows.ok()) {
            writeDiagnostic("collection_labels: query " + rows.error());
            return {};
        }
        return collectReadableRows<std::string>(*rows, "collection_labels",
                                                [](const Row& row) { return row.get<std::string>(0); })
            .values;
    });
}

// For photos {1, 2} and labels {"A", "B"}, where photo 1 already has "A" switched on and the other
// pairs have no row, the four pairs give 0 + 1 + 1 + 1 = 3. A repeated id adds 0, since its second
// pass finds the switch on.
uint64_t addImagesToCollections(const std::vector<int64_t>& ids, const std::vector<std::string>& labels)
{
    const std::vector<std::string> cleaned = cleanLabels(labels);
    if (ids.empty() || cleaned.empty())
        return 0;
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) {
        return inTransaction(connection, "add_images_to_collections", [&]() -> Expected<uint64_t> {
            uint64_t total = 0;
            for (int64_t id : ids)
                for (const std::string& label : cleaned) {
                    Expected<uint64_t> changed = switchOn(connection, "collection", id, label);
                    if (!changed.ok())
                        return changed;
                    total += *changed;
                }
            return total;
        });
    });
}

uint64_t removeImagesFromCollections(const std::vector<int64_t>& ids, const std::vector<std::string>& labels)
{
    const std::vector<std::string> cleaned = cleanLabels(labels);
    if (ids.empty() || cleaned.empty())
        return 0;
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) {
        return inTransaction(connection, "remove_images_from_collections", [&]() -> Expected<uint64_t> {
            uint64_t total = 0;
            for (int64_t id : ids)
                for (const std::string& label : cleaned) {
                    // The last condition limits the count to rows that were really on, so a
                    // repeated id or a label that is not a collection on that photo adds 0.
                    Expected<uint64_t> changed = connection.run(
                        "UPDATE keyword SET collection = FALSE WHERE image_id = ? AND label = ? AND collection = TRUE",
                        {id, label});
                    if (!changed.ok())
                        return fail("update failed: " + changed.error());
                    total += *changed;
                }
            return total;
        });
    });
}

// Expects the caller to hold the catalogue lock and to have no transaction open. An active row
// that is already a collection gets its color switched on as well, in the same row, so one keyword
// can serve as both.
uint64_t assignColorKeywordForIdsImpl(Connection& connection, const std::vector<int64_t>& ids, const std::string& label)
{
    const std::string trimmed = trimUnicodeWhiteSpace(label);
    if (ids.empty() || trimmed.empty() || trimmed.find(kKeywordSeparator) != std::string::npos)
        return 0;
    return inTransaction(connection, "assign_color_keyword_for_ids", [&]() -> Expected<uint64_t> {
        uint64_t total = 0;
        for (int64_t id : ids) {
            Expected<uint64_t> changed = switchOn(connection, "color", id, trimmed);
            if (!changed.ok())
                return changed;
            total += *changed;
        }
        return total;
    });
}

uint64_t assignColorKeywordForIds(const std::vector<int64_t>& ids, const std::string& label)
{
    return withOpenCatalogue<uint64_t>(
        0, [&](Connection& connection) { return assignColorKeywordForIdsImpl(connection, ids, label); });
}

}  // namespace ovelmere::core
