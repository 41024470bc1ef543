/*
 * Turns a selection of photo ids into the ordered, duplicate-free list of ids to copy or zip, and
 * holds the counts of those left out until a summary asks for them. `resolve` runs first: it
 * indexes the records by id, forms the partner groups and fixes which ids pass the JPEG filter.
 * `copyIDs` then works from that `Resolved` value alone: it expands stacks, widens each id with
 * `tuple`, filters, and merges the results. Where lists are merged, an id keeps the place of its
 * first appearance. The free functions share no mutable state; `SkipNoteQueue` carries its own
 * list.
 */
#include "app/export/CopySelectionResolver.h"

#include <algorithm>

namespace ovelmere::CopySelectionResolver {

namespace {

// `seen` has to live as long as `list`, since it alone decides whether an id is new.
void appendUnique(std::vector<int64_t>& list, std::set<int64_t>& seen, int64_t id)
{
    if (seen.insert(id).second)
        list.push_back(id);
}

}  // namespace

bool isJpegOrHeifExtension(const std::string& extension)
{
    // The match is exact, so "JPG" fails; `splitFileName` lowers the extension before `resolve`
    // classifies it.
    static const std::set<std::string> kinds{"jpg", "jpeg", "jpe", "heic", "heif", "hif"};
    return kinds.contains(extension);
}

SplitName splitFileName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // No dot, a leading dot only, or a trailing dot all mean no extension: ".hidden" and "IMG_1."
    // come back whole as the stem. "a.b.JPG" splits at the last dot into "a.b" and "jpg".
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {name, std::nullopt};
    std::string extension = name.substr(dot + 1);
    // `unsigned char` matters because `std::tolower` is undefined for negative values, which
    // non-ASCII bytes can be.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return {name.substr(0, dot), extension};
}

std::string pairKey(const std::string& filePath, const std::string& fileName)
{
    const size_t slash = filePath.rfind('/');
    const std::string folder = slash == std::string::npos ? filePath : filePath.substr(0, slash);
    // NUL cannot occur in a file path, so folder and stem cannot run together into another pair's
    // key. "/p/IMG_1.NEF" and "/p/IMG_1.JPG" share a key; "/p/img_1.JPG" does not, as the stem
    // keeps its case.
    return folder + std::string(1, '\0') + splitFileName(fileName).stem;
}

std::vector<int64_t> candidateIDs(const std::vector<int64_t>& selectionIDs, const std::vector<int64_t>& representatives,
                                  const std::map<int64_t, std::vector<int64_t>>& members)
{
    std::vector<int64_t> result;
    std::set<int64_t> seen;
    for (int64_t id : selectionIDs)
        appendUnique(result, seen, id);
    for (int64_t representative : representatives) {
        const auto found = members.find(representative);
        if (found != members.end())
            for (int64_t member : found->second)
                appendUnique(result, seen, member);
    }
    return result;
}

// Maps each candidate to all listed ids with the same key, itself included. With candidates {1,
// 2}, partners {3, 4} and keys 1=A, 2=B, 3=B, 4=none, the result is 1:{1, 4} and 2:{2, 3}.
std::map<int64_t, std::vector<int64_t>> partnerGroups(const std::vector<int64_t>& candidates,
                                                      const std::vector<int64_t>& partnerIDs,
                                                      const std::function<std::optional<std::string>(int64_t)>& key)
{
    std::map<std::string, std::vector<int64_t>> byKey;
    std::set<int64_t> listed;
    auto walk = [&](int64_t id) {
        if (!listed.insert(id).second)
            return;
        if (const std::optional<std::string> k = key(id))
            byKey[*k].push_back(id);
    };
    // Candidates are walked before partners, so they come first within each key's list.
    for (int64_t id : candidates)
        walk(id);
    for (int64_t id : partnerIDs)
        walk(id);
    std::map<int64_t, std::vector<int64_t>> groups;
    std::set<int64_t> covered;
    for (int64_t id : candidates) {
        const std::optional<std::string> k = key(id);
        // A candidate without a key, such as one with no record, forms a group of its own.
        std::vector<int64_t> group = (k && !byKey[*k].empty()) ? byKey[*k] : std::vector<int64_t>{id};
        covered.insert(group.begin(), group.end());
        groups[id] = std::move(group);
    }
    // Partners that landed in no group are attached to the first candidate, so they are still
    // taken along.
    if (!candidates.empty()) {
        std::vector<int64_t>& first = groups[candidates.front()];
        std::set<int64_t> inFirst(first.begin(), first.end());
        for (int64_t id : partnerIDs)
            if (!covered.contains(id) && inFirst.insert(id).second)
                first.push_back(id);
    }
    return groups;
}

Resolved resolve(const Selection& selection, Mode mode, const ExtensionClassifier& classify)
{
    std::map<int64_t, PairRecord> records;
    for (const PairRecord& record : selection.selectedRecords)
        records[record.id] = record;
    // Partner records go in second and replace a selected record with the same id.
    for (const PairRecord& record : selection.partnerRecords)
        records[record.id] = record;
    Resolved resolved;
    resolved.selectedIDs = selection.selectedIDs;
    resolved.representatives.insert(selection.stackRepresentatives.begin(), selection.stackRepresentatives.end());
    resolved.stackMembers = selection.stackMembers;
    if (mode.includePartners) {
        // Stack members are included whatever scope is chosen later, so `copyIDs` finds partners
        // for them under `wholeStacks` too.
        const std::vector<int64_t> candidates =
            candidateIDs(selection.selectedIDs, selection.stackRepresentatives, selection.stackMembers);
        resolved.partners = partnerGroups(candidates, selection.partnerIDs, [&records](int64_t id) -> std::optional<std::string> {
            const auto found = records.find(id);
            if (found == records.end())
                return std::nullopt;
            return pairKey(found->second.filePath, found->second.fileName);
        });
    }
    std::set<int64_t> eligible;
    if (mode.jpegOnly) {
        std::map<std::string, bool> kinds;  // once per extension
        for (const auto& [id, record] : records) {
            const std::optional<std::string> extension = splitFileName(record.fileName).extension;
            if (!extension)
                continue;
            auto [kind, fresh] = kinds.emplace(*extension, false);
            if (fresh)
                kind->second = classify(*extension);
            if (kind->second)
                eligible.insert(id);
        }
    }
    // The set is captured by value because `isJpeg` outlives this call. Without `mode.jpegOnly` it
    // is empty and `isJpeg` answers false for every id, so `copyIDs` needs the same flag that was
    // given here.
    resolved.isJpeg = [eligible](int64_t id) { return eligible.contains(id); };
    return resolved;
}

// Puts `id` first and its partners after it in group order: 7 with group {5, 7, 9} gives {7, 5,
// 9}. An id without a group yields just itself.
std::vector<int64_t> tuple(int64_t id, const std::map<int64_t, std::vector<int64_t>>& partners)
{
    std::vector<int64_t> result{id};
    std::set<int64_t> seen{id};
    const auto found = partners.find(id);
    if (found != partners.end())
        for (int64_t partner : found->second)
            appendUnique(result, seen, partner);
    return result;
}

CopyIDs copyIDs(const Resolved& resolved, StackScope scope, bool jpegOnly)
{
    std::vector<int64_t> expanded;
    for (int64_t id : resolved.selectedIDs) {
        const auto members = resolved.stackMembers.find(id);
        // The member list replaces the representative, which is therefore copied only if the list
        // names it. A missing or empty list leaves the representative standing.
        if (scope == StackScope::wholeStacks && resolved.representatives.contains(id) &&
            members != resolved.stackMembers.end() && !members->second.empty())
            expanded.insert(expanded.end(), members->second.begin(), members->second.end());
        else
            expanded.push_back(id);
    }
    CopyIDs result;
    std::set<int64_t> taken;
    std::set<int64_t> skipped;
    for (int64_t id : expanded) {
        std::vector<int64_t> members = tuple(id, resolved.partners);
        if (jpegOnly) {
            std::vector<int64_t> eligible;
            for (int64_t member : members)
                if (resolved.isJpeg && resolved.isJpeg(member))
                    eligible.push_back(member);
            // Only a tuple with no eligible member counts as skipped, and then with all its ids. A
            // RAW with a JPEG partner yields the JPEG and adds nothing to the count; the set keeps
            // an id reached through several tuples from counting twice.
            if (eligible.empty()) {
                skipped.insert(members.begin(), members.end());
                continue;
            }
            members = std::move(eligible);
        }
        for (int64_t member : members)
            appendUnique(result.ids, taken, member);
    }
    result.skippedForJpegOnly = static_cast<int64_t>(skipped.size());
    return result;
}

// `members` holds (image, group) pairs. Each requested id gets its group's full list in input
// order, itself included; ids in no group are absent from the result.
std::map<int64_t, std::vector<int64_t>> stackMembersByID(const std::vector<std::pair<int64_t, int64_t>>& members,
                                                         const std::vector<int64_t>& ids)
{
    std::map<int64_t, int64_t> groupOf;
    std::map<int64_t, std::vector<int64_t>> byGroup;
    for (const auto& [image, group] : members) {
        // An image listed twice stays in the first group named for it.
        if (!groupOf.emplace(image, group).second)
            continue;
        byGroup[group].push_back(image);
    }
    std::map<int64_t, std::vector<int64_t>> result;
    for (int64_t id : ids) {
        const auto group = groupOf.find(id);
        if (group != groupOf.end() && !byGroup[group->second].empty())
            result[id] = byGroup[group->second];
    }
    return result;
}

// `count` only decides between singular and plural; the number shown is `countText`, already
// formatted by the caller.
std::optional<std::string> skippedNote(int64_t count, const std::string& countText)
{
    if (count < 1)
        return std::nullopt;
    return countText + (count == 1 ? " photo" : " photos") + " without a JPEG skipped (JPEG only)";
}

void SkipNoteQueue::enqueue(SummaryEngine engine, std::string destinationPath, int64_t count, bool replacingEngine)
{
    // Drops all waiting notes of this engine, whatever their destination; the other engine's notes
    // stay.
    if (replacingEngine)
        std::erase_if(notes, [engine](const Note& note) { return note.engine == engine; });
    notes.push_back({engine, std::move(destinationPath), count});
}

// Returns the oldest matching count and discards it together with the same engine's earlier notes.
// With copy/A, zip/B, copy/C queued, taking copy/C leaves only zip/B. Without a match the queue is
// unchanged.
std::optional<int64_t> SkipNoteQueue::take(SummaryEngine engine, const std::string& destinationPath)
{
    const auto found = std::find_if(notes.begin(), notes.end(), [&](const Note& note) {
        return note.engine == engine && note.destinationPath == destinationPath;
    });
    if (found == notes.end())
        return std::nullopt;
    // Read before `notes` is replaced below, which invalidates `found`.
    const int64_t count = found->count;
    const size_t position = static_cast<size_t>(found - notes.begin());
    std::vector<Note> kept;
    for (size_t index = 0; index < notes.size(); ++index)
        if (index > position || notes[index].engine != engine)
            kept.push_back(notes[index]);
    notes = std::move(kept);
    return count;
}

}  // namespace ovelmere::CopySelectionResolver
