/*
 * Translates the sidebar's selection and reachability into the predicate sequences that the core
 * folds from left to right. Inclusions are therefore appended first, joined with `or`, and
 * exclusions last, joined with `and`. Everything is built through append(), which keeps the
 * connector count right. The functions depend on their arguments alone, so equal input gives an
 * equal sequence.
 */
#include "app/gallery/tab/GalleryScopePredicates.h"

namespace ovelmere {

using coreapi::Connector;

void PredicateSequence::append(coreapi::QueryPredicate predicate, Connector connector)
{
    // The first predicate has no left neighbour, so its connector is ignored. Appending A with
    // `or`, B with `or` and C with `and` gives A, B, C joined by `or`, `and`.
    if (!predicates.empty())
        connectors.push_back(connector);
    predicates.push_back(std::move(predicate));
}

coreapi::QueryPredicate scopePredicate(std::string kind, std::string value)
{
    coreapi::QueryPredicate predicate;
    predicate.kind = std::move(kind);
    predicate.value = std::move(value);
    return predicate;
}

std::string normalisedFolderPrefix(std::string path)
{
    // The slash keeps "/a/DCIM" from also matching "/a/DCIM2". A path that already ends in one is
    // unchanged, and an empty path comes out as "/".
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

std::vector<std::string> galleryDateScopeExclusions(const BrowseSelection& browse,
                                                    const SourceGalleryReachabilityScope& reach)
{
    // When dates are not browsed, galleryScopePredicates() handles the folders itself; returning
    // them here too would add the exclusions twice.
    if (browse.kind != BrowseSelection::Kind::dates)
        return {};
    switch (reach.kind) {
    case SourceGalleryReachabilityScope::Kind::filteredPrefixes:
        return {reach.exclusions.begin(), reach.exclusions.end()};
    case SourceGalleryReachabilityScope::Kind::unavailableSelection:
        return {reach.brokenRoots.begin(), reach.brokenRoots.end()};
    case SourceGalleryReachabilityScope::Kind::pending:
    case SourceGalleryReachabilityScope::Kind::ordinary:
        break;
    }
    return {};
}

PredicateSequence galleryScopePredicates(const BrowseSelection& browse, const SourceGalleryReachabilityScope& reach)
{
    // std::set iterates in ascending byte order, which is the sorting the sequence needs.
    PredicateSequence scope;
    // Folders act as inclusions here. While dates are browsed this block is skipped, and folders
    // take part just as the exclusions at the end.
    if (browse.kind != BrowseSelection::Kind::dates) {
        switch (reach.kind) {
        case SourceGalleryReachabilityScope::Kind::filteredPrefixes:
            for (const std::string& folder : reach.inclusions)
                if (!folder.empty())
                    scope.append(scopePredicate("path_prefix", normalisedFolderPrefix(folder)), Connector::or_);
            // Exclusions only narrow inclusions; alone they would widen the scope to everything else.
            if (scope.empty()) {
                scope.append(scopePredicate("path_prefix", ""), Connector::or_);
                break;
            }
            // Must follow the inclusions: A or B and not C folds to (A or B) and not C. With C
            // before B, the later `or` would let B's photos inside C back in.
            for (const std::string& folder : reach.exclusions)
                if (!folder.empty())
                    scope.append(scopePredicate("path_prefix_not", normalisedFolderPrefix(folder)), Connector::and_);
            break;
        case SourceGalleryReachabilityScope::Kind::unavailableSelection:
        case SourceGalleryReachabilityScope::Kind::pending:
            // Matches no photo: the gallery stays empty until the sidebar settles.
            scope.append(scopePredicate("path_prefix", ""), Connector::or_);
            break;
        case SourceGalleryReachabilityScope::Kind::ordinary:
            // With no source selected the sequence stays empty, which puts no condition on the
            // folder.
            if (browse.kind == BrowseSelection::Kind::sources)
                for (const std::string& folder : browse.members)
                    if (!folder.empty())
                        scope.append(scopePredicate("path_prefix", normalisedFolderPrefix(folder)), Connector::or_);
            break;
        }
    }
    if (browse.kind == BrowseSelection::Kind::dates)
        for (const std::string& key : browse.members)
            if (!key.empty())
                scope.append(scopePredicate("capture_prefix", key), Connector::or_);
    // Dates D1 and D2 with folder X left out fold to (D1 or D2) and not X, so the exclusion covers
    // both dates. Without dates the first exclusion stands alone and its connector is ignored.
    for (const std::string& folder : galleryDateScopeExclusions(browse, reach))
        scope.append(scopePredicate("path_prefix_not", normalisedFolderPrefix(folder)), Connector::and_);
    return scope;
}

PredicateSequence scopePredicates(const std::set<std::string>& sourcePaths, const std::set<std::string>& dates)
{
    PredicateSequence scope;
    for (const std::string& folder : sourcePaths)
        scope.append(scopePredicate("path_prefix", normalisedFolderPrefix(folder)), Connector::or_);
    // The `or` would also join the last source to the first date, giving a union; sidebarQuery()
    // fills one of the two sets and leaves the other empty.
    for (const std::string& key : dates)
        if (!key.empty())
            scope.append(scopePredicate("capture_prefix", key), Connector::or_);
    return scope;
}

PredicateSequence scopePredicates(const std::string& directoryPrefix, const std::string& date)
{
    PredicateSequence scope;
    // The prefix is taken as it is, so the caller has to pass it with its closing slash, as
    // singleSource() does.
    if (!directoryPrefix.empty())
        scope.append(scopePredicate("path_prefix", directoryPrefix), Connector::and_);
    if (!date.empty())
        scope.append(scopePredicate("capture_prefix", date), Connector::and_);
    return scope;
}

}  // namespace ovelmere
