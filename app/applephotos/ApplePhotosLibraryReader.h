#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/applephotos/ApplePhotosRecords.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ovelmere {

class ApplePhotosLibraryReader;

struct ApplePhotosReaderOpening {
    std::unique_ptr<ApplePhotosLibraryReader> reader{};  // empty when `error` is set
    std::optional<ApplePhotosImportError> error{};
};

// An asset row the reader left out, and why.
struct ApplePhotosRefusedAsset {
    std::string path{};  // the directory and name as the library writes them, as readable text
    std::string reason{};
};

struct ApplePhotosAssetChunk {
    std::vector<RawAppleAsset> assets;
    std::vector<ApplePhotosRefusedAsset> refused{};
    bool finished = false;  // the cursor is done (or failed, which also sets hadReadFailure)
    std::optional<std::string> stepError{};  // the database's message when a step failed
};

// The only reader of a Photos library's "database/Photos.sqlite", strictly read-only. Optional tables,
// columns and the version-numbered join tables are probed, never assumed; what is missing reads as NULL
// or as an empty result. Assets whose directory has more than one component (shared-album records) are
// never returned. One thread at a time; the statements belong to this object.
class ApplePhotosLibraryReader {
public:
    static ApplePhotosReaderOpening open(const std::filesystem::path& libraryPath);
    ~ApplePhotosLibraryReader();
    ApplePhotosLibraryReader(const ApplePhotosLibraryReader&) = delete;
    ApplePhotosLibraryReader& operator=(const ApplePhotosLibraryReader&) = delete;

    std::string schemaReport();
    std::vector<std::string> baseConditions() const;
    std::string eligibleWhereClause() const;
    int64_t countAssets(const std::string& whereClause);
    int64_t eligibleCount() { return countAssets(eligibleWhereClause()); }
    // Assets left out as shared-album records.
    int64_t excludedCount();

    std::optional<ApplePhotosImportError> prepareAssetCursor();
    // The asset statement for this library's schema.
    std::string assetQueryText() const;
    // Steps the asset cursor up to `limit` rows; rows with an empty directory or name are skipped.
    ApplePhotosAssetChunk readAssetChunk(size_t limit);
    std::vector<RawAppleKeywordLink> keywordLinks();
    std::vector<RawAppleAlbumLink> albumLinks();

    bool hadReadFailure() const { return m_hadReadFailure; }
    void markReadFailure() { m_hadReadFailure = true; }
    // True when the library's database was read through a temporary copy with its write-ahead log.
    bool readThroughCopy() const { return !m_copyFolder.empty(); }

private:
    struct EnrichColumn {
        std::string label;
        std::string expr;
    };
    struct KeywordJoin {
        std::string table, attrCol, kwCol;
    };
    struct AlbumJoin {
        std::string table, albumCol, assetCol;
    };

    ApplePhotosLibraryReader(sqlite3* db, std::filesystem::path originals, std::filesystem::path copyFolder);
    std::optional<ApplePhotosImportError> probeSchema();
    std::vector<std::string> columnsOf(const std::string& table, bool* failure);
    std::vector<std::string> joinTables(const std::string& suffix, bool* failure);
    std::optional<KeywordJoin> resolveKeywordJoin(bool* failure);
    std::optional<AlbumJoin> resolveAlbumJoin(bool* failure);
    std::optional<RawAppleAsset> assetFromCurrentRow(sqlite3_stmt* statement) const;
    std::optional<std::string> filePathOf(const std::string& directory, const std::string& fileName) const;
    void finalizeCursor();
    void close();

    bool m_hadReadFailure = false;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_assetCursor = nullptr;
    std::filesystem::path m_originals;
    std::filesystem::path m_copyFolder;  // removed with the reader
    std::set<std::string> m_assetColumns;
    std::set<std::string> m_additionalColumns;
    std::set<std::string> m_extendedColumns;
    bool m_joinAdditional = false;
    bool m_joinExtended = false;
    std::vector<EnrichColumn> m_enrichProjection;
    std::optional<KeywordJoin> m_keywordJoin;
    std::optional<AlbumJoin> m_albumJoin;
};

// Checks and quotes names that come from a library's own catalogue before they enter a statement.
bool isLibraryTableOrColumnName(const std::string& name);
std::string quotedIdentifier(const std::string& name);

}  // namespace ovelmere
