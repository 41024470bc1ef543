/*
 * Withdraws People keywords and deletes person rows once faces have moved to another owner. Both
 * functions decide by counting rows in person_face_assignment, so the new assignments must be
 * written first. The retraction comes before the removal, because a person is kept while an active
 * keyword still carries the name. Neither opens a transaction, and an error can come after some
 * rows have changed, so the caller must roll back on failure.
 */
#include "faces/PersonKeywords.h"

#include <tuple>

#include "keywords/KeywordPaths.h"
#include "keywords/PersonNames.h"
#include "sql/RowCollect.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Clears the face bit of one path on one image, then hides what is left of it without any
// origin, collection or colour; answers the rows whose bit cleared.
Expected<uint64_t> clearFaceBit(Connection& connection, int64_t image, const std::string& path)
{
    // -5 has every bit set except the one worth 4, so origin 6 becomes 2 and origin 4 becomes 0.
    // The last condition leaves rows without the bit alone, which keeps them out of the returned
    // count.
    Expected<uint64_t> cleared = connection.run(
        "UPDATE keyword SET origin = origin & ?1 WHERE image_id = ?2 AND path = ?3 AND status = 1 AND (origin & ?4) <> 0",
        {-5, image, path, 4});
    if (!cleared.ok())
        return cleared;
    // A row that came from the face bit alone is now at origin 0 and gets hidden, not deleted.
    // With origin 2 left, or a collection or colour flag set, it stays active.
    Expected<uint64_t> hidden = connection.run(
        "UPDATE keyword SET status = 0, hidden_at = CURRENT_TIMESTAMP WHERE image_id = ?1 AND path = ?2 AND status = 1 "
        "AND origin = 0 AND NOT COALESCE(collection, FALSE) AND NOT COALESCE(color, FALSE)",
        {image, path});
    if (!hidden.ok())
        return fail(hidden.error());
    return cleared;
}

}  // namespace

Expected<uint64_t> retractPeopleKeywordsOfPreviousOwners(Connection& connection,
                                                         const std::vector<PersonFaceAssignmentRecord>& previous,
                                                         int64_t newOwner)
{
    // Several faces of one person on one photo collapse into one entry. Faces already owned by the
    // new owner are skipped, as nothing was taken from anyone.
    std::set<std::tuple<int64_t, int64_t, std::string>> triples;
    for (const PersonFaceAssignmentRecord& record : previous)
        if (record.personId != newOwner)
            triples.emplace(record.imageId, record.personId, record.personName);
    uint64_t changed = 0;
    for (const auto& [image, person, name] : triples) {
        Expected<int64_t> left = connection.queryValue<int64_t>(
            "SELECT COUNT(*) FROM person_face_assignment WHERE image_id = ?1 AND person_id = ?2", {image, person});
        if (!left.ok())
            return fail(left.error());
        // The person still has another face on this photo, so the keyword remains true there.
        if (*left != 0)
            continue;
        Expected<uint64_t> cleared = clearFaceBit(connection, image, peopleKeywordPath(name));
        if (!cleared.ok())
            return fail(cleared.error());
        changed += *cleared;
        Expected<int64_t> anyone =
            connection.queryValue<int64_t>("SELECT COUNT(*) FROM person_face_assignment WHERE image_id = ?1", {image});
        if (!anyone.ok())
            return fail(anyone.error());
        if (*anyone != 0)
            continue;
        // Reached only when the photo has no assigned face left. If two previous owners both lost
        // their last face there, the second pass finds the bit already cleared and adds nothing to
        // the count.
        Expected<uint64_t> root = clearFaceBit(connection, image, "People");
        if (!root.ok())
            return fail(root.error());
        changed += *root;
    }
    return changed;
}

Expected<std::vector<int64_t>> removePersonsLeftWithoutFaces(Connection& connection, const std::set<int64_t>& personIds)
{
    std::vector<int64_t> removed;
    for (int64_t person : personIds) {
        const std::string id = std::to_string(person);
        Expected<int64_t> faces =
            connection.queryValue<int64_t>("SELECT COUNT(*) FROM person_face_assignment WHERE person_id = ?1", {person});
        if (!faces.ok())
            return fail("faces of person " + id + ": " + faces.error());
        if (*faces >= 1)
            continue;
        Expected<Rows> nameRows =
            connection.query("SELECT normalized_name FROM person WHERE id = ?1 LIMIT 1", {person});
        if (!nameRows.ok())
            return fail("name of person " + id + ": " + nameRows.error());
        if (!nameRows->next())
            continue;
        Expected<std::string> normalized = nameRows->row().get<std::string>(0);
        if (!normalized.ok())
            return fail("name of person " + id + ": " + normalized.error());

        // The separator in the prefix leaves out the bare root and names that merely begin with
        // the same letters. There is no image filter, so a keyword on any photo can keep the
        // person.
        Expected<Statement> statement =
            connection.prepare("SELECT DISTINCT path FROM keyword WHERE status = 1 AND starts_with(path, ?1)");
        if (!statement.ok())
            return fail("active People keywords: prepare " + statement.error());
        Status bound = statement->bindAll({std::string("People") + kKeywordSeparator});
        Expected<Rows> paths = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
        if (!paths.ok())
            return fail("active People keywords: query " + paths.error());
        CollectedRows<std::string> active = collectReadableRows<std::string>(
            *paths, "person_writers.active_people_keywords", [](const Row& row) { return row.get<std::string>(0); });
        // An unreadable path might be the one carrying this name, so the removal stops with an
        // error instead of deleting on incomplete evidence.
        if (active.dropped > 0)
            return fail("active People keywords: " + std::to_string(active.dropped) + " row(s) could not be read");
        bool named = false;
        for (const std::string& path : active.values) {
            // Compares normalized names, not path text, so a keyword spelled differently still
            // protects the person if both normalize alike.
            const PeopleKeywordPerson owner = peopleKeywordPerson(trimUnicodeWhiteSpace(path));
            named = named || (owner.kind == PeopleKeywordPerson::Kind::person && owner.normalizedName == *normalized);
        }
        if (named)
            continue;
        Expected<uint64_t> deleted = connection.run("DELETE FROM person WHERE id = ?1", {person});
        if (!deleted.ok())
            return fail("delete person " + id + ": " + deleted.error());
        removed.push_back(person);
    }
    return removed;
}

}  // namespace ovelmere::core
