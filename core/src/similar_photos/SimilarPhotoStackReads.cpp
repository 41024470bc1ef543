#include "similar_photos/SimilarPhotoStackReads.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "sql/RowCollect.h"
#include "sql/SqlLists.h"
#include "sql/StagedIdList.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core {
namespace {

// A page asks for a few dozen photos, so the statements here look rows up by a literal list
// of ids in a MATERIALIZED part of their own: DuckDB answers such a list through the table's
// index only when it is the scan's sole filter, and further conditions stay outside it. The
// work then follows the asked photos and their stacks, not the size of the catalogue.

// RAW photos whose partners one statement looks for.
constexpr size_t kRawsPerStatement = 500;

uint32_t lowBits(int64_t count)
{
    return count < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(count) & 0xffffffffu);
}

std::vector<SimilarPhotoStackMember> singletons(const std::vector<int64_t>& ids)
{
    std::vector<SimilarPhotoStackMember> members;
    for (int64_t id : ids)
        members.push_back({id, id, id, 0});
    return members;
}

std::string literalList(const std::set<int64_t>& ids)
{
    return idLiteralList(std::vector<int64_t>(ids.begin(), ids.end()));
}

// An asked photo that is in the catalogue, with its stack of the asked version if any.
struct Asked {
    int64_t imageId = 0;
    std::optional<int64_t> groupId{};
};

// A membership row of the asked version; the rank as stored, for the stack order.
struct StackRow {
    int64_t imageId = 0;
    int64_t groupId = 0;
    int64_t representativeId = 0;
    int64_t memberRank = 0;
};

// What the counts and the RAW-partner rule read of a member's photo.
struct PhotoFacts {
    int64_t id = 0;
    std::optional<std::string> imageKind{};
    std::optional<std::string> fileStem{};
    std::optional<std::string> directoryPath{};
};

// Runs the lookups of one read under its label: a failure writes "<label>: prepare <error>"
// or "<label>: query <error>" and ends the read; unreadable rows are dropped and counted.
class StackLookups {
public:
    StackLookups(Connection& connection, std::string label, std::string version)
        : m_connection(connection), m_label(std::move(label)), m_version(std::move(version))
    {
    }

    // The asked photos found in `images`, each with its stack of the version (none when the
    // photo has no membership of it).
    std::optional<std::vector<Asked>> asked(const std::vector<int64_t>& ids)
    {
        const StagedIdList list(m_connection, "stack_asked_ids", ids);
        if (!list.ok()) {
            writeDiagnostic(m_label + ": prepare " + list.error());
            return std::nullopt;
        }
        const std::string sql =
            "WITH requested AS MATERIALIZED (SELECT id AS image_id FROM images WHERE id IN (" + list.sql() +
            ")), own_rows AS MATERIALIZED (SELECT image_id, group_id, algorithm_version FROM "
            "similar_photo_group_member WHERE image_id IN (" +
            list.sql() +
            ")) SELECT r.image_id, o.group_id FROM requested r LEFT JOIN own_rows o ON o.image_id = r.image_id AND "
            "o.algorithm_version = ?1";
        return read<Asked>(sql, {m_version}, [](RowReader& r) {
            return Asked{r.get<int64_t>(0), r.get<std::optional<int64_t>>(1)};
        });
    }

    // Every membership row of the version in the given stacks.
    std::optional<std::vector<StackRow>> stackRows(const std::set<int64_t>& groups)
    {
        if (groups.empty())
            return std::vector<StackRow>{};
        const std::string sql =
            "WITH stack_rows AS MATERIALIZED (SELECT image_id, group_id, representative_id, member_rank, "
            "algorithm_version FROM similar_photo_group_member WHERE group_id IN (" +
            literalList(groups) +
            ")) SELECT image_id, group_id, representative_id, member_rank FROM stack_rows WHERE algorithm_version = ?1";
        return read<StackRow>(sql, {m_version}, [](RowReader& r) {
            return StackRow{r.get<int64_t>(0), r.get<int64_t>(1), r.get<int64_t>(2), r.get<int64_t>(3)};
        });
    }

    // The ids among `ids` whose photo is a RAW ("raw" kind).
    std::optional<std::set<int64_t>> rawIds(const std::set<int64_t>& ids)
    {
        if (ids.empty())
            return std::set<int64_t>{};
        const std::string sql = "WITH kinds AS MATERIALIZED (SELECT id, image_kind FROM images WHERE id IN (" +
                                literalList(ids) + ")) SELECT id FROM kinds WHERE COALESCE(image_kind, '') = 'raw'";
        std::optional<std::vector<int64_t>> raws =
            read<int64_t>(sql, {}, [](RowReader& r) { return r.get<int64_t>(0); });
        if (!raws)
            return std::nullopt;
        return std::set<int64_t>(raws->begin(), raws->end());
    }

    // Kind, stem and folder of the photos of `ids` that are in `images`.
    std::optional<std::vector<PhotoFacts>> facts(const std::set<int64_t>& ids)
    {
        if (ids.empty())
            return std::vector<PhotoFacts>{};
        const std::string sql =
            "WITH facts AS MATERIALIZED (SELECT id, image_kind, file_stem, directory_path FROM images WHERE id IN (" +
            literalList(ids) + ")) SELECT id, image_kind, file_stem, directory_path FROM facts";
        return read<PhotoFacts>(sql, {}, [](RowReader& r) {
            return PhotoFacts{r.get<int64_t>(0), r.get<std::optional<std::string>>(1),
                              r.get<std::optional<std::string>>(2), r.get<std::optional<std::string>>(3)};
        });
    }

    // The ids of the RAW photos among `photos` that have a JPEG or HEIF photo of the same
    // stem in the same folder. The folders and stems are bound together, so DuckDB skips the
    // row groups whose folder range holds none of them.
    std::optional<std::set<int64_t>> withPartners(const std::vector<PhotoFacts>& photos)
    {
        std::set<std::pair<std::string, std::string>> wanted;  // (folder, stem) of a RAW
        for (const PhotoFacts& photo : photos)
            if (photo.imageKind.value_or("") == "raw" && photo.fileStem && photo.directoryPath)
                wanted.insert({*photo.directoryPath, *photo.fileStem});
        std::set<std::pair<std::string, std::string>> partnered;  // (folder, stem) of a JPEG or HEIF
        for (auto next = wanted.begin(); next != wanted.end();) {
            std::set<std::string> folders;
            std::set<std::string> stems;
            for (size_t n = 0; n < kRawsPerStatement && next != wanted.end(); ++n, ++next) {
                folders.insert(next->first);
                stems.insert(next->second);
            }
            std::vector<SqlParam> params;
            const auto placeholders = [&params](const std::set<std::string>& values) {
                std::string text;
                for (const std::string& value : values) {
                    params.emplace_back(value);
                    text += (text.empty() ? "?" : ", ?") + std::to_string(params.size());
                }
                return text;
            };
            const std::string folderList = placeholders(folders);
            const std::string stemList = placeholders(stems);
            const std::string sql = "SELECT DISTINCT directory_path, file_stem FROM images WHERE directory_path IN (" +
                                    folderList + ") AND file_stem IN (" + stemList +
                                    ") AND image_kind IN ('jpeg', 'heif')";
            std::optional<std::vector<std::pair<std::string, std::string>>> pairs =
                read<std::pair<std::string, std::string>>(sql, params, [](RowReader& r) {
                    return std::pair<std::string, std::string>(r.get<std::string>(0), r.get<std::string>(1));
                });
            if (!pairs)
                return std::nullopt;
            partnered.insert(pairs->begin(), pairs->end());
        }
        std::set<int64_t> ids;
        for (const PhotoFacts& photo : photos)
            if (photo.imageKind.value_or("") == "raw" && photo.fileStem && photo.directoryPath &&
                partnered.count({*photo.directoryPath, *photo.fileStem}) > 0)
                ids.insert(photo.id);
        return ids;
    }

private:
    template <class T, class ReadRow>
    std::optional<std::vector<T>> read(const std::string& sql, const std::vector<SqlParam>& params, ReadRow&& readRow)
    {
        Expected<Statement> statement = m_connection.prepare(sql);
        if (!statement.ok()) {
            writeDiagnostic(m_label + ": prepare " + statement.error());
            return std::nullopt;
        }
        Status bound = statement->bindAll(params);
        Expected<Rows> rows = bound.ok() ? statement->query() : Expected<Rows>(fail(bound.error()));
        if (!rows.ok()) {
            writeDiagnostic(m_label + ": query " + rows.error());
            return std::nullopt;
        }
        return std::move(collectReadableRows<T>(*rows, m_label,
                                                [&](const Row& row) -> Expected<T> {
                                                    RowReader r(row);
                                                    T value = readRow(r);
                                                    if (!r.ok())
                                                        return fail(r.error());
                                                    return value;
                                                })
                             .values);
    }

    Connection& m_connection;
    std::string m_label;
    std::string m_version;
};

std::set<int64_t> stacksOf(const std::vector<Asked>& asked)
{
    std::set<int64_t> groups;
    for (const Asked& a : asked)
        if (a.groupId)
            groups.insert(*a.groupId);
    return groups;
}

}  // namespace

std::vector<SimilarPhotoStackMember> similarPhotoStackMembersForIds(Connection& connection,
                                                                    const std::vector<int64_t>& ids,
                                                                    const std::string& algorithmVersion,
                                                                    bool hideRawPartners)
{
    if (ids.empty())
        return {};
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    if (version.empty())
        return singletons(ids);
    StackLookups lookups(connection, "similar_photo_stack_members_for_ids", version);
    const std::optional<std::vector<Asked>> asked = lookups.asked(ids);
    if (!asked)
        return singletons(ids);
    const std::optional<std::vector<StackRow>> rows = lookups.stackRows(stacksOf(*asked));
    if (!rows)
        return singletons(ids);

    // A RAW with a JPEG or HEIF partner is left out unless it was asked for itself.
    std::set<int64_t> hidden;
    if (hideRawPartners) {
        std::set<int64_t> askedIds;
        for (const Asked& a : *asked)
            askedIds.insert(a.imageId);
        std::set<int64_t> others;
        for (const StackRow& row : *rows)
            if (askedIds.count(row.imageId) == 0)
                others.insert(row.imageId);
        const std::optional<std::set<int64_t>> raws = lookups.rawIds(others);
        const std::optional<std::vector<PhotoFacts>> rawFacts =
            raws ? lookups.facts(*raws) : std::optional<std::vector<PhotoFacts>>();
        const std::optional<std::set<int64_t>> partnered =
            rawFacts ? lookups.withPartners(*rawFacts) : std::optional<std::set<int64_t>>();
        if (!partnered)
            return singletons(ids);
        hidden = *partnered;
    }

    std::vector<StackRow> answer;
    for (const StackRow& row : *rows)
        if (hidden.count(row.imageId) == 0)
            answer.push_back(row);
    for (const Asked& a : *asked)
        if (!a.groupId)
            answer.push_back({a.imageId, a.imageId, a.imageId, 0});
    if (answer.empty())
        return singletons(ids);
    std::sort(answer.begin(), answer.end(), [](const StackRow& a, const StackRow& b) {
        return std::tie(a.groupId, a.memberRank, a.imageId) < std::tie(b.groupId, b.memberRank, b.imageId);
    });
    std::vector<SimilarPhotoStackMember> members;
    members.reserve(answer.size());
    for (const StackRow& row : answer)
        members.push_back({row.imageId, row.groupId, row.representativeId, lowBits(row.memberRank)});
    return members;
}

std::vector<SimilarPhotoStackSummary> similarPhotoStackSummariesForIds(Connection& connection,
                                                                       const std::vector<int64_t>& ids,
                                                                       const std::string& algorithmVersion,
                                                                       bool hideRawPartners)
{
    const std::string version = trimUnicodeWhiteSpace(algorithmVersion);
    if (ids.empty() || version.empty())
        return {};
    StackLookups lookups(connection, "similar_photo_stack_summaries_for_ids", version);
    const std::optional<std::vector<Asked>> asked = lookups.asked(ids);
    if (!asked)
        return {};
    const std::set<int64_t> groups = stacksOf(*asked);
    if (groups.empty())
        return {};
    const std::optional<std::vector<StackRow>> rows = lookups.stackRows(groups);
    if (!rows)
        return {};
    std::set<int64_t> memberIds;
    for (const StackRow& row : *rows)
        memberIds.insert(row.imageId);
    // Members without a photo in `images` are not counted.
    const std::optional<std::vector<PhotoFacts>> facts = lookups.facts(memberIds);
    if (!facts)
        return {};
    std::set<int64_t> partnered;
    if (hideRawPartners) {
        const std::optional<std::set<int64_t>> found = lookups.withPartners(*facts);
        if (!found)
            return {};
        partnered = *found;
    }
    std::map<int64_t, const PhotoFacts*> factsById;
    for (const PhotoFacts& f : *facts)
        factsById.emplace(f.id, &f);
    std::map<int64_t, std::vector<int64_t>> membersByStack;
    for (const StackRow& row : *rows)
        membersByStack[row.groupId].push_back(row.imageId);

    std::vector<SimilarPhotoStackSummary> summaries;
    for (const Asked& a : *asked) {
        if (!a.groupId)
            continue;
        std::set<std::string> logical;
        int64_t physical = 0;
        for (int64_t member : membersByStack[*a.groupId]) {
            const auto found = factsById.find(member);
            if (found == factsById.end())
                continue;
            if (member != a.imageId && partnered.count(member) > 0)
                continue;
            const PhotoFacts& f = *found->second;
            logical.insert(f.directoryPath.value_or("") + "/" + f.fileStem.value_or(std::to_string(f.id)));
            ++physical;
        }
        // The asked photo itself is always counted, so every stacked photo has its entry.
        if (physical > 0)
            summaries.push_back({a.imageId, *a.groupId, lowBits(static_cast<int64_t>(logical.size())),
                                 lowBits(physical)});
    }
    std::sort(summaries.begin(), summaries.end(),
              [](const SimilarPhotoStackSummary& a, const SimilarPhotoStackSummary& b) { return a.imageId < b.imageId; });
    return summaries;
}

}  // namespace ovelmere::core
