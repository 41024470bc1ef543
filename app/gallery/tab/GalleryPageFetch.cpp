#include "app/gallery/tab/GalleryPageFetch.h"

#include <algorithm>
#include <limits>

#include "app/collections/CatalogueCurationLease.h"
#include "app/gallery/common/SimilarGroupingIdentifier.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "platform/log/Logger.h"

namespace ovelmere {

namespace {

constexpr uint64_t kLargestLimit = 4294967295u;

int64_t asCount(uint64_t count)
{
    return static_cast<int64_t>(std::min<uint64_t>(count, std::numeric_limits<int64_t>::max()));
}

}  // namespace

QCoro::Task<GalleryFetchOutcome> fetchGalleryPage(GalleryPageFetch fetch)
{
    using End = GalleryFetchOutcome::End;
    using Kind = GalleryPageSource::Kind;
    const GalleryPageSource& source = fetch.source;
    const auto offset32 = static_cast<uint32_t>(std::min<uint64_t>(fetch.offset, kLargestLimit));
    const auto limit32 = static_cast<uint32_t>(std::min<uint64_t>(fetch.limit, kLargestLimit));
    auto flags = [&] { return fetch.flags().display; };
    auto media = [&] { return fetch.flags().mediaType; };
    GalleryFetchOutcome outcome;
    GalleryPageResult& result = outcome.result;
    bool countedByFilters = false;
    int64_t filterCount = 0;
    switch (source.kind) {
    case Kind::unsettledSidebar:
        break;
    case Kind::faceSearch: {
        result.total = fetch.faceSearchIDs.size();
        const std::vector<int64_t> slice = faceSearchPageIDs(fetch.faceSearchIDs, fetch.offset, fetch.limit);
        auto reading = coreapi::getImagesForIds(slice);
        std::vector<coreapi::ImageRecord> found = co_await reading;
        if (!fetch.isCurrent())
            co_return GalleryFetchOutcome{.end = End::stale};
        std::unordered_map<int64_t, coreapi::ImageRecord> byID;
        for (coreapi::ImageRecord& record : found)
            byID.emplace(record.id, std::move(record));
        for (int64_t id : slice)  // in the face search's order; gone ids leave gaps
            if (auto hit = byID.find(id); hit != byID.end())
                result.records.push_back(hit->second);
        break;
    }
    case Kind::semanticFindQuery:
    case Kind::findQuery: {
        std::optional<int64_t> cap;
        uint64_t pageLimit = fetch.limit;
        if (source.kind == Kind::semanticFindQuery) {
            if (!fetch.prepareSemanticQuery)
                co_return GalleryFetchOutcome{.end = End::notPrepared};
            auto preparing = fetch.prepareSemanticQuery(source.predicates, source.connectors);
            const GallerySemanticPreparation prepared = co_await preparing;
            if (prepared.outcome != GallerySemanticPreparation::Outcome::ready)
                co_return GalleryFetchOutcome{.end = End::notPrepared};
            if (!fetch.isCurrent())
                co_return GalleryFetchOutcome{.end = End::stale};
            if (prepared.capped) {
                cap = prepared.cap;
                pageLimit = cappedPageLimit(prepared.cap, fetch.offset, fetch.limit);
            }
        }
        if (fetch.censusUnprepared)
            fetch.censusUnprepared(source.predicates);
        if (pageLimit > 0) {  // no page reaches past the cap
            auto reading = coreapi::queryImagePageScopedGallery(
                source.predicates, source.connectors, source.scope.predicates, source.scope.connectors,
                static_cast<uint32_t>(std::min<uint64_t>(pageLimit, kLargestLimit)), offset32, !flags().showDuplicates,
                flags().showRawJpegPairsAsOne, flags().collapseSimilarPhotos, kSimilarGroupingIdentifier, media());
            result.records = co_await reading;
            if (!fetch.isCurrent())
                co_return GalleryFetchOutcome{.end = End::stale};
        }
        auto counting = coreapi::countQueryImagesScopedGallery(
            source.predicates, source.connectors, source.scope.predicates, source.scope.connectors,
            !flags().showDuplicates, flags().showRawJpegPairsAsOne, flags().collapseSimilarPhotos,
            kSimilarGroupingIdentifier, media());
        const uint64_t count = co_await counting;
        if (!fetch.isCurrent())
            co_return GalleryFetchOutcome{.end = End::stale};
        result.total = count;
        if (source.kind != Kind::semanticFindQuery)
            break;
        result.uncappedMatchCount = asCount(count);
        if (cap) {
            result.matchDisplayCap = cap;
            result.total = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(*cap, 0)), count);
        }
        const std::optional<size_t> semantic = lastSemanticPredicateIndex(source.predicates);
        if (count <= 2 && semantic && source.predicates[*semantic].kind == "similar_to") {
            auto recounting = coreapi::countQueryImagesScopedGallery(
                source.predicates, source.connectors, source.scope.predicates, source.scope.connectors,
                !flags().showDuplicates, flags().showRawJpegPairsAsOne, false, kSimilarGroupingIdentifier, media());
            const uint64_t members = co_await recounting;
            if (!fetch.isCurrent())
                co_return GalleryFetchOutcome{.end = End::stale};
            result.similarMembershipCount = asCount(members);
        }
        break;
    }
    case Kind::collections:
    case Kind::scopeConditions:
    case Kind::severalSelections: {
        auto reading = coreapi::queryImagePageGallery(source.predicates, source.connectors, limit32, offset32,
                                                      !flags().showDuplicates, flags().showRawJpegPairsAsOne,
                                                      flags().collapseSimilarPhotos, kSimilarGroupingIdentifier, media());
        result.records = co_await reading;
        if (!fetch.isCurrent())
            co_return GalleryFetchOutcome{.end = End::stale};
        auto counting = coreapi::countQueryImagesGallery(source.predicates, source.connectors, !flags().showDuplicates,
                                                         flags().showRawJpegPairsAsOne, flags().collapseSimilarPhotos,
                                                         kSimilarGroupingIdentifier, media());
        result.total = co_await counting;
        break;
    }
    case Kind::filters: {
        auto reading = coreapi::getImagesPageForFiltersGallery(
            static_cast<int64_t>(fetch.limit), static_cast<int64_t>(fetch.offset), source.directory, source.date,
            !flags().showDuplicates, flags().showRawJpegPairsAsOne, flags().collapseSimilarPhotos,
            kSimilarGroupingIdentifier, media());
        result.records = co_await reading;
        if (!fetch.isCurrent())
            co_return GalleryFetchOutcome{.end = End::stale};
        // The date is read again: the count answers for the selection of this moment.
        auto counting = coreapi::getImageCountForFiltersGallery(
            source.directory, fetch.singleSelectedDate(), !flags().showDuplicates, flags().showRawJpegPairsAsOne,
            flags().collapseSimilarPhotos, kSimilarGroupingIdentifier, media());
        filterCount = co_await counting;
        countedByFilters = true;
        result.total = filterCount > 0 ? static_cast<uint64_t>(filterCount) : 0;
        break;
    }
    }
    if (!fetch.isCurrent())
        co_return GalleryFetchOutcome{.end = End::stale};

    // A failure counted by another caller meanwhile does not mark a page that came back whole.
    const bool nothingCounted = countedByFilters ? filterCount <= 0 : result.total == 0;
    if (coreapi::catalogueQueryErrorCount() != fetch.failuresBefore && (result.records.empty() || nothingCounted)) {
        logCataloguePageReadFailure("Photos", coreapi::catalogueLastQueryError());
        result.readFailed = true;
        result.records.clear();
    }
    if (flags().collapseSimilarPhotos && !result.records.empty()) {
        std::vector<int64_t> ids;
        for (const coreapi::ImageRecord& record : result.records)
            ids.push_back(record.id);
        auto summarising = coreapi::similarPhotoStackSummariesForIds(std::move(ids), kSimilarGroupingIdentifier,
                                                                     flags().showRawJpegPairsAsOne);
        const std::vector<coreapi::SimilarPhotoStackSummary> summaries = co_await summarising;
        for (const coreapi::SimilarPhotoStackSummary& summary : summaries)
            result.summaries[summary.imageId] = summary;
    }
    co_return outcome;
}

}  // namespace ovelmere
