#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/gallery/common/GalleryTabState.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// A sequence of predicates and the connectors between them; the core folds it left to right.
// Invariant: one connector fewer than predicates (none for no predicate).
struct PredicateSequence {
    std::vector<coreapi::QueryPredicate> predicates{};
    std::vector<coreapi::Connector> connectors{};

    void append(coreapi::QueryPredicate predicate, coreapi::Connector connector);
    bool empty() const { return predicates.empty(); }
    bool operator==(const PredicateSequence&) const = default;
};

coreapi::QueryPredicate scopePredicate(std::string kind, std::string value);

// "/a/DCIM" → "/a/DCIM/": a prefix then covers whole folder names only.
std::string normalisedFolderPrefix(std::string path);

// Folders left out while the gallery browses by date: the filtered exclusions or the broken
// roots of the sources sidebar, sorted; empty unless dates are browsed.
std::vector<std::string> galleryDateScopeExclusions(const BrowseSelection& browse,
                                                    const SourceGalleryReachabilityScope& reach);

// The scope half of every gallery query: selected sources or filtered prefixes, selected dates,
// and the date-browsing exclusions. Every set is sorted first, so one sidebar state always gives
// one sequence. Exclusions are "path_prefix_not" joined with `and`: joining a plain prefix with
// `xor` would put back an exclusion nested in another and add one lying outside every inclusion.
PredicateSequence galleryScopePredicates(const BrowseSelection& browse, const SourceGalleryReachabilityScope& reach);

// Sidebar predicates when no scope predicates apply: sorted sources, then sorted non-empty dates,
// `or` between neighbours.
PredicateSequence scopePredicates(const std::set<std::string>& sourcePaths, const std::set<std::string>& dates);
// One folder prefix and one date, `and` between them; neither gives the whole catalogue.
PredicateSequence scopePredicates(const std::string& directoryPrefix, const std::string& date);

}  // namespace ovelmere
