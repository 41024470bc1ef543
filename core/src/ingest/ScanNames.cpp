/*
 * Takes a batch of file names found by a scan of one source and records each in one of two ways.
 * ingestScanNamesImpl first checks the source key and every path, then asks which paths have a
 * removal tombstone but no images row. Those records go through stageReturns into
 * scan_pending_return, in a transaction that commits before the rest is handed to the bulk ingest,
 * so returns stay parked even when the ingest then fails. The set of tombstoned paths is read once
 * and steers both halves, so no record is handled twice or dropped. The final counts say how many
 * names were inserted, already present, parked or left unproved.
 */
#include "ingest/ScanNames.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include "ingest/MetadataIngest.h"

namespace ovelmere::core {

namespace {

// Bounds the values bound to one lookup statement: 1200 records are asked for in queries of 500,
// 500 and 200.
constexpr std::size_t kTombstoneLookupChunk = 500;

// A strict reader of the one JSON shape a source key has: an array of two strings.
class SourceKeyReader {
public:
    // Keeps only a view, so the key text must outlive the reader; the strings it returns are
    // copies of their own.
    explicit SourceKeyReader(std::string_view text) : m_text(text) {}

    // The chain stops at the first part that does not match, and m_error then holds the reason and
    // its column. Spaces, tabs and line breaks are allowed around each part, but a third element
    // or a missing one is refused.
    Expected<ScanSource> read()
    {
        ScanSource source;
        if (!expect('[') || !readString(source.root) || !expect(',') || !readString(source.identity) ||
            !expect(']'))
            return fail(m_error);
        skipSpace();
        // After the closing bracket only white space may follow. For ["/a","b"] x the reader stops
        // at index 11 and reports column 12.
        if (m_at != m_text.size())
            return fail("trailing characters at column " + std::to_string(m_at + 1));
        return source;
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    // Returns false so that callers can record the reason and leave in one statement. Columns
    // count bytes from 1, and a later call replaces the earlier text, which is how readString
    // turns a missing quote into "expected a string".
    bool error(std::string what)
    {
        m_error = what + " at column " + std::to_string(m_at + 1);
        return false;
    }

    // Leaves m_at on the offending byte when it fails, so the reported column points at it. White
    // space is skipped before the character, never after it, so blanks behind an opening quote
    // stay part of the string.
    bool expect(char c)
    {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != c)
            return error(std::string("expected '") + c + "'");
        ++m_at;
        return true;
    }

    // Picks the shortest UTF-8 form by range and puts six bits in each trailing byte: 0xE9 becomes
    // 0xC3 0xA9. The caller has already refused lone surrogates and joined pairs, so the code is
    // at most 0x10FFFF and four bytes are enough.
    static void appendUtf8(std::string& out, uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Reads exactly four digits in either case, the highest first, so 00e9 gives 0xE9. The length
    // is checked before the loop because the loop indexes the view without a test of its own.
    bool readHex4(uint32_t& code)
    {
        if (m_at + 4 > m_text.size())
            return error("incomplete \\u escape");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return error("invalid \\u escape");
        }
        return true;
    }

    // Appends the decoded text to out, which read() passes in empty. Bytes from 0x20 up are copied
    // as they are, so UTF-8 in the key passes through without being checked or changed.
    bool readString(std::string& out)
    {
        if (!expect('"'))
            return error("expected a string");
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be
            // negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return error("control character in string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and ends as "unterminated string".
            if (m_at >= m_text.size())
                break;
            const char escape = m_text[m_at++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!readHex4(code))
                    return false;
                if (code >= 0xD800 && code < 0xDC00) {
                    uint32_t low = 0;
                    if (m_at + 2 > m_text.size() || m_text[m_at] != '\\' || m_text[m_at + 1] != 'u')
                        return error("unpaired surrogate");
                    m_at += 2;
                    if (!readHex4(low) || low < 0xDC00 || low >= 0xE000)
                        return error("unpaired surrogate");
                    // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    // A low half met first has no partner; encoding it would produce invalid
                    // UTF-8.
                    return error("unpaired surrogate");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return error("invalid escape");
            }
        }
        return error("unterminated string");
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::string m_error{};
};

// Writes each string in one fixed form, so equal strings give equal text and stored keys can be
// compared with plain SQL equality. Slashes and bytes from 0x80 up are not escaped, even if the
// key that was read had them escaped.
std::string jsonString(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Keeps empty parts: "/a//b" gives "", "a", "", "b", and an empty path gives one empty part. The
// leading empty part is what tells an absolute path from a relative one in later comparisons. The
// parts are views into path and must not outlive it.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

// Compares whole components, so a name such as "..x" or "a.b" is accepted.
bool hasDotComponent(const std::vector<std::string_view>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [](std::string_view part) { return part == "." || part == ".."; });
}

// Builds the list for an IN clause: 3 gives "?, ?, ?".
std::string placeholders(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

// The totals are kept in 64 bits and cut to the largest 32-bit value here, so a huge count stays
// at the top instead of wrapping to a small one.
uint32_t clampCount(uint64_t count)
{
    return static_cast<uint32_t>(std::min<uint64_t>(count, std::numeric_limits<uint32_t>::max()));
}

// A path that has a tombstone but is in images again is left out, so it takes the ordinary ingest
// route. The set holds each path once however often the batch names it, and any failed chunk fails
// the whole lookup.
Expected<std::set<std::string>> tombstonedUncataloguedPaths(Connection& connection,
                                                            const std::vector<ImageMetadata>& records)
{
    std::set<std::string> tombstoned;
    for (std::size_t start = 0; start < records.size(); start += kTombstoneLookupChunk) {
        const std::size_t end = std::min(records.size(), start + kTombstoneLookupChunk);
        std::vector<SqlParam> params;
        for (std::size_t i = start; i < end; ++i)
            params.emplace_back(records[i].filePath);
        Expected<Rows> rows = connection.query(
            "SELECT t.file_path FROM removed_image_tombstone t WHERE t.file_path IN (" + placeholders(params.size()) +
                ") AND NOT EXISTS (SELECT 1 FROM images i WHERE i.file_path = t.file_path)",
            params);
        if (!rows.ok())
            return fail(rows.error());
        while (rows->next()) {
            Expected<std::string> path = rows->row().get<std::string>(0);
            if (!path.ok())
                return fail(path.error());
            tombstoned.insert(std::move(path).value());
        }
    }
    return tombstoned;
}

// Parks the returning records (first record of each path, in input order) in one transaction.
Status stageReturns(Connection& connection, const std::string& binding, const std::string& scanId,
                    const std::string& storedKey, const std::vector<ImageMetadata>& returns)
{
    // The delete, insert, check and cleanup below must succeed together: dropping an outdated
    // return without adding its replacement would lose it.
    if (Status begun = connection.execute("BEGIN TRANSACTION"); !begun.ok())
        return fail(begun.error());
    // Ends the transaction before reporting. The result of the rollback is ignored so that the
    // caller gets the error that caused it.
    const auto failed = [&](std::string text) -> Status {
        (void)connection.execute("ROLLBACK");
        return fail(std::move(text));
    };
    // The statements that follow join on ingest_bulk_staging instead of binding each record again.
    if (Status filled = ingest::fillBulkStaging(connection, returns); !filled.ok())
        return failed(filled.error());
    // Removes parked rows of this scan and source that no longer describe the file, such as one
    // parked with size 10 when the file now has 12, or one from an earlier removal. The insert
    // below then gives the path a new ticket, while an unchanged row stays and keeps its old one.
    // IS DISTINCT FROM is used where a value may be NULL: NULL against NULL counts as equal, and
    // NULL against a value as a change.
    if (Expected<uint64_t> dropped = connection.run(
            "DELETE FROM scan_pending_return p USING ingest_bulk_staging s, removed_image_tombstone t WHERE "
            "p.binding=? AND p.scan_id=? AND p.source_key=? AND p.file_path=s.file_path AND t.file_path=s.file_path "
            "AND (p.removed_at IS DISTINCT FROM t.removed_at OR p.file_size<>s.file_size OR "
            "p.created_timestamp<>s.created_timestamp OR p.modified_timestamp<>s.modified_timestamp OR "
            "p.file_name<>s.file_name OR p.file_extension IS DISTINCT FROM s.file_extension)",
            {binding, scanId, storedKey});
        !dropped.ok())
        return failed(dropped.error());
    // Adds only paths that still lack a parked row after the delete, so sending the same batch
    // again adds nothing.
    if (Expected<uint64_t> added = connection.run(
            // The ordered subquery makes nextval run in batch order, so tickets follow the batch.
            "INSERT INTO scan_pending_return (ticket,binding,scan_id,source_key,file_path,file_name,file_extension,"
            "file_size, created_timestamp,modified_timestamp,removed_at) SELECT nextval('scan_return_ticket_ids'),"
            "?1,?2,?3,q.file_path,q.file_name,q.file_extension,q.file_size,q.created_timestamp,q.modified_timestamp,"
            "q.removed_at FROM (SELECT s.ord,s.file_path,s.file_name,s.file_extension, s.file_size,"
            "s.created_timestamp,s.modified_timestamp,t.removed_at FROM ingest_bulk_staging s JOIN "
            "removed_image_tombstone t ON t.file_path=s.file_path WHERE NOT EXISTS (SELECT 1 FROM images i WHERE "
            "i.file_path=s.file_path) AND NOT EXISTS (SELECT 1 FROM scan_pending_return p WHERE p.binding=?1 AND "
            "p.scan_id=?2 AND p.source_key=?3 AND p.file_path=s.file_path) ORDER BY s.ord) q",
            {binding, scanId, storedKey});
        !added.ok())
        return failed(added.error());
    // Counts the batch's records that now have a parked row carrying the tombstone's present
    // removal time. This covers rows kept from before as well as new ones, so it can be compared
    // with the whole batch and not just with the number added.
    Expected<int64_t> parked = connection.queryValue<int64_t>(
        "SELECT count(*) FROM ingest_bulk_staging s JOIN scan_pending_return p ON p.file_path=s.file_path JOIN "
        "removed_image_tombstone t ON t.file_path=p.file_path AND t.removed_at=p.removed_at WHERE p.binding=? AND "
        "p.scan_id=? AND p.source_key=?",
        {binding, scanId, storedKey});
    if (!parked.ok())
        return failed(parked.error());
    // A record the insert passed over, for instance because its path is in images, leaves the
    // count short; the whole batch is then rolled back rather than reported as staged.
    if (*parked != static_cast<int64_t>(returns.size()))
        return failed("Could not verify all staged return tickets");
    // Cleared inside the transaction, so the commit leaves none of this batch's rows in the
    // staging table.
    if (Status cleared = connection.execute("DELETE FROM ingest_bulk_staging"); !cleared.ok())
        return failed(cleared.error());
    if (Status committed = connection.execute("COMMIT"); !committed.ok())
        return failed(committed.error());
    return {};
}

}  // namespace

// A well-formed key can still be refused here: the root must start with a slash and have no dot
// components, and the identity must not be empty. The root is returned as written, trailing slash
// included.
Expected<ScanSource> checkScanSource(std::string_view sourceKey)
{
    Expected<ScanSource> source = SourceKeyReader(sourceKey).read();
    if (!source.ok())
        return source;
    if (source->root.empty() || source->root.front() != '/' || source->identity.empty() ||
        hasDotComponent(components(source->root)))
        return fail("Expected an approved absolute source root and its stable identity");
    return source;
}

// Evens out the JSON spelling only: [ "/a" , "b" ] is stored as ["/a","b"]. The strings themselves
// are not altered.
std::string storedSourceKey(const ScanSource& source)
{
    return "[" + jsonString(source.root) + "," + jsonString(source.identity) + "]";
}

bool isExactPathInside(std::string_view path, std::string_view root)
{
    // At least one part stays, so the root "/" shrinks from two empty parts to one and then holds
    // every absolute path.
    std::vector<std::string_view> rootParts = components(root);
    while (rootParts.size() > 1 && rootParts.back().empty())
        rootParts.pop_back();  // "/Volumes/A/" names the same folder as "/Volumes/A"
    const std::vector<std::string_view> pathParts = components(path);
    // The path needs more parts than the root, so the root is not inside itself. The test also
    // protects std::equal below, which reads as many path parts as the root has.
    if (hasDotComponent(pathParts) || pathParts.size() <= rootParts.size())
        return false;
    return std::equal(rootParts.begin(), rootParts.end(), pathParts.begin());
}

Expected<std::optional<std::string>> currentScanReturnJob(Connection& connection, const std::string& incarnation,
                                                          const std::string& fileIdentity)
{
    Expected<Rows> rows = connection.query(
        "SELECT j.job_id FROM scan_worklist_jobs j JOIN scan_worklist_state s ON s.job_id=j.job_id WHERE "
        "j.incarnation=? AND NOT j.superseded AND s.key=? AND s.value=? ORDER BY j.created_order DESC LIMIT 1",
        {incarnation, "catalogFileIdentity", fileIdentity});
    if (!rows.ok())
        return fail(rows.error());
    // No matching job is a successful answer with an empty optional, which callers can tell from a
    // failed query.
    if (!rows->next())
        return std::optional<std::string>{};
    Expected<std::string> jobId = rows->row().get<std::string>(0);
    if (!jobId.ok())
        return fail(jobId.error());
    return std::optional<std::string>(std::move(jobId).value());
}

Expected<ScanNameBatchResult> ingestScanNamesImpl(Connection& connection, const std::string& binding,
                                                  const std::string& scanId, const std::string& sourceKey,
                                                  const std::vector<ImageMetadata>& records)
{
    Expected<ScanSource> source = checkScanSource(sourceKey);
    if (!source.ok())
        return fail(source.error());
    constexpr uint64_t kLargestSigned = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // One bad record refuses the whole batch before anything is written. Sizes must fit a signed
    // 64-bit integer. An empty batch passes if the scan ID is set.
    const bool exact = !scanId.empty() && std::all_of(records.begin(), records.end(), [&](const ImageMetadata& r) {
        return isExactPathInside(r.filePath, source->root) && r.fileSize <= kLargestSigned;
    });
    if (!exact)
        return fail("Scan names require a scan ID and exact paths inside the approved source");

    Expected<std::set<std::string>> tombstoned = tombstonedUncataloguedPaths(connection, records);
    if (!tombstoned.ok())
        return fail(tombstoned.error());

    // These count records, not paths. Three records of one tombstoned path with sizes 5, 5 and 6
    // give one parked return, two staged and one conflicting.
    uint64_t staged = 0;
    uint64_t conflicting = 0;
    std::vector<ImageMetadata> remaining;
    if (!tombstoned->empty()) {
        std::vector<ImageMetadata> returns;
        std::map<std::string, std::size_t> firstOfPath;
        for (const ImageMetadata& record : records) {
            if (tombstoned->count(record.filePath) == 0)
                continue;
            // Remembers an index because returns may move its elements as it grows. The first
            // record of a path is the one parked, and it then compares equal to itself and counts
            // as staged.
            const auto [place, inserted] = firstOfPath.try_emplace(record.filePath, returns.size());
            if (inserted)
                returns.push_back(record);
            const ImageMetadata& kept = returns[place->second];
            const bool sameFacts = kept.fileName == record.fileName && kept.fileExtension == record.fileExtension &&
                                   kept.fileSize == record.fileSize &&
                                   kept.createdTimestamp == record.createdTimestamp &&
                                   kept.modifiedTimestamp == record.modifiedTimestamp;
            ++(sameFacts ? staged : conflicting);
        }
        if (Status parked = stageReturns(connection, binding, scanId, storedSourceKey(*source), returns); !parked.ok())
            return fail(parked.error());
    }
    for (const ImageMetadata& record : records) {
        if (tombstoned->count(record.filePath) > 0)
            continue;
        ImageMetadata name = record;
        // An unset flag is treated like false: a still's date is dropped unless the flag says it
        // was read. Videos keep both fields as they came.
        if (!name.isVideo && name.captureDateWasRead != std::optional<bool>(true)) {
            name.captureDatetime.reset();
            name.captureDateWasRead = false;
        }
        remaining.push_back(std::move(name));
    }

    const IngestBulkResult bulk = ingestMetadataBulkImpl(connection, remaining);
    ScanNameBatchResult result{.insertedCount = bulk.insertedCount,
                               .imageIds = bulk.imageIds,
                               .alreadyPresentCount = bulk.alreadyPresentCount,
                               .stagedCount = clampCount(staged)};
    if (!bulk.ok) {
        result.errorMessage = bulk.errorMessage;
        // After a failed ingest every remaining name counts as unproved. The staged count stands,
        // because those rows are already committed.
        result.unprovedCount = clampCount(conflicting + remaining.size());
        return result;
    }
    result.ok = true;
    if (bulk.notInsertedCount == 0) {
        result.unprovedCount = clampCount(conflicting);
        return result;
    }
    std::vector<std::string> paths;
    for (const ImageMetadata& record : remaining)
        paths.push_back(record.filePath);
    // The ingest left some names out, so the catalogue is asked again which paths it lacks; only a
    // path it holds counts as already present.
    Expected<std::vector<std::string>> stillMissing = filterUncataloguedPathsImpl(connection, paths);
    if (!stillMissing.ok()) {
        // Without that answer nothing can be called present, so every name that was not inserted
        // is unproved: 10 remaining with 6 inserted gives 4, plus the conflicting ones.
        result.ok = false;
        result.errorMessage = stillMissing.error();
        result.alreadyPresentCount = 0;
        result.unprovedCount = clampCount(conflicting + remaining.size() - bulk.insertedCount);
        return result;
    }
    const uint64_t unproved = stillMissing->size();
    // With 10 remaining, 6 inserted and 1 still missing, 3 were already present. The comparison
    // comes first because the unsigned subtraction would wrap if the two counts together exceeded
    // the batch.
    const uint64_t proved = remaining.size() > unproved + bulk.insertedCount
                                ? remaining.size() - unproved - bulk.insertedCount
                                : 0;
    result.alreadyPresentCount = clampCount(proved);
    result.unprovedCount = clampCount(conflicting + unproved);
    return result;
}

}  // namespace ovelmere::core
