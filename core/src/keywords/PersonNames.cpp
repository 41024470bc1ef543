/*
 * Cleans and compares person names, builds and reads the "People" keyword paths that stand for
 * persons, and finds or creates rows of the person table. The normalized name is the link:
 * peopleKeywordPerson derives it from a path and findOrCreatePerson looks it up, so a caller of
 * the latter has to make it the same way, from a cleaned name through normalizedPersonName.
 */
#include "keywords/PersonNames.h"

#include <vector>

#include "keywords/KeywordPaths.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead >> 5) == 0x6)
        return 2;
    if ((lead >> 4) == 0xE)
        return 3;
    if ((lead >> 3) == 0x1E)
        return 4;
    // A stray continuation byte counts as one, so the loop in cleanPersonDisplayName always moves
    // on.
    return 1;
}

}  // namespace

std::optional<std::string> cleanPersonDisplayName(std::string_view name)
{
    std::string cleaned;
    bool pendingSpace = false;
    for (size_t i = 0; i < name.size();) {
        // Keeps a character cut off at the end of the text from reaching past it: E2 as the last
        // byte asks for 3 bytes and gets 1.
        const size_t length = std::min(utf8Length(static_cast<unsigned char>(name[i])), name.size() - i);
        const std::string_view character = name.substr(i, length);
        i += length;
        // A character is white space exactly when trimming removes it.
        if (trimUnicodeWhiteSpace(character).empty()) {
            // A space is owed only once there is text and is written only before the next
            // character, so "  Ann   Lee " becomes "Ann Lee".
            pendingSpace = !cleaned.empty();
            continue;
        }
        if (pendingSpace)
            cleaned += ' ';
        pendingSpace = false;
        cleaned += character;
    }
    // A separator inside the name would split its keyword path into a further level.
    if (cleaned.empty() || cleaned.find(kKeywordSeparator) != std::string::npos)
        return std::nullopt;
    return cleaned;
}

std::string normalizedPersonName(std::string_view displayName)
{
    return lowerCaseFullUtf8(displayName);
}

std::string peopleKeywordPath(std::string_view displayName)
{
    return std::string("People") + kKeywordSeparator + std::string(displayName);
}

PeopleKeywordPerson peopleKeywordPerson(std::string_view path)
{
    std::vector<std::string_view> segments;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(kKeywordSeparator, start);
        segments.push_back(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (segments[0] != "People" || segments.size() > 2)
        return {};
    if (segments.size() == 1)
        return {.kind = PeopleKeywordPerson::Kind::root};
    const std::optional<std::string> name = cleanPersonDisplayName(segments[1]);
    if (!name)
        return {};
    return {.kind = PeopleKeywordPerson::Kind::person, .normalizedName = normalizedPersonName(*name)};
}

Expected<int64_t> findOrCreatePerson(Connection& connection, const std::string& displayName,
                                     const std::string& normalizedName)
{
    Expected<int64_t> existing =
        connection.queryValue<int64_t>("SELECT id FROM person WHERE normalized_name = ?1", {normalizedName});
    if (existing.ok()) {
        // A person found by the normalized name keeps the stored display_name; only updated_at
        // changes.
        Expected<uint64_t> touched =
            connection.run("UPDATE person SET updated_at = CURRENT_TIMESTAMP WHERE id = ?1", {*existing});
        if (!touched.ok())
            return fail(touched.error());
        return existing;
    }
    return connection.queryValue<int64_t>(
        "INSERT INTO person (display_name, normalized_name, created_at, updated_at) VALUES (?1, ?2, CURRENT_TIMESTAMP, "
        "CURRENT_TIMESTAMP) RETURNING id",
        {displayName, normalizedName});
}

Expected<std::string> storedPersonDisplayName(Connection& connection, int64_t personId)
{
    // The stored spelling can differ from the one just given: with "Ann Lee" stored,
    // findOrCreatePerson finds the same person for "ann lee".
    return connection.queryValue<std::string>("SELECT display_name FROM person WHERE id = ?1 LIMIT 1", {personId});
}

}  // namespace ovelmere::core
