/*
 * Builds a small Photos library on disk for tests: a package folder holding a SQLite database and
 * a folder for originals. The constructor creates the folders and tables; the add and link methods
 * then insert rows through one helper that prepares, binds, steps and finalizes a statement. Rows
 * and files are independent: adding an asset writes no original, and writing an original adds no
 * row. A statement that fails to prepare or step throws std::runtime_error with SQLite's message.
 * All rows go through the one connection opened in the constructor, so they must be added before
 * close().
 */
#include "app/applephotos/testing/PhotosLibraryFixture.h"

#include <fstream>
#include <stdexcept>
#include <variant>
#include <vector>

#include <sqlite3.h>

namespace ovelmere::testing {

namespace {

using Value = std::variant<std::monostate, int64_t, double, std::string>;

// An empty optional becomes monostate, which run() binds as NULL, while a present zero stays 0. A
// test can thus tell a missing column value from a zero one.
template <typename T>
Value valueOf(const std::optional<T>& value)
{
    if (!value)
        return std::monostate{};
    return *value;
}

// Runs one statement with `values` bound by position. A placeholder beyond the end of the list
// stays NULL, as SQLite leaves unbound parameters.
void run(sqlite3* db, const std::string& sql, const std::vector<Value>& values)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("fixture statement failed: ") + sqlite3_errmsg(db));
    for (size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
        const int index = static_cast<int>(i) + 1;
        if (const auto* number = std::get_if<int64_t>(&values[i]))
            sqlite3_bind_int64(statement, index, *number);
        else if (const auto* real = std::get_if<double>(&values[i]))
            sqlite3_bind_double(statement, index, *real);
        else if (const auto* text = std::get_if<std::string>(&values[i]))
            sqlite3_bind_text(statement, index, text->c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, index);
    }
    const int step = sqlite3_step(statement);
    // Finalized before the check so that the throw below leaves no open statement, which would
    // make sqlite3_close() refuse to close the connection.
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE && step != SQLITE_ROW)
        throw std::runtime_error(std::string("fixture step failed: ") + sqlite3_errmsg(db));
}

}  // namespace

PhotosLibraryFixture::PhotosLibraryFixture(const std::filesystem::path& parent, bool withJoins)
    : m_library(parent / "Test.photoslibrary")
{
    // sqlite3_open() creates a missing file but not a missing folder, so the folders come first.
    std::filesystem::create_directories(m_library / "database");
    std::filesystem::create_directories(m_library / "originals");
    if (sqlite3_open(database().c_str(), &m_db) != SQLITE_OK)
        throw std::runtime_error("fixture database could not be created");
    exec("CREATE TABLE ZASSET (Z_PK INTEGER PRIMARY KEY, ZUUID VARCHAR, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, "
         "ZKIND INTEGER, ZFAVORITE INTEGER, ZDATECREATED TIMESTAMP, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, "
         "ZWIDTH INTEGER, ZHEIGHT INTEGER, ZTRASHEDSTATE INTEGER)");
    exec("CREATE TABLE ZADDITIONALASSETATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, "
         "ZTIMEZONEOFFSET INTEGER, ZTITLE VARCHAR)");
    exec("CREATE TABLE ZEXTENDEDATTRIBUTES (Z_PK INTEGER PRIMARY KEY, ZASSET INTEGER, ZCAMERAMAKE VARCHAR, "
         "ZCAMERAMODEL VARCHAR, ZLENSMODEL VARCHAR, ZFOCALLENGTH FLOAT, ZAPERTURE FLOAT, ZISO INTEGER, "
         "ZSHUTTERSPEED FLOAT)");
    exec("CREATE TABLE ZKEYWORD (Z_PK INTEGER PRIMARY KEY, ZTITLE VARCHAR)");
    exec("CREATE TABLE ZGENERICALBUM (Z_PK INTEGER PRIMARY KEY, ZTITLE VARCHAR, ZPARENTFOLDER INTEGER)");
    // Without these two tables linkKeyword() and addToAlbum() throw, because their INSERT can't be
    // prepared.
    if (withJoins) {
        exec("CREATE TABLE Z_1KEYWORDS (Z_1ASSETATTRIBUTES INTEGER, Z_52KEYWORDS INTEGER)");
        exec("CREATE TABLE Z_28ASSETS (Z_28ALBUMS INTEGER, Z_3ASSETS INTEGER)");
    }
}

PhotosLibraryFixture::~PhotosLibraryFixture()
{
    close();
}

// Can be called more than once: the pointer is nulled and sqlite3_close() ignores null, so the
// destructor does no harm after an explicit close().
void PhotosLibraryFixture::close()
{
    sqlite3_close(m_db);
    m_db = nullptr;
}

void PhotosLibraryFixture::exec(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied into a string before sqlite3_free()
        // releases it.
        const std::string text = message ? message : "unknown";
        sqlite3_free(message);
        throw std::runtime_error("fixture statement failed: " + text);
    }
}

// Writes three rows. An asset with pk 7 gets attribute rows keyed 100007 in both side tables, each
// pointing back through ZASSET = 7. A repeated pk throws at the first insert, as Z_PK is the
// primary key.
void PhotosLibraryFixture::addAsset(const FixtureAsset& asset)
{
    run(m_db,
        "INSERT INTO ZASSET (Z_PK, ZUUID, ZDIRECTORY, ZFILENAME, ZKIND, ZFAVORITE, ZDATECREATED, ZLATITUDE, "
        "ZLONGITUDE, ZWIDTH, ZHEIGHT, ZTRASHEDSTATE) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
        {asset.pk, asset.uuid.value_or("UUID-" + std::to_string(asset.pk)), asset.directory, asset.fileName, valueOf(asset.kind),
         valueOf(asset.favorite), valueOf(asset.created), valueOf(asset.latitude), valueOf(asset.longitude),
         valueOf(asset.width), valueOf(asset.height), valueOf(asset.trashed)});
    run(m_db, "INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, ZASSET, ZTIMEZONEOFFSET, ZTITLE) VALUES (?,?,?,?)",
        {asset.pk + 100000, asset.pk, valueOf(asset.zoneOffset), valueOf(asset.title)});
    run(m_db,
        "INSERT INTO ZEXTENDEDATTRIBUTES (Z_PK, ZASSET, ZCAMERAMAKE, ZCAMERAMODEL, ZAPERTURE, ZISO) "
        "VALUES (?,?,?,?,?,?)",
        {asset.pk + 100000, asset.pk, valueOf(asset.cameraMake), valueOf(asset.cameraModel),
         valueOf(asset.aperture), valueOf(asset.iso)});
}

void PhotosLibraryFixture::addKeyword(int64_t pk, const std::string& title)
{
    run(m_db, "INSERT INTO ZKEYWORD (Z_PK, ZTITLE) VALUES (?,?)", {pk, title});
}

void PhotosLibraryFixture::linkKeyword(int64_t assetPk, int64_t keywordPk)
{
    // The join links the asset's additional-attributes row, whose key the fixture derives from the asset's.
    run(m_db, "INSERT INTO Z_1KEYWORDS (Z_1ASSETATTRIBUTES, Z_52KEYWORDS) VALUES (?,?)",
        {assetPk + 100000, keywordPk});
}

// The tables declare no foreign keys, so a parent may be added after its children, or not at all.
void PhotosLibraryFixture::addAlbum(int64_t pk, std::optional<std::string> title, std::optional<int64_t> parent)
{
    run(m_db, "INSERT INTO ZGENERICALBUM (Z_PK, ZTITLE, ZPARENTFOLDER) VALUES (?,?,?)",
        {pk, valueOf(title), valueOf(parent)});
}

void PhotosLibraryFixture::addToAlbum(int64_t albumPk, int64_t assetPk)
{
    // Unlike the keyword join, this one holds the asset's own key, without the 100000 offset.
    run(m_db, "INSERT INTO Z_28ASSETS (Z_28ALBUMS, Z_3ASSETS) VALUES (?,?)", {albumPk, assetPk});
}

void PhotosLibraryFixture::writeOriginal(const std::string& directory, const std::string& fileName,
                                         const std::string& bytes)
{
    const auto folder = m_library / "originals" / directory;
    // Creates nested directories too and accepts existing ones, so several originals can share a
    // folder.
    std::filesystem::create_directories(folder);
    std::ofstream(folder / fileName, std::ios::binary) << bytes;
}

}  // namespace ovelmere::testing
