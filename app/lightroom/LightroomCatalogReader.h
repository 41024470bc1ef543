#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/lightroom/LightroomRootMapping.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ovelmere {

// Why a catalog could not be read; `description()` is what the user and the operation log see.
struct LightroomImportError {
    enum class Kind { openFailed, prepareFailed };
    Kind kind = Kind::openFailed;
    std::string message{};  // SQLite's own text
    std::string description() const;
};

// A read that may fail as a whole; `value` holds what was read when `error` is empty.
template <class T>
struct LightroomRead {
    T value{};
    std::optional<LightroomImportError> error{};
};

// Receives the reader's diagnostic lines ("[lrImport] ..."), one line each, without a newline.
using LightroomConsole = std::function<void(const std::string& line)>;
// Writes a diagnostic line to standard output.
void writeLightroomConsoleLine(const std::string& line);

struct LightroomStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using LightroomStatement = std::unique_ptr<sqlite3_stmt, LightroomStatementFinalizer>;

struct LightroomPathLink {
    std::string filePath{};
    int64_t id = 0;  // keyword or collection id
    bool operator==(const LightroomPathLink&) const = default;
};

struct LightroomPathLabel {
    std::string filePath{};
    std::string label{};  // as stored: neither trimmed nor lower-cased
    bool operator==(const LightroomPathLabel&) const = default;
};

struct LightroomSmartCollectionRow {
    std::string name{};
    std::string ruleText{};
};

struct LightroomImageFile {
    std::string filePath{};
    std::optional<int64_t> modifiedUnixSeconds{};  // none when the catalog has no time
};

// A photo or video row the reader left out, and why.
struct LightroomRefusedRow {
    std::string path{};    // as joined, or as the catalog writes it when it cannot be joined (escaped text)
    std::string reason{};
};

struct LightroomSidecarRow {
    std::string masterFilePath{};
    std::string sidecarExtension{};  // as written in the catalog, "JPG" or "jpeg"
    bool operator==(const LightroomSidecarRow&) const = default;
};

using LightroomNamePath = std::vector<std::string>;

// Reads a catalog (an SQLite database) strictly read-only and turns its rows into plain values.
// One reader per import run, used by that run's task only, one call at a time.
//
// The catalog is opened immutable, so SQLite takes no locks and creates no files beside it. An
// immutable open ignores a write-ahead log, though, and with it the newest changes; when the
// catalog has a non-empty "-wal" beside it the reader opens a private copy of the two files
// instead, which it removes when destroyed.
//
// A statement that cannot be prepared fails its operation; a step that fails part way returns
// the rows read so far and sets `hadReadFailure()`, which the caller must check before it calls
// a read complete.
class LightroomCatalogReader {
public:
    struct OpenResult {
        std::unique_ptr<LightroomCatalogReader> reader{};
        std::optional<LightroomImportError> error{};
    };
    static OpenResult open(const std::filesystem::path& catalog, LightroomConsole console = writeLightroomConsoleLine);

    LightroomCatalogReader(const LightroomCatalogReader&) = delete;
    LightroomCatalogReader& operator=(const LightroomCatalogReader&) = delete;
    ~LightroomCatalogReader();

    bool hadReadFailure() const { return m_hadReadFailure; }
    // The photo and video rows the batches left out, in row order: paths that cannot name a file
    // inside their root, and files that are there but are no photo or video.
    const std::vector<LightroomRefusedRow>& refusedRows() const { return m_refusedRows; }
    // Where "/Volumes/<name>" roots are looked for; the removable mount roots unless set.
    void setRemovableMountRoots(std::vector<std::string> roots) { m_rootMapping = LightroomRootMapping(std::move(roots)); }
    // True when the reader reads a copy taken with the catalog's write-ahead log.
    bool readsTemporaryCopy() const { return !m_temporaryFolder.empty(); }

    // A statement owned by the caller.
    LightroomRead<LightroomStatement> prepare(const char* sql);
    // Rows of (photo path, id) from a statement, the paths through the root mapping.
    LightroomRead<std::vector<LightroomPathLink>> readPathLinks(const char* sql);
    // The single whole number a COUNT statement gives; a failed step counts as 0 and sets
    // `hadReadFailure()`.
    LightroomRead<int64_t> count(const char* sql);

    // Open the image or video row statement, finalizing one still held. The batches come from it.
    std::optional<LightroomImportError> openImageCursor();
    std::optional<LightroomImportError> openVideoCursor();
    // Up to `limit` records in row order; empty once the cursor is exhausted, failed or not open.
    std::vector<coreapi::ImageMetadata> nextImageBatch(int limit);
    std::vector<coreapi::ImageMetadata> nextVideoBatch(int limit);

    // Keyword id to its path of names, root first; every keyword, even one whose path is empty.
    LightroomRead<std::unordered_map<int64_t, LightroomNamePath>> readKeywordTree();
    LightroomRead<std::vector<LightroomPathLink>> readKeywordAssignments();
    LightroomRead<std::vector<LightroomPathLabel>> readCustomColorLabels();
    // Plain collections only (Quick Collections left out), by id, each with a non-empty path.
    LightroomRead<std::map<int64_t, LightroomNamePath>> readCollectionTree();
    LightroomRead<std::vector<LightroomPathLink>> readCollectionMemberships();
    LightroomRead<std::vector<LightroomSmartCollectionRow>> readSmartCollections();  // by name
    // Image id to its file; a later row for the same id replaces an earlier one.
    LightroomRead<std::unordered_map<int64_t, LightroomImageFile>> readImageFilesById();
    LightroomRead<std::vector<LightroomSidecarRow>> readJPEGSidecars();

private:
    LightroomCatalogReader(sqlite3* db, std::filesystem::path temporaryFolder, LightroomConsole console);
    std::optional<LightroomImportError> openCursor(LightroomStatement& cursor, const char* sql);
    template <class Decode>
    auto nextBatch(LightroomStatement& cursor, int limit, const char* kind, Decode decode)
        -> std::vector<coreapi::ImageMetadata>;
    // Steps `statement` to its end, calling `row` for each row; a step error sets the failure flag.
    template <class Row>
    void readAll(sqlite3_stmt* statement, Row row);
    void console(const std::string& line) const;
    std::optional<coreapi::ImageMetadata> decodeAccepted(sqlite3_stmt* row, std::optional<coreapi::ImageMetadata> record);

    bool m_hadReadFailure = false;
    sqlite3* m_db = nullptr;
    LightroomStatement m_imageCursor{};
    LightroomStatement m_videoCursor{};
    std::filesystem::path m_temporaryFolder{};
    LightroomConsole m_console{};
    LightroomRootMapping m_rootMapping;
    std::vector<LightroomRefusedRow> m_refusedRows{};
};

}  // namespace ovelmere
