/*
 * Reads assets, keywords and albums out of a Photos library's SQLite database without writing to
 * the library. open finds a way to read the database and probes its schema once; the probe records
 * which columns and join tables exist, and the later queries are built from that record, with NULL
 * in place of missing columns. Assets come through one cursor: prepareAssetCursor starts it and
 * readAssetChunk advances it until the chunk is marked finished. The keyword and album queries
 * share the asset query's row filter and path rule, so their links name files by the same paths.
 * Failed statements set m_hadReadFailure, while what was read before the failure is still
 * returned.
 */
#include "app/applephotos/ApplePhotosLibraryReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/applephotos/ApplePhotosFilePath.h"
#include "platform/files/PathText.h"

namespace ovelmere {

namespace {

constexpr int64_t kReferenceDateUnix = 978307200;  // 2001-01-01 00:00:00 UTC
// Upper bound on the folder levels climbed for one album link.
constexpr int kMaxAlbumWalk = 64;
// 64800 seconds; captureText takes a larger offset in either direction as unusable.
constexpr int64_t kMaxZoneOffsetSeconds = 18 * 3600;

struct BaseColumn {
    const char* label;
    const char* column;
};
// The order is a contract: assetFromCurrentRow reads by position, with Z_PK at 0, ZDIRECTORY at 2
// and ZHEIGHT at 10. An entry added or moved here shifts each later index, those of kEnrichSources
// included.
constexpr std::array<BaseColumn, 11> kAssetProjection{{
    {"z_pk", "Z_PK"}, {"uuid", "ZUUID"}, {"directory", "ZDIRECTORY"}, {"filename", "ZFILENAME"},
    {"kind", "ZKIND"}, {"favorite", "ZFAVORITE"}, {"created", "ZDATECREATED"}, {"latitude", "ZLATITUDE"},
    {"longitude", "ZLONGITUDE"}, {"width", "ZWIDTH"}, {"height", "ZHEIGHT"},
}};

// The alias is the name assetQueryText gives the joined table, aaa for ZADDITIONALASSETATTRIBUTES
// and ext for ZEXTENDEDATTRIBUTES; probeSchema uses it to pick the column set to look in.
struct EnrichSource {
    const char* label;
    const char* alias;
    const char* candidate;
};
// These follow the 11 base columns, so tz_offset is read at index 11, camera_make at 12 and title
// at 19.
constexpr std::array<EnrichSource, 9> kEnrichSources{{
    {"tz_offset", "aaa", "ZTIMEZONEOFFSET"}, {"camera_make", "ext", "ZCAMERAMAKE"},
    {"camera_model", "ext", "ZCAMERAMODEL"}, {"lens_model", "ext", "ZLENSMODEL"},
    {"focal_length", "ext", "ZFOCALLENGTH"}, {"aperture", "ext", "ZAPERTURE"}, {"iso", "ext", "ZISO"},
    {"shutter", "ext", "ZSHUTTERSPEED"}, {"title", "aaa", "ZTITLE"},
}};

// instr gives 0 when there is no slash, so a directory such as A is kept and A/B is left out.
const char* const kSharedAlbumExclusion = "instr(ZASSET.ZDIRECTORY, '/') = 0";

// A prepared statement that finalizes itself.
class Statement {
public:
    // A null database leaves the statement null and the code an error, so prepared() is false and
    // callers need no check of their own.
    Statement(sqlite3* db, const std::string& sql)
    {
        if (db)
            m_code = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr);
    }
    // Finalizing a null statement does nothing, so a failed preparation needs no special case.
    ~Statement() { sqlite3_finalize(m_statement); }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Both tests count: SQLite reports success with a null statement for a text that holds no SQL.
    bool prepared() const { return m_statement != nullptr && m_code == SQLITE_OK; }
    sqlite3_stmt* get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_code = SQLITE_ERROR;
};

bool endsWith(const std::string& text, std::string_view suffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(const std::string& text, std::string_view prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// "Z_" + digits + suffix, longer than 8 characters: the entity-numbered link columns of a join table.
bool isNumberedLinkColumn(const std::string& name, std::string_view suffix)
{
    if (name.size() <= 8 || !startsWith(name, "Z_") || !endsWith(name, suffix))
        return false;
    // all_of accepts an empty range, so the presence of at least one digit has to be settled here.
    if (name.size() < 2 + suffix.size() + 1)
        return false;
    // Z_28ALBUMS with the suffix ALBUMS has 10 characters, so 10 - 2 - 6 = 2 remain and the middle
    // is 28. Z_FOK_28ASSETS leaves FOK_28, which is not all digits and is turned down.
    const std::string middle = name.substr(2, name.size() - 2 - suffix.size());
    return std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps NULL apart from an empty text. The type is asked first because reading a value may convert
// it.
std::optional<std::string> textColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL)
        return std::nullopt;
    const unsigned char* text = sqlite3_column_text(statement, index);
    if (!text)
        return std::nullopt;
    // The byte count is asked after the text, so it measures the UTF-8 form just fetched; using it
    // also keeps any NUL bytes inside the value.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement, index)));
}

// SQLite hands back 0 for NULL, so the type test is what tells a missing number from a real zero.
// doubleColumn does the same.
std::optional<int64_t> intColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement, index);
}

std::optional<double> doubleColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(statement, index);
}

// 4294967295 passes; 4294967296 and -1 become no value instead of wrapping to another number.
std::optional<uint32_t> fitsUInt32(std::optional<int64_t> value)
{
    if (!value || *value < 0 || *value > int64_t{std::numeric_limits<uint32_t>::max()})
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// Turns zero, negative, infinite and not-a-number values into no value, for quantities that mean
// nothing unless above zero.
std::optional<double> positiveFinite(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || *value <= 0)
        return std::nullopt;
    return value;
}

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Gives the extension in lower case without its dot: IMG_1.HEIC gives heic. A name without a dot,
// or one ending in a dot, gives none.
std::optional<std::string> extensionOf(const std::string& fileName)
{
    const std::string extension = std::filesystem::path(fileName).extension().string();
    if (extension.size() <= 1)
        return std::nullopt;
    return lowercased(extension.substr(1));
}

// Compares with lower-case names, so it relies on extensionOf having lowered the case.
bool isVideoExtension(const std::optional<std::string>& extension)
{
    return extension && (*extension == "mov" || *extension == "mp4" || *extension == "m4v" || *extension == "mxf");
}

// Seconds since the reference date, truncated toward zero, as Unix seconds; the reference date itself
// when the value is unusable or the sum leaves the 64-bit range.
int64_t unixFromReferenceSeconds(std::optional<double> created)
{
    if (!created || !std::isfinite(*created))
        return kReferenceDateUnix;
    // 0.9 and -0.5 both become 0 and so yield 978307200, the reference date.
    const double truncated = std::trunc(*created);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
        return kReferenceDateUnix;
    const auto seconds = static_cast<int64_t>(truncated);
    int64_t sum = 0;
    // A value that fits in 64 bits can still overflow here when it lies within 978307200 of the
    // upper limit.
    if (__builtin_add_overflow(seconds, kReferenceDateUnix, &sum))
        return kReferenceDateUnix;
    return sum;
}

// Writes the date in the colon-separated form used by EXIF. With a usable zone offset the result
// is the wall clock at that offset; without one it is the wall clock in this computer's time zone,
// so the same row can give different texts on different machines.
std::optional<std::string> captureText(int64_t unixSeconds, std::optional<int64_t> zoneOffset)
{
    std::tm parts{};
    if (zoneOffset && std::llabs(*zoneOffset) <= kMaxZoneOffsetSeconds) {
        int64_t shifted = 0;
        if (__builtin_add_overflow(unixSeconds, *zoneOffset, &shifted))
            return std::nullopt;
        // The offset is already added, so gmtime_r must split the sum without applying a zone
        // again: 978307200 with an offset of 3600 gives 2001:01:01 01:00:00.
        const auto wall = static_cast<std::time_t>(shifted);
        if (!gmtime_r(&wall, &parts))
            return std::nullopt;
    } else {
        const auto moment = static_cast<std::time_t>(unixSeconds);
        if (!localtime_r(&moment, &parts))
            return std::nullopt;
    }
    char text[64];
    if (std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &parts) == 0)
        return std::nullopt;
    return std::string(text);
}

// SQLite takes a URI filename; every byte outside the unreserved set and "/" is percent-encoded.
std::string uriFor(const std::filesystem::path& path, const char* query)
{
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    // Read as unsigned so that the two hex digits index 0 to 15 even for bytes above 127. A space
    // becomes %20, and a question mark in a folder name becomes %3F instead of starting the query.
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    // The query is appended as it is, since its question mark and equals sign must keep their
    // meaning.
    return uri + query;
}

// A non-null db means success and passes to the receiver, who has to close it; otherwise code and
// message tell why the attempt failed.
struct OpenAttempt {
    sqlite3* db = nullptr;
    int code = SQLITE_OK;
    std::string message;
};

// Opens and reads the schema once: SQLite opens lazily, so a database that cannot be read (a write-ahead
// log without its index on a read-only volume, say) only fails at the first statement.
OpenAttempt openVerified(const std::string& uri, int flags)
{
    OpenAttempt attempt;
    attempt.code = sqlite3_open_v2(uri.c_str(), &attempt.db, flags | SQLITE_OPEN_URI, nullptr);
    if (attempt.code == SQLITE_OK) {
        // Lives in this inner block so that it is finalized before sqlite3_close below, which
        // refuses to close a database that still has statements.
        Statement probe(attempt.db, "SELECT COUNT(*) FROM sqlite_master");
        const int step = probe.prepared() ? sqlite3_step(probe.get()) : SQLITE_ERROR;
        if (step == SQLITE_ROW)
            return attempt;
        attempt.code = sqlite3_extended_errcode(attempt.db);
        // The step gave no row, so the attempt must not report OK even if the connection has no
        // error recorded.
        if (attempt.code == SQLITE_OK)
            attempt.code = SQLITE_ERROR;
    }
    // Copied before the close, because the message text belongs to the connection.
    attempt.message = attempt.db ? sqlite3_errmsg(attempt.db) : "open failed (" + std::to_string(attempt.code) + ")";
    // SQLite usually returns a handle even when opening fails, and it must be closed as well; a
    // null handle is accepted.
    sqlite3_close(attempt.db);
    attempt.db = nullptr;
    return attempt;
}

// Copies one file into a new one and reports whether every byte arrived. After a failure a partial
// target may remain, which copyWithLog removes along with its folder.
bool copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // O_NONBLOCK keeps the open from waiting on a named pipe, and O_NOFOLLOW turns down a symbolic
    // link as the last part of the path.
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat status{};
    // Checked on the open descriptor, so the file examined is the very one that is read.
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL makes an existing target an error instead of overwriting it, and the mode gives
    // access to the owner alone.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        ssize_t written = 0;
        // write may take fewer bytes than offered, so the rest of the buffer is offered again from
        // where it stopped.
        while (written < got) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            // Zero bytes written counts as a failure too, otherwise this loop could go on without
            // progress.
            if (put <= 0) {
                ok = false;
                break;
            }
            written += put;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // close stands first so that it runs even after an earlier failure; its own result matters
    // because a write error may be reported only then.
    ok = (::close(out) == 0) && ok;
    return ok;
}

// A private copy of the database and its write-ahead log, so that changes not yet checkpointed are read.
std::filesystem::path copyWithLog(const std::filesystem::path& database)
{
    // An unset or empty TMPDIR falls back to /tmp.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovelmere-photos-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so pattern holds the real folder
    // name afterwards.
    if (!::mkdtemp(pattern.data()))
        return {};
    const std::filesystem::path folder(pattern);
    const std::filesystem::path copy = folder / "Photos.sqlite";
    // The log must sit beside the copy under the same name plus -wal, since that is where SQLite
    // looks for it. If either file cannot be copied, the whole folder goes and an empty path
    // reports the failure.
    if (!copyRegularFile(database, copy)
        || !copyRegularFile(database.string() + "-wal", copy.string() + "-wal")) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return {};
    }
    return folder;
}

}  // namespace

// Accepts capitals, digits and underscores, and refuses an empty name. Discovered table and column
// names are held to this before they go into a statement.
bool isLibraryTableOrColumnName(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Doubles each quotation mark inside the name, as SQL requires, so the name cannot end the quoting
// early.
std::string quotedIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// Takes over both the open database and the copy folder; an empty folder path means the library
// was opened in place.
ApplePhotosLibraryReader::ApplePhotosLibraryReader(sqlite3* db, std::filesystem::path originals,
                                                   std::filesystem::path copyFolder)
    : m_db(db)
    , m_originals(std::move(originals))
    , m_copyFolder(std::move(copyFolder))
{
}

ApplePhotosLibraryReader::~ApplePhotosLibraryReader()
{
    // The database is closed before its copy is deleted from disk.
    close();
    if (!m_copyFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_copyFolder, ignored);
    }
}

// May be called at any time and repeatedly, because the pointer is null after the first call.
void ApplePhotosLibraryReader::finalizeCursor()
{
    sqlite3_finalize(m_assetCursor);
    m_assetCursor = nullptr;
}

// The cursor has to go first, as sqlite3_close fails while a statement is alive. Afterwards the
// null m_db makes counts return 0 and link queries return empty lists.
void ApplePhotosLibraryReader::close()
{
    finalizeCursor();
    sqlite3_close(m_db);
    m_db = nullptr;
}

// Tries up to two ways to open. A plain read-only open comes first; if it fails and a write-ahead
// log exists, a private copy of both files is read; if it fails without a log, the database is
// opened as immutable. Success hands back a reader, anything else an error.
ApplePhotosReaderOpening ApplePhotosLibraryReader::open(const std::filesystem::path& libraryPath)
{
    const std::filesystem::path database = libraryPath / "database" / "Photos.sqlite";
    OpenAttempt attempt = openVerified(uriFor(database, "?mode=ro"), SQLITE_OPEN_READONLY);
    std::filesystem::path copyFolder;
    if (!attempt.db) {
        std::error_code error;
        if (std::filesystem::exists(database.string() + "-wal", error)) {
            // An immutable open would ignore the log and with it the library's latest changes.
            copyFolder = copyWithLog(database);
            if (!copyFolder.empty()) {
                // Opened for writing because SQLite may have to build the log's index and recover
                // the log; only the copy is touched.
                attempt = openVerified(uriFor(copyFolder / "Photos.sqlite", ""), SQLITE_OPEN_READWRITE);
                if (!attempt.db) {
                    std::filesystem::remove_all(copyFolder, error);
                    copyFolder.clear();
                }
            }
        } else {
            // There is no log whose changes could be missed here, and an immutable open does
            // without the locks and side files that a read-only volume may not allow.
            attempt = openVerified(uriFor(database, "?immutable=1"), SQLITE_OPEN_READONLY);
        }
    }
    // The message is that of the last attempt made; if the copy itself failed, it is still that of
    // the first open.
    if (!attempt.db)
        return {.error = ApplePhotosImportError{ApplePhotosImportError::Kind::openFailed, attempt.message}};

    // The reader owns the database and the copy folder before the schema is probed, so an
    // unsupported schema cleans up both through the destructor.
    std::unique_ptr<ApplePhotosLibraryReader> reader(
        new ApplePhotosLibraryReader(attempt.db, libraryPath / "originals", std::move(copyFolder)));
    if (auto error = reader->probeSchema())
        return {.error = std::move(error)};
    return {.reader = std::move(reader)};
}

// Records what this library's schema offers. Only a missing ZDIRECTORY or ZFILENAME is fatal, as
// no file could be named without them; any other gap merely narrows the later queries.
std::optional<ApplePhotosImportError> ApplePhotosLibraryReader::probeSchema()
{
    bool failure = false;
    const auto assetColumns = columnsOf("ZASSET", &failure);
    m_assetColumns = {assetColumns.begin(), assetColumns.end()};
    if (!m_assetColumns.contains("ZDIRECTORY") || !m_assetColumns.contains("ZFILENAME")) {
        close();
        return ApplePhotosImportError{ApplePhotosImportError::Kind::schemaUnsupported,
                                      "ZASSET is missing ZDIRECTORY/ZFILENAME"};
    }
    const auto additional = columnsOf("ZADDITIONALASSETATTRIBUTES", &failure);
    m_additionalColumns = {additional.begin(), additional.end()};
    const auto extended = columnsOf("ZEXTENDEDATTRIBUTES", &failure);
    m_extendedColumns = {extended.begin(), extended.end()};
    // ZASSET in these tables is the link back to the asset, so without it the table cannot be
    // joined.
    m_joinAdditional = m_additionalColumns.contains("ZASSET");
    m_joinExtended = m_extendedColumns.contains("ZASSET");

    for (const EnrichSource& wanted : kEnrichSources) {
        const bool additionalTable = std::string_view(wanted.alias) == "aaa";
        const auto& columns = additionalTable ? m_additionalColumns : m_extendedColumns;
        // A missing column stays in the projection as NULL, which keeps the positions of the
        // columns after it unchanged.
        std::string expr = "NULL";
        if (columns.contains("ZASSET") && columns.contains(wanted.candidate))
            expr = std::string(wanted.alias) + "." + quotedIdentifier(wanted.candidate);
        m_enrichProjection.push_back({wanted.label, expr});
    }
    m_keywordJoin = resolveKeywordJoin(&failure);
    m_albumJoin = resolveAlbumJoin(&failure);
    m_hadReadFailure = failure;
    return std::nullopt;
}

// A table that does not exist yields no rows and no error, so it gives an empty list without
// setting the failure flag. After an error midway, the names read so far are returned.
std::vector<std::string> ApplePhotosLibraryReader::columnsOf(const std::string& table, bool* failure)
{
    std::vector<std::string> names;
    Statement statement(m_db, "PRAGMA table_info(" + quotedIdentifier(table) + ")");
    if (!statement.prepared()) {
        if (failure)
            *failure = true;
        return names;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        // Column 1 of table_info is the column's name.
        if (auto name = textColumn(statement.get(), 1))
            names.push_back(std::move(*name));
    }
    if (step != SQLITE_DONE && failure)
        *failure = true;
    return names;
}

// The suffix is placed in the SQL text unescaped, so callers must pass plain constants such as
// KEYWORDS. The underscore is escaped because LIKE would otherwise let it match any character, and
// the ordering makes the choice between several matching tables repeatable.
std::vector<std::string> ApplePhotosLibraryReader::joinTables(const std::string& suffix, bool* failure)
{
    std::vector<std::string> names;
    Statement statement(m_db, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'Z\\_%" + suffix
                                  + "' ESCAPE '\\' ORDER BY name");
    if (!statement.prepared()) {
        if (failure)
            *failure = true;
        return names;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        auto name = textColumn(statement.get(), 0);
        // LIKE ignores letter case; only the library's own upper-case form is taken into a statement.
        if (name && startsWith(*name, "Z_") && endsWith(*name, suffix) && isLibraryTableOrColumnName(*name))
            names.push_back(std::move(*name));
    }
    if (step != SQLITE_DONE && failure)
        *failure = true;
    return names;
}

// Looks for the table linking asset attributes to keywords, whose name and columns carry numbers
// that are not fixed here. The first table holding both kinds of column wins; none found means
// keywordLinks returns an empty list.
std::optional<ApplePhotosLibraryReader::KeywordJoin> ApplePhotosLibraryReader::resolveKeywordJoin(bool* failure)
{
    // The link runs through the additional attributes, so it is of no use when that table cannot
    // be joined to assets.
    if (!m_joinAdditional)
        return std::nullopt;
    const auto keywordColumns = columnsOf("ZKEYWORD", failure);
    if (std::find(keywordColumns.begin(), keywordColumns.end(), "ZTITLE") == keywordColumns.end())
        return std::nullopt;
    for (const std::string& table : joinTables("KEYWORDS", failure)) {
        const auto columns = columnsOf(table, failure);
        const auto attr = std::find_if(columns.begin(), columns.end(), [](const std::string& c) {
            return endsWith(c, "ASSETATTRIBUTES") && isLibraryTableOrColumnName(c);
        });
        if (attr == columns.end())
            continue;
        const auto keyword = std::find_if(columns.begin(), columns.end(), [](const std::string& c) {
            return endsWith(c, "KEYWORDS") && isLibraryTableOrColumnName(c);
        });
        if (keyword != columns.end())
            return KeywordJoin{table, *attr, *keyword};
    }
    return std::nullopt;
}

// The first table with both numbered columns wins, for example one holding Z_28ALBUMS and
// Z_3ASSETS. A table with just one of them is passed over.
std::optional<ApplePhotosLibraryReader::AlbumJoin> ApplePhotosLibraryReader::resolveAlbumJoin(bool* failure)
{
    for (const std::string& table : joinTables("ASSETS", failure)) {
        const auto columns = columnsOf(table, failure);
        const auto album = std::find_if(columns.begin(), columns.end(),
                                        [](const std::string& c) { return isNumberedLinkColumn(c, "ALBUMS"); });
        if (album == columns.end())
            continue;
        const auto asset = std::find_if(columns.begin(), columns.end(),
                                        [](const std::string& c) { return isNumberedLinkColumn(c, "ASSETS"); });
        if (asset != columns.end())
            return AlbumJoin{table, *album, *asset};
    }
    return std::nullopt;
}

// The conditions that apply to eligible and excluded assets alike. The shared-album rule is left
// out because excludedCount measures exactly what that rule removes.
std::vector<std::string> ApplePhotosLibraryReader::baseConditions() const
{
    std::vector<std::string> conditions = {
        "ZASSET.ZDIRECTORY IS NOT NULL AND ZASSET.ZDIRECTORY <> ''",
        "ZASSET.ZFILENAME IS NOT NULL AND ZASSET.ZFILENAME <> ''",
    };
    // Naming a column the table lacks would make the whole statement fail, hence the test; an
    // asset with no trash state counts as not trashed.
    if (m_assetColumns.contains("ZTRASHEDSTATE"))
        conditions.push_back("(ZASSET.ZTRASHEDSTATE IS NULL OR ZASSET.ZTRASHEDSTATE = 0)");
    return conditions;
}

namespace {
std::string joined(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i)
        text += (i ? separator : "") + pieces[i];
    return text;
}
}  // namespace

std::string ApplePhotosLibraryReader::eligibleWhereClause() const
{
    auto pieces = baseConditions();
    pieces.push_back(kSharedAlbumExclusion);
    return joined(pieces, " AND ");
}

// The clause goes into the SQL as it stands, so it must come from this class's own conditions. A
// failure also returns 0 and can be told from an empty library by m_hadReadFailure alone.
int64_t ApplePhotosLibraryReader::countAssets(const std::string& whereClause)
{
    if (!m_db)
        return 0;
    Statement statement(m_db, "SELECT COUNT(*) FROM ZASSET WHERE " + whereClause);
    if (!statement.prepared()) {
        m_hadReadFailure = true;
        return 0;
    }
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (step != SQLITE_DONE)
        m_hadReadFailure = true;
    return 0;
}

int64_t ApplePhotosLibraryReader::excludedCount()
{
    const int64_t all = countAssets(joined(baseConditions(), " AND "));
    // With 120 assets in all and 100 eligible the answer is 20. The lower bound keeps a failed
    // first count from giving a negative number.
    return std::max<int64_t>(0, all - eligibleCount());
}

// Projects the same 20 columns for any library, 11 base and 9 enriching, with NULL where the
// schema has none.
std::string ApplePhotosLibraryReader::assetQueryText() const
{
    std::vector<std::string> projection;
    for (const BaseColumn& base : kAssetProjection) {
        const std::string column = base.column;
        if (column == "Z_PK" || m_assetColumns.contains(column))
            projection.push_back("ZASSET." + quotedIdentifier(column) + " AS " + base.label);
        else
            projection.push_back(std::string("NULL AS ") + base.label);
    }
    for (const EnrichColumn& enrich : m_enrichProjection)
        projection.push_back(enrich.expr + " AS " + enrich.label);
    std::vector<std::string> joins;
    // Left joins keep assets that have no row in the attribute tables; their enriching values are
    // simply NULL.
    if (m_joinAdditional)
        joins.push_back("LEFT JOIN ZADDITIONALASSETATTRIBUTES aaa ON aaa.ZASSET = ZASSET.Z_PK");
    if (m_joinExtended)
        joins.push_back("LEFT JOIN ZEXTENDEDATTRIBUTES ext ON ext.ZASSET = ZASSET.Z_PK");
    return "SELECT " + joined(projection, ", ") + "\nFROM ZASSET\n" + joined(joins, "\n") + "\nWHERE "
        + eligibleWhereClause() + "\nORDER BY ZASSET.Z_PK";
}

// Must succeed before readAssetChunk can deliver anything. Calling it again drops the old cursor
// and starts over from the first asset.
std::optional<ApplePhotosImportError> ApplePhotosLibraryReader::prepareAssetCursor()
{
    if (!m_db)
        return ApplePhotosImportError{ApplePhotosImportError::Kind::prepareFailed, "database is closed"};
    finalizeCursor();
    const std::string sql = assetQueryText();
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &m_assetCursor, nullptr) != SQLITE_OK) {
        finalizeCursor();
        m_hadReadFailure = true;
        return ApplePhotosImportError{ApplePhotosImportError::Kind::prepareFailed, sqlite3_errmsg(m_db)};
    }
    return std::nullopt;
}

namespace {

// The row's directory and name when they are there but cannot name a file inside the originals folder.
std::optional<ApplePhotosRefusedAsset> refusedPathOf(sqlite3_stmt* row)
{
    // Meant for rows that gave no asset. Those with an empty directory or name are passed over
    // without a report, and only those whose path is refused get an entry.
    const std::string directory = textColumn(row, 2).value_or("");
    const std::string fileName = textColumn(row, 3).value_or("");
    if (directory.empty() || fileName.empty() || applePhotosFilePath("/", directory, fileName))
        return std::nullopt;
    return ApplePhotosRefusedAsset{platform::escapedPathText(directory + "/" + fileName), "its folder or name is absolute, holds a NUL byte or climbs out of the originals folder"};
}

}  // namespace

// The limit counts accepted assets; refused and unnamed rows do not use it up. With 2000 assets
// and a limit of 2000 the first call fills the chunk without finishing, and the second returns an
// empty, finished one. The limit must be above zero, or no call would ever reach the end.
ApplePhotosAssetChunk ApplePhotosLibraryReader::readAssetChunk(size_t limit)
{
    ApplePhotosAssetChunk chunk;
    if (!m_assetCursor) {
        chunk.finished = true;
        return chunk;
    }
    while (chunk.assets.size() < limit) {
        const int step = sqlite3_step(m_assetCursor);
        if (step == SQLITE_ROW) {
            if (auto asset = assetFromCurrentRow(m_assetCursor))
                chunk.assets.push_back(std::move(*asset));
            else if (std::optional<ApplePhotosRefusedAsset> refused = refusedPathOf(m_assetCursor))
                chunk.refused.push_back(std::move(*refused));
            continue;
        }
        if (step != SQLITE_DONE) {
            m_hadReadFailure = true;
            // Taken before the cursor is finalized. The assets already in the chunk stay valid,
            // and finished is set as well, so a caller must look at stepError to tell a broken
            // read from the end.
            chunk.stepError = sqlite3_errmsg(m_db);
        }
        finalizeCursor();
        chunk.finished = true;
        break;
    }
    return chunk;
}

std::optional<std::string> ApplePhotosLibraryReader::filePathOf(const std::string& directory,
                                                                 const std::string& fileName) const
{
    return applePhotosFilePath(m_originals, directory, fileName);
}

// Turns one row into an asset by column position, in the order of kAssetProjection followed by
// kEnrichSources. Only a missing or refused path rejects the row; any other unusable value just
// leaves its field unset.
std::optional<RawAppleAsset> ApplePhotosLibraryReader::assetFromCurrentRow(sqlite3_stmt* row) const
{
    const std::string directory = textColumn(row, 2).value_or("");
    const std::string fileName = textColumn(row, 3).value_or("");
    if (directory.empty() || fileName.empty())
        return std::nullopt;

    std::optional<std::string> path = filePathOf(directory, fileName);
    if (!path)
        return std::nullopt;
    RawAppleAsset asset;
    asset.filePath = std::move(*path);
    asset.fileName = fileName;
    asset.fileExtension = extensionOf(fileName);
    asset.externalSourceId = textColumn(row, 1);

    const std::optional<double> created = doubleColumn(row, 6);
    asset.createdTimestamp = unixFromReferenceSeconds(created);
    // The query carries no modification date, so the creation date stands in for it.
    asset.modifiedTimestamp = asset.createdTimestamp;
    // A creation value of exactly 0 still gives the reference date as timestamp, but no capture
    // time is claimed for it.
    if (created && std::isfinite(*created) && *created != 0)
        asset.captureDatetime = captureText(asset.createdTimestamp, intColumn(row, 11));

    asset.pixelWidth = fitsUInt32(intColumn(row, 9));
    asset.pixelHeight = fitsUInt32(intColumn(row, 10));
    // Latitudes beyond the poles are not positions; -180 is the library's "no location".
    const auto latitude = doubleColumn(row, 7);
    if (latitude && std::isfinite(*latitude) && *latitude >= -90 && *latitude <= 90)
        asset.gpsLatitude = latitude;
    const auto longitude = doubleColumn(row, 8);
    if (longitude && std::isfinite(*longitude) && *longitude > -180 && *longitude <= 180)
        asset.gpsLongitude = longitude;

    const auto favorite = intColumn(row, 5);
    if (favorite && *favorite != 0)
        asset.flag = "pick";
    // Either sign is enough, so a row with a NULL kind is still taken as a video when its name
    // ends in mov, mp4, m4v or mxf.
    asset.isVideo = intColumn(row, 4) == int64_t{1} || isVideoExtension(asset.fileExtension);

    asset.cameraMake = textColumn(row, 12);
    asset.cameraModel = textColumn(row, 13);
    asset.lensModel = textColumn(row, 14);
    asset.focalLength = doubleColumn(row, 15);
    // Aperture, and shutter speed below, treat 0 as not recorded.
    asset.aperture = positiveFinite(doubleColumn(row, 16));
    asset.iso = fitsUInt32(intColumn(row, 17));
    asset.shutterSpeed = positiveFinite(doubleColumn(row, 18));
    asset.appleTitle = textColumn(row, 19);
    return asset;
}

// Gives one link per pair of asset and keyword, so a photo with two keywords appears twice. A
// library without a usable keyword table returns an empty list and is not counted as a read
// failure.
std::vector<RawAppleKeywordLink> ApplePhotosLibraryReader::keywordLinks()
{
    std::vector<RawAppleKeywordLink> links;
    if (!m_db || !m_keywordJoin)
        return links;
    const KeywordJoin& join = *m_keywordJoin;
    // Inner joins drop assets without keywords, and the eligibility clause keeps out links to
    // assets the import itself leaves out.
    const std::string sql = "SELECT ZASSET.ZDIRECTORY, ZASSET.ZFILENAME, kw.ZTITLE\nFROM ZASSET\n"
                            "JOIN ZADDITIONALASSETATTRIBUTES aaa ON aaa.ZASSET = ZASSET.Z_PK\n"
                            "JOIN " + quotedIdentifier(join.table) + " jk ON jk." + quotedIdentifier(join.attrCol)
        + " = aaa.Z_PK\nJOIN ZKEYWORD kw ON kw.Z_PK = jk." + quotedIdentifier(join.kwCol) + "\nWHERE "
        + eligibleWhereClause() + " AND kw.ZTITLE IS NOT NULL AND kw.ZTITLE <> ''";
    Statement statement(m_db, sql);
    if (!statement.prepared()) {
        m_hadReadFailure = true;
        return links;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const std::string directory = textColumn(statement.get(), 0).value_or("");
        const std::string fileName = textColumn(statement.get(), 1).value_or("");
        std::string keyword = textColumn(statement.get(), 2).value_or("");
        const std::optional<std::string> path =
            directory.empty() || fileName.empty() ? std::nullopt : filePathOf(directory, fileName);
        // A link whose path is refused is dropped quietly here; readAssetChunk is where such
        // assets are reported.
        if (path && !keyword.empty())
            links.push_back({*path, std::move(keyword)});
    }
    if (step != SQLITE_DONE)
        m_hadReadFailure = true;
    return links;
}

// Loads the album tree first, then walks upward from each asset's album, so that a photo is linked
// to the album and to the titled folders above it. Two albums in one folder give the folder's link
// twice for a photo that is in both.
std::vector<RawAppleAlbumLink> ApplePhotosLibraryReader::albumLinks()
{
    std::vector<RawAppleAlbumLink> links;
    if (!m_db || !m_albumJoin)
        return links;

    struct AlbumNode {
        std::optional<std::string> title;
        std::optional<int64_t> parent;
    };
    std::map<int64_t, AlbumNode> tree;
    const auto albumColumns = columnsOf("ZGENERICALBUM", nullptr);
    const bool hasParent =
        std::find(albumColumns.begin(), albumColumns.end(), "ZPARENTFOLDER") != albumColumns.end();
    {
        // Without a parent column each album stands alone, and the NULL keeps the column positions
        // the same.
        Statement statement(m_db, std::string("SELECT Z_PK, ZTITLE, ") + (hasParent ? "ZPARENTFOLDER" : "NULL")
                                      + " FROM ZGENERICALBUM");
        if (!statement.prepared()) {
            m_hadReadFailure = true;
        } else {
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
                tree[sqlite3_column_int64(statement.get(), 0)] =
                    AlbumNode{textColumn(statement.get(), 1), intColumn(statement.get(), 2)};
            // Whatever part of the tree was read is still used; an album missing from it gives no
            // link.
            if (step != SQLITE_DONE)
                m_hadReadFailure = true;
        }
    }

    const AlbumJoin& join = *m_albumJoin;
    const std::string sql = "SELECT ZASSET.ZDIRECTORY, ZASSET.ZFILENAME, ja." + quotedIdentifier(join.albumCol)
        + "\nFROM ZASSET\nJOIN " + quotedIdentifier(join.table) + " ja ON ja." + quotedIdentifier(join.assetCol)
        + " = ZASSET.Z_PK\nWHERE " + eligibleWhereClause();
    Statement statement(m_db, sql);
    if (!statement.prepared()) {
        m_hadReadFailure = true;
        return links;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const std::string directory = textColumn(statement.get(), 0).value_or("");
        const std::string fileName = textColumn(statement.get(), 1).value_or("");
        if (directory.empty() || fileName.empty())
            continue;
        const std::optional<std::string> joined = filePathOf(directory, fileName);
        if (!joined)
            continue;
        const std::string& path = *joined;
        std::optional<int64_t> key = intColumn(statement.get(), 2);
        std::set<int64_t> visited;
        // Say album 7 Rome lies in folder 3 Travel, which lies in an untitled folder 1: the photo
        // is linked to Rome and Travel, folder 1 adds nothing, and the walk ends at its missing
        // parent.
        for (int walked = 0; key && walked < kMaxAlbumWalk; ++walked) {
            // Stops at a folder already seen, so parents that form a ring, such as 7 to 3 and back
            // to 7, add each title once.
            if (!visited.insert(*key).second)
                break;
            const auto node = tree.find(*key);
            if (node == tree.end())
                break;
            // An untitled node is skipped but does not end the walk, so titled folders above it
            // are still linked.
            if (node->second.title && !node->second.title->empty())
                links.push_back({path, *node->second.title});
            key = node->second.parent;
        }
    }
    if (step != SQLITE_DONE)
        m_hadReadFailure = true;
    return links;
}

}  // namespace ovelmere
