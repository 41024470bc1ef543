/*
 * Opens the DuckDB catalogue file, brings its schema and rows up to date, and hands back the one
 * connection it did this on, or nothing when the open is refused. The write-ahead log is inspected
 * before DuckDB sees the file, then the schema is created, then the repairs and conversions run in
 * a fixed order on that connection. No version number is kept: a step finds its remaining work by
 * querying the catalogue, so a step that was passed over is tried again at the next open. Most
 * failures are logged and the open goes on; those that leave a needed table missing or the
 * catalogue's state in doubt end it.
 */
#include "catalogue/CatalogueOpen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "catalogue/CatalogueSchema.h"
#include "catalogue/FileName.h"
#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// Labels handed to collectReadableRows, one for each read below that goes through it.
constexpr const char* kStemLabel = "open_and_migrate_catalogue.file_stem_backfill";
constexpr const char* kTypeProbeLabel = "migrate_measurement_columns_to_double.type_probe";
constexpr const char* kIndexListLabel = "migrate_measurement_columns_to_double.indexes";
constexpr const char* kKeywordLabel = "backfill_negative_detection_keywords_and_collections";
constexpr const char* kPersonNameLabel = "open_and_migrate_catalogue.person_names";
// Every commit still reaches the write-ahead log and is synced; a commit checkpoints only once the
// log passes this. At a million photos a checkpoint writes the changed row groups and every index of
// `images` (a third of a second or more), which at DuckDB's 16 MiB landed inside one of a scan's
// commits every few tens of thousands of photos; the catalogue worker checkpoints a log past 16 MiB
// when idle instead.
constexpr const char* kCheckpointThreshold = "SET checkpoint_threshold = '64MiB';";
// A page read with the rows around it sorts a few hundred rows' keys and then fetches those rows
// alone. DuckDB fetches them that way only for at most 50 rows (both limits below); past that it
// carries every column of every row through the sort, or scans every row between the first and
// the last one wanted.
constexpr const char* kTopRowsReadSettings =
    "SET late_materialization_max_rows = 1000; SET dynamic_or_filter_threshold = 1000;";

using platform::LogLevel;

// Launch detail at info; a step passed over for this launch at warning; a step that
// abandons the open at error.
void line(const std::string& text, LogLevel level = LogLevel::warning)
{
    writeDiagnostic(text, level);
}

// Exact, case-sensitive match against the two lists dropRetiredIndexes works from. The measurement
// conversion asks this so that it does not rebuild an index that should be gone but whose drop
// failed earlier in the same open.
bool isRetired(const std::string& name)
{
    for (const char* retired : kFocusWritebackRetiredIndexes)
        if (name == retired)
            return true;
    for (const char* retired : kCurationRetiredIndexes)
        if (name == retired)
            return true;
    return false;
}

// Elapsed time since `start` with one decimal, so 1234.56 ms reads "1234.6". The steady clock
// keeps the figure right when the system time is changed in between.
std::string millisecondsText(std::chrono::steady_clock::time_point start)
{
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", ms);
    return buffer;
}

// ---- the write-ahead log ---------------------------------------------------------------

// DuckDB begins every write-ahead log with its version entry: field 100, then the entry type 98.
constexpr char kLogBeginning[] = {'\x64', '\x00', '\x62'};

// Why the write-ahead log beside `path` must not reach DuckDB, or nothing. DuckDB replays a log up
// to its first entry that cannot be read, which it takes for the torn end a crash leaves, and the
// next checkpoint deletes the rest. A crash cannot tear the version entry, which goes out in the
// log's first write: a log that does not begin with it would be thrown away whole, so the open is
// refused and the log left where it is. A log DuckDB cannot open at all it refuses by itself.
std::optional<std::string> logDuckDbWouldDiscard(const std::string& path)
{
    // DuckDB keeps its log beside the database under the same name with ".wal" added, so "a.db"
    // has "a.db.wal".
    const std::string log = path + ".wal";
    const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    // This is also the ordinary case of a catalogue that was closed with no log left behind.
    if (fd < 0)
        return std::nullopt;
    char beginning[sizeof kLogBeginning] = {};
    const ssize_t got = ::pread(fd, beginning, sizeof beginning, 0);
    // Kept before close(), which may overwrite errno and so change the reason reported below.
    const int error = errno;
    ::close(fd);
    if (got < 0)
        return "could not read the write-ahead log \"" + log + "\": " + std::strerror(error);
    // Bytes are compared only when all three were read. A log of two bytes gives got == 2, skips
    // this test and is let through by the last return.
    if (got == static_cast<ssize_t>(sizeof beginning) && std::memcmp(beginning, kLogBeginning, sizeof beginning) != 0)
        return "the write-ahead log \"" + log + "\" does not begin as DuckDB writes one; it is left unreplayed";
    return std::nullopt;  // empty or shorter than its first entry: nothing was committed to it
}

// ---- steps 2, 3, 5 -------------------------------------------------------------------

void applyExtensionAutoloadPolicy(Connection& connection)
{
    // The two settings are tried independently, so a failure of the first still leaves the second
    // applied. They are set before the schema batch and the migrations, so that no statement there
    // makes DuckDB fetch or load an extension by itself.
    for (const char* statement : {"SET autoinstall_known_extensions = false;", "SET autoload_known_extensions = false;"}) {
        Status set = connection.execute(statement);
        if (!set.ok())
            line(std::string("apply_extension_autoload_policy: ") + statement + " failed (" + set.error() +
                 "); this connection will still attempt to autoload extensions");
    }
}

// Only for the log: a failed query is reported and the open goes on.
void logVersion(Connection& connection)
{
    Expected<std::string> version = connection.queryValue<std::string>("SELECT version()");
    if (version.ok())
        line("DuckDB version: " + *version, LogLevel::info);
    else
        line("Failed to query DuckDB version: " + version.error());
}

void logImagesSchema(Connection& connection)
{
    if (!diagnosticWanted(LogLevel::debug))
        return;  // the query runs only for the line
    Expected<std::string> sql =
        connection.queryValue<std::string>("SELECT sql FROM duckdb_tables() WHERE table_name = 'images'");
    if (sql.ok())
        line("Actual schema created:\n" + *sql, LogLevel::debug);
    else
        line("Failed to query schema: " + sql.error(), LogLevel::debug);
}

// ---- step 8 --------------------------------------------------------------------------

void repairDirectoryPaths(Connection& connection)
{
    // The index doubles as the mark that the repair has been done. It is created only after the
    // UPDATE below has succeeded, so finding it lets an ordinary launch skip the pass over the
    // whole table.
    Expected<int64_t> indexCount = connection.queryValue<int64_t>(
        "SELECT COUNT(*) FROM duckdb_indexes() WHERE table_name = 'images' AND index_name = "
        "'idx_images_directory_path'");
    if (indexCount.ok() && *indexCount >= 1)
        return;
    // A failed probe falls through to the repair. Doing it again costs time but changes nothing
    // that is already right: the UPDATE picks only differing rows and the index is created with IF
    // NOT EXISTS.
    if (!indexCount.ok())
        line("[migration] directory_path index probe failed (" + indexCount.error() +
             "); treating the catalogue as unrepaired");
    const std::string expression = directoryPathExpression();
    // NULL needs its own test, because NULL <> x is NULL rather than true and such rows would be
    // missed. The comparison also keeps rows that already hold the right path from being
    // rewritten.
    Expected<uint64_t> repaired = connection.run("UPDATE images SET directory_path = " + expression +
                                                 " WHERE directory_path IS NULL OR directory_path <> " + expression);
    if (!repaired.ok()) {
        line("[migration] Failed to repair directory_path (" + repaired.error() +
             "); the index is left absent so the next launch retries");
        return;
    }
    line("[migration] directory_path repaired (NULL or divergent): " + std::to_string(*repaired) + " rows",
         LogLevel::info);
    // Must stay after the UPDATE. Created earlier, the index would mark the paths as repaired even
    // if the UPDATE then failed, and no later launch would try again.
    Status created = connection.execute("CREATE INDEX IF NOT EXISTS idx_images_directory_path ON images(directory_path);");
    if (created.ok())
        line("[migration] idx_images_directory_path created", LogLevel::info);
    else
        line("[migration] Failed to create idx_images_directory_path (" + created.error() +
             "); the next launch will retry the repair");
}

// ---- steps 9, 10 ---------------------------------------------------------------------

void dropRetiredIndexes(Connection& connection)
{
    // Each drop stands alone: a failure is logged and the next name is tried. This runs before the
    // measurement conversion, which would otherwise have to drop these indexes itself, or be
    // blocked by one that covers a column it converts.
    for (const char* name : kFocusWritebackRetiredIndexes) {
        Status dropped = connection.execute(std::string("DROP INDEX IF EXISTS ") + name);
        if (!dropped.ok())
            line(std::string("[migration] Failed to drop retired index ") + name + " (" + dropped.error() +
                 "); the writeback will still run, but through the delete+insert path S179 retired");
    }
    for (const char* name : kCurationRetiredIndexes) {
        Status dropped = connection.execute(std::string("DROP INDEX IF EXISTS ") + name);
        if (!dropped.ok())
            line(std::string("[migration] Failed to drop retired index ") + name + " (" + dropped.error() +
                 "); flag, colour label and rating changes will still be made, but slowly");
    }
}

// Fills in `origin` only where it is NULL, so values already set are kept and a second run changes
// nothing. A threshold of 0 gives origin 1; any other, say 12, gives 2, and so does a NULL
// threshold, since NULL = 0 is not true and falls to the ELSE.
void backfillSimilarOrigins(Connection& connection)
{
    Expected<uint64_t> changed = connection.run(
        "UPDATE similar_photo_group_member SET origin = CASE WHEN threshold = 0 THEN ?1 ELSE ?2 END WHERE origin IS NULL",
        {1, 2});
    if (changed.ok())
        line("[migration] similar-photo membership origin backfill reported " + std::to_string(*changed) +
             " row(s) (a developer aid; not a control input)", LogLevel::info);
    else
        line("[migration] Failed to mark similar-photo membership origins (" + changed.error() +
             "); hand-made stacks made before this build stay unprotected until a later open succeeds");
}

// ---- step 11: measurement conversion ---------------------------------------------------

enum class StepOutcome { done, passedOver, abandon };

// What the conversion needs to know of one index on `images`. `sql` is the statement it is rebuilt
// from, and an index without one stops the conversion. `expressions` is the indexed column list as
// text; when it is NULL, `sql` is searched for column names instead.
struct IndexListing {
    std::string name{};
    std::optional<std::string> sql{};
    bool isUnique = false;
    std::optional<std::string> expressions{};
};

// Splits text into runs of ASCII letters, digits and underscores, so "[iso, lens_id]" gives "iso"
// and "lens_id". Comparing whole words keeps a column named `iso` from matching an index on
// `iso_speed`, which a substring search would do.
std::vector<std::string> identifierWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        const bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (part) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Lowers only A to Z and ignores the locale. DuckDB compares identifiers without regard to case,
// so both column names and index words pass through here before they are compared.
std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string trimAscii(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    // Text of nothing but white space ends here. Past this point at least one other character
    // exists, so the search from the end finds something and the length is at least 1.
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(begin, end - begin + 1));
}

// Wraps a name in double quotes and doubles those inside it, as SQL requires: a"b becomes "a""b".
// The conversion uses it for index names, which come from the catalogue and may hold spaces or
// capitals.
std::string quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// Puts both settings back to DuckDB's defaults. Once the conversion has begun to change them, each
// of its ways out must pass through here, or the zero threshold would make later commits
// checkpoint one by one. The session's own threshold is set at the end of the open.
void restoreCheckpointSettings(Connection& connection)
{
    for (const char* statement : {"RESET checkpoint_threshold;", "RESET auto_checkpoint_skip_wal_threshold;"}) {
        Status reset = connection.execute(statement);
        if (!reset.ok())
            line(std::string("[migration] measurement migration: ") + statement + " failed (" + reset.error() +
                 "); every commit this session will checkpoint");
    }
}

// Converts the 32-bit columns of `images` to DOUBLE in one transaction: drop the indexes, alter
// the columns, rebuild the indexes. Everything that can rule the conversion out is checked before
// the first change. It answers passedOver when the columns stay as they were and the open may go
// on, and abandon when the commit, or the checkpoint after it, failed.
StepOutcome migrateMeasurementColumnsToDouble(Connection& connection, const std::string& path)
{
    // The column types themselves say whether there is work. After a successful conversion no
    // FLOAT column is left, so later opens stop at the empty list below.
    Expected<Rows> probe = connection.query(
        "SELECT column_name FROM duckdb_columns() WHERE database_name = current_database() AND schema_name = 'main' "
        "AND table_name = 'images' AND data_type = 'FLOAT' ORDER BY column_index");
    if (!probe.ok()) {
        line("[migration] measurement-column type probe failed (" + probe.error() + "); not converted this launch");
        return StepOutcome::passedOver;
    }
    const std::vector<std::string> columns =
        collectReadableRows<std::string>(*probe, kTypeProbeLabel, [](const Row& row) {
            return row.get<std::string>(0);
        }).values;
    if (columns.empty())
        return StepOutcome::done;

    // DuckDB refuses to alter a table while indexes depend on it, so all indexes on `images` must
    // go, including those on columns that are not converted. Their SQL has to be read now, because
    // it disappears with them.
    Expected<Rows> listing = connection.query(
        "SELECT index_name, sql, is_unique, CAST(expressions AS VARCHAR) FROM duckdb_indexes() WHERE database_name = "
        "current_database() AND schema_name = 'main' AND table_name = 'images' ORDER BY index_name");
    if (!listing.ok()) {
        line("[migration] measurement migration: index listing failed (" + listing.error() +
             "); not converted this launch");
        return StepOutcome::passedOver;
    }
    const std::vector<IndexListing> indexes =
        collectReadableRows<IndexListing>(*listing, kIndexListLabel, [](const Row& row) -> Expected<IndexListing> {
            RowReader read(row);
            IndexListing index{.name = read.get<std::string>(0),
                               .sql = read.get<std::optional<std::string>>(1),
                               .isUnique = read.get<bool>(2),
                               .expressions = read.get<std::optional<std::string>>(3)};
            if (!read.ok())
                return fail(read.error());
            return index;
        }).values;

    // Checked for the whole list before anything is dropped: an index without SQL could be removed
    // but not put back.
    for (const IndexListing& index : indexes) {
        if (!index.sql || trimAscii(*index.sql).empty()) {
            line("[migration] measurement migration: index " + index.name +
                 " on images has no SQL to recreate it from; not converted this launch");
            return StepOutcome::passedOver;
        }
    }
    std::set<std::string> converted;
    for (const std::string& column : columns)
        converted.insert(asciiLower(column));
    for (const IndexListing& index : indexes) {
        std::string reason;
        if (index.isUnique) {
            reason = "it is UNIQUE, and DuckDB cannot re-create a UNIQUE index of the same name in the transaction "
                     "that dropped it";
        } else {
            // The column list is preferred. The full SQL also holds the index and table names, so
            // a match there may come from a name and not a column; that only errs towards leaving
            // the table alone. With a column `Aperture` to convert, an index on "[aperture]" gives
            // the word "aperture", matches, and blocks the conversion.
            for (const std::string& word : identifierWords(index.expressions.value_or(*index.sql)))
                if (converted.count(asciiLower(word))) {
                    reason = "it is on a column being converted, and DuckDB refuses that type change even after an "
                             "in-transaction DROP";
                    break;
                }
        }
        if (!reason.empty()) {
            line("[migration] measurement columns NOT converted: index " + index.name + " on images blocks it (" +
                 reason + "). They stay 32-bit until that index is removed; nothing was changed.");
            return StepOutcome::passedOver;
        }
    }

    // Moves what the log already holds into the database file. The log then starts out empty, so
    // bytes found in it after the COMMIT belong to the conversion.
    if (Status checkpoint = connection.execute("CHECKPOINT;"); !checkpoint.ok()) {
        line("[migration] measurement migration: CHECKPOINT failed (" + checkpoint.error() +
             "); not converted this launch");
        return StepOutcome::passedOver;
    }
    // With both thresholds at zero, the COMMIT below is meant to checkpoint at once and write the
    // converted table straight to the file instead of through the log. If the second SET fails the
    // first is already in force, so the failure path restores both.
    for (const char* statement : {"SET checkpoint_threshold = '0b';", "SET auto_checkpoint_skip_wal_threshold = 0;"}) {
        Status set = connection.execute(statement);
        if (!set.ok()) {
            restoreCheckpointSettings(connection);
            line(std::string("[migration] measurement migration: ") + statement + " failed (" + set.error() +
                 "); not converted this launch");
            return StepOutcome::passedOver;
        }
    }
    if (Status begin = connection.execute("BEGIN TRANSACTION;"); !begin.ok()) {
        restoreCheckpointSettings(connection);
        line("[migration] measurement migration: BEGIN failed (" + begin.error() + "); not converted this launch");
        return StepOutcome::passedOver;
    }

    // Holds the first error. Each later stage runs only while this is empty, so whichever
    // statement fails, control reaches the single ROLLBACK below.
    std::optional<std::string> failure;
    for (const IndexListing& index : indexes) {
        Status dropped = connection.execute("DROP INDEX " + quoteIdentifier(index.name) + ";");
        if (!dropped.ok()) {
            failure = "DROP INDEX " + index.name + ": " + dropped.error();
            break;
        }
    }
    if (!failure) {
        for (const std::string& column : columns) {
            // The cast goes through text to keep the number people see. A REAL 0.1 cast straight
            // to DOUBLE becomes 0.10000000149011612; written as '0.1' and read back it becomes
            // 0.1.
            Status altered = connection.execute("ALTER TABLE images ALTER COLUMN " + column +
                                                " SET DATA TYPE DOUBLE USING CAST(CAST(" + column +
                                                " AS VARCHAR) AS DOUBLE);");
            if (!altered.ok()) {
                failure = "ALTER " + column + ": " + altered.error();
                break;
            }
        }
    }
    size_t recreated = 0;
    if (!failure) {
        for (const IndexListing& index : indexes) {
            // A retired index that outlived dropRetiredIndexes was dropped in the loop above, and
            // leaving it out here completes its removal. It is not counted either: six indexes
            // with one retired are logged as five rebuilt.
            if (isRetired(index.name))
                continue;
            Status made = connection.execute(*index.sql);
            if (!made.ok()) {
                failure = "recreating " + index.name + ": " + made.error();
                break;
            }
            ++recreated;
        }
    }
    if (failure) {
        // Comes before the settings are restored, because after an error DuckDB rejects further
        // statements in the transaction until it is rolled back, and the RESETs would fail.
        Status rolledBack = connection.execute("ROLLBACK;");
        restoreCheckpointSettings(connection);
        line("[migration] measurement columns NOT converted (" + *failure + "); " +
             (rolledBack.ok() ? std::string("rolled back") : "and the ROLLBACK failed too (" + rolledBack.error() + ")") +
             " — they stay 32-bit this launch and the next open retries");
        return StepOutcome::passedOver;
    }

    Status committed = connection.execute("COMMIT;");
    // Runs whether or not the COMMIT succeeded, and only after it, since the COMMIT relies on the
    // zero thresholds.
    restoreCheckpointSettings(connection);
    if (!committed.ok()) {
        line("[migration] measurement-column COMMIT (a forced checkpoint) failed (" + committed.error() +
             "); the catalogue open is abandoned so nothing is written on top of a catalog that may no longer match "
             "the file. The next launch reopens the file and retries.", LogLevel::error);
        return StepOutcome::abandon;
    }

    std::error_code error;
    const std::filesystem::path wal = path + ".wal";
    // The error_code form does not throw. A missing log sets `error`, which counts here as nothing
    // left to checkpoint.
    const auto walSize = std::filesystem::file_size(wal, error);
    if (!error && walSize > 0) {
        line("[migration] measurement migration: the WAL holds " + std::to_string(walSize) +
             " bytes after COMMIT (DuckDB did not skip the WAL write); checkpointing it now", LogLevel::info);
        // Folds the conversion into the file before the later steps add their own writes to the
        // log.
        if (Status checkpoint = connection.execute("CHECKPOINT;"); !checkpoint.ok()) {
            line("[migration] measurement migration: the defensive CHECKPOINT failed (" + checkpoint.error() +
                 "); the catalogue open is abandoned", LogLevel::error);
            return StepOutcome::abandon;
        }
    }
    line("[migration] " + std::to_string(columns.size()) + " measurement column(s) converted REAL -> DOUBLE; " +
         std::to_string(recreated) + " images index(es) rebuilt", LogLevel::info);
    return StepOutcome::done;
}

// ---- step 12: row migration ------------------------------------------------------------

StepOutcome migrateRows(Connection& connection)
{
    // Opens the one transaction that covers Steps 1, 2 and 4, so that they reach the catalogue
    // together or not at all. Without it, no step is tried.
    if (Status begin = connection.execute("BEGIN TRANSACTION;"); !begin.ok()) {
        line("[migration] Failed to begin transaction: " + begin.error(), LogLevel::error);
        return StepOutcome::abandon;
    }
    // Runs the steps in order and returns at the first failure, leaving the rollback to one place
    // below. The counts go out through the parameters and are logged only after the COMMIT, so the
    // log does not claim rows that were rolled back.
    auto applySteps = [&](uint64_t& stemCount, std::map<std::string, uint64_t>& changed) -> Status {
        Expected<Rows> rows =
            connection.query("SELECT id, file_name FROM images WHERE file_stem IS NULL OR image_kind IS NULL");
        if (!rows.ok())
            return fail("Step 1 (file_stem/image_kind backfill query) failed: " + rows.error());
        // All rows are gathered in memory before the first UPDATE, so the loop below does not
        // change `images` while its own query is still being read.
        const auto read = collectReadableRows<std::pair<int64_t, std::string>>(
            *rows, kStemLabel, [](const Row& row) -> Expected<std::pair<int64_t, std::string>> {
                RowReader reader(row);
                std::pair<int64_t, std::string> value{reader.get<int64_t>(0), reader.get<std::string>(1)};
                if (!reader.ok())
                    return fail(reader.error());
                return value;
            });
        for (const auto& [id, fileName] : read.values) {
            const ParsedFilename parsed = parseFilename(fileName);
            Expected<uint64_t> updated =
                connection.run("UPDATE images SET file_stem = ?1, image_kind = ?2 WHERE id = ?3",
                               {parsed.stem, imageKindName(parsed.kind), id});
            if (!updated.ok())
                return fail("Step 1 (file_stem/image_kind backfill of row id=" + std::to_string(id) +
                            ") failed: " + updated.error());
        }
        stemCount = read.values.size();
        // The order matters. Step 4 compares with lower-case extensions, so a file stored as "DNG"
        // is reclassified only because Step 2 has made it "dng" first. Step 1 comes before both,
        // since image_kind <> 'dng' is not true for a NULL kind and such rows would be skipped.
        const std::pair<const char*, const char*> statements[] = {
            {"Step 2 (file_extension lowercase)",
             "UPDATE images SET file_extension = LOWER(file_extension) WHERE file_extension IS NOT NULL AND "
             "file_extension != LOWER(file_extension)"},
            {"Step 4 (reclassify dng)",
             "UPDATE images SET image_kind = 'dng' WHERE file_extension = 'dng' AND image_kind <> 'dng'"},
            {"Step 4 (reclassify psd)",
             "UPDATE images SET image_kind = 'psd' WHERE file_extension = 'psd' AND image_kind <> 'psd'"},
            {"Step 4 (reclassify tiff)",
             "UPDATE images SET image_kind = 'tiff' WHERE file_extension IN ('tif','tiff') AND image_kind <> 'tiff'"},
            {"Step 4 (reclassify png)",
             "UPDATE images SET image_kind = 'png' WHERE file_extension = 'png' AND image_kind <> 'png'"},
        };
        for (const auto& [label, sql] : statements) {
            Expected<uint64_t> count = connection.run(sql);
            if (!count.ok())
                return fail(std::string(label) + " failed: " + count.error());
            // The label is also the key under which the count is looked up for the log below. If
            // its wording changes in one place only, the lookup finds no entry and logs 0.
            changed[label] = *count;
        }
        return {};
    };

    uint64_t stemCount = 0;
    std::map<std::string, uint64_t> changed;
    Status applied = applySteps(stemCount, changed);
    if (!applied.ok()) {
        // The rollback decides the outcome. If it succeeds, the catalogue is as it was and can
        // open; if it fails, the open stops before later steps write on top of an unknown state.
        Status rolledBack = connection.execute("ROLLBACK;");
        if (!rolledBack.ok()) {
            line("[migration] " + applied.error() + "; its ROLLBACK failed (" + rolledBack.error() +
                 "), so the catalogue's state is not known", LogLevel::error);
            return StepOutcome::abandon;
        }
        line("[migration] the row migration did not apply — " + applied.error() +
             ". It was rolled back as a whole: nothing from Steps 1, 2 and 4 is in the catalogue, which opens as "
             "before, and the next launch retries it.");
        return StepOutcome::passedOver;
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        line("[migration] Failed to commit migration transaction: " + committed.error(), LogLevel::error);
        return StepOutcome::abandon;
    }
    line("[migration] backfilled file_stem/image_kind for " + std::to_string(stemCount) + " rows", LogLevel::info);
    line("[migration] file_extension lowercased: " + std::to_string(changed["Step 2 (file_extension lowercase)"]) +
         " rows", LogLevel::info);
    // Builds the same keys as the statement table above, for example "Step 4 (reclassify dng)".
    for (const char* kind : {"dng", "psd", "tiff", "png"})
        line("[migration] reclassified " + std::to_string(changed[std::string("Step 4 (reclassify ") + kind + ")"]) +
             " " + kind + " rows", LogLevel::info);
    return StepOutcome::done;
}

// ---- step 13: film-negative keyword back-fill -------------------------------------------

struct KeywordRow {
    int64_t id = 0;
    int64_t imageId = 0;
    std::string path{};
    // The back-fill leaves rows with status 0 alone and counts only status 1 as active.
    int64_t status = 0;
    // A set of bits. The bit of value 2 marks a row as coming from the pass, so 3 means the pass
    // and another source together.
    int64_t origin = 0;
    // A NULL in the table is read as false, so such a row is treated as not yet in the collection.
    bool collection = false;
};

// One planned change to an existing row. `collection` is not carried, because each planned update
// sets it to true.
struct KeywordUpdate {
    int64_t id = 0;
    int64_t origin = 0;
};

// Answers the outcome text, or a failure text.
Expected<std::string> backfillNegativeKeywords(Connection& connection)
{
    // Works in two halves: read the keyword rows and plan the changes in memory, then write the
    // plan in one transaction. An error in either half comes back as a failure text with the
    // keyword table unchanged, and the caller lets the open go on.
    const auto start = std::chrono::steady_clock::now();
    Expected<Statement> statement = connection.prepare(
        "SELECT id, image_id, path, status, origin, COALESCE(collection, FALSE)\n"
        "    FROM keyword\n"
        "    WHERE path IN ('film negative', 'negative')");
    if (!statement.ok())
        return fail("prepare failed: " + statement.error());
    Expected<Rows> rows = statement->query();
    if (!rows.ok())
        return fail("read failed: " + rows.error());
    CollectedRows<KeywordRow> read =
        collectReadableRows<KeywordRow>(*rows, kKeywordLabel, [](const Row& row) -> Expected<KeywordRow> {
            RowReader r(row);
            KeywordRow value{.id = r.get<int64_t>(0),
                             .imageId = r.get<int64_t>(1),
                             .path = r.get<std::string>(2),
                             .status = r.get<int64_t>(3),
                             .origin = r.get<int64_t>(4),
                             .collection = r.get<bool>(5)};
            if (!r.ok())
                return fail(r.error());
            return value;
        });
    // The plan is only right with all rows in hand. Were a photo's "negative" row the one lost,
    // the photo would look as if it had none and be given a second.
    if (read.dropped > 0)
        return fail("the read lost " + std::to_string(read.dropped) + " row(s); nothing written");

    std::vector<KeywordRow>& keywordRows = read.values;
    // Sorting by id gives the same plan whatever order DuckDB returned the rows in.
    std::sort(keywordRows.begin(), keywordRows.end(), [](const KeywordRow& a, const KeywordRow& b) { return a.id < b.id; });
    std::set<int64_t> photos;
    // Picks photos with an active "film negative" row that carries the pass's bit. The set keeps
    // each photo once, so several such rows still lead to at most one insert.
    for (const KeywordRow& row : keywordRows)
        if (row.path == "film negative" && row.status == 1 && (row.origin & 2))
            photos.insert(row.imageId);

    std::vector<KeywordUpdate> updates;
    std::vector<int64_t> inserts;
    uint64_t joined = 0;
    uint64_t merged = 0;
    for (const int64_t photo : photos) {
        bool hasActiveNegative = false;
        for (const KeywordRow& row : keywordRows) {
            // A row with status 0 is neither changed nor counted, so a photo whose only "negative"
            // row has status 0 gets a new one.
            if (row.imageId != photo || row.status == 0)
                continue;
            if (row.path == "negative") {
                // Only rows that still lack something are updated. Origin 1 becomes 1 | 2 = 3 and
                // the row joins the collection; a row already at 3 and in the collection is left
                // out, which is why a second run finds nothing to do.
                if (!(row.origin & 2) || !row.collection) {
                    updates.push_back({row.id, row.origin | 2});
                    ++merged;
                }
                if (row.status == 1)
                    hasActiveNegative = true;
            } else if (row.path == "film negative" && (row.origin & 2) && !row.collection) {
                // The bit is already set here, so the origin is passed on unchanged: the batch
                // UPDATE writes both columns and needs a value for each.
                updates.push_back({row.id, row.origin});
                ++joined;
            }
        }
        if (!hasActiveNegative)
            inserts.push_back(photo);
    }
    // The usual result once the back-fill has been applied; it returns before a transaction is
    // opened.
    if (updates.empty() && inserts.empty())
        return "film-negative keyword/collection backfill: nothing to do (" + std::to_string(photos.size()) +
               " image(s) carry the pass's \"film negative\"; read in " + millisecondsText(start) + " ms)";

    if (Status begin = connection.execute("BEGIN TRANSACTION;"); !begin.ok())
        return fail("BEGIN failed: " + begin.error());
    // Ends the transaction before the failure is returned, since the caller keeps using this
    // connection. An error from the ROLLBACK is added to the first one and does not replace it.
    auto rollBackWith = [&](std::string text) -> Failure {
        Status rolledBack = connection.execute("ROLLBACK;");
        if (!rolledBack.ok())
            text += "; ROLLBACK failed: " + rolledBack.error();
        return fail(std::move(text));
    };
    // Bounds the length of each statement: 2500 updates go out as 1000, 1000 and 500. All chunks
    // share the transaction, so a failure in the last also undoes the first.
    constexpr size_t kChunk = 1000;
    for (size_t at = 0; at < updates.size(); at += kChunk) {
        std::vector<std::string> tuples;
        // The values are integers, so they can be written into the SQL text without quoting.
        for (size_t i = at; i < std::min(updates.size(), at + kChunk); ++i)
            tuples.push_back("(" + std::to_string(updates[i].id) + ", " + std::to_string(updates[i].origin) + ", true)");
        Status updated = connection.execute(
            "UPDATE keyword\n    SET origin = v.origin, collection = v.collection\n    FROM (VALUES " +
            joinTexts(tuples, ", ") + ") AS v(id, origin, collection)\n    WHERE keyword.id = v.id;");
        if (!updated.ok())
            return rollBackWith("UPDATE failed: " + updated.error());
    }
    for (size_t at = 0; at < inserts.size(); at += kChunk) {
        std::vector<std::string> tuples;
        for (size_t i = at; i < std::min(inserts.size(), at + kChunk); ++i)
            tuples.push_back("(" + std::to_string(inserts[i]) + ")");
        // Inserts an active row with the pass's origin, already in the collection. `is_video` is
        // copied from the photo; if no `images` row matches, or its value is NULL, COALESCE gives
        // FALSE.
        Status inserted = connection.execute(
            "INSERT INTO keyword (image_id, label, path, status, origin, created_at, collection, is_video)\n"
            "    SELECT v.image_id, 'negative', 'negative', 1, 2, CURRENT_TIMESTAMP, true,\n"
            "           COALESCE((SELECT i.is_video FROM images i WHERE i.id = v.image_id), FALSE)\n"
            "    FROM (VALUES " +
            joinTexts(tuples, ", ") + ") AS v(image_id);");
        if (!inserted.ok())
            return rollBackWith("INSERT failed: " + inserted.error());
    }
    if (Status committed = connection.execute("COMMIT;"); !committed.ok()) {
        (void)connection.execute("ROLLBACK;");
        return fail("COMMIT failed: " + committed.error());
    }
    return "film-negative keyword/collection backfill: " + std::to_string(photos.size()) + " image(s); " +
           std::to_string(joined) + " \"film negative\" row(s) joined the collection; " + std::to_string(merged) +
           " \"negative\" row(s) merged; " + std::to_string(inserts.size()) + " \"negative\" row(s) inserted; " +
           millisecondsText(start) + " ms";
}

// Persons named while names were lower-cased one code point at a time keep that form ("İ" as
// "i", a final "Σ" as "σ"); they take the full case mapping's form, by which persons are found,
// so naming them again finds them. A form another person already holds is left as it is.
void renormalizePersonNames(Connection& connection)
{
    // `normalized` is the form stored now, `wanted` the one worked out from the display name.
    struct Person {
        int64_t id = 0;
        std::string normalized;
        std::string wanted;
    };
    Expected<Rows> rows = connection.query("SELECT id, display_name, normalized_name FROM person");
    if (!rows.ok()) {
        line("[migration] person names could not be read (" + rows.error() + "); they are not renormalized");
        return;
    }
    const auto read = collectReadableRows<Person>(*rows, kPersonNameLabel, [](const Row& row) -> Expected<Person> {
        RowReader reader(row);
        Person person;
        person.id = reader.get<int64_t>(0);
        const auto display = reader.get<std::string>(1);
        person.normalized = reader.get<std::string>(2);
        if (!reader.ok())
            return fail(reader.error());
        person.wanted = lowerCaseFullUtf8(display);
        return person;
    });
    // Starts with the stored forms of all persons read, not only those to be renamed, so that a
    // new form is also checked against persons who keep theirs.
    std::set<std::string> held;
    for (const Person& person : read.values)
        held.insert(person.normalized);
    uint64_t renamed = 0;
    for (const Person& person : read.values) {
        // Skips persons already in the wanted form and those whose wanted form is taken. If two
        // persons want the same free form, the first one read gets it and the second keeps its old
        // one.
        if (person.wanted == person.normalized || held.contains(person.wanted))
            continue;
        Expected<uint64_t> updated = connection.run("UPDATE person SET normalized_name = ?1 WHERE id = ?2",
                                                    {person.wanted, person.id});
        // There is no transaction around the loop: each UPDATE stands by itself, so a failure
        // costs only this person's renaming.
        if (!updated.ok()) {
            line("[migration] person " + std::to_string(person.id) + " keeps its name form (" + updated.error() + ")");
            continue;
        }
        // Claims the new form for the rest of the loop. The old form stays in the set, so nobody
        // else takes it over during this open.
        held.insert(person.wanted);
        ++renamed;
    }
    if (renamed > 0)
        line("[migration] person names renormalized: " + std::to_string(renamed), LogLevel::info);
}

}  // namespace

// Gives the caller the ready connection, or nothing after logging the reason at error level. Steps
// that may fail without ending the open log a warning and leave the catalogue usable.
std::optional<Connection> openAndMigrateCatalogue(const std::string& path)
{
    // Must come before Connection::open, because opening the file is what makes DuckDB replay the
    // log.
    if (std::optional<std::string> refused = logDuckDbWouldDiscard(path)) {
        line("Failed to open catalogue database: " + *refused, LogLevel::error);
        return std::nullopt;
    }
    Expected<Connection> opened = Connection::open(path);
    if (!opened.ok()) {
        line("Failed to open catalogue database: " + opened.error(), LogLevel::error);
        return std::nullopt;
    }
    Connection connection = std::move(opened).value();

    applyExtensionAutoloadPolicy(connection);
    logVersion(connection);
    // The steps below query and alter these tables, so a failure here ends the open, unlike the
    // unreadable_file table further down, which the open can do without.
    if (Status schema = connection.execute(catalogueSchemaBatch()); !schema.ok()) {
        line("Failed to create catalogue schema: " + schema.error(), LogLevel::error);
        return std::nullopt;
    }
    logImagesSchema(connection);
    if (Status unreadable = connection.execute(kUnreadableFileTableSql); !unreadable.ok())
        line("open_and_migrate_catalogue: could not create unreadable_file (" + unreadable.error() +
             "); Folder Sync will keep offering files it could not read, exactly as before ruling 101");
    if (Status searchIndex = connection.execute(kSearchIndexTablesSql); !searchIndex.ok()) {
        line("open_and_migrate_catalogue: could not create the search-index tables: " + searchIndex.error(),
             LogLevel::error);
        return std::nullopt;
    }
    repairDirectoryPaths(connection);
    dropRetiredIndexes(connection);
    backfillSimilarOrigins(connection);
    // Only abandon ends the open. With passedOver the columns stay 32-bit and the remaining steps
    // still run.
    if (migrateMeasurementColumnsToDouble(connection, path) == StepOutcome::abandon)
        return std::nullopt;
    if (migrateRows(connection) == StepOutcome::abandon)
        return std::nullopt;
    renormalizePersonNames(connection);
    Expected<std::string> backfill = backfillNegativeKeywords(connection);
    if (backfill.ok())
        line("[migration] " + *backfill, LogLevel::info);
    else
        line("[migration] the film-negative keyword/collection backfill did not apply (" + backfill.error() +
             "); the catalogue opens as before and the next launch retries it");
    // Moves what the steps above committed from the log into the file before the connection is
    // handed out; if that fails, the caller gets no connection.
    if (Status checkpoint = connection.execute("CHECKPOINT;"); !checkpoint.ok()) {
        line("[migration] Failed to checkpoint catalogue after schema migration: " + checkpoint.error(),
             LogLevel::error);
        return std::nullopt;
    }
    // Has to follow the measurement conversion, whose RESET of checkpoint_threshold would undo a
    // value set earlier. From here on the larger limit holds for the session.
    if (Status threshold = connection.execute(kCheckpointThreshold); !threshold.ok())
        line("open_and_migrate_catalogue: " + std::string(kCheckpointThreshold) + " failed (" + threshold.error() +
             "); commits checkpoint at DuckDB's own threshold");
    // Affects only how reads are carried out, so a failure is logged and the connection is still
    // returned.
    if (Status settings = connection.execute(kTopRowsReadSettings); !settings.ok())
        line("open_and_migrate_catalogue: " + std::string(kTopRowsReadSettings) + " failed (" + settings.error() +
             "); gallery pages read their rows as DuckDB does by default");
    return connection;
}

}  // namespace ovelmere::core
