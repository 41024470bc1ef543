#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/gallery/common/GalleryTabState.h"
#include "app/gallery/tab/GalleryScopePredicates.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The display preferences every gallery query carries.
struct GalleryScopeFlags {
    bool showDuplicates = false;
    bool rawJpegPairsAsOne = true;
    bool collapseSimilarPhotos = true;
    coreapi::MediaType mediaType = coreapi::MediaType::both;
    bool operator==(const GalleryScopeFlags&) const = default;
};

// Everything that decides which photos the gallery lists, in precedence order: an unsettled
// sidebar, a face search, the find query, picked collections, then the sidebar scope.
struct GalleryQueryState {
    BrowseSelection browse{};
    SourceGalleryReachabilityScope reach = SourceGalleryReachabilityScope::ordinary();
    std::optional<std::string> faceSearchTitle{};
    std::vector<int64_t> faceSearchResultIDs{};
    std::optional<std::vector<int64_t>> faceSearchRefinedIDs{};
    PredicateSequence find{};
    PredicateSequence collections{};  // "collection_is" predicates of the picked collections
    GalleryScopeFlags flags{};
    bool operator==(const GalleryQueryState&) const = default;
};

// What decides the photos a page query returns; a load or a Select All that finds it changed
// after an await drops its answer.
struct GalleryScopeSignature {
    std::vector<coreapi::QueryPredicate> findPredicates{};
    std::vector<coreapi::Connector> findConnectors{};
    std::vector<coreapi::QueryPredicate> collectionPredicates{};
    coreapi::MediaType mediaType = coreapi::MediaType::both;
    bool showDuplicates = false;
    bool showRawJpegPairsAsOne = true;
    bool collapseSimilarPhotos = true;
    bool isFaceSearchActive = false;
    bool operator==(const GalleryScopeSignature&) const = default;
};

GalleryScopeSignature querySignature(const GalleryQueryState& state);

// Prepares the semantic conditions of a find query; true when they are ready. None given: a
// semantic condition is never ready.
using SemanticPreparer = std::function<QCoro::Task<bool>(PredicateSequence)>;
// Told the find query's predicates just before they run (prepared or without a semantic
// condition), so that a semantic condition that skipped the preparation is reported.
using SemanticCensus = std::function<void(const std::vector<coreapi::QueryPredicate>&)>;

// The ids of every photo the gallery lists for `state` across all pages, through the core's
// id queries. Empty for an unsettled sidebar; no value when a semantic condition is not ready.
QCoro::Task<std::optional<std::vector<int64_t>>> gallerySelectAllIDs(GalleryQueryState state,
                                                                     SemanticPreparer prepare = {},
                                                                     SemanticCensus census = {});
// The same photos in the order of the gallery's pages (for commands that act on the whole
// gallery): through the id queries, except one sidebar folder or date, read as one unlimited page.
QCoro::Task<std::optional<std::vector<int64_t>>> currentGalleryScopeImageIDs(GalleryQueryState state,
                                                                             SemanticPreparer prepare = {},
                                                                             SemanticCensus census = {});
// `query_image_ids_gallery` under the display flags.
QCoro::Task<std::vector<int64_t>> galleryQueryImageIDs(PredicateSequence query, GalleryScopeFlags flags);

struct GalleryPageRead {
    std::vector<coreapi::ImageRecord> records{};
    uint64_t total = 0;
};

// One page of the gallery for `state`, under the same precedence as the scope ids.
QCoro::Task<GalleryPageRead> readGalleryPage(GalleryQueryState state, uint64_t limit, uint64_t offset);

}  // namespace ovelmere
