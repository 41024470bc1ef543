#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// What the sidebar has selected: source folders, capture dates from the date tree, or nothing.
struct BrowseSelection {
    enum class Kind { sources, dates, none };
    Kind kind = Kind::none;
    std::set<std::string> members{};

    static BrowseSelection sources(std::set<std::string> paths) { return {Kind::sources, std::move(paths)}; }
    static BrowseSelection dates(std::set<std::string> keys) { return {Kind::dates, std::move(keys)}; }
    bool operator==(const BrowseSelection&) const = default;
};

// Which folders of the selected sources can be reached, as the sources sidebar settles it.
struct SourceGalleryReachabilityScope {
    enum class Kind { filteredPrefixes, unavailableSelection, pending, ordinary };
    Kind kind = Kind::pending;
    std::set<std::string> inclusions{};   // filteredPrefixes
    std::set<std::string> exclusions{};   // filteredPrefixes
    std::set<std::string> brokenRoots{};  // unavailableSelection

    static SourceGalleryReachabilityScope ordinary() { return {Kind::ordinary}; }
    // Pending or unavailable: no query runs for it.
    bool unsettled() const { return kind == Kind::pending || kind == Kind::unavailableSelection; }
    bool operator==(const SourceGalleryReachabilityScope&) const = default;
};

// The sidebar scope as query conditions, applied beside a find query.
struct GalleryScopePart {
    std::vector<coreapi::QueryPredicate> predicates{};
    std::vector<coreapi::Connector> connectors{};
};

// The state of the Photos tab that decides which photos a page covers: the sidebar's
// selection and scope, a face search, the find query and the picked collections (as the
// search sheet, the collection sheet and the face search leave them), the media type, and
// the similar-photo stacks opened on the page. Main thread.
struct GalleryTabState {
    BrowseSelection browseSelection{};
    SourceGalleryReachabilityScope sourceGalleryReachabilityScope{};
    bool sourceGalleryReachabilityScopeIsProvisional = false;
    std::optional<SourceGalleryReachabilityScope> lastSettledSourceGalleryReachabilityScope{};

    std::optional<std::string> faceSearchTitle{};
    std::vector<int64_t> faceSearchResultIDs{};
    std::optional<std::vector<int64_t>> faceSearchRefinedIDs{};

    // The find query's segments as core conditions; empty when the query has none.
    std::vector<coreapi::QueryPredicate> findPredicates{};
    std::vector<coreapi::Connector> findConnectors{};
    std::vector<std::string> collectionLabels{};
    coreapi::MediaType mediaType = coreapi::MediaType::both;

    // The seed photos of "similar to" conditions, named once each for the query header.
    std::map<int64_t, std::string> seedNamesByID{};
    std::map<int64_t, std::string> seedPathsByID{};
    std::set<int64_t> similarSeedLookupRequested{};

    std::set<int64_t> expandedSimilarGroupIDs{};
    std::map<int64_t, std::vector<coreapi::ImageRecord>> expandedSimilarGroupRecords{};
    std::map<int64_t, int64_t> expandedSimilarGroupByImageID{};

    // The one selected source folder, "" unless exactly one source is selected.
    std::string singleSelectedSourcePath() const;
    // The one selected date, "" unless exactly one date is selected.
    std::string singleSelectedDate() const;
    // Ordinary while dates are browsed; otherwise the stored scope.
    SourceGalleryReachabilityScope effectiveSourceGalleryReachabilityScope() const;
    bool sourceSelectionIsUnavailable() const;
    bool sourceScopeIsPending() const;

    // The sidebar's bindings. A change of the set of selected sources returns the scope to
    // pending, for the sidebar to settle again; changes that keep the sources set do not.
    void setSourceSelection(const std::set<std::string>& paths);
    void setDateSelection(const std::optional<std::set<std::string>>& dates);

    // The picked collections as "collection_is" conditions joined by or.
    std::vector<coreapi::QueryPredicate> collectionPredicates() const;
    std::vector<coreapi::Connector> collectionConnectors() const;

    // Resets the face search; it does not reload.
    void clearFaceSearch();

    // The seed ids of the find query's "similar to" conditions, in order, that are neither
    // known nor asked for yet; a seed named twice comes twice.
    std::vector<int64_t> pendingSimilarSeedIDs() const;
};

// The media type a fresh tab starts with, from the preference "photosMediaTypeDefault":
// 0 stills only, 1 videos only, anything else both.
coreapi::MediaType initialMediaType(int64_t preference);

// Whether the conditions hold a look-alike or similar-to condition, which the semantic search
// must prepare before the query runs.
bool queryHasSemanticCondition(const std::vector<coreapi::QueryPredicate>& predicates);

}  // namespace ovelmere
