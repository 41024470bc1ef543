/*
 * Counts faces and photos per person in one grouped query and turns the rows into records,
 * answering an empty list when the query itself fails.
 */
#include "faces/PersonSummaries.h"

#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

std::vector<PersonSummaryRecord> personSummaries(Connection& connection)
{
    // The LEFT JOIN gives a person without assignments one row of NULLs, which both COUNTs skip,
    // so the result is 0 and 0. Three faces on two photos give 3 and 2. Grouping by id as well as
    // name keeps two persons of the same name apart.
    Expected<Statement> statement = connection.prepare(
        "SELECT p.id, p.display_name, COUNT(a.face_observation_id), COUNT(DISTINCT a.image_id) FROM person p LEFT JOIN "
        "person_face_assignment a ON a.person_id = p.id GROUP BY p.id, p.display_name ORDER BY lower(p.display_name), "
        "p.display_name");
    if (!statement.ok()) {
        writeDiagnostic("person_summaries: prepare " + statement.error());
        return {};
    }
    Expected<Rows> rows = statement->query();
    if (!rows.ok()) {
        writeDiagnostic("person_summaries: query " + rows.error());
        return {};
    }
    return collectReadableRows<PersonSummaryRecord>(
               *rows, "person_summaries",
               [](const Row& row) -> Expected<PersonSummaryRecord> {
                   RowReader read(row);
                   PersonSummaryRecord summary{.personId = read.get<int64_t>(0),
                                               .personName = read.get<std::string>(1),
                                               .assignedFaceCount = nonNegativeCount(read.get<int64_t>(2)),
                                               .imageCount = nonNegativeCount(read.get<int64_t>(3))};
                   // One check after the four reads covers them together.
                   if (!read.ok())
                       return fail(read.error());
                   return summary;
               })
        .values;
}

}  // namespace ovelmere::core
