/*
 * Opens a Lightroom catalog through SQLite and turns its rows into photo and video records,
 * keyword and collection trees, path links and sidecar entries. open() picks the catalog itself or
 * a temporary copy and hands the connection to a reader, which closes it when destroyed. Photos
 * and videos are pulled in batches through two long-lived cursors, so an open*Cursor() call must
 * come before the matching next*Batch() calls. The other reads prepare a statement, run it to its
 * end and return plain values. Paths go through one shared root mapping, so the mount roots must
 * be set before the first read, and step errors gather in one failure flag.
 */
#include "app/lightroom/LightroomCatalogReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <QString>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/lightroom/LightroomCatalogStatements.h"
#include "app/lightroom/LightroomFileParts.h"
#include "app/lightroom/LightroomValueRules.h"
#include "app/scan/reading/FolderListing.h"
#include "platform/files/AppFolders.h"
#include "platform/files/ContentFile.h"
#include "platform/files/PathText.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere {

namespace {

using coreapi::ImageMetadata;

// A "file:" URI: everything but the unreserved characters and "/" is percent-encoded, so
// spaces, "?", "#", "%" and non-ASCII bytes in the path keep their meaning as file name bytes.
std::string fileUri(const std::filesystem::path& path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file:";
    // The bytes are taken as unsigned char because a signed byte above 0x7F would give a negative
    // index into the hex table. A space (0x20) becomes "%20", and "é" in UTF-8 (C3 A9) becomes
    // "%C3%A9".
    for (const unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

// SQLite reads NULL as 0.0 through sqlite3_column_double, so the type is checked first to keep a
// missing value apart from a stored zero.
std::optional<double> columnReal(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_double(statement, column);
}

std::optional<std::string> columnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its length because sqlite3_column_bytes reports the size of the
    // form the last conversion left. Using that length instead of strlen keeps an embedded NUL in
    // the result, so a later path check can still see it.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return std::nullopt;
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

std::string columnTextOrEmpty(sqlite3_stmt* statement, int column)
{
    return columnText(statement, column).value_or(std::string{});
}

// A parent of NULL and a parent of 0 both mean a top-level node, so tree walking needs to handle
// just one kind of root.
std::optional<int64_t> columnParent(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const int64_t parent = sqlite3_column_int64(statement, column);
    if (parent == 0)
        return std::nullopt;
    return parent;
}

// Changes the letters A to Z and nothing else, whatever the locale, so the bytes of a multi-byte
// UTF-8 character pass through unchanged.
std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// Columns 0 to 3 hold the pieces of the path in the image statement and the video statement alike;
// both decoders and writtenPath() depend on that order. A NULL piece is passed on as empty text.
std::optional<LightroomFileParts> fileParts(sqlite3_stmt* statement)
{
    return lightroomFileParts(columnTextOrEmpty(statement, 0), columnTextOrEmpty(statement, 1),
                              columnTextOrEmpty(statement, 2), columnTextOrEmpty(statement, 3));
}

// The row's path as the catalog writes it, as readable text, for the list of refused rows.
std::string writtenPath(sqlite3_stmt* statement)
{
    return platform::escapedPathText(columnTextOrEmpty(statement, 0) + columnTextOrEmpty(statement, 1)
                                     + lightroomFileName(columnTextOrEmpty(statement, 2), columnTextOrEmpty(statement, 3)));
}

// Why a joined, mapped path cannot be catalogued as a photo or video; nothing when it can. A
// file that is not there (an offline drive) is kept: only what is there and is no photo is refused.
std::optional<std::string> refusalOf(const ImageMetadata& record)
{
    // The extension is judged first, so a row of an unsupported kind is refused without touching
    // the disk.
    if (!record.fileExtension || !isSupportedExtension(*record.fileExtension))
        return "its kind is not a photo or a video";
    struct stat info {};
    // stat follows symbolic links, so a link to a photo is judged by its target. When stat fails
    // the row falls through and is accepted.
    if (::stat(record.filePath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? "it is a folder" : "it is a special file, not a photo";
    return std::nullopt;
}

// The column numbers follow the select list of lightroomsql::kImageRows, and a change there must
// be matched here. The result is empty when the path pieces cannot be joined; decodeAccepted()
// then records the refusal.
std::optional<ImageMetadata> decodeImageRow(sqlite3_stmt* s)
{
    std::optional<LightroomFileParts> parts = fileParts(s);
    if (!parts)
        return std::nullopt;
    LightroomFileParts& file = *parts;
    // One time column is read, and it fills both the created and the modified timestamp.
    const int64_t modified = lightroomTimeToUnix(columnReal(s, 20));
    return ImageMetadata{
        .filePath = std::move(file.filePath),
        .fileSize = lightroomFileSize(columnReal(s, 19)),
        .fileName = std::move(file.fileName),
        .fileExtension = std::move(file.extensionLower),
        .createdTimestamp = modified,
        .modifiedTimestamp = modified,
        .cameraModel = columnText(s, 11),
        .lensModel = columnText(s, 12),
        .focalLength = columnReal(s, 15),
        .aperture = apexApertureToFNumber(columnReal(s, 13)),
        .shutterSpeed = apexShutterToSeconds(columnReal(s, 14)),
        .iso = lightroomUInt32(columnReal(s, 16)),
        .captureDatetime = lightroomCaptureTime(columnText(s, 4)),
        .pixelWidth = lightroomUInt32(columnReal(s, 5)),
        .pixelHeight = lightroomUInt32(columnReal(s, 6)),
        .bitDepth = lightroomUInt32(columnReal(s, 10)),
        .gpsLatitude = columnReal(s, 17),
        .gpsLongitude = columnReal(s, 18),
        .rating = lightroomRating(columnReal(s, 7)),
        .flag = lightroomPick(columnReal(s, 8)),
        .colorLabel = lightroomStandardColorLabel(columnText(s, 9)),
        .isVideo = false,
    };
}

// Columns 0 to 9 are read as in decodeImageRow(), but from 10 on the meanings differ: 10 is the
// file size here and the bit depth there. The numbers follow lightroomsql::kVideoRows.
std::optional<ImageMetadata> decodeVideoRow(sqlite3_stmt* s)
{
    std::optional<LightroomFileParts> parts = fileParts(s);
    if (!parts)
        return std::nullopt;
    LightroomFileParts& file = *parts;
    const int64_t modified = lightroomTimeToUnix(columnReal(s, 11));
    // Three states are kept: empty when the catalog does not say, otherwise false for 0 and true
    // for any other number.
    std::optional<bool> hasAudio;
    if (sqlite3_column_type(s, 14) != SQLITE_NULL)
        hasAudio = sqlite3_column_int64(s, 14) != 0;
    return ImageMetadata{
        .filePath = std::move(file.filePath),
        .fileSize = lightroomFileSize(columnReal(s, 10)),
        .fileName = std::move(file.fileName),
        .fileExtension = file.extensionLower,
        .createdTimestamp = modified,
        .modifiedTimestamp = modified,
        .captureDatetime = lightroomCaptureTime(columnText(s, 4)),
        .pixelWidth = lightroomUInt32(columnReal(s, 5)),
        .pixelHeight = lightroomUInt32(columnReal(s, 6)),
        .rating = lightroomRating(columnReal(s, 7)),
        .flag = lightroomPick(columnReal(s, 8)),
        .colorLabel = lightroomStandardColorLabel(columnText(s, 9)),
        .isVideo = true,
        .durationSeconds = lightroomRational(columnText(s, 12)),
        .frameRate = lightroomRational(columnText(s, 13)),
        .videoKind = std::move(file.extensionLower),
        .hasAudio = hasAudio,
    };
}

// Copies a regular file byte for byte; false leaves a partial `to` for the caller to remove.
bool copyRegularFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    platform::ContentFile source = platform::ContentFile::open(from);
    if (!source.ok())
        return false;
    // O_EXCL together with O_NOFOLLOW makes the open fail if something, even a symbolic link,
    // already has the target name, so nothing existing is overwritten. Mode 0600 keeps the copy
    // readable by its owner alone.
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(source.descriptor(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            // A read interrupted by a signal has transferred nothing, so it is simply tried again.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take less than it was given. With 65536 bytes read and 40000 accepted, the
        // next round writes the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(target, buffer + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            // A result of 0 counts as failure too; otherwise the loop could spin without making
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
    // close comes first in the condition so that the descriptor is released even after a failed
    // copy. An error reported at close also makes the copy fail, since written data may not have
    // reached the disk.
    return ::close(target) == 0 && ok;
}

// Without spaces and tabs at either end (every space separator, the no-break space too); line
// breaks stay.
std::string trimmedOfSpaces(const std::string& text)
{
    // The text is widened to QString because the no-break space and its relatives take several
    // bytes in UTF-8 and could not be tested byte by byte. Text made of spaces alone ends with
    // first equal to last and gives an empty string.
    const QString wide = QString::fromStdString(text);
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype first = 0;
    qsizetype last = wide.size();
    while (first < last && isSpace(wide[first]))
        ++first;
    while (last > first && isSpace(wide[last - 1]))
        --last;
    return wide.sliced(first, last - first).toStdString();
}

// Decides in open() between reading in place and reading a copy. A log that is absent, empty or
// not a regular file counts as none; lstat means that a symbolic link is not followed.
bool hasNonEmptyWriteAheadLog(const std::filesystem::path& catalog)
{
    struct stat status {};
    const std::string wal = catalog.native() + "-wal";
    return ::lstat(wal.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

// A private folder holding the catalog and its write-ahead log under the catalog's own name.
std::optional<std::filesystem::path> copyWithWriteAheadLog(const std::filesystem::path& catalog, std::string& failure)
{
    // mkdtemp replaces the six X characters in this buffer with the name it chose, so the pattern
    // must be a writable string and holds the real folder afterwards.
    std::string pattern = (platform::temporaryFolder() / "ovelmere-lrcat-XXXXXX").native();
    if (!::mkdtemp(pattern.data())) {
        failure = std::string("could not make a temporary folder: ") + std::strerror(errno);
        return std::nullopt;
    }
    const std::filesystem::path folder = pattern;
    // SQLite finds the log by adding "-wal" to the database's file name, so both copies have to
    // keep matching names.
    const std::filesystem::path copy = folder / catalog.filename();
    if (!copyRegularFile(catalog, copy) || !copyRegularFile(catalog.native() + "-wal", copy.native() + "-wal")) {
        failure = "could not copy the catalog and its write-ahead log to \"" + folder.native() + "\"";
        // The error code overload keeps remove_all from throwing, so a cleanup problem cannot hide
        // the copy failure already described.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return std::nullopt;
    }
    return copy;
}

}  // namespace

std::string LightroomImportError::description() const
{
    return (kind == Kind::openFailed ? "Could not open the Lightroom catalog: " : "Could not read the Lightroom catalog: ")
        + message;
}

void writeLightroomConsoleLine(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed after each line so that the output appears at once even when stdout is a pipe or a
    // file.
    std::fflush(stdout);
}

void LightroomStatementFinalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

LightroomCatalogReader::OpenResult LightroomCatalogReader::open(const std::filesystem::path& catalog,
                                                                LightroomConsole console)
{
    std::error_code error;
    // If the absolute path cannot be worked out, the path is used as given and opening it decides
    // the outcome.
    std::filesystem::path absolute = std::filesystem::absolute(catalog, error);
    if (error)
        absolute = catalog;

    // Stays empty when the catalog is read in place. The reader takes a non-empty value to mean
    // that it owns the folder and must remove it.
    std::filesystem::path temporaryFolder;
    // The query is added after encoding, so its "?" is the one that SQLite sees as a separator.
    // "/a b/c.lrcat" gives "file:/a%20b/c.lrcat?immutable=1".
    std::string uri = fileUri(absolute) + "?immutable=1";
    if (hasNonEmptyWriteAheadLog(absolute)) {
        std::string failure;
        const std::optional<std::filesystem::path> copy = copyWithWriteAheadLog(absolute, failure);
        if (!copy)
            return {.error = LightroomImportError{LightroomImportError::Kind::openFailed, failure}};
        temporaryFolder = copy->parent_path();
        // Not immutable: the copy's log must be read. Read-only all the same; SQLite makes its
        // shared-memory index beside the copy, in the private folder.
        uri = fileUri(*copy);
    }

    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (result != SQLITE_OK || !db) {
        // SQLite usually returns a handle even when opening fails, and the message belongs to that
        // handle. It is therefore copied into a string before the close, which is needed on this
        // path as well and does nothing for null.
        const std::string message = db ? sqlite3_errmsg(db) : "unknown error";
        sqlite3_close(db);
        if (!temporaryFolder.empty())
            std::filesystem::remove_all(temporaryFolder, error);
        return {.error = LightroomImportError{LightroomImportError::Kind::openFailed, message}};
    }
    // The constructor is private, which rules out std::make_unique. From here the reader owns both
    // the connection and the temporary folder.
    return {.reader = std::unique_ptr<LightroomCatalogReader>(
                new LightroomCatalogReader(db, std::move(temporaryFolder), std::move(console)))};
}

LightroomCatalogReader::LightroomCatalogReader(sqlite3* db, std::filesystem::path temporaryFolder,
                                               LightroomConsole console)
    : m_db(db)
    , m_temporaryFolder(std::move(temporaryFolder))
    , m_console(std::move(console))
    , m_rootMapping(platform::removableMountRoots())
{
}

LightroomCatalogReader::~LightroomCatalogReader()
{
    // sqlite3_close refuses to close a connection that still has statements, and the members would
    // not be destroyed until after this body, so the cursors are finalized by hand first.
    // Statements that callers got from prepare() must likewise be gone before the reader is. The
    // folder goes last, once SQLite has let go of the files in it.
    m_imageCursor.reset();
    m_videoCursor.reset();
    sqlite3_close(m_db);
    if (!m_temporaryFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_temporaryFolder, ignored);
    }
}

// An empty console function is allowed and drops the line.
void LightroomCatalogReader::console(const std::string& line) const
{
    if (m_console)
        m_console(line);
}

// A failure here sets the read failure flag as well as returning an error, so hadReadFailure()
// also covers operations that never produced a row.
LightroomRead<LightroomStatement> LightroomCatalogReader::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        m_hadReadFailure = true;
        return {.error = LightroomImportError{LightroomImportError::Kind::prepareFailed, sqlite3_errmsg(m_db)}};
    }
    return {.value = LightroomStatement(statement)};
}

LightroomRead<int64_t> LightroomCatalogReader::count(const char* sql)
{
    LightroomRead<LightroomStatement> prepared = prepare(sql);
    if (prepared.error)
        return {.error = prepared.error};
    // A COUNT query yields one row even for an empty table, so any result other than a row is a
    // failure and not a zero count.
    if (sqlite3_step(prepared.value.get()) != SQLITE_ROW) {
        m_hadReadFailure = true;
        return {.value = 0};
    }
    return {.value = sqlite3_column_int64(prepared.value.get(), 0)};
}

std::optional<LightroomImportError> LightroomCatalogReader::openCursor(LightroomStatement& cursor, const char* sql)
{
    // The old statement is dropped before the new one is prepared. If preparing fails, the cursor
    // stays empty and the batch calls return nothing instead of continuing with old rows.
    cursor.reset();
    LightroomRead<LightroomStatement> prepared = prepare(sql);
    if (prepared.error)
        return prepared.error;
    cursor = std::move(prepared.value);
    return std::nullopt;
}

std::optional<LightroomImportError> LightroomCatalogReader::openImageCursor()
{
    return openCursor(m_imageCursor, lightroomsql::kImageRows);
}

std::optional<LightroomImportError> LightroomCatalogReader::openVideoCursor()
{
    return openCursor(m_videoCursor, lightroomsql::kVideoRows);
}

// Shared by the photo and the video batches. The cursor keeps its position between calls: with
// five accepted rows and a limit of 3, the calls return 3, then 2, then none. Refused rows do not
// count towards the limit, so one call may step over many more rows than it returns. Space for the
// whole limit is reserved up front, so the limit should stay modest.
template <class Decode>
auto LightroomCatalogReader::nextBatch(LightroomStatement& cursor, int limit, const char* kind, Decode decode)
    -> std::vector<ImageMetadata>
{
    std::vector<ImageMetadata> batch;
    if (!cursor || limit <= 0)
        return batch;
    batch.reserve(static_cast<size_t>(limit));
    for (;;) {
        const int step = sqlite3_step(cursor.get());
        if (step == SQLITE_ROW) {
            // The record has to be decoded before the next step, because SQLite's column values
            // last no longer than the current row.
            if (std::optional<ImageMetadata> record = decode(cursor.get()))
                batch.push_back(std::move(*record));
            // Returns without stepping further, so the next call begins at the following row. When
            // the rows end exactly at the limit, the end is noticed by one more call, which
            // returns an empty batch.
            if (batch.size() == static_cast<size_t>(limit))
                return batch;
            continue;
        }
        if (step != SQLITE_DONE) {
            m_hadReadFailure = true;
            console(std::string("[lrImport] ") + kind + " step error: " + sqlite3_errmsg(m_db));
        }
        // The cursor is released after the last row and after an error alike. Stepping a finished
        // statement again would restart it and deliver the same rows twice; an empty cursor makes
        // later calls return at once.
        cursor.reset();
        return batch;
    }
}

std::vector<ImageMetadata> LightroomCatalogReader::nextImageBatch(int limit)
{
    return nextBatch(m_imageCursor, limit, "image", [this](sqlite3_stmt* s) {
        return decodeAccepted(s, decodeImageRow(s));
    });
}

std::vector<ImageMetadata> LightroomCatalogReader::nextVideoBatch(int limit)
{
    return nextBatch(m_videoCursor, limit, "video", [this](sqlite3_stmt* s) {
        return decodeAccepted(s, decodeVideoRow(s));
    });
}

// Passes a decoded record on or notes why it was left out. The row itself is needed as well, since
// a record that could not be decoded has no path, and the refusal then shows the text stored in
// the catalog.
std::optional<ImageMetadata> LightroomCatalogReader::decodeAccepted(sqlite3_stmt* row,
                                                                   std::optional<ImageMetadata> record)
{
    if (!record) {
        m_refusedRows.push_back({writtenPath(row), "its path is not absolute, holds a NUL byte or climbs out of its folder"});
        return std::nullopt;
    }
    // Mapping comes before the check because refusalOf() looks at the disk and must see the path
    // where the drive is mounted now.
    record->filePath = m_rootMapping.map(std::move(record->filePath));
    if (std::optional<std::string> why = refusalOf(*record)) {
        m_refusedRows.push_back({platform::escapedPathText(record->filePath), std::move(*why)});
        return std::nullopt;
    }
    return record;
}

// The callback must copy what it wants to keep, as column values end with the next step. Rows
// handled before an error remain in the caller's result.
template <class Row>
void LightroomCatalogReader::readAll(sqlite3_stmt* statement, Row row)
{
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    if (step != SQLITE_DONE)
        m_hadReadFailure = true;
}

LightroomRead<std::unordered_map<int64_t, LightroomNamePath>> LightroomCatalogReader::readKeywordTree()
{
    LightroomRead<LightroomStatement> prepared = prepare(lightroomsql::kKeywordTree);
    if (prepared.error)
        return {.error = prepared.error};
    // The whole tree is collected before any path is built, because a child's row may arrive
    // before its parent's.
    LightroomTreeNodes nodes;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        nodes[sqlite3_column_int64(s, 0)] = LightroomTreeNode{columnTextOrEmpty(s, 1), columnParent(s, 2)};
    });
    LightroomRead<std::unordered_map<int64_t, LightroomNamePath>> result;
    result.value.reserve(nodes.size());
    for (const auto& [id, node] : nodes)
        result.value[id] = lightroomTreePath(id, nodes);
    return result;
}

LightroomRead<std::vector<LightroomPathLink>> LightroomCatalogReader::readPathLinks(const char* sql)
{
    LightroomRead<LightroomStatement> prepared = prepare(sql);
    if (prepared.error)
        return {.error = prepared.error};
    LightroomRead<std::vector<LightroomPathLink>> result;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        // A row without a path is skipped. The mapping is the one applied to batch records, so
        // that links and records refer to a file by the same root. No check against the disk is
        // made here, so a link may name a file that the batches refused.
        if (std::optional<std::string> path = columnText(s, 0))
            result.value.push_back({m_rootMapping.map(std::move(*path)), sqlite3_column_int64(s, 1)});
    });
    return result;
}

LightroomRead<std::vector<LightroomPathLink>> LightroomCatalogReader::readKeywordAssignments()
{
    return readPathLinks(lightroomsql::kKeywordAssignments);
}

LightroomRead<std::vector<LightroomPathLabel>> LightroomCatalogReader::readCustomColorLabels()
{
    LightroomRead<LightroomStatement> prepared = prepare(lightroomsql::kCustomColorLabels);
    if (prepared.error)
        return {.error = prepared.error};
    LightroomRead<std::vector<LightroomPathLabel>> result;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        std::optional<std::string> path = columnText(s, 0);
        std::optional<std::string> label = columnText(s, 1);
        // The statement compares the stored text, so " Red " comes back here although the photo's
        // own record already carries it as "red"; written again as a custom label it would give
        // the photo a second, differently spelled label.
        if (path && label && !label->empty() && !lightroomStandardColorLabel(label))
            result.value.push_back({m_rootMapping.map(std::move(*path)), std::move(*label)});
    });
    return result;
}

LightroomRead<std::map<int64_t, LightroomNamePath>> LightroomCatalogReader::readCollectionTree()
{
    LightroomRead<LightroomStatement> prepared = prepare(lightroomsql::kCollectionTree);
    if (prepared.error)
        return {.error = prepared.error};
    LightroomTreeNodes nodes;
    std::vector<int64_t> targets;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        const int64_t id = sqlite3_column_int64(s, 0);
        const std::string name = columnTextOrEmpty(s, 1);
        const std::string creationId = columnTextOrEmpty(s, 3);
        // Each row becomes a node, including groups and collections that are not imported
        // themselves, because the path of a plain collection is built from the names of its
        // ancestors.
        nodes[id] = LightroomTreeNode{name, columnParent(s, 2)};
        if (creationId == "com.adobe.ag.library.collection") {
            // The name is compared without regard to ASCII case, so "Quick Collection" and "quick
            // collection" are both left out.
            if (lowerAscii(name) == "quick collection")
                console("[lrImport] skipping Lightroom Quick Collection (" + std::to_string(id) + ")");
            else
                targets.push_back(id);
        } else if (creationId != "com.adobe.ag.library.group"
                   && creationId != "com.adobe.ag.library.smart_collection") {
            // Groups and smart collections are passed over silently. Any other kind, including a
            // NULL one read as empty text, is logged so that its absence from the result can be
            // explained.
            console("[lrImport] collection " + std::to_string(id) + " '" + name + "': unrecognized creationId '"
                    + creationId + "' \u2014 not a membership target");
        }
    });
    LightroomRead<std::map<int64_t, LightroomNamePath>> result;
    // Paths are looked up after the read, when every parent that the statement returned is known.
    for (const int64_t id : targets) {
        LightroomNamePath path = lightroomTreePath(id, nodes);
        if (!path.empty())
            result.value[id] = std::move(path);
    }
    return result;
}

LightroomRead<std::vector<LightroomPathLink>> LightroomCatalogReader::readCollectionMemberships()
{
    return readPathLinks(lightroomsql::kCollectionMemberships);
}

LightroomRead<std::vector<LightroomSmartCollectionRow>> LightroomCatalogReader::readSmartCollections()
{
    LightroomRead<LightroomStatement> prepared = prepare(lightroomsql::kSmartCollections);
    if (prepared.error)
        return {.error = prepared.error};
    LightroomRead<std::vector<LightroomSmartCollectionRow>> result;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        std::optional<std::string> name = columnText(s, 0);
        std::optional<std::string> content = columnText(s, 1);
        // A name without rules, or rules without a name, is dropped. The rule text is handed on
        // unparsed.
        if (name && content)
            result.value.push_back({std::move(*name), std::move(*content)});
    });
    return result;
}

LightroomRead<std::unordered_map<int64_t, LightroomImageFile>> LightroomCatalogReader::readImageFilesById()
{
    LightroomRead<LightroomStatement> prepared = prepare(lightroomsql::kImageFilesById);
    if (prepared.error)
        return {.error = prepared.error};
    LightroomRead<std::unordered_map<int64_t, LightroomImageFile>> result;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        std::optional<std::string> path = columnText(s, 1);
        if (!path)
            return;
        // lightroomTimeToUnix() gives a plain number, which cannot say "no time", so a NULL column
        // is caught here and the field is left empty.
        std::optional<int64_t> modified;
        if (const std::optional<double> time = columnReal(s, 2))
            modified = lightroomTimeToUnix(time);
        result.value[sqlite3_column_int64(s, 0)] = LightroomImageFile{m_rootMapping.map(std::move(*path)), modified};
    });
    return result;
}

// Gives at most one sidecar per row: the first entry in the comma-separated list that is "jpg" or
// "jpeg" in any case. From "xmp, JPG ,jpeg" the result is "JPG", trimmed but with its stored
// spelling, and "jpeg" is not reached.
LightroomRead<std::vector<LightroomSidecarRow>> LightroomCatalogReader::readJPEGSidecars()
{
    LightroomRead<LightroomStatement> prepared = prepare(lightroomsql::kJPEGSidecars);
    if (prepared.error)
        return {.error = prepared.error};
    LightroomRead<std::vector<LightroomSidecarRow>> result;
    readAll(prepared.value.get(), [&](sqlite3_stmt* s) {
        std::optional<std::string> path = columnText(s, 0);
        const std::string extensions = columnTextOrEmpty(s, 1);
        if (!path)
            return;
        size_t start = 0;
        // start may equal the size, which happens after a trailing comma and yields one last empty
        // piece. For "xmp," the pieces are "xmp" and ""; start then becomes 5, past the size of 4,
        // and the loop ends.
        while (start <= extensions.size()) {
            size_t end = extensions.find(',', start);
            if (end == std::string::npos)
                end = extensions.size();
            std::string listed = extensions.substr(start, end - start);
            // start moves on before the empty check, so that the continue below cannot visit the
            // same piece again.
            start = end + 1;
            listed = trimmedOfSpaces(listed);
            if (listed.empty())
                continue;
            const std::string lower = lowerAscii(listed);
            if (lower == "jpg" || lower == "jpeg") {
                // path and listed can be moved from inside the loop because the return follows
                // immediately.
                result.value.push_back({m_rootMapping.map(std::move(*path)), std::move(listed)});
                return;
            }
        }
    });
    return result;
}

}  // namespace ovelmere
