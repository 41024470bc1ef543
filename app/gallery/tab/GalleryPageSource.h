#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/gallery/common/GalleryTabState.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// Which core query answers a gallery page for the tab's present state; the first case that
// applies decides.
struct GalleryPageSource {
    enum class Kind {
        unsettledSidebar,   // the source scope is pending or unavailable: an empty page, no query
        faceSearch,         // the face search's ids, sliced here
        findQuery,          // the find query, under the sidebar scope
        semanticFindQuery,  // the same, prepared by the semantic search first
        collections,        // the picked collections, without the sidebar scope
        scopeConditions,    // the sidebar scope alone (reachable prefixes, excluded dates)
        severalSelections,  // two or more sources or dates, joined by or
        filters,            // one folder and/or one date, or the whole catalogue
    };
    Kind kind = Kind::filters;
    std::vector<coreapi::QueryPredicate> predicates{};
    std::vector<coreapi::Connector> connectors{};
    GalleryScopePart scope{};    // findQuery and semanticFindQuery
    std::string directory{};     // filters: "" or a folder ending in "/"
    std::string date{};          // filters
};

// `scope` is the sidebar scope as conditions; `hasDateScopeExclusions` whether the date
// browsing excludes dates. Pure.
GalleryPageSource chooseGalleryPageSource(const GalleryTabState& state, const GalleryScopePart& scope,
                                          bool hasDateScopeExclusions);

// The ids of one page of a face search: [offset, offset + limit) cut to the list.
std::vector<int64_t> faceSearchPageIDs(const std::vector<int64_t>& ids, uint64_t offset, uint64_t limit);

// How many photos a page of a capped semantic result may ask for, so that no page reaches
// past the cap; 0 means no page query.
uint64_t cappedPageLimit(int64_t cap, uint64_t offset, uint64_t limit);

}  // namespace ovelmere
