/*
 * Keeps the folder queue of a resumable directory walk in database tables, scoped by the job id in
 * Context. A root is seeded once, claims lease its ready folders under a generation, the entries
 * found are stored as candidates and child folders, and sealing marks a folder complete; child
 * folders become rows of the same queue. Work on a leased folder first proves that the stored row
 * still carries the same generation, so a caller whose folder was claimed again under another one
 * is refused. Blocked folders leave the queue until they are retried, and their reasons are kept
 * for reporting.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "saved_work/ScanWorklistStore.h"
#include "sql/StagedRows.h"

namespace ovelmere::core::scan_worklist {
namespace {

using Outcome = ScanWorklistOutcome;
using Operation = ScanWorklistOperation;

// Bounds the seeds of a root and, separately, the candidates and the children of one folder in one
// call. In stageAndSeal it applies to each folder, not to the whole set.
constexpr size_t kBatchLimit = 512;
// Folders one claim may lease: a claim reads the readiness of every folder of the root, and a
// walk waits for its writes to end before each claim, so it takes many at once (several sets).
constexpr size_t kClaimLimit = 16384;
// Limits only the listed paths and reasons; the count returned beside them covers every matching
// folder.
constexpr int kBlockedSamples = 40;

// The text supplies the FROM part of a query and has to bind the folder row to the alias d, which
// the conditions appended after it rely on.
std::string directorySource()
{
    return std::string(kDirectorySource);
}

// Claims, the unfinished test and the blocked report all append this same condition, so a folder
// it excludes is neither leased nor reported by them.
std::string readiness()
{
    return std::string(kReadiness);
}

// Refuses unless the stored row still matches the lease exactly and is enumerating.
Status checkLease(Context& context, const api::ScanWorklistDirectory& directory)
{
    // All lease fields are compared, not just the id. A later claim overwrites the generation, and
    // sealing or blocking changes the state, so either one makes an older lease fail here.
    Expected<bool> held = context.connection.queryValue<bool>(
        "SELECT EXISTS(SELECT 1 FROM scan_worklist_directories WHERE job_id=? AND id=? AND\n"
        "         root=? AND path=? AND depth=? AND generation=? AND state='enumerating')",
        {context.jobId, directory.id, directory.root, directory.path, directory.depth, directory.generation});
    if (!held.ok())
        return fail(ioFailure(held.error()));
    if (!*held)
        return fail("The discovery checkpoint lease is stale.");
    return {};
}

// Keeps empty pieces and returns at least one: "/a//b" gives "", "a", "" and "b". The pieces are
// views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t slash = text.find('/', start);
        pieces.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return pieces;
        start = slash + 1;
    }
}

// The names of a path with empty and "." pieces dropped.
std::vector<std::string_view> names(std::string_view path)
{
    // A ".." piece is kept as a name. Since holds refuses ".." in an entry, a directory spelled
    // with one matches no entry at all.
    std::vector<std::string_view> kept;
    for (std::string_view piece : split(path))
        if (!piece.empty() && piece != ".")
            kept.push_back(piece);
    return kept;
}

// Gives write failures the same ioFailure wrapping as the reads; on success the value is the
// number of rows changed.
Expected<uint64_t> run(Context& context, const std::string& sql, const std::vector<SqlParam>& params)
{
    Expected<uint64_t> changed = context.connection.run(sql, params);
    if (!changed.ok())
        return fail(ioFailure(changed.error()));
    return changed;
}

// The scratch tables a set of folders is staged through, in the caller's transaction. A
// multi-row VALUES statement cost its parse and the binding of every value, tens of
// microseconds a row; the appender fills a scratch table for a fraction of that, and one
// INSERT ... SELECT moves the rows with the same conflict rule.
constexpr std::string_view kStagedCandidates = "scan_worklist_staged_candidates";
constexpr std::string_view kStagedChildren = "scan_worklist_staged_children";
// The set's folders with their leases and the identities they record as visited.
constexpr std::string_view kStagedFolders = "scan_worklist_staged_folders";
// Must agree in order and number with the seven values stageAndSeal appends for each folder.
constexpr std::string_view kStagedFolderColumns =
    "ord BIGINT, id BIGINT, root VARCHAR, path VARCHAR, depth INTEGER, generation VARCHAR, identity VARCHAR";
// The ids of the folders a claim leases.
constexpr std::string_view kClaimedFolders = "scan_worklist_claimed_folders";

// Stages `values` (`columnCount` a row) into `table` and runs `insert`, which reads it, with
// `params`; nothing runs for no rows.
Status insertStagedRows(Context& context, std::string_view table, std::string_view columns, size_t columnCount,
                        const std::vector<SqlParam>& values, const std::string& insert, const std::vector<SqlParam>& params)
{
    if (values.empty())
        return {};
    if (Status staged = stageRows(context.connection, table, columns, columnCount, values); !staged.ok())
        return fail(ioFailure(staged.error()));
    Expected<uint64_t> inserted = run(context, insert, params);
    if (!inserted.ok())
        return fail(inserted.error());
    // Reached only after the insert succeeded; an earlier error returns with the scratch table
    // still there and leaves it to the enclosing transaction.
    if (Status dropped = dropStagedRows(context.connection, table); !dropped.ok())
        return fail(ioFailure(dropped.error()));
    return {};
}

// entryLiesInDirectory for many entries of one directory, whose names are split once.
class DirectoryEntryTest {
public:
    // Only an absolute directory is valid. Its spelling is normalised by names, so "/a//b/." and
    // "/a/b" accept the same entries, and "/" has no names at all. The names are views, so the
    // directory string must outlive this object.
    explicit DirectoryEntryTest(std::string_view directory)
        : m_valid(!directory.empty() && directory.front() == '/'), m_names(names(directory))
    {
    }

    // Accepts direct children only. For "/a/b", the entry "/a/b/c.jpg" matches two names and ends
    // on its third piece, so it is accepted; "/a/b" ends after one match, "/a/b/c/d" has a name
    // too many, and "/a/bc/d" differs at the second name.
    bool holds(std::string_view entry) const
    {
        if (!m_valid || entry.empty() || entry.front() != '/' || entry.back() == '/')
            return false;
        // Past the leading "/", every piece is a name (none empty, "." or ".."); all but the
        // last are the parent's names.
        size_t matched = 0;
        size_t start = 1;
        while (true) {
            const size_t slash = entry.find('/', start);
            const std::string_view piece =
                entry.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (piece.empty() || piece == "." || piece == "..")
                return false;
            // The last piece is the entry's own name, so all the directory's names must have been
            // matched before it.
            if (slash == std::string_view::npos)
                return matched == m_names.size();
            // The size is tested first so that m_names is not indexed past its end when the entry
            // lies deeper than the directory.
            if (matched == m_names.size() || m_names[matched] != piece)
                return false;
            ++matched;
            start = slash + 1;
        }
    }

private:
    bool m_valid;
    // Views into the string given to the constructor, not copies.
    std::vector<std::string_view> m_names;
};

}  // namespace

// Splits the directory on each call; checkStaging builds one DirectoryEntryTest instead because it
// tests many entries against the same folder.
bool entryLiesInDirectory(std::string_view entry, std::string_view directory)
{
    return DirectoryEntryTest(directory).holds(entry);
}

// Runs once for each root of a job: the marker stored at the end turns later calls into a success
// that inserts nothing, even if they bring other paths. That lets a resumed walk seed again
// without adding its starting folders twice.
Expected<ScanWorklistOutcome> seed(Context& context, const Operation::Seed& operation)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        const std::string seedKey = "seed:" + operation.root;
        Expected<std::optional<std::string>> seeded = readState(context, seedKey);
        if (!seeded.ok())
            return fail(seeded.error());
        if (*seeded)
            return Outcome{Outcome::Done{}};
        if (operation.paths.size() > kBatchLimit)
            return fail("Too many saved discovery seeds.");
        for (const auto& path : operation.paths) {
            Expected<uint64_t> inserted = run(context,
                "INSERT INTO scan_worklist_directories(job_id,root,path,depth) VALUES(?,?,?,?)",
                {context.jobId, operation.root, path.path, path.depth});
            if (!inserted.ok())
                return fail(inserted.error());
        }
        // Written in the same transaction as the folders, so the marker and the rows it vouches
        // for stand or fall together. An empty path list still marks the root as seeded.
        if (Status written = writeState(context, seedKey, "true"); !written.ok())
            return fail(written.error());
        return Outcome{Outcome::Done{}};
    });
}

// Leases the ready folder with the lowest id. Rows already enumerating qualify too, which is how
// an interrupted folder is taken up again; it also means a repeated call can return the same
// folder until that folder is sealed or blocked.
Expected<ScanWorklistOutcome> claim(Context& context, const Operation::Claim& operation)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        if (operation.generation.empty())
            return fail("The discovery checkpoint has no generation.");
        Expected<Rows> rows = context.connection.query(
            "SELECT d.id,d.path,d.depth,d.generation IS NOT NULL " + directorySource() +
                "\n                    WHERE d.job_id=? AND d.root=? AND d.state IN ('pending','enumerating')\n"
                "                      AND " + readiness() + " ORDER BY d.id LIMIT 1",
            {context.jobId, operation.root});
        if (!rows.ok())
            return fail(ioFailure(rows.error()));
        // An empty Directory outcome tells the caller that nothing can be claimed now, which is
        // not an error.
        if (!rows->next())
            return Outcome{Outcome::Directory{}};
        RowReader read(rows->row());
        api::ScanWorklistDirectory directory{read.get<int64_t>(0), operation.root, read.get<std::string>(1),
            static_cast<int32_t>(read.get<int64_t>(2)), operation.generation};
        // Read before the update below replaces the generation. True means the folder was leased
        // earlier and may still own rows from that lease, which cleanAbandoned removes.
        const bool hadGeneration = read.get<bool>(3);
        // One check covers the four reads above, so no lease is written from a row that could not
        // be read.
        if (!read.ok())
            return fail(ioFailure(read.error()));
        // Storing the new generation is what ends an older lease, since checkLease compares it
        // with the one its caller holds.
        Expected<uint64_t> claimed = run(context,
            "UPDATE scan_worklist_directories SET state='enumerating',generation=?\n                        WHERE job_id=? "
            "AND id=?",
            {operation.generation, context.jobId, directory.id});
        if (!claimed.ok())
            return fail(claimed.error());
        return Outcome{Outcome::Directory{std::move(directory), hadGeneration}};
    });
}

// The batch form of claim: it reads up to limit ready folders in id order, then leases them all
// with one update.
Expected<ScanWorklistOutcome> claimMany(Context& context, const Operation::ClaimMany& operation)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        if (operation.generation.empty())
            return fail("The discovery checkpoint has no generation.");
        // The limit goes into the query as text rather than as a parameter, after this check has
        // confined it to 1 through kClaimLimit.
        if (operation.limit < 1 || operation.limit > kClaimLimit)
            return fail("Invalid discovery claim size.");
        // Folders still leased under `held` belong to the caller, which claims ahead while it
        // works on them; an abandoned lease of any other generation is taken up again.
        if (!operation.held.empty() && operation.held == operation.generation)
            return fail("A discovery claim cannot hold the generation it leases.");
        // With held "g1" and generation "g2", a folder enumerating under "g1" is skipped and one
        // left under "g0" is taken. IS NOT DISTINCT FROM yields false for a NULL generation, where
        // a plain equals would yield NULL and drop the row from the result.
        Expected<Rows> rows = context.connection.query(
            "SELECT d.id,d.path,d.depth,d.generation IS NOT NULL " + directorySource() +
                "\n                    WHERE d.job_id=? AND d.root=? AND d.state IN ('pending','enumerating')\n"
                "                      AND NOT (d.state='enumerating' AND d.generation IS NOT DISTINCT FROM ?)\n"
                "                      AND " + readiness() + " ORDER BY d.id LIMIT " + std::to_string(operation.limit),
            {context.jobId, operation.root, operation.held});
        if (!rows.ok())
            return fail(ioFailure(rows.error()));
        Outcome::Directories claimed;
        while (rows->next()) {
            RowReader read(rows->row());
            api::ScanWorklistDirectory directory{read.get<int64_t>(0), operation.root, read.get<std::string>(1),
                static_cast<int32_t>(read.get<int64_t>(2)), operation.generation};
            const bool hadGeneration = read.get<bool>(3);
            if (!read.ok())
                return fail(ioFailure(read.error()));
            // These ids are a subset of the claimed folders, which all go into directories as
            // well; the list only marks those that had an earlier lease.
            if (hadGeneration)
                claimed.needingCleanup.push_back(directory.id);
            claimed.directories.push_back(std::move(directory));
        }
        // Nothing is ready, so both lists go back empty and no update runs.
        if (claimed.directories.empty())
            return Outcome{std::move(claimed)};
        std::vector<SqlParam> ids;
        for (const auto& directory : claimed.directories)
            ids.emplace_back(directory.id);
        // The ids travel through a scratch table so that a claim of thousands of folders needs one
        // statement with only two parameters, bound in the order generation, then job id.
        if (Status leased = insertStagedRows(context, kClaimedFolders, "id BIGINT", 1, ids,
                "UPDATE scan_worklist_directories SET state='enumerating',generation=?\n"
                "    WHERE job_id=? AND id IN (SELECT id FROM temp.main." + std::string(kClaimedFolders) + ")",
                {operation.generation, context.jobId});
            !leased.ok())
            return fail(leased.error());
        return Outcome{std::move(claimed)};
    });
}

// Deletes what earlier leases of a folder left behind, at most 512 candidates and 512 child
// folders a call, and returns how many rows went. With 1200 old candidates and 10 old children,
// successive calls return 522, 512, 176 and 0, so a caller can repeat until it gets 0.
Expected<ScanWorklistOutcome> cleanAbandoned(Context& context, const Operation::CleanAbandoned& operation)
{
    const auto& d = operation.directory;
    return inTransaction(context, [&]() -> Expected<Outcome> {
        // The deletes spare only rows of the generation passed in, so it must first be shown to be
        // the current one; a stale caller would otherwise delete the rows of the lease that
        // replaced its own.
        if (Status lease = checkLease(context, d); !lease.ok())
            return fail(lease.error());
        Expected<uint64_t> candidates = run(context,
            "DELETE FROM scan_worklist_candidates WHERE job_id=? AND id IN\n                 (SELECT id FROM "
            "scan_worklist_candidates WHERE job_id=? AND directory_id=? AND generation<>? LIMIT 512)",
            {context.jobId, context.jobId, d.id, d.generation});
        if (!candidates.ok())
            return fail(candidates.error());
        // Child folders record the lease they were found under in parent_generation, so this
        // compares that column and not the child's own generation.
        Expected<uint64_t> children = run(context,
            "DELETE FROM scan_worklist_directories WHERE job_id=? AND id IN\n                 (SELECT id FROM "
            "scan_worklist_directories WHERE job_id=? AND parent=? AND parent_generation<>? LIMIT 512)",
            {context.jobId, context.jobId, d.id, d.generation});
        if (!children.ok())
            return fail(children.error());
        return Outcome{Outcome::Number{static_cast<int64_t>(*candidates + *children)}};
    });
}

namespace {

// The bounds and the parent test of one staging call; nothing is written.
Status checkStaging(const api::ScanWorklistDirectory& d, const std::vector<api::ScanWorklistCandidate>& candidates,
                    const std::vector<api::ScanWorklistChild>& children)
{
    // Both callers run these checks before opening their transaction, so an oversized batch or a
    // stray path is refused without touching the database.
    if (candidates.size() > kBatchLimit || children.size() > kBatchLimit)
        return fail("The scan staging batch exceeded its bound.");
    auto escaped = [&](const std::string& path) {
        return fail("A discovery entry escaped its parent directory: " + path + " (expected " + d.path + ").");
    };
    const DirectoryEntryTest inDirectory(d.path);
    for (const auto& candidate : candidates)
        if (!inDirectory.holds(candidate.path))
            return escaped(candidate.path);
    for (const auto& child : children)
        if (!inDirectory.holds(child.path))
            return escaped(child.path);
    return {};
}

// Inserts a folder's candidates and child folders; the caller holds the transaction and the lease.
Status insertStaged(Context& context, const api::ScanWorklistDirectory& d,
                    const std::vector<api::ScanWorklistCandidate>& candidates,
                    const std::vector<api::ScanWorklistChild>& children)
{
    // A VALUES list needs at least one row, so an empty list must skip the statement.
    if (!candidates.empty()) {
        std::string rows;
        std::vector<SqlParam> params;
        for (const auto& candidate : candidates) {
            // Adds one group of six placeholders, with a comma before all but the first. The six
            // values appended next must follow the column order of the INSERT.
            rows += (rows.empty() ? "(" : ",(") + questionMarks(6) + ")";
            params.insert(params.end(), {context.jobId, d.id, d.generation, candidate.path, candidate.payload,
                                            candidate.placeholder});
        }
        // Staging the same path again under the same lease keeps the first row and its payload, so
        // a repeated batch adds no duplicates.
        Expected<uint64_t> staged = run(context,
            "INSERT INTO scan_worklist_candidates(job_id,directory_id,generation,path,payload,placeholder)\n"
            "                        VALUES " + rows + " ON CONFLICT(job_id,directory_id,generation,path) DO NOTHING",
            params);
        if (!staged.ok())
            return fail(staged.error());
    }
    if (!children.empty()) {
        std::string rows;
        std::vector<SqlParam> params;
        for (const auto& child : children) {
            rows += (rows.empty() ? "(" : ",(") + questionMarks(6) + ")";
            params.insert(params.end(), {context.jobId, d.root, child.path, child.depth, d.id, d.generation});
        }
        // The key includes the parent and its generation, so a path found again under a newer
        // lease gets its own row, and the older one stays until cleanAbandoned removes it.
        Expected<uint64_t> staged = run(context,
            "INSERT INTO scan_worklist_directories(job_id,root,path,depth,parent,parent_generation)\n"
            "                        VALUES " + rows +
                " ON CONFLICT(job_id,root,path,parent,parent_generation) DO NOTHING",
            params);
        if (!staged.ok())
            return fail(staged.error());
    }
    return {};
}

// Records the folder's identity as visited and marks it complete; the caller holds the transaction.
Status markSealed(Context& context, const api::ScanWorklistDirectory& d, const std::optional<std::string>& identity)
{
    // A folder without an identity is still completed, but wasVisited has nothing to find for it.
    if (identity) {
        Expected<uint64_t> visited = run(context, "INSERT INTO scan_worklist_visited VALUES(?,?,?) ON CONFLICT DO NOTHING",
            {context.jobId, d.root, *identity});
        if (!visited.ok())
            return fail(visited.error());
    }
    Expected<uint64_t> sealed =
        run(context, "UPDATE scan_worklist_directories SET state='complete' WHERE job_id=? AND id=?", {context.jobId, d.id});
    if (!sealed.ok())
        return fail(sealed.error());
    return {};
}

// One payload is kept for each job and root, and a new one replaces the old instead of being added
// to it, so callers pass the full figures each time.
Status writeMetrics(Context& context, const std::string& root, const std::string& metrics)
{
    Expected<uint64_t> written = run(context,
        "INSERT INTO scan_worklist_root_metrics VALUES(?,?,?)\n                        ON CONFLICT(job_id,root) DO "
        "UPDATE SET payload=excluded.payload",
        {context.jobId, root, metrics});
    if (!written.ok())
        return fail(written.error());
    return {};
}

}  // namespace

// Stores part of a folder's entries and leaves it enumerating, so further batches and finally seal
// can follow under the same lease.
Expected<ScanWorklistOutcome> stage(Context& context, const Operation::Stage& operation)
{
    const auto& d = operation.directory;
    if (Status checked = checkStaging(d, operation.candidates, operation.children); !checked.ok())
        return fail(checked.error());
    return inTransaction(context, [&]() -> Expected<Outcome> {
        if (Status lease = checkLease(context, d); !lease.ok())
            return fail(lease.error());
        if (Status staged = insertStaged(context, d, operation.candidates, operation.children); !staged.ok())
            return fail(staged.error());
        return Outcome{Outcome::Done{}};
    });
}

namespace {

// Every folder of the set still holds its lease exactly: the set's rows, staged in
// `kStagedFolders`, are matched against the stored ones in one read.
Status checkLeases(Context& context, size_t folderCount)
{
    // Each staged folder has a different id, so the count reaches the size of the set only if all
    // of them match. If one of three was claimed again, the count is 2 and the whole set is
    // refused.
    Expected<int64_t> held = context.connection.queryValue<int64_t>(
        "SELECT count(*) FROM temp.main." + std::string(kStagedFolders) +
            " s\n    JOIN scan_worklist_directories d ON d.id=s.id AND d.root=s.root AND d.path=s.path AND\n"
            "        d.depth=s.depth AND d.generation=s.generation\n    WHERE d.job_id=? AND d.state='enumerating'",
        {context.jobId});
    if (!held.ok())
        return fail(ioFailure(held.error()));
    if (*held != static_cast<int64_t>(folderCount))
        return fail("The discovery checkpoint lease is stale.");
    return {};
}

// Whether a stored row may share a key with the rows of a set whose folders' ids lie from
// `lowest` to `highest`: only a row of one of its folders can (a candidate's folder, a child
// folder's parent, both in the key), and a walk writes a folder's rows with the write that
// completes it, so a set meets one only where a folder was staged on its own under the same
// lease. Rows of any folder in the range count, so the answer may be a false alarm, never a
// miss; the inserts skip their conflict rule, and its search of the stored keys, on a no.
Expected<bool> mayMeetStoredRows(Context& context, int64_t lowest, int64_t highest)
{
    // For folders 4 and 9, a candidate stored under folder 6 also answers yes; the only cost is
    // that the inserts keep their conflict rule.
    Expected<bool> found = context.connection.queryValue<bool>(
        "SELECT EXISTS(SELECT 1 FROM scan_worklist_candidates WHERE directory_id BETWEEN ? AND ?)\n"
        "    OR EXISTS(SELECT 1 FROM scan_worklist_directories WHERE parent BETWEEN ? AND ?)",
        {lowest, highest, lowest, highest});
    if (!found.ok())
        return fail(ioFailure(found.error()));
    return found;
}

}  // namespace

// Stores the entries of several folders and completes those folders in one transaction. Checking,
// removing duplicates and building the rows happen before it opens; inside it the leases are
// proved before anything is inserted into the worklist tables, and one stale lease fails the set.
Expected<ScanWorklistOutcome> stageAndSeal(Context& context, const Operation::StageAndSeal& operation)
{
    // The code below takes the lowest and highest id and the last folder, so it needs at least
    // one. The metrics are not written for an empty set.
    if (operation.folders.empty())
        return Outcome{Outcome::Done{}};
    // Ordered, so its ends also give the id range passed to mayMeetStoredRows.
    std::set<int64_t> ids;
    for (const auto& folder : operation.folders) {
        if (Status checked = checkStaging(folder.directory, folder.candidates, folder.children); !checked.ok())
            return fail(checked.error());
        // Repeated paths are only removed within one entry of the set. A folder listed twice could
        // bring the same key twice, and the insert may run without a conflict rule to absorb it.
        if (!ids.insert(folder.directory.id).second)
            return fail("A discovery folder was written twice in one batch.");
    }
    // The rows of the whole set in order; a row whose key came earlier in the set is left out
    // here, as the conflict rule leaves out one already stored. The key of a candidate or child
    // folder holds its folder's id, so only rows of the same folder can share one.
    std::vector<SqlParam> candidates;
    std::vector<SqlParam> children;
    std::vector<SqlParam> sealed;
    size_t candidateCount = 0;
    size_t childCount = 0;
    for (const auto& folder : operation.folders) {
        candidateCount += folder.candidates.size();
        childCount += folder.children.size();
    }
    // Candidates and children take six values a row and folders seven, the same column counts
    // given when the rows are staged.
    candidates.reserve(6 * candidateCount);
    children.reserve(6 * childCount);
    sealed.reserve(7 * operation.folders.size());
    // Holds views of the paths in operation, which outlives this set, so no path is copied for the
    // duplicate test.
    std::unordered_set<std::string_view> folderKeys;
    std::set<std::pair<std::string_view, std::string_view>> visitedKeys;
    // Runs on through all three row lists; only the relative order within each list matters, as
    // the inserts sort by it.
    int64_t order = 0;
    // The fold appends its arguments from left to right, so the order written at each call is the
    // column order of the scratch table.
    const auto append = [](std::vector<SqlParam>& rows, auto&&... values) { (rows.emplace_back(values), ...); };
    for (const auto& folder : operation.folders) {
        const auto& d = folder.directory;
        folderKeys.clear();
        for (const auto& candidate : folder.candidates)
            if (folderKeys.insert(candidate.path).second)
                append(candidates, ++order, d.id, d.generation, candidate.path, candidate.payload,
                       candidate.placeholder);
        // Cleared again because candidates and children go to different tables: a path present in
        // both lists is kept in both.
        folderKeys.clear();
        for (const auto& child : folder.children)
            if (folderKeys.insert(child.path).second)
                append(children, ++order, d.root, child.path, child.depth, d.id, d.generation);
        // The identity is left out (NULL) where an earlier folder of the set recorded it.
        const bool firstVisit = folder.identity && visitedKeys.emplace(d.root, *folder.identity).second;
        // Every folder gets a row, even without an identity to record, because this list also
        // drives the lease check and the final update.
        append(sealed, ++order, d.id, d.root, d.path, d.depth, d.generation,
               firstVisit ? SqlParam(*folder.identity) : SqlParam());
    }
    return inTransaction(context, [&]() -> Expected<Outcome> {
        // Comes first because checkLeases, the visited insert and the completing update all read
        // this table.
        if (Status staged = stageRows(context.connection, kStagedFolders, kStagedFolderColumns, 7, sealed); !staged.ok())
            return fail(ioFailure(staged.error()));
        if (Status lease = checkLeases(context, operation.folders.size()); !lease.ok())
            return fail(lease.error());
        Expected<bool> mayConflict = mayMeetStoredRows(context, *ids.begin(), *ids.rbegin());
        if (!mayConflict.ok())
            return fail(mayConflict.error());
        // Gives the whole conflict clause or an empty string, so the statements below end either
        // in a rule for their key or right after ORDER BY.
        const auto onConflict = [&](std::string_view rule) {
            return *mayConflict ? "\n    ON CONFLICT" + std::string(rule) + " DO NOTHING" : std::string();
        };
        // The job id is the same for all rows, so it is bound once in the SELECT instead of being
        // staged with each row.
        if (Status staged = insertStagedRows(context, kStagedCandidates,
                "ord BIGINT, directory_id BIGINT, generation VARCHAR, path VARCHAR, payload VARCHAR, placeholder BOOLEAN",
                6, candidates,
                "INSERT INTO scan_worklist_candidates(job_id,directory_id,generation,path,payload,placeholder)\n"
                "    SELECT ?,directory_id,generation,path,payload,placeholder FROM temp.main." +
                    std::string(kStagedCandidates) +
                    " ORDER BY ord" + onConflict("(job_id,directory_id,generation,path)"),
                {context.jobId});
            !staged.ok())
            return fail(staged.error());
        // Each child records the folder and generation it was found under, which lets
        // cleanAbandoned tell it from the children of an earlier lease.
        if (Status staged = insertStagedRows(context, kStagedChildren,
                "ord BIGINT, root VARCHAR, path VARCHAR, depth INTEGER, parent BIGINT, parent_generation VARCHAR", 6,
                children,
                "INSERT INTO scan_worklist_directories(job_id,root,path,depth,parent,parent_generation)\n"
                "    SELECT ?,root,path,depth,parent,parent_generation FROM temp.main." + std::string(kStagedChildren) +
                    " ORDER BY ord" + onConflict("(job_id,root,path,parent,parent_generation)"),
                {context.jobId});
            !staged.ok())
            return fail(staged.error());
        const std::string folders = "temp.main." + std::string(kStagedFolders);
        // The conflict rule stays whatever mayMeetStoredRows answered, since that test does not
        // look at this table and an earlier set may have recorded the same identity.
        Expected<uint64_t> recorded = run(context,
            "INSERT INTO scan_worklist_visited SELECT ?,root,identity FROM " + folders +
                " WHERE identity IS NOT NULL ON CONFLICT DO NOTHING",
            {context.jobId});
        if (!recorded.ok())
            return fail(recorded.error());
        // Sharing a transaction with the inserts means a folder is not left complete without its
        // entries; a complete folder is not claimed again, so they would not be found later.
        Expected<uint64_t> completed = run(context,
            "UPDATE scan_worklist_directories SET state='complete' WHERE job_id=? AND id IN (SELECT id FROM " + folders + ")",
            {context.jobId});
        if (!completed.ok())
            return fail(completed.error());
        if (Status dropped = dropStagedRows(context.connection, kStagedFolders); !dropped.ok())
            return fail(ioFailure(dropped.error()));
        // There is one metrics payload for the whole set, stored under the root of its last
        // folder.
        if (Status written = writeMetrics(context, operation.folders.back().directory.root, operation.metrics);
            !written.ok())
            return fail(written.error());
        return Outcome{Outcome::Done{}};
    });
}

// An identity counts as visited only within the same job and root; the same folder reached from
// another root answers false.
Expected<ScanWorklistOutcome> wasVisited(Context& context, const Operation::WasVisited& operation)
{
    Expected<bool> visited = context.connection.queryValue<bool>(
        "SELECT EXISTS(SELECT 1 FROM scan_worklist_visited WHERE job_id=? AND root=? AND identity=?)",
        {context.jobId, operation.root, operation.identity});
    if (!visited.ok())
        return fail(ioFailure(visited.error()));
    return Outcome{Outcome::Flag{*visited}};
}

// Finishes a folder whose entries were stored through stage. Once it is complete the lease check
// no longer passes, so a second seal or a late stage for it is refused as stale.
Expected<ScanWorklistOutcome> seal(Context& context, const Operation::Seal& operation)
{
    const auto& d = operation.directory;
    return inTransaction(context, [&]() -> Expected<Outcome> {
        if (Status lease = checkLease(context, d); !lease.ok())
            return fail(lease.error());
        if (Status written = writeMetrics(context, d.root, operation.metrics); !written.ok())
            return fail(written.error());
        if (Status sealed = markSealed(context, d, operation.identity); !sealed.ok())
            return fail(sealed.error());
        return Outcome{Outcome::Done{}};
    });
}

// Completes a whole root at once, without any lease. Pending, enumerating and blocked folders all
// become complete, so leases still held on that root fail their next check.
Expected<ScanWorklistOutcome> recordDriveWalked(Context& context, const Operation::RecordDriveWalked& operation)
{
    return inTransaction(context, [&]() -> Expected<Outcome> {
        // A root with no row at depth 0 is left alone: the call succeeds, but neither metrics nor
        // states are written.
        Expected<bool> seeded = context.connection.queryValue<bool>(
            "SELECT EXISTS(SELECT 1 FROM scan_worklist_directories WHERE job_id=? AND root=? AND depth=0)",
            {context.jobId, operation.root});
        if (!seeded.ok())
            return fail(ioFailure(seeded.error()));
        if (!*seeded)
            return Outcome{Outcome::Done{}};
        if (Status written = writeMetrics(context, operation.root, operation.metrics); !written.ok())
            return fail(written.error());
        Expected<uint64_t> completed = run(
            context, "UPDATE scan_worklist_directories SET state='complete' WHERE job_id=? AND root=? AND state<>'complete'",
            {context.jobId, operation.root});
        if (!completed.ok())
            return fail(completed.error());
        return Outcome{Outcome::Done{}};
    });
}

// Takes a folder out of the queue, as claims select only pending and enumerating rows, until
// retryBlocked returns it. Its generation stays in place, so the next claim reports an earlier
// lease and its leftover rows can be cleaned.
Expected<ScanWorklistOutcome> block(Context& context, const Operation::Block& operation)
{
    const auto& d = operation.directory;
    return inTransaction(context, [&]() -> Expected<Outcome> {
        if (Status lease = checkLease(context, d); !lease.ok())
            return fail(lease.error());
        Expected<uint64_t> blocked =
            run(context, "UPDATE scan_worklist_directories SET state='blocked' WHERE job_id=? AND id=?", {context.jobId, d.id});
        if (!blocked.ok())
            return fail(blocked.error());
        // For folder 42 the key is "blocked:42". blockedDirectories builds the same key in SQL, so
        // the two spellings must change together.
        if (Status written = writeState(context, "blocked:" + std::to_string(d.id), operation.reason); !written.ok())
            return fail(written.error());
        return Outcome{Outcome::Done{}};
    });
}

// Only the state is reset. The stored reason remains, so blockedDirectories goes on listing the
// folder while it is pending or enumerating. A single statement does the work, so no transaction
// is opened here.
Expected<ScanWorklistOutcome> retryBlocked(Context& context, const Operation::RetryBlocked& operation)
{
    Expected<uint64_t> reset = run(context,
        "UPDATE scan_worklist_directories SET state='pending' WHERE job_id=? AND root=? AND state='blocked'",
        {context.jobId, operation.root});
    if (!reset.ok())
        return fail(reset.error());
    return Outcome{Outcome::Done{}};
}

// Anything ready that is not complete counts, blocked folders included, so a root with a blocked
// folder stays unfinished even when there is nothing left to claim.
Expected<bool> hasUnfinishedDiscovery(Context& context, const std::string& root)
{
    Expected<bool> unfinished = context.connection.queryValue<bool>(
        "SELECT EXISTS(SELECT 1 " + directorySource() + " WHERE d.job_id=? AND d.root=?\n"
        "                   AND d.state<>'complete' AND " + readiness() + ")",
        {context.jobId, root});
    if (!unfinished.ok())
        return fail(ioFailure(unfinished.error()));
    return unfinished;
}

Expected<ScanWorklistOutcome> hasUnfinished(Context& context, const Operation::HasUnfinished& operation)
{
    Expected<bool> unfinished = hasUnfinishedDiscovery(context, operation.root);
    if (!unfinished.ok())
        return fail(unfinished.error());
    return Outcome{Outcome::Flag{*unfinished}};
}

Expected<ScanWorklistOutcome> blockedDirectories(Context& context, const Operation::BlockedDirectories& operation)
{
    // The count and the samples share this text, so both describe the same folders. The LEFT JOIN
    // keeps a blocked folder that has no stored reason, while the s.key test brings in folders
    // that were blocked before and are now waiting or being read again.
    const std::string filter = directorySource() +
        "\n                LEFT JOIN scan_worklist_state s ON s.job_id=d.job_id AND s.key='blocked:' || d.id\n"
        "                WHERE d.job_id=? AND d.root=? AND d.state IN ('blocked','pending','enumerating')\n"
        "                    AND (d.state='blocked' OR s.key IS NOT NULL) AND " + readiness();
    Expected<int64_t> count = context.connection.queryValue<int64_t>("SELECT count(*) " + filter, {context.jobId, operation.root});
    if (!count.ok())
        return fail(ioFailure(count.error()));
    // A missing reason is read as an empty string instead of NULL. With 100 matching folders the
    // answer holds the count 100 and the 40 with the lowest ids.
    Expected<Rows> rows = context.connection.query(
        "SELECT d.path,coalesce(s.value,'') " + filter + " ORDER BY d.id LIMIT " + std::to_string(kBlockedSamples),
        {context.jobId, operation.root});
    if (!rows.ok())
        return fail(ioFailure(rows.error()));
    Outcome::BlockedDirectories answer{*count, {}};
    while (rows->next()) {
        RowReader read(rows->row());
        api::ScanWorklistBlocked blocked{read.get<std::string>(0), read.get<std::string>(1)};
        if (!read.ok())
            return fail(ioFailure(read.error()));
        answer.samples.push_back(std::move(blocked));
    }
    return Outcome{std::move(answer)};
}

// Returns the payload exactly as writeMetrics stored it; a root without one gives an empty State,
// not an error.
Expected<ScanWorklistOutcome> metrics(Context& context, const Operation::Metrics& operation)
{
    Expected<Rows> rows = context.connection.query(
        "SELECT payload FROM scan_worklist_root_metrics WHERE job_id=? AND root=?", {context.jobId, operation.root});
    if (!rows.ok())
        return fail(ioFailure(rows.error()));
    if (!rows->next())
        return Outcome{Outcome::State{}};
    Expected<std::string> payload = rows->row().get<std::string>(0);
    if (!payload.ok())
        return fail(ioFailure(payload.error()));
    return Outcome{Outcome::State{*payload}};
}

}  // namespace ovelmere::core::scan_worklist
