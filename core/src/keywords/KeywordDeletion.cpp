/*
 * Deletes keyword paths with everything below them and removes the people whose last keyword
 * disappears that way. For each path the keyword rows go first, then the remaining rows are
 * searched to decide whether the person may go too. All paths share one transaction, so keywords
 * and people stay in step when a step fails.
 */
#include "keywords/KeywordDeletion.h"

#include "catalogue/InlineCatalogueLock.h"
#include "keywords/KeywordPaths.h"
#include "keywords/PersonNames.h"
#include "sql/RowCollect.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Whether a People keyword that is still in the table names the person.
Expected<bool> stillNamed(Connection& connection, const std::string& normalizedName)
{
    // A path can sit on many photos, so DISTINCT has each checked once. The prefix only narrows
    // the rows; the comparison uses the normalized name worked out from each path, so two
    // spellings that normalize alike count as the same person.
    Expected<Statement> statement = connection.prepare("SELECT DISTINCT path FROM keyword WHERE starts_with(path, ?1)");
    if (!statement.ok())
        return fail("surviving People keywords: prepare " + statement.error());
    Status bound = statement->bindAll({std::string("People") + kKeywordSeparator});
    Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok())
        return fail("surviving People keywords: query " + rows.error());
    CollectedRows<std::string> paths = collectReadableRows<std::string>(
        *rows, "delete_keyword_paths.surviving_people_keywords", [](const Row& row) { return row.get<std::string>(0); });
    // A dropped row might be the one that still names the person. Answering false would then
    // delete someone still in use, so the doubt becomes an error and the whole deletion is rolled
    // back.
    if (paths.dropped > 0)
        return fail("surviving People keywords: " + std::to_string(paths.dropped) + " row(s) could not be read");
    for (const std::string& path : paths.values) {
        const PeopleKeywordPerson person = peopleKeywordPerson(path);
        if (person.kind == PeopleKeywordPerson::Kind::person && person.normalizedName == normalizedName)
            return true;
    }
    return false;
}

// Has to run after the keyword rows of `path` are deleted, otherwise the search for survivors
// would find that very path and keep the person.
Status deletePersons(Connection& connection, const std::string& path)
{
    const PeopleKeywordPerson person = peopleKeywordPerson(path);
    // The root case needs no search for survivors: the keywords below the root were deleted along
    // with it, so both tables are emptied.
    if (person.kind == PeopleKeywordPerson::Kind::root) {
        if (Expected<uint64_t> gone = connection.run("DELETE FROM person_face_assignment"); !gone.ok())
            return fail("assignments: " + gone.error());
        if (Expected<uint64_t> gone = connection.run("DELETE FROM person"); !gone.ok())
            return fail("people: " + gone.error());
        return {};
    }
    if (person.kind != PeopleKeywordPerson::Kind::person)
        return {};
    Expected<bool> named = stillNamed(connection, person.normalizedName);
    if (!named.ok())
        return fail(named.error());
    if (*named)
        return {};
    // Assignments go before the person because the subquery finds their ids through the person
    // row; in the reverse order it would match nothing and the assignments would remain.
    if (Expected<uint64_t> gone = connection.run("DELETE FROM person_face_assignment WHERE person_id IN (SELECT id FROM "
                                                 "person WHERE normalized_name = ?1)",
                                                 {person.normalizedName});
        !gone.ok())
        return fail("assignments: " + gone.error());
    if (Expected<uint64_t> gone = connection.run("DELETE FROM person WHERE normalized_name = ?1", {person.normalizedName});
        !gone.ok())
        return fail("person: " + gone.error());
    return {};
}

}  // namespace

// Opens its own transaction, so the connection must not be in one already. The answer counts
// keyword rows only, not people or face assignments. A path listed after its own parent finds its
// rows already gone and adds 0.
uint64_t deleteKeywordPathsImpl(Connection& connection, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return 0;
    if (Status begun = connection.execute("BEGIN TRANSACTION;"); !begun.ok()) {
        writeDiagnostic("delete_keyword_paths: begin failed: " + begun.error());
        return 0;
    }
    const auto abandon = [&](const std::string& text) -> uint64_t {
        writeDiagnostic("delete_keyword_paths: " + text);
        (void)connection.execute("ROLLBACK;");
        return 0;
    };
    uint64_t deleted = 0;
    for (const std::string& given : paths) {
        const std::string path = trimUnicodeWhiteSpace(given);
        if (path.empty())
            continue;
        // Appending the separator restricts the prefix test to real descendants: deleting "Trip"
        // leaves "Tripod" alone. Status is not tested, so inactive rows are deleted too.
        Expected<uint64_t> rows = connection.run("DELETE FROM keyword WHERE path = ? OR starts_with(path, ?)",
                                                 {path, path + kKeywordSeparator});
        if (!rows.ok())
            return abandon("delete failed: " + rows.error());
        deleted += *rows;
        if (Status persons = deletePersons(connection, path); !persons.ok())
            return abandon("person delete failed: " + persons.error());
    }
    // A failed commit has ended the transaction itself: no rollback follows it.
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        writeDiagnostic("delete_keyword_paths: commit failed: " + committed.error());
        return 0;
    }
    return deleted;
}

uint64_t deleteKeywordPaths(const std::vector<std::string>& paths)
{
    return withOpenCatalogue<uint64_t>(0, [&](Connection& connection) { return deleteKeywordPathsImpl(connection, paths); });
}

}  // namespace ovelmere::core
