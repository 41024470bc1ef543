// The gallery's page reads: from the top rows, among a page's neighbours, by capture day or from the kept id list.
#include "queries/GalleryQuery.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "catalogue/GalleryReadFailure.h"
#include "queries/GalleryQuerySupport.h"
#include "sql/KeptIdLists.h"
#include "sql/RowCollect.h"
#include "support/Diagnostics.h"

namespace ovelmere::core {

namespace {

// Runs a statement of a page read; a failure is written and recorded as the last gallery read failure.
std::optional<Rows> pageRows(Connection& connection, const SqlFragment& statement)
{
    Expected<Statement> prepared = connection.prepare(statement.text);
    if (!prepared.ok()) {
        writeDiagnostic("Failed to prepare query: " + prepared.error());
        recordGalleryQueryError("the page of photos could not be prepared", prepared.error());
        return std::nullopt;
    }
    Status bound = prepared->bindAll(sqlParams(statement));
    Expected<Rows> rows = bound.ok() ? prepared->query() : Expected<Rows>(fail(bound.error()));
    if (!rows.ok()) {
        writeDiagnostic("Failed to execute query: " + rows.error());
        recordGalleryQueryError("the page of photos could not be read", rows.error());
        return std::nullopt;
    }
    return std::move(rows).value();
}

std::vector<ImageRecord> pageRecords(Connection& connection, const SqlFragment& statement)
{
    std::optional<Rows> rows = pageRows(connection, statement);
    if (!rows)
        return {};
    std::vector<ImageRecord> records;
    while (rows->next()) {
        Expected<ImageRecord> record = imageRecordFromRow(rows->row());
        if (record.ok())
            records.push_back(std::move(record).value());
        else
            writeDiagnostic("Failed to parse row: " + record.error());
    }
    return records;
}

// The ids and capture times a candidates statement reads.
std::vector<query::Candidate> readCandidates(Rows& rows)
{
    return collectReadableRows<query::Candidate>(rows, "execute_ordered_id_query",
                                                 [](const Row& row) -> Expected<query::Candidate> {
                                                     RowReader read(row);
                                                     query::Candidate candidate{
                                                         read.get<int64_t>(0), read.get<std::optional<std::string>>(1)};
                                                     if (!read.ok())
                                                         return fail(read.error());
                                                     return candidate;
                                                 })
        .values;
}

// The rows read on either side of a page whose duplicate groups are counted among the rows read:
// first kNearRows, room for the runs of one capture time most pages begin or end in (a RAW and its
// JPEG, a few copies), then kNeighbourRows when a run goes on past them. DuckDB fetches each row
// read apart, every column of it, so the first read stays small.
constexpr int64_t kNearRows = 8;
constexpr int64_t kNeighbourRows = 50;

// The top rows read for a page whose hiding rules take rows out: twice the rows the page needs
// and a hundred leave room for them.
int64_t rowsForHiddenPage(int64_t limit, int64_t offset)
{
    return 2 * (offset + limit) + 100;
}

// The numbers written out, separated by commas: ids so written let the primary key's index find them.
template <class Numbers>
std::string listedNumbers(const Numbers& numbers)
{
    std::string listed;
    for (const int64_t number : numbers)
        listed += (listed.empty() ? "" : ", ") + std::to_string(number);
    return listed;
}

bool leadsWithCaptureTime(const SqlFragment& order)
{
    return order.text == query::kNewestCaptureFirst && order.params.empty();
}

// A row of a page read with its neighbours, with the rest of its duplicate-group key.
struct NeighbourRow {
    ImageRecord record;
    std::optional<std::string> model;
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<std::string> kind;
    std::optional<std::string> stem;
    std::optional<std::string> fileStem;
    std::optional<std::string> folder;

    bool sameGroupAs(const NeighbourRow& other) const
    {
        return record.captureDatetime == other.record.captureDatetime && model == other.model &&
               width == other.width && height == other.height && kind == other.kind && stem == other.stem;
    }
};

// The (stem, folder) pairs of the JPEG and HEIF rows of `stems`: the partners a RAW hides behind.
Expected<std::set<std::pair<std::string, std::string>>> partnersOfStems(Connection& connection,
                                                                        const std::set<std::string>& stems)
{
    std::set<std::pair<std::string, std::string>> partners;
    if (stems.empty())
        return partners;
    SqlFragment statement{.text = "SELECT file_stem, directory_path FROM images WHERE image_kind IN ('jpeg', 'heif') "
                                  "AND directory_path IS NOT NULL AND file_stem IN ("};
    query::bindEach(statement, stems);
    statement += ")";
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    while (rows->next()) {
        RowReader read(rows->row());
        std::string stem = read.get<std::string>(0);
        std::string folder = read.get<std::string>(1);
        if (!read.ok())
            return fail(read.error());
        partners.emplace(std::move(stem), std::move(folder));
    }
    return partners;
}

// A member of a stack of the rows a page read, among the rows of the page's filter.
struct StackMember {
    int64_t id = 0;
    int64_t group = 0;
    std::optional<std::string> kind;
    std::optional<std::string> fileStem;
    std::optional<std::string> folder;
};

// The stacks of `version` the rows `ids` are in (row id to stack), and every member of those
// stacks among the rows of `where`, `join` joining each row's stack as the gallery's statements do.
Expected<std::pair<std::map<int64_t, int64_t>, std::vector<StackMember>>>
stacksOfRows(Connection& connection, const std::vector<int64_t>& ids, const SqlFragment& join, const SqlFragment& where,
             const std::string& version)
{
    std::map<int64_t, int64_t> stackOf;
    std::vector<StackMember> members;
    if (ids.empty())
        return std::pair{std::move(stackOf), std::move(members)};
    SqlFragment statement{.text = "SELECT image_id, group_id FROM similar_photo_group_member WHERE algorithm_version = "};
    statement.bind(version);
    statement += " AND image_id IN (" + listedNumbers(ids) + ")";
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    std::set<int64_t> groups;
    while (rows->next()) {
        RowReader read(rows->row());
        const int64_t id = read.get<int64_t>(0);
        const int64_t group = read.get<int64_t>(1);
        if (!read.ok())
            return fail(read.error());
        stackOf[id] = group;
        groups.insert(group);
    }
    if (groups.empty())
        return std::pair{std::move(stackOf), std::move(members)};
    const SqlFragment memberRows = "SELECT images.id, spgm.group_id, image_kind, file_stem, directory_path FROM images " +
                                   join + " " + where + (where.empty() ? " WHERE " : " AND ") + "spgm.group_id IN (" +
                                   listedNumbers(groups) + ")";
    rows = runFragment(connection, memberRows, sqlParams(memberRows), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    while (rows->next()) {
        RowReader read(rows->row());
        StackMember member{.id = read.get<int64_t>(0),
                           .group = read.get<int64_t>(1),
                           .kind = read.get<std::optional<std::string>>(2),
                           .fileStem = read.get<std::optional<std::string>>(3),
                           .folder = read.get<std::optional<std::string>>(4)};
        if (!read.ok())
            return fail(read.error());
        members.push_back(std::move(member));
    }
    return std::pair{std::move(stackOf), std::move(members)};
}

// The page of the rows of `where` in the newest-first order, duplicates, RAWs behind their
// partners and all but one member of each stack hidden as `options` asks, read in one statement
// with the rows around it: from the first row when rows are hidden, otherwise with up to
// `neighbours` rows before the page; past it, `neighbours` more, or rowsForHiddenPage in all.
// Rows of one capture time are neighbours in that order, so every run of rows sharing a capture time
// was read whole but the one the read began or ended in, unless the read began at the first row or
// ran out of rows; the duplicate groups are counted within the runs read whole. Nothing when the page
// needs a row of a run that may not have been: the caller reads the page another way.
std::optional<std::vector<ImageRecord>> readAmongNeighbours(Connection& connection, const SqlFragment& where,
                                                            const SqlFragment& order, const GalleryOptions& options,
                                                            int64_t limit, int64_t offset, int64_t neighbours)
{
    const SqlFragment join = query::similarJoin(options.applySimilarPhotoCollapse, options.similarAlgorithmVersion);
    const bool hiding = query::hidesRows(options);
    const int64_t start = hiding ? 0 : offset - std::min(offset, neighbours);
    const int64_t wanted = hiding ? rowsForHiddenPage(limit, offset) : offset - start + limit + neighbours;
    // The folder only finds a RAW's partner; unread otherwise, since DuckDB fetches every column of
    // each row read apart, a string column costing most.
    const std::string folder = options.applyRawJpegCollapse ? "directory_path" : "NULL::VARCHAR";
    SqlFragment statement = "SELECT " + std::string(query::kRecordColumns) +
                            ", NULL::BIGINT, camera_model, pixel_width, pixel_height, image_kind, LOWER(file_stem), "
                            "file_stem, " + folder + " FROM images " +
                            where + " ORDER BY " + order + ", id ASC LIMIT ";
    statement.bind(wanted);
    statement += " OFFSET ";
    statement.bind(start);
    std::optional<Rows> rows = pageRows(connection, statement);
    if (!rows)
        return std::vector<ImageRecord>{};
    std::vector<NeighbourRow> read;
    while (rows->next()) {
        Expected<ImageRecord> record = imageRecordFromRow(rows->row());
        RowReader keys(rows->row());
        NeighbourRow row{.record = {},
                         .model = keys.get<std::optional<std::string>>(31),
                         .width = keys.get<std::optional<int64_t>>(32),
                         .height = keys.get<std::optional<int64_t>>(33),
                         .kind = keys.get<std::optional<std::string>>(34),
                         .stem = keys.get<std::optional<std::string>>(35),
                         .fileStem = keys.get<std::optional<std::string>>(36),
                         .folder = keys.get<std::optional<std::string>>(37)};
        if (!record.ok() || !keys.ok())
            return std::nullopt;  // the other read drops and reports the row
        row.record = std::move(record).value();
        read.push_back(std::move(row));
    }
    const auto sameTime = [](const NeighbourRow& a, const NeighbourRow& b) {
        return a.record.captureDatetime && a.record.captureDatetime == b.record.captureDatetime;
    };
    const auto pageStart = static_cast<size_t>(hiding ? offset : offset - start);
    if (start > 0 && read.size() > pageStart && sameTime(read[pageStart], read.front()))
        return std::nullopt;
    // The run the read ended in may go on past it.
    const bool ranOut = static_cast<int64_t>(read.size()) < wanted;
    size_t usable = read.size();
    if (!ranOut && !read.empty())
        while (usable > 0 && sameTime(read[usable - 1], read.back()))
            --usable;
    read.resize(usable);

    const auto failed = [](const std::string& error) {
        writeDiagnostic("Failed to execute query: " + error);
        recordGalleryQueryError("the page of photos could not be read", error);
        return std::vector<ImageRecord>{};
    };
    std::map<int64_t, int64_t> stackOf;
    std::vector<StackMember> members;
    if (!join.empty()) {
        std::vector<int64_t> ids;
        for (const NeighbourRow& row : read)
            ids.push_back(row.record.id);
        auto stacks = stacksOfRows(connection, ids, join, where, options.similarAlgorithmVersion);
        if (!stacks.ok())
            return failed(stacks.error());
        std::tie(stackOf, members) = std::move(stacks).value();
    }
    const auto partnered = [](const auto& row) { return row.kind == "raw" && row.fileStem && row.folder; };
    if (options.applyRawJpegCollapse) {
        std::set<std::string> stems;
        for (const NeighbourRow& row : read)
            if (partnered(row))
                stems.insert(*row.fileStem);
        for (const StackMember& member : members)
            if (partnered(member))
                stems.insert(*member.fileStem);
        Expected<std::set<std::pair<std::string, std::string>>> partners = partnersOfStems(connection, stems);
        if (!partners.ok())
            return failed(partners.error());
        const auto hidden = [&](const auto& row) {
            return partnered(row) && partners->contains({*row.fileStem, *row.folder});
        };
        std::erase_if(read, hidden);
        std::erase_if(members, hidden);
    }
    // Each stack shows its JPEG or HEIF, else its RAW, else any other member, the lowest id first.
    std::map<int64_t, std::pair<int, int64_t>> visible;
    for (const StackMember& member : members) {
        const int rank = member.kind == "jpeg" || member.kind == "heif" ? 0 : member.kind == "raw" ? 1 : 2;
        const auto [entry, added] = visible.try_emplace(member.group, rank, member.id);
        if (!added && std::pair{rank, member.id} < entry->second)
            entry->second = {rank, member.id};
    }
    // Each row's group is looked for among the run of rows sharing its capture time.
    std::vector<ImageRecord> shown;
    size_t runStart = 0;
    for (size_t i = 0; i < read.size() && shown.size() < pageStart + static_cast<size_t>(limit); ++i) {
        const NeighbourRow& row = read[i];
        std::optional<int64_t> group;
        if (row.record.captureDatetime) {
            if (!sameTime(read[runStart], row))
                runStart = i;
            int64_t members = 0;
            const NeighbourRow* firstMember = nullptr;
            for (size_t j = runStart; j < read.size() && sameTime(read[j], row); ++j) {
                if (!read[j].sameGroupAs(row))
                    continue;
                ++members;
                if (!firstMember || read[j].record.filePath < firstMember->record.filePath)
                    firstMember = &read[j];
            }
            if (members > 1)
                group = firstMember->record.id;
        }
        if (options.applyDuplicateFilter && group && *group != row.record.id)
            continue;
        if (const auto stack = stackOf.find(row.record.id); stack != stackOf.end()) {
            const auto shownMember = visible.find(stack->second);
            if (shownMember == visible.end() || shownMember->second.second != row.record.id)
                continue;
        }
        shown.push_back(row.record);
        shown.back().duplicateGroupId = group;
    }
    if (shown.size() < pageStart + static_cast<size_t>(limit) && !ranOut)
        return std::nullopt;
    if (shown.size() <= pageStart)
        return std::vector<ImageRecord>{};
    return std::vector<ImageRecord>(std::make_move_iterator(shown.begin() + static_cast<std::ptrdiff_t>(pageStart)),
                                    std::make_move_iterator(shown.end()));
}

// readAmongNeighbours with kNearRows around the page, then, when a run of one capture time goes on
// past them, with kNeighbourRows (rows hidden: the one read from the first row).
std::optional<std::vector<ImageRecord>> pageAmongNeighbours(Connection& connection, const SqlFragment& where,
                                                            const SqlFragment& order, const GalleryOptions& options,
                                                            int64_t limit, int64_t offset)
{
    if (!query::hidesRows(options))
        if (std::optional<std::vector<ImageRecord>> page =
                readAmongNeighbours(connection, where, order, options, limit, offset, kNearRows))
            return page;
    return readAmongNeighbours(connection, where, order, options, limit, offset, kNeighbourRows);
}

// The rows of the filter per capture day, newest first and undated last, kept while nothing changes.
Expected<DayCounts> keptDayCounts(Connection& connection, const SqlFragment& where)
{
    const SqlFragment statement = "SELECT substr(capture_datetime, 1, 10) AS day, COUNT(*) FROM images " + where +
                                  " GROUP BY day ORDER BY day DESC NULLS LAST";
    std::string signature = signatureOf(statement);
    if (std::optional<DayCounts> kept = connection.keptDayCounts().find(signature, connection.changeCount()))
        return *kept;
    const uint64_t readAt = connection.changeCount();
    Expected<Rows> rows = runFragment(connection, statement, sqlParams(statement), "prepare ", "query ");
    if (!rows.ok())
        return fail(rows.error());
    using Day = std::pair<std::optional<std::string>, int64_t>;
    CollectedRows<Day> days = collectReadableRows<Day>(*rows, "execute_day_count_query", [](const Row& row) -> Expected<Day> {
        RowReader read(row);
        Day day{read.get<std::optional<std::string>>(0), read.get<int64_t>(1)};
        if (!read.ok())
            return fail(read.error());
        return day;
    });
    if (days.dropped > 0)
        return fail("unreadable day counts");
    return connection.keptDayCounts().keep(std::move(signature), readAt,
                                           std::make_shared<const DayCounts::element_type>(std::move(days.values)));
}

// A deep page of the newest-first order with no row hidden, without sorting every row before it:
// rows of one capture day are neighbours in that order, so the page is cut from the rows of the
// days it falls in, after as many rows as the days before them hold. Nothing when the order or the
// options do not allow it, or the day counts could not be read.
std::optional<std::vector<ImageRecord>> deepPageByDays(Connection& connection, const SqlFragment& order,
                                                       const SqlFragment& filter, const GalleryOptions& options,
                                                       int64_t limit, int64_t offset)
{
    if (query::hidesRows(options) || !leadsWithCaptureTime(order))
        return std::nullopt;
    const SqlFragment where = query::baseWhere(filter, false, options.mediaType);
    Expected<DayCounts> days = keptDayCounts(connection, where);
    if (!days.ok()) {
        writeDiagnostic("Failed to count photos per day: " + days.error());
        return std::nullopt;
    }
    const auto& counts = **days;
    int64_t before = 0;
    size_t first = 0;
    while (first < counts.size() && before + counts[first].second <= offset)
        before += counts[first++].second;
    if (first == counts.size())
        return std::vector<ImageRecord>{};
    size_t last = first;
    for (int64_t reach = before + counts[first].second; reach < offset + limit && last + 1 < counts.size();)
        reach += counts[++last].second;
    // The undated rows, if any, are the last group.
    const bool undated = !counts[last].first;
    const size_t lastDated = undated ? last - 1 : last;
    SqlFragment within{};
    if (!undated || last > first) {
        // Every time of those days sorts from the earliest day on and, when the latest day ends in a
        // plain character, below that day with its last character raised: a bound the scan checks
        // cheaply before the days themselves.
        const std::string& earliest = *counts[lastDated].first;
        std::string above = *counts[first].first;
        within += "capture_datetime >= ";
        within.bind(earliest);
        if (!above.empty() && above.back() >= ' ' && above.back() < '~') {
            ++above.back();
            within += " AND capture_datetime < ";
            within.bind(above);
        }
        within += " AND substr(capture_datetime, 1, 10) BETWEEN ";
        within.bind(earliest);
        within += " AND ";
        within.bind(*counts[first].first);
    }
    if (undated)
        within += std::string(within.empty() ? "" : " OR ") + "capture_datetime IS NULL";
    const SqlFragment dayRows = where + (where.empty() ? " WHERE (" : " AND (") + within + ")";
    if (std::optional<std::vector<ImageRecord>> page =
            pageAmongNeighbours(connection, dayRows, order, options, limit, offset - before))
        return page;
    SqlFragment chosen = "SELECT id, capture_datetime FROM images " + dayRows + " ORDER BY " + order + ", id ASC LIMIT ";
    chosen.bind(limit);
    chosen += " OFFSET ";
    chosen.bind(offset - before);
    std::optional<Rows> rows = pageRows(connection, chosen);
    if (!rows)
        return std::vector<ImageRecord>{};
    const std::vector<query::Candidate> candidates = readCandidates(*rows);
    if (candidates.empty())
        return std::vector<ImageRecord>{};
    return pageRecords(connection, query::galleryPageOfCandidates(candidates, order, filter, options, limit, offset));
}

}  // namespace

std::vector<ImageRecord> executeImageRecordQuery(Connection& connection, const SqlFragment& order,
                                                 const SqlFragment& filter, const GalleryOptions& options,
                                                 int64_t limit, int64_t offset, int64_t topRowsReach)
{
    using namespace query;
    if (limit <= 0 || offset < 0 || limit > topRowsReach) {
        // A page no list slice serves well (a whole query at once) or one out of range: as stated.
        SqlFragment statement = gallerySelect(order, filter, options, false);
        statement.params.emplace_back(limit);
        statement.params.emplace_back(offset);
        return pageRecords(connection, statement);
    }
    auto pageOfList = [&](const std::vector<int64_t>& list) -> std::vector<ImageRecord> {
        if (offset >= static_cast<int64_t>(list.size()))
            return {};
        const auto first = list.begin() + offset;
        const std::vector<int64_t> slice(first, first + std::min<int64_t>(limit, list.end() - first));
        return pageRecords(connection, galleryRowsSelect(slice, filter, options));
    };
    // A list an earlier page read while nothing changed serves every page, the first ones too.
    if (KeptIdLists::List kept = connection.keptIdLists().find(signatureOf(galleryIdsSelect(order, filter, options)),
                                                               connection.changeCount()))
        return pageOfList(*kept);
    const bool hiding = hidesRows(options);
    if (offset > topRowsReach) {
        if (std::optional<std::vector<ImageRecord>> page =
                deepPageByDays(connection, order, filter, options, limit, offset))
            return *std::move(page);
    }
    if (offset <= topRowsReach && leadsWithCaptureTime(order)) {
        if (std::optional<std::vector<ImageRecord>> page = pageAmongNeighbours(
                connection, baseWhere(filter, false, options.mediaType), order, options, limit, offset))
            return *std::move(page);
    }
    if (offset <= topRowsReach) {
        // A page that still comes out short while more rows remain is read from the list below.
        const int64_t wanted = hiding ? rowsForHiddenPage(limit, offset) : limit;
        const SqlFragment chosen = galleryCandidatesSelect(order, filter, options, limit, offset, wanted);
        std::optional<Rows> rows = pageRows(connection, chosen);
        if (!rows)
            return {};
        const std::vector<Candidate> candidates = readCandidates(*rows);
        if (candidates.empty())
            return {};
        const int64_t read = static_cast<int64_t>(candidates.size());
        std::vector<ImageRecord> page =
            pageRecords(connection, galleryPageOfCandidates(candidates, order, filter, options, limit, offset));
        if (!hiding || static_cast<int64_t>(page.size()) == limit || read < wanted)
            return page;
    }
    Expected<KeptIdLists::List> ids = keptOrderedIds(connection, order, filter, options);
    if (!ids.ok()) {
        // The id list's error names its step: "prepare …" or "query …".
        const bool unprepared = ids.error().starts_with("prepare ");
        writeDiagnostic((unprepared ? "Failed to prepare query: " : "Failed to execute query: ") + ids.error());
        recordGalleryQueryError(unprepared ? "the page of photos could not be prepared" : "the page of photos could not be read",
                                ids.error());
        return {};
    }
    return pageOfList(**ids);
}

}  // namespace ovelmere::core
