#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/gallery/tab/GalleryPageSource.h"
#include "app/gallery/tab/GalleryQuerySignature.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// What the semantic search answers when asked to prepare a find query's look-alike conditions.
struct GallerySemanticPreparation {
    enum class Outcome { ready, failed, stopped };
    Outcome outcome = Outcome::failed;
    bool capped = false;
    int64_t cap = 0;
};

// One page of the gallery as the core answered it.
struct GalleryPageResult {
    std::vector<coreapi::ImageRecord> records{};
    uint64_t total = 0;
    std::optional<int64_t> uncappedMatchCount{};      // semantic find queries
    std::optional<int64_t> matchDisplayCap{};         // when the semantic preparation capped them
    std::optional<int64_t> similarMembershipCount{};  // a "similar_to" query of at most 2
    bool readFailed = false;
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> summaries{};  // by shown photo
};

// The display preferences and the media type as they are when a request is sent.
struct GalleryQueryFlags {
    GalleryDisplayFlags display{};
    coreapi::MediaType mediaType = coreapi::MediaType::both;
};

struct GalleryPageFetch {
    GalleryPageSource source{};
    std::vector<int64_t> faceSearchIDs{};  // the refined ids when there are, else the results
    uint64_t offset = 0;
    uint64_t limit = 1;
    uint64_t failuresBefore = 0;  // the core's failed-query count when the load began
    std::function<GalleryQueryFlags()> flags{};
    std::function<std::string()> singleSelectedDate{};
    // False once the load is stale: checked after every answer, before anything is sent.
    std::function<bool()> isCurrent{};
    std::function<QCoro::Task<GallerySemanticPreparation>(std::vector<coreapi::QueryPredicate>,
                                                          std::vector<coreapi::Connector>)>
        prepareSemanticQuery{};
    // Told the find query's conditions before they are sent, so that a semantic condition that
    // skipped its preparation is reported.
    std::function<void(const std::vector<coreapi::QueryPredicate>&)> censusUnprepared{};
};

struct GalleryFetchOutcome {
    enum class End { answered, stale, notPrepared };
    End end = End::answered;
    GalleryPageResult result{};
};

// Sends the page query of the source, then its count (a second count without stack collapse for
// a small "similar_to" result, none for a face search), then the stack summaries when stacks
// collapse. A read counts as failed only when the core's failed-query count moved and the page
// came back empty or with nothing counted; it is logged and shown empty. Main thread; the
// argument is taken by value and outlives every await.
QCoro::Task<GalleryFetchOutcome> fetchGalleryPage(GalleryPageFetch fetch);

}  // namespace ovelmere
