/*
 * Answers which photos the gallery covers by choosing a source from the state and then asking the
 * core for ids. Two sources end without a core query: a face search already holds its ids, and an
 * unsettled sidebar or a semantic query gives no answer. A find query goes out with the sidebar
 * scope as a separate sequence, while the remaining sources share the plain id query at the end.
 */
#include "app/gallery/tab/GalleryScopeIDs.h"

#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/gallery/tab/GalleryPageSource.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

QCoro::Task<std::optional<std::vector<int64_t>>> galleryScopeIDs(GalleryTabState state, GalleryScopePart scope,
                                                                  bool hasDateScopeExclusions,
                                                                  GalleryDisplayFlags flags)
{
    GalleryPageSource source = chooseGalleryPageSource(state, scope, hasDateScopeExclusions);
    using Kind = GalleryPageSource::Kind;
    switch (source.kind) {
    case Kind::unsettledSidebar:
    case Kind::semanticFindQuery:
        // No value means the question cannot be answered now; an empty list would mean that the
        // scope holds no photos.
        co_return std::nullopt;
    case Kind::faceSearch:
        // A refined list wins even when it is empty, since a refinement may leave nothing.
        co_return state.faceSearchRefinedIDs.value_or(state.faceSearchResultIDs);
    case Kind::findQuery: {
        auto reading = coreapi::queryImageIdsScopedGallery(source.predicates, source.connectors, source.scope.predicates,
                                                           source.scope.connectors, !flags.showDuplicates,
                                                           flags.showRawJpegPairsAsOne, flags.collapseSimilarPhotos,
                                                           kSimilarGroupingIdentifier, state.mediaType);
        co_return co_await reading;
    }
    case Kind::filters:
        if (!source.directory.empty())
            source.predicates.push_back({.kind = "path_prefix", .value = source.directory});
        if (!source.date.empty())
            source.predicates.push_back({.kind = "capture_prefix", .value = source.date});
        // Two predicates need one connector and fewer need none: a folder alone goes out without a
        // connector, a folder with a date as folder and date.
        if (source.predicates.size() == 2)
            source.connectors = {coreapi::Connector::and_};
        break;
    case Kind::collections:
    case Kind::scopeConditions:
    case Kind::severalSelections:
        break;
    }
    auto reading = coreapi::queryImageIdsGallery(source.predicates, source.connectors, !flags.showDuplicates,
                                                 flags.showRawJpegPairsAsOne, flags.collapseSimilarPhotos,
                                                 kSimilarGroupingIdentifier, state.mediaType);
    co_return co_await reading;
}

}  // namespace ovelmere
