/*
 * Builds an SQLite catalog for tests at a given path. The constructor opens the database and
 * creates the tables; the add methods then insert rows and return ids that later calls take, from
 * root to folder to image, and on to keywords and collections. Inserts go through run and other
 * SQL through exec, and both end the process when SQLite reports an error, so a test does not go
 * on with a half-built catalog.
 */
#include "app/lightroom/testing/LightroomCatalogFixture.h"

#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

#include <sqlite3.h>

namespace ovelmere::testing {

namespace {

using Value = std::variant<std::monostate, int64_t, double, std::string>;

// An empty optional becomes SQL NULL, so a test can tell a missing value from zero or an empty
// text.
template <class T>
Value value(const std::optional<T>& v)
{
    if (!v)
        return std::monostate{};
    return *v;
}

// Aborts instead of returning an error, so callers need no failure path of their own. A null
// handle is allowed, as there may be none when opening fails.
[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    std::fprintf(stderr, "catalog fixture: %s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "no database");
    std::abort();
}

// Runs one statement with its values bound in order to the "?" marks. The result is the rowid of
// the inserted row, which equals id_local in tables that have one; for link tables such as
// AgLibraryKeywordImage the callers ignore it.
int64_t run(sqlite3* db, const char* sql, const std::vector<Value>& values)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        fail(db, sql);
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite counts parameters from 1, so values[0] goes to the first "?".
        const int at = static_cast<int>(i + 1);
        const Value& v = values[i];
        if (const auto* n = std::get_if<int64_t>(&v))
            sqlite3_bind_int64(statement, at, *n);
        else if (const auto* d = std::get_if<double>(&v))
            sqlite3_bind_double(statement, at, *d);
        else if (const auto* s = std::get_if<std::string>(&v))
            sqlite3_bind_text(statement, at, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, at);
    }
    // One step completes an insert. A statement that returned a row would not give SQLITE_DONE and
    // would count as a failure.
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail(db, sql);
    sqlite3_finalize(statement);
    return sqlite3_last_insert_rowid(db);
}

// An INTEGER PRIMARY KEY is the rowid itself, so SQLite assigns id_local when an insert leaves it
// out. Columns without a type keep a value as it was bound, and no foreign keys are declared, so a
// test may also insert rows that point to nothing.
const char* const kSchema = R"(
CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, rootFile INTEGER, masterImage INTEGER, fileFormat,
    captureTime, fileWidth, fileHeight, rating, pick, colorLabels, bitDepth);
CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, id_global, folder INTEGER, baseName, extension, modTime,
    sidecarExtensions);
CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder INTEGER, pathFromRoot);
CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);
CREATE TABLE AgHarvestedExifMetadata (image INTEGER, cameraModelRef INTEGER, lensRef INTEGER, aperture,
    shutterSpeed, focalLength, isoSpeedRating, gpsLatitude, gpsLongitude);
CREATE TABLE AgInternedExifCameraModel (id_local INTEGER PRIMARY KEY, value);
CREATE TABLE AgInternedExifLens (id_local INTEGER PRIMARY KEY, value);
CREATE TABLE AgParsedImportHash (id_global, fileSize);
CREATE TABLE AgVideoInfo (image INTEGER, duration, frame_rate, has_audio);
CREATE TABLE AgLibraryKeyword (id_local INTEGER PRIMARY KEY, name, parent INTEGER);
CREATE TABLE AgLibraryKeywordImage (image INTEGER, tag INTEGER);
CREATE TABLE AgLibraryCollection (id_local INTEGER PRIMARY KEY, name, parent INTEGER, creationId);
CREATE TABLE AgLibraryCollectionImage (image INTEGER, collection INTEGER);
CREATE TABLE AgLibraryCollectionContent (collection INTEGER, content, owningModule);
)";

}  // namespace

LightroomCatalogFixture::LightroomCatalogFixture(const std::filesystem::path& catalog)
{
    if (sqlite3_open(catalog.c_str(), &m_db) != SQLITE_OK)
        fail(m_db, "open " + catalog.native());
    // The tables are created without IF NOT EXISTS, so a path that already holds such a catalog
    // ends in fail.
    exec(kSchema);
}

LightroomCatalogFixture::~LightroomCatalogFixture()
{
    // run finalizes its statements, which matters here: sqlite3_close refuses to close a
    // connection that still has one open.
    sqlite3_close(m_db);
}

void LightroomCatalogFixture::exec(const std::string& sql)
{
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(m_db, sql);
}

// Without an open transaction each insert commits by itself, which is slow for many rows. Rows not
// committed before the fixture is destroyed are rolled back.
void LightroomCatalogFixture::begin()
{
    exec("BEGIN");
}

void LightroomCatalogFixture::commit()
{
    exec("COMMIT");
}

int64_t LightroomCatalogFixture::addRoot(const std::string& absolutePath)
{
    return run(m_db, "INSERT INTO AgLibraryRootFolder (absolutePath) VALUES (?)", {absolutePath});
}

int64_t LightroomCatalogFixture::addFolder(int64_t root, const std::string& pathFromRoot)
{
    return run(m_db, "INSERT INTO AgLibraryFolder (rootFolder, pathFromRoot) VALUES (?, ?)", {root, pathFromRoot});
}

// Writes the file row before the image row that points to it. The id returned is that of the image
// in Adobe_images, not the file id, and it is the one the tagging, collection and video methods
// take.
int64_t LightroomCatalogFixture::addImage(const FixtureImage& image)
{
    const int64_t fileId = m_nextFileId++;
    // Links the file to its size row: file 7 gets "G7" in both AgLibraryFile and
    // AgParsedImportHash.
    const std::string global = "G" + std::to_string(fileId);
    run(m_db,
        "INSERT INTO AgLibraryFile (id_local, id_global, folder, baseName, extension, modTime, sidecarExtensions) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {fileId, global, image.folder, value(image.baseName), value(image.extension), value(image.modTime),
         value(image.sidecarExtensions)});
    // Without a size there is no hash row at all, which is not the same as a row with NULL.
    if (image.fileSize)
        run(m_db, "INSERT INTO AgParsedImportHash (id_global, fileSize) VALUES (?, ?)", {global, *image.fileSize});
    const int64_t id = run(m_db,
        "INSERT INTO Adobe_images (rootFile, masterImage, fileFormat, captureTime, fileWidth, fileHeight, rating, "
        "pick, colorLabels, bitDepth) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {fileId, value(image.masterImage), image.fileFormat, value(image.captureTime), value(image.fileWidth),
         value(image.fileHeight), value(image.rating), value(image.pick), value(image.colorLabels),
         value(image.bitDepth)});
    // Likewise leaves the image with no EXIF row, while harvestedExif with empty fields gives a
    // row of NULLs.
    if (!image.harvestedExif)
        return id;
    Value camera = std::monostate{};
    Value lens = std::monostate{};
    // Each image gets its own interned row, even when another image has the same model, and the
    // new row's id becomes the reference. Without a model the reference stays NULL.
    if (image.cameraModel)
        camera = run(m_db, "INSERT INTO AgInternedExifCameraModel (value) VALUES (?)", {*image.cameraModel});
    if (image.lens)
        lens = run(m_db, "INSERT INTO AgInternedExifLens (value) VALUES (?)", {*image.lens});
    run(m_db,
        "INSERT INTO AgHarvestedExifMetadata (image, cameraModelRef, lensRef, aperture, shutterSpeed, focalLength, "
        "isoSpeedRating, gpsLatitude, gpsLongitude) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, camera, lens, value(image.aperture), value(image.shutterSpeed), value(image.focalLength),
         value(image.isoSpeedRating), value(image.gpsLatitude), value(image.gpsLongitude)});
    return id;
}

void LightroomCatalogFixture::addVideoInfo(int64_t image, std::optional<std::string> duration,
                                           std::optional<std::string> frameRate, std::optional<int64_t> hasAudio)
{
    run(m_db, "INSERT INTO AgVideoInfo (image, duration, frame_rate, has_audio) VALUES (?, ?, ?, ?)",
        {image, value(duration), value(frameRate), value(hasAudio)});
}

// A parent has to be added before its children, since its id comes from the earlier call. The same
// holds for addCollection.
int64_t LightroomCatalogFixture::addKeyword(std::optional<std::string> name, std::optional<int64_t> parent)
{
    return run(m_db, "INSERT INTO AgLibraryKeyword (name, parent) VALUES (?, ?)", {value(name), value(parent)});
}

void LightroomCatalogFixture::tagImage(int64_t image, int64_t keyword)
{
    run(m_db, "INSERT INTO AgLibraryKeywordImage (image, tag) VALUES (?, ?)", {image, keyword});
}

int64_t LightroomCatalogFixture::addCollection(std::optional<std::string> name, std::optional<int64_t> parent,
                                               std::optional<std::string> creationId)
{
    return run(m_db, "INSERT INTO AgLibraryCollection (name, parent, creationId) VALUES (?, ?, ?)",
               {value(name), value(parent), value(creationId)});
}

void LightroomCatalogFixture::addToCollection(int64_t image, int64_t collection)
{
    run(m_db, "INSERT INTO AgLibraryCollectionImage (image, collection) VALUES (?, ?)", {image, collection});
}

void LightroomCatalogFixture::addCollectionContent(int64_t collection, std::optional<std::string> content,
                                                   const std::string& owningModule)
{
    run(m_db, "INSERT INTO AgLibraryCollectionContent (collection, content, owningModule) VALUES (?, ?, ?)",
        {collection, value(content), owningModule});
}

// Makes later commits stay in the write-ahead log beside the catalog, so that reading the main
// file alone would miss them. Call it outside begin and commit, because SQLite cannot switch to
// WAL inside a transaction and exec would then abort.
void LightroomCatalogFixture::keepChangesInWriteAheadLog()
{
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA wal_autocheckpoint=0");
    int previous = 0;
    // Turning off automatic checkpoints is not enough: closing the last connection would by
    // default still copy the log into the main file and delete it.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &previous);
}

}  // namespace ovelmere::testing
