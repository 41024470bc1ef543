/*
 * Reads and changes the Photos tab's selection, and turns parts of its state into query
 * conditions. Sources and dates share one selection field, so choosing one replaces the other,
 * while the reachability scope is stored beside it and can outlast a switch. The setters therefore
 * decide when that scope is stale, and the readers ignore it while dates are selected. Nothing
 * here starts a query or a lookup.
 */
#include "app/gallery/common/GalleryTabState.h"

#include <algorithm>
#include <charconv>

namespace ovelmere {

std::string GalleryTabState::singleSelectedSourcePath() const
{
    // Sources and dates both keep their values in members, so the kind is tested before an entry
    // is taken as a path.
    if (browseSelection.kind == BrowseSelection::Kind::sources && browseSelection.members.size() == 1)
        return *browseSelection.members.begin();
    return {};
}

std::string GalleryTabState::singleSelectedDate() const
{
    if (browseSelection.kind == BrowseSelection::Kind::dates && browseSelection.members.size() == 1)
        return *browseSelection.members.begin();
    return {};
}

SourceGalleryReachabilityScope GalleryTabState::effectiveSourceGalleryReachabilityScope() const
{
    // Picking dates when no source was selected leaves the stored scope untouched, so it is masked
    // here.
    if (browseSelection.kind == BrowseSelection::Kind::dates)
        return SourceGalleryReachabilityScope::ordinary();
    return sourceGalleryReachabilityScope;
}

bool GalleryTabState::sourceSelectionIsUnavailable() const
{
    return browseSelection.kind != BrowseSelection::Kind::dates &&
           sourceGalleryReachabilityScope.kind == SourceGalleryReachabilityScope::Kind::unavailableSelection;
}

bool GalleryTabState::sourceScopeIsPending() const
{
    return browseSelection.kind != BrowseSelection::Kind::dates &&
           sourceGalleryReachabilityScope.kind == SourceGalleryReachabilityScope::Kind::pending;
}

void GalleryTabState::setSourceSelection(const std::set<std::string>& paths)
{
    const BrowseSelection next = paths.empty() ? BrowseSelection{} : BrowseSelection::sources(paths);
    if (next == browseSelection)
        return;
    const std::set<std::string> current =
        browseSelection.kind == BrowseSelection::Kind::sources ? browseSelection.members : std::set<std::string>{};
    // A default scope is pending. Going from {/a} to {/a, /b} resets it, while going from dates to
    // no paths compares two empty sets and keeps it.
    if (current != paths)
        sourceGalleryReachabilityScope = {};
    browseSelection = next;
}

void GalleryTabState::setDateSelection(const std::optional<std::set<std::string>>& dates)
{
    const BrowseSelection next = dates && !dates->empty() ? BrowseSelection::dates(*dates) : BrowseSelection{};
    if (next == browseSelection)
        return;
    // The test looks at the old selection, because an empty or absent date set also clears
    // selected sources.
    if (browseSelection.kind == BrowseSelection::Kind::sources && !browseSelection.members.empty())
        sourceGalleryReachabilityScope = {};
    browseSelection = next;
}

std::vector<coreapi::QueryPredicate> GalleryTabState::collectionPredicates() const
{
    std::vector<coreapi::QueryPredicate> predicates;
    for (const std::string& label : collectionLabels)
        predicates.push_back({.kind = "collection_is", .value = label});
    return predicates;
}

std::vector<coreapi::Connector> GalleryTabState::collectionConnectors() const
{
    // With no labels, size() - 1 would wrap to a huge unsigned count. Three labels give two
    // connectors, one between neighbours.
    if (collectionLabels.size() < 2)
        return {};
    return std::vector<coreapi::Connector>(collectionLabels.size() - 1, coreapi::Connector::or_);
}

void GalleryTabState::clearFaceSearch()
{
    faceSearchResultIDs.clear();
    faceSearchRefinedIDs.reset();
    faceSearchTitle.reset();
}

std::vector<int64_t> GalleryTabState::pendingSimilarSeedIDs() const
{
    std::vector<int64_t> pending;
    for (const coreapi::QueryPredicate& predicate : findPredicates) {
        if (predicate.kind != "similar_to" || !predicate.value)
            continue;
        int64_t seed = 0;
        const std::string& text = *predicate.value;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
        // The entire text must be a number: "42" is a seed, while "42a" and an empty text are
        // skipped.
        if (error != std::errc() || end != text.data() + text.size())
            continue;
        // Nothing is marked as requested here, so repeated calls return the same ids until the
        // caller records them.
        if (!seedPathsByID.contains(seed) && !similarSeedLookupRequested.contains(seed))
            pending.push_back(seed);
    }
    return pending;
}

coreapi::MediaType initialMediaType(int64_t preference)
{
    if (preference == 0)
        return coreapi::MediaType::stillsOnly;
    if (preference == 1)
        return coreapi::MediaType::videosOnly;
    return coreapi::MediaType::both;
}

bool queryHasSemanticCondition(const std::vector<coreapi::QueryPredicate>& predicates)
{
    return std::any_of(predicates.begin(), predicates.end(), [](const coreapi::QueryPredicate& predicate) {
        return predicate.kind == "looks_like" || predicate.kind == "similar_to";
    });
}

}  // namespace ovelmere
