#include "app/gallery/tab/GalleryPageSource.h"

#include <algorithm>

namespace ovelmere {

namespace {

std::string asFolder(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

}  // namespace

GalleryPageSource chooseGalleryPageSource(const GalleryTabState& state, const GalleryScopePart& scope,
                                          bool hasDateScopeExclusions)
{
    using Kind = GalleryPageSource::Kind;
    if (state.sourceScopeIsPending() || state.sourceSelectionIsUnavailable())
        return {.kind = Kind::unsettledSidebar};
    if (state.faceSearchTitle)
        return {.kind = Kind::faceSearch};
    if (!state.findPredicates.empty()) {
        return {.kind = queryHasSemanticCondition(state.findPredicates) ? Kind::semanticFindQuery : Kind::findQuery,
                .predicates = state.findPredicates,
                .connectors = state.findConnectors,
                .scope = scope};
    }
    if (!state.collectionLabels.empty())
        return {.kind = Kind::collections,
                .predicates = state.collectionPredicates(),
                .connectors = state.collectionConnectors()};
    if (state.effectiveSourceGalleryReachabilityScope().kind == SourceGalleryReachabilityScope::Kind::filteredPrefixes ||
        hasDateScopeExclusions)
        return {.kind = Kind::scopeConditions, .predicates = scope.predicates, .connectors = scope.connectors};

    const BrowseSelection& selection = state.browseSelection;
    if (selection.kind != BrowseSelection::Kind::none && selection.members.size() >= 2) {
        GalleryPageSource several{.kind = Kind::severalSelections};
        // A set is already in ascending byte order.
        for (const std::string& member : selection.members) {
            if (selection.kind == BrowseSelection::Kind::sources)
                several.predicates.push_back({.kind = "path_prefix", .value = asFolder(member)});
            else if (!member.empty())
                several.predicates.push_back({.kind = "capture_prefix", .value = member});
        }
        if (several.predicates.size() > 1)
            several.connectors.assign(several.predicates.size() - 1, coreapi::Connector::or_);
        return several;
    }
    const std::string folder = state.singleSelectedSourcePath();
    return {.kind = Kind::filters,
            .directory = folder.empty() ? folder : asFolder(folder),
            .date = state.singleSelectedDate()};
}

std::vector<int64_t> faceSearchPageIDs(const std::vector<int64_t>& ids, uint64_t offset, uint64_t limit)
{
    const uint64_t start = std::min<uint64_t>(ids.size(), offset);
    const uint64_t end = std::min<uint64_t>(ids.size(), start + std::min<uint64_t>(limit, ids.size()));
    return {ids.begin() + static_cast<ptrdiff_t>(start), ids.begin() + static_cast<ptrdiff_t>(end)};
}

uint64_t cappedPageLimit(int64_t cap, uint64_t offset, uint64_t limit)
{
    if (cap <= 0)
        return 0;
    const uint64_t remaining = static_cast<uint64_t>(cap) - std::min<uint64_t>(static_cast<uint64_t>(cap), offset);
    return std::min(remaining, limit);
}

}  // namespace ovelmere
