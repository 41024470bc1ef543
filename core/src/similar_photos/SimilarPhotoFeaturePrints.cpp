#include "similar_photos/SimilarPhotoFeaturePrints.h"

#include <optional>

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "sql/Transaction.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

constexpr const char* kUpsertName = "upsert_similar_photo_featureprints";
constexpr const char* kReadName = "similar_photo_featureprints_for_ids";

constexpr const char* kUpsertSql =
    "INSERT INTO similar_photo_featureprint (image_id, algorithm_version, source_stamp, featureprint_blob) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (image_id, algorithm_version) DO UPDATE SET "
    "source_stamp = excluded.source_stamp, featureprint_blob = excluded.featureprint_blob, updated_at = now()";

bool isStorable(const SimilarPhotoFeatureprint& print)
{
    return print.imageId >= 1 && !trimUnicodeWhiteSpace(print.sourceStamp).empty() && !print.featureprintBlob.empty();
}

void report(const std::string& what)
{
    writeDiagnostic(std::string(kUpsertName) + ": " + what);
}

// Runs the upsert for one print, preparing the statement on first use.
Expected<uint64_t> writePrint(Connection& connection, std::optional<Statement>& statement,
                              const SimilarPhotoFeatureprint& print, const std::string& version)
{
    if (!statement) {
        Expected<Statement> prepared = connection.prepare(kUpsertSql);
        if (!prepared.ok())
            return fail(prepared.error());
        statement.emplace(std::move(prepared).value());
    }
    const Status bound = statement->bindAll({print.imageId, version, print.sourceStamp, print.featureprintBlob});
    if (!bound.ok())
        return fail(bound.error());
    return statement->execute();
}

Expected<SimilarPhotoFeatureprint> readPrint(const Row& row)
{
    RowReader read(row);
    SimilarPhotoFeatureprint print{.imageId = read.get<int64_t>(0),
                                   .sourceStamp = read.get<std::string>(1),
                                   .featureprintBlob = read.get<Bytes>(2)};
    if (!read.ok())
        return fail(read.error());
    return print;
}

}  // namespace

uint64_t upsertSimilarPhotoFeatureprints(Connection& connection, const std::vector<SimilarPhotoFeatureprint>& entries,
                                         const std::string& version)
{
    // The version is stored as given, so the reads that pass the same text find the rows.
    if (trimUnicodeWhiteSpace(version).empty() || entries.empty())
        return 0;
    Expected<Transaction> transaction = Transaction::begin(connection);
    if (!transaction.ok()) {
        report("begin " + transaction.error());
        return 0;
    }
    std::optional<Statement> statement;
    uint64_t written = 0;
    for (const SimilarPhotoFeatureprint& print : entries) {
        if (!isStorable(print))
            continue;
        Expected<uint64_t> changed = writePrint(connection, statement, print, version);
        if (!changed.ok()) {
            report("image_id=" + std::to_string(print.imageId) + " " + changed.error());
            (void)transaction->rollback();
            return 0;
        }
        written += *changed;
    }
    const Status committed = transaction->commit();
    if (!committed.ok()) {
        report("commit " + committed.error());
        return 0;
    }
    return written;
}

std::vector<SimilarPhotoFeatureprint> similarPhotoFeatureprintsForIds(Connection& connection,
                                                                      const std::vector<int64_t>& ids,
                                                                      const std::string& version)
{
    const std::optional<std::string> condition = idInList(ids);
    if (!condition)
        return {};
    Expected<Statement> statement = connection.prepare(
        "SELECT image_id, source_stamp, featureprint_blob FROM similar_photo_featureprint WHERE algorithm_version = ?1 "
        "AND image_id IN (SELECT id FROM images WHERE " +
        *condition + ") ORDER BY image_id");
    if (!statement.ok()) {
        writeDiagnostic(std::string(kReadName) + ": prepare " + statement.error());
        return {};
    }
    const Status bound = statement->bind(1, version);
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic(std::string(kReadName) + ": query " + rows.error());
        return {};
    }
    return std::move(collectReadableRows<SimilarPhotoFeatureprint>(*rows, kReadName, readPrint).values);
}

}  // namespace ovelmere::core
