/*
 * Sorts a snapshot of the gallery's state into one case and answers from it, either with the ids
 * of the whole scope or with one page and its total. Both kinds of read share the case choice and
 * the sidebar predicates, so they cover the same conditions. The coroutines take the state by
 * value, which keeps it alive and unchanged across their waits. A semantic find query is the
 * exception among the cases: its ids need a preparer to succeed first, and a page read returns it
 * without records.
 */
#include "app/gallery/tab/GalleryScopeQueries.h"

#include <algorithm>
#include <unordered_map>

#include "app/gallery/commands/GalleryIdChunks.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// The largest 32-bit value serves both as the limit of an unlimited read and as the cap for limits
// and offsets.
constexpr uint32_t kWholeResult = 4294967295u;

enum class ScopeCase { unsettled, faceSearch, findQuery, collections, sidebarPredicates, severalSelected, single };

bool browsesDates(const GalleryQueryState& state)
{
    return state.browse.kind == BrowseSelection::Kind::dates;
}

// The first match wins, so the order of the tests is the precedence. A face search hides a find
// query, which in turn hides collections and the sidebar's own cases.
ScopeCase scopeCaseOf(const GalleryQueryState& state)
{
    // Browsing by date does not wait for the sources sidebar; there an unsettled reach matters at
    // most through its exclusions.
    if (!browsesDates(state) && state.reach.unsettled())
        return ScopeCase::unsettled;
    if (state.faceSearchTitle)
        return ScopeCase::faceSearch;
    if (!state.find.empty())
        return ScopeCase::findQuery;
    if (!state.collections.empty())
        return ScopeCase::collections;
    // Filtered prefixes replace the selected folders, so they are tested before the members are
    // counted; one selected folder must not end up as the single case.
    if (!browsesDates(state) && state.reach.kind == SourceGalleryReachabilityScope::Kind::filteredPrefixes)
        return ScopeCase::sidebarPredicates;
    // The single case can pass on one folder and one date but no exclusion, so one date with
    // folders left out has to go through predicates.
    if (!galleryDateScopeExclusions(state.browse, state.reach).empty())
        return ScopeCase::sidebarPredicates;
    if (state.browse.kind != BrowseSelection::Kind::none && state.browse.members.size() >= 2)
        return ScopeCase::severalSelected;
    // Also the case for no selection at all: folder and date are then both empty.
    return ScopeCase::single;
}

const std::vector<int64_t>& faceSearchIDs(const GalleryQueryState& state)
{
    // Returns a reference into the state, so the state has to outlive its use. A refined list
    // counts even when empty.
    return state.faceSearchRefinedIDs ? *state.faceSearchRefinedIDs : state.faceSearchResultIDs;
}

std::string singleSource(const GalleryQueryState& state)
{
    // Empty for a date selection, for no selection and for several sources, so the caller reads an
    // empty result as no folder condition.
    if (state.browse.kind != BrowseSelection::Kind::sources || state.browse.members.size() != 1)
        return {};
    const std::string& path = *state.browse.members.begin();
    return path.empty() ? path : normalisedFolderPrefix(path);
}

std::string singleDate(const GalleryQueryState& state)
{
    if (state.browse.kind != BrowseSelection::Kind::dates || state.browse.members.size() != 1)
        return {};
    return *state.browse.members.begin();
}

// The predicates that stand for the sidebar in the cases without a find query or collections.
PredicateSequence sidebarQuery(const GalleryQueryState& state, ScopeCase scopeCase)
{
    switch (scopeCase) {
    case ScopeCase::collections: return state.collections;
    case ScopeCase::sidebarPredicates: return galleryScopePredicates(state.browse, state.reach);
    case ScopeCase::severalSelected:
        // Members are folders or dates depending on the kind; they go into the matching set and
        // the other stays empty, so the two are never mixed.
        return state.browse.kind == BrowseSelection::Kind::sources ? scopePredicates(state.browse.members, {})
                                                                   : scopePredicates({}, state.browse.members);
    // Used for the single case, where at most one of the two strings is filled. With both empty
    // the sequence has no predicate.
    default: return scopePredicates(singleSource(state), singleDate(state));
    }
}

uint32_t clampedToU32(uint64_t value)
{
    // Without the clamp the cast would wrap: 4294967296 would become 0 and ask for nothing, or
    // start again at the first photo.
    return static_cast<uint32_t>(std::min<uint64_t>(value, kWholeResult));
}

}  // namespace

GalleryScopeSignature querySignature(const GalleryQueryState& state)
{
    return {.findPredicates = state.find.predicates,
            .findConnectors = state.find.connectors,
            .collectionPredicates = state.collections.predicates,
            .mediaType = state.flags.mediaType,
            .showDuplicates = state.flags.showDuplicates,
            .showRawJpegPairsAsOne = state.flags.rawJpegPairsAsOne,
            .collapseSimilarPhotos = state.flags.collapseSimilarPhotos,
            .isFaceSearchActive = state.faceSearchTitle.has_value()};
}

QCoro::Task<std::vector<int64_t>> galleryQueryImageIDs(PredicateSequence query, GalleryScopeFlags flags)
{
    // The core is told whether to leave duplicates out, the opposite of the preference, hence the
    // negation.
    co_return co_await coreapi::queryImageIdsGallery(std::move(query.predicates), std::move(query.connectors),
                                                     !flags.showDuplicates, flags.rawJpegPairsAsOne,
                                                     flags.collapseSimilarPhotos, kSimilarGroupingIdentifier,
                                                     flags.mediaType);
}

QCoro::Task<std::optional<std::vector<int64_t>>> gallerySelectAllIDs(GalleryQueryState state, SemanticPreparer prepare,
                                                                     SemanticCensus census)
{
    const ScopeCase scopeCase = scopeCaseOf(state);
    // An unsettled sidebar gives an empty list, not a missing one: there is nothing to select. A
    // missing value is kept for a semantic search that could not be prepared.
    if (scopeCase == ScopeCase::unsettled)
        co_return std::vector<int64_t>{};
    if (scopeCase == ScopeCase::faceSearch)
        co_return faceSearchIDs(state);
    const GalleryScopeFlags flags = state.flags;
    if (scopeCase == ScopeCase::findQuery) {
        if (queryHasSemanticCondition(state.find.predicates)) {
            // A missing preparer counts as a failed one. The wait has to end before the query
            // below, which relies on what was prepared.
            if (!prepare || !co_await prepare(state.find))
                co_return std::nullopt;
        }
        // Has to run before the query below moves the predicates out of the state. Queries without
        // a semantic condition are reported too.
        if (census)
            census(state.find.predicates);
        PredicateSequence scope = galleryScopePredicates(state.browse, state.reach);
        co_return co_await coreapi::queryImageIdsScopedGallery(
            std::move(state.find.predicates), std::move(state.find.connectors), std::move(scope.predicates),
            std::move(scope.connectors), !flags.showDuplicates, flags.rawJpegPairsAsOne, flags.collapseSimilarPhotos,
            kSimilarGroupingIdentifier, flags.mediaType);
    }
    // The single case arrives here as well and is sent as at most one folder or date predicate.
    co_return co_await galleryQueryImageIDs(sidebarQuery(state, scopeCase), flags);
}

QCoro::Task<std::optional<std::vector<int64_t>>> currentGalleryScopeImageIDs(GalleryQueryState state,
                                                                             SemanticPreparer prepare,
                                                                             SemanticCensus census)
{
    // The core's id queries list the photos of its pages in page order without reading whole
    // records. One folder or one date of the sidebar has none of its own: the id query's folder and
    // date conditions differ from the page's (photo-library packages, RAW partners), so that scope
    // is read as one unlimited page.
    const ScopeCase scopeCase = scopeCaseOf(state);
    // Just one selected folder or date takes the page route. The single case with neither, where
    // nothing is filtered by the sidebar, can use the id query.
    if (scopeCase != ScopeCase::single || (singleSource(state).empty() && singleDate(state).empty()))
        co_return co_await gallerySelectAllIDs(std::move(state), std::move(prepare), std::move(census));
    // The limit is the cap itself and the offset 0, so the records come in page order and are then
    // reduced to their ids.
    GalleryPageRead whole = co_await readGalleryPage(std::move(state), kWholeResult, 0);
    co_return idsOf(whole.records);
}

QCoro::Task<GalleryPageRead> readGalleryPage(GalleryQueryState state, uint64_t limit, uint64_t offset)
{
    const ScopeCase scopeCase = scopeCaseOf(state);
    const GalleryScopeFlags flags = state.flags;
    GalleryPageRead page;
    switch (scopeCase) {
    case ScopeCase::unsettled: co_return page;
    case ScopeCase::faceSearch: {
        // The reference points into the coroutine's own copy of the state, so it and the iterators
        // below stay valid during the wait.
        const std::vector<int64_t>& ids = faceSearchIDs(state);
        page.total = ids.size();
        // A page past the end still reports the total, so the caller can find the last page. The
        // test also keeps the iterator below from passing the end.
        if (offset >= ids.size())
            co_return page;
        const auto first = ids.begin() + static_cast<std::ptrdiff_t>(offset);
        // With 120 ids, offset 100 and limit 50 the end is the smaller of 120 and 150, so indexes
        // 100 to 119 are read.
        const auto last = ids.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(ids.size(), offset + limit));
        std::vector<coreapi::ImageRecord> records = co_await coreapi::getImagesForIds({first, last});
        // The face search's order holds, not the catalogue's.
        std::unordered_map<int64_t, size_t> rank;
        // Ids 7, 3, 9 get ranks 0, 1, 2, so records that come back as 3, 7, 9 are put in the order
        // 7, 3, 9. A repeated id keeps its first rank.
        for (auto it = first; it != last; ++it)
            rank.emplace(*it, static_cast<size_t>(it - first));
        const auto rankOf = [&](int64_t id) {
            const auto found = rank.find(id);
            // An id that was not on this page ranks behind the others instead of failing the
            // lookup.
            return found == rank.end() ? rank.size() : found->second;
        };
        std::stable_sort(records.begin(), records.end(),
                         [&](const auto& a, const auto& b) { return rankOf(a.id) < rankOf(b.id); });
        page.records = std::move(records);
        co_return page;
    }
    case ScopeCase::findQuery: {
        if (queryHasSemanticCondition(state.find.predicates))
            co_return page;  // ranked searches are prepared by the semantic search, not built here
        const PredicateSequence scope = galleryScopePredicates(state.browse, state.reach);
        // Predicates and scope are passed without moving them, because the count below needs the
        // same ones; a difference between the two would make the total disagree with the pages.
        page.records = co_await coreapi::queryImagePageScopedGallery(
            state.find.predicates, state.find.connectors, scope.predicates, scope.connectors, clampedToU32(limit),
            clampedToU32(offset), !flags.showDuplicates, flags.rawJpegPairsAsOne, flags.collapseSimilarPhotos,
            kSimilarGroupingIdentifier, flags.mediaType);
        page.total = co_await coreapi::countQueryImagesScopedGallery(
            state.find.predicates, state.find.connectors, scope.predicates, scope.connectors, !flags.showDuplicates,
            flags.rawJpegPairsAsOne, flags.collapseSimilarPhotos, kSimilarGroupingIdentifier, flags.mediaType);
        co_return page;
    }
    case ScopeCase::single: {
        const std::string directory = singleSource(state);
        const std::string date = singleDate(state);
        // These filter calls take signed 64-bit numbers, so limit and offset are capped before the
        // cast and cannot turn negative.
        page.records = co_await coreapi::getImagesPageForFiltersGallery(
            static_cast<int64_t>(std::min<uint64_t>(limit, kWholeResult)),
            static_cast<int64_t>(std::min<uint64_t>(offset, kWholeResult)), directory, date, !flags.showDuplicates,
            flags.rawJpegPairsAsOne, flags.collapseSimilarPhotos, kSimilarGroupingIdentifier, flags.mediaType);
        const int64_t count = co_await coreapi::getImageCountForFiltersGallery(
            directory, date, !flags.showDuplicates, flags.rawJpegPairsAsOne, flags.collapseSimilarPhotos,
            kSimilarGroupingIdentifier, flags.mediaType);
        // The count is signed; a negative one becomes 0, as a cast would turn it into a huge
        // total.
        page.total = count > 0 ? static_cast<uint64_t>(count) : 0;
        co_return page;
    }
    // Collections, sidebar predicates and several selected members differ just in the sequence
    // sidebarQuery() builds, so one pair of calls serves them.
    default: {
        const PredicateSequence query = sidebarQuery(state, scopeCase);
        page.records = co_await coreapi::queryImagePageGallery(
            query.predicates, query.connectors, clampedToU32(limit), clampedToU32(offset), !flags.showDuplicates,
            flags.rawJpegPairsAsOne, flags.collapseSimilarPhotos, kSimilarGroupingIdentifier, flags.mediaType);
        page.total = co_await coreapi::countQueryImagesGallery(
            query.predicates, query.connectors, !flags.showDuplicates, flags.rawJpegPairsAsOne,
            flags.collapseSimilarPhotos, kSimilarGroupingIdentifier, flags.mediaType);
        co_return page;
    }
    }
}

}  // namespace ovelmere
