/*
 * Finds the vector store's folder from the catalogue path and hands out connections on a database
 * object that the process shares per folder. Readers go through openStoreTable, which checks the
 * folder, connects without creating anything and probes the table, so a store that was never made
 * comes back as an absent connection instead of an error. Writers go through
 * connectStoreForWriting, whose connect step makes the folder and file when they are missing. The
 * map of open databases inside sharedDatabase is the state these paths share, and a mutex guards
 * it.
 */
#include "vector_store/VectorStore.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "catalogue/CatalogueLock.h"

namespace ovelmere::core {

namespace {

// Appends `text` with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string withValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // The lead byte fixes the sequence length and the lowest code point that length may
        // encode. Continuation bytes, 0xc0, 0xc1 and anything above 0xf4 match no branch and leave
        // the length 0, which marks the byte invalid.
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t lowest = 0;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, lowest = 0x10000;
        // The bounds test comes before the loop below, which reads up to length - 1 bytes past the
        // lead.
        bool valid = length > 0 && i + length <= text.size();
        // The mask keeps the lead's payload bits: for length 3, 0x7f >> 3 is 0x0f. The bytes e2 82
        // ac start with 2, become 0x82 after the second byte and 0x20ac after the third.
        uint32_t code = length == 1 ? lead : lead & (0x7fu >> length);
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                valid = false;
            code = (code << 6) | (next & 0x3fu);
        }
        // Well-formed bits can still be forbidden: overlong forms, surrogates and values past
        // 0x10ffff. For example, e0 80 80 decodes to 0, below the 0x800 that three bytes must
        // reach.
        if (valid && length > 1 && (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)))
            valid = false;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so a valid character right after a broken lead survives:
            // e2 41 becomes U+FFFD followed by "A". A sequence cut off at the end yields one
            // U+FFFD for each of its bytes.
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

// The process's one open database of a store folder, kept while its file exists; a file
// removed and made anew is opened again (and gets another serial), the old one closing with
// its last connection. Without `create` a missing file answers null and nothing is made.
Expected<std::shared_ptr<DatabaseFile>> sharedDatabase(const std::string& folder, bool create)
{
    // Never destroyed: closing databases while the process exits races other static
    // teardown. What is committed is in the file and its write-ahead log either way.
    static std::mutex* mutex = new std::mutex;
    static auto* databases = new std::map<std::string, std::shared_ptr<DatabaseFile>>;
    // Held through the open below as well, so two threads asking for the same folder at once
    // cannot both open its file.
    std::lock_guard lock(*mutex);
    const std::filesystem::path file = std::filesystem::path(folder) / kVectorStoreFileName;
    auto found = databases->find(folder);
    std::error_code ignored;
    const bool present = std::filesystem::exists(file, ignored);
    if (found != databases->end() && present)
        return found->second;
    // This return has to come before the folder is created, because readers rely on nothing being
    // made for them.
    if (!create && !present)
        return std::shared_ptr<DatabaseFile>{};
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    // The error code is tested and not the function's result, which is also false when the folder
    // already exists.
    if (made)
        return fail("could not create the folder " + folder + ": " + made.message());
    Expected<std::shared_ptr<DatabaseFile>> database = DatabaseFile::open(file.string());
    // A failed open is not entered in the map, so the next call tries again.
    if (!database.ok())
        return database;
    (*databases)[folder] = *database;
    return database;
}

}  // namespace

std::optional<std::string> vectorStoreFolderFor(std::string_view cataloguePath)
{
    const std::filesystem::path path{std::string(cataloguePath)};
    // A bare file name has no parent and a root is its own parent, so neither gives a folder.
    // "/photos/a.db" gives "/photos/vector-store".
    if (cataloguePath.empty() || !path.has_parent_path() || path.parent_path() == path)
        return std::nullopt;
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || path == path.root_path())
        return std::nullopt;
    return withValidUtf8((parent / kVectorStoreFolderName).string());
}

std::optional<std::string> faceEmbeddingStoreUri()
{
    // The guard stays alive until the folder has been computed, because the path is read through
    // it.
    CataloguePathGuard guard = lockCataloguePath();
    if (!guard.path())
        return std::nullopt;
    return vectorStoreFolderFor(*guard.path());
}

Expected<VectorConnection> VectorConnection::connect(const std::string& folder)
{
    Expected<std::shared_ptr<DatabaseFile>> database = sharedDatabase(folder, true);
    if (!database.ok())
        return fail(database.error());
    Expected<DatabaseConnection> connection = DatabaseConnection::connect(std::move(database).value());
    if (!connection.ok())
        return fail("could not connect to the vector database");
    return VectorConnection(std::move(connection).value(), folder);
}

Expected<std::optional<VectorConnection>> VectorConnection::connectExisting(const std::string& folder)
{
    Expected<std::shared_ptr<DatabaseFile>> database = sharedDatabase(folder, false);
    if (!database.ok())
        return fail(database.error());
    // A null database means the file is missing, which is an answer here and not a failure.
    if (!*database)
        return std::optional<VectorConnection>{};
    Expected<DatabaseConnection> connection = DatabaseConnection::connect(std::move(database).value());
    if (!connection.ok())
        return fail("could not connect to the vector database");
    return std::optional<VectorConnection>(VectorConnection(std::move(connection).value(), folder));
}

Status VectorConnection::execute(std::string_view sql)
{
    return m_connection.execute(sql);
}

Expected<Rows> VectorConnection::query(std::string_view sql, const std::vector<SqlParam>& params)
{
    return m_connection.query(sql, params);
}

Expected<std::vector<std::string>> VectorConnection::tableNames()
{
    // Limited to the current database and to permanent tables, so attached databases and temporary
    // tables are not listed.
    Expected<Rows> rows =
        query("SELECT table_name FROM duckdb_tables() WHERE database_name = current_database() AND NOT temporary "
              "ORDER BY table_name");
    if (!rows.ok())
        return fail(rows.error());
    std::vector<std::string> names;
    while (rows->next()) {
        Expected<std::string> name = rows->row().get<std::string>(0);
        if (!name.ok())
            return fail(name.error());
        names.push_back(std::move(*name));
    }
    return names;
}

Expected<uint64_t> VectorConnection::countRows(std::string_view table, std::string_view filter)
{
    // The table name is quoted as an identifier, while the filter goes in verbatim and must be a
    // complete SQL condition without the word WHERE.
    std::string sql = "SELECT COUNT(*) FROM \"" + std::string(table) + "\"";
    if (!filter.empty())
        sql += " WHERE " + std::string(filter);
    Expected<int64_t> count = queryValue<int64_t>(sql);
    if (!count.ok())
        return fail(count.error());
    // The clamp comes before the cast, which would turn -1 into the largest uint64_t.
    return static_cast<uint64_t>(*count < 0 ? 0 : *count);
}

Expected<StoreFolderState> examineStoreFolder(const std::string& folder, std::string_view label, std::string_view noun)
{
    struct stat facts {};
    if (::stat(folder.c_str(), &facts) != 0) {
        // Saved at once, since building the failure text may itself change errno.
        const int error = errno;
        // Only ENOENT counts as absent. Other causes, such as a denied permission, are failures,
        // so an unreadable store is not mistaken for an empty one.
        if (error == ENOENT)
            return StoreFolderState::absent;
        return fail(std::string(label) + ": " + std::string(noun) + " metadata failed for " + folder + ": " +
                    std::strerror(error));
    }
    if (!S_ISDIR(facts.st_mode))
        return fail(std::string(label) + ": " + std::string(noun) + " path is not a directory: " + folder);
    return StoreFolderState::directory;
}

bool isMissingTableError(std::string_view error)
{
    // Both phrases must occur, and the test depends on DuckDB's wording of its messages.
    return error.find("Catalog Error") != std::string_view::npos &&
           error.find("does not exist") != std::string_view::npos;
}

}  // namespace ovelmere::core

namespace ovelmere::core {

namespace {

std::string labelled(std::string_view label, std::string_view rest)
{
    return std::string(label) + ": " + std::string(rest);
}

}  // namespace

// Works from the outside in: catalogue path, folder, database file, optional census, then the
// table itself. Each stage either ends with an empty OpenedTable, meaning nothing is stored, or
// with a labelled failure, so callers must check present() even on success.
Expected<OpenedTable> openStoreTable(std::string_view table, std::string_view label, const TableOpeningTexts& texts)
{
    const std::optional<std::string> folder = faceEmbeddingStoreUri();
    if (!folder)
        return fail(labelled(label, "catalogue path is not initialized"));
    Expected<StoreFolderState> state = examineStoreFolder(*folder, label, texts.storeNoun);
    if (!state.ok())
        return fail(state.error());
    if (*state == StoreFolderState::absent)
        return OpenedTable{};
    Expected<std::optional<VectorConnection>> existing = VectorConnection::connectExisting(*folder);
    if (!existing.ok())
        return fail(labelled(label, std::string(texts.storeNoun) + " connect failed: " + existing.error()));
    if (!*existing)  // a folder without the database file: nothing stored yet
        return OpenedTable{};
    std::optional<VectorConnection>& connection = *existing;
    if (!texts.censusNoun.empty()) {
        Expected<std::vector<std::string>> names = connection->tableNames();
        if (!names.ok())
            return fail(labelled(label, std::string(texts.censusNoun) + " census failed: " + names.error()));
        bool listed = false;
        // An exact comparison, so a name differing only in case counts as not listed, although
        // DuckDB itself ignores case in identifiers.
        for (const std::string& name : *names)
            listed = listed || name == table;
        if (!listed)
            return OpenedTable{};
    }
    // LIMIT 0 makes DuckDB resolve the table name without returning rows.
    Status opened = connection->execute("SELECT 1 FROM \"" + std::string(table) + "\" LIMIT 0");
    if (!opened.ok()) {
        // After a census the table is known to have been listed, so a missing-table error at this
        // point is reported and not taken as absence.
        if (texts.censusNoun.empty() && isMissingTableError(opened.error()))
            return OpenedTable{};
        return fail(labelled(label, std::string(texts.tableNoun) + " open failed: " + opened.error()));
    }
    return OpenedTable{.connection = std::move(*connection)};
}

Expected<VectorConnection> connectStoreForWriting(std::string_view label, std::string_view storeNoun)
{
    const std::optional<std::string> folder = faceEmbeddingStoreUri();
    if (!folder)
        return fail(labelled(label, "catalogue path is not initialized"));
    Expected<StoreFolderState> state = examineStoreFolder(*folder, label, storeNoun);
    // An absent folder passes this check, since connect creates it. The examination is there to
    // reject a path that is not a directory or cannot be examined, with the caller's own wording.
    if (!state.ok())
        return fail(state.error());
    Expected<VectorConnection> connection = VectorConnection::connect(*folder);
    if (!connection.ok())
        return fail(labelled(label, std::string(storeNoun) + " connect failed: " + connection.error()));
    return connection;
}

}  // namespace ovelmere::core
