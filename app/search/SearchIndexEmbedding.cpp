/*
 * Embeds the photos of one index page and sorts the results for the caller. Several coroutine
 * lanes pull photos from a shared cursor, and each photo's blocking thumbnail read and embedding
 * run as one build-lane job. A lane ends when the page runs out, on cancellation, or once the
 * model proves unavailable. The page function then gathers the lanes' pairs by index, so the
 * result does not depend on which lane finished first. Lanes share the cursor and the progress
 * counter, each behind its own mutex.
 */
#include "app/search/SearchIndexEmbedding.h"

#include <algorithm>
#include <thread>

#include <unistd.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/search/EmbeddingVectors.h"
#include "app/search/SearchModelHolder.h"
#include "app/search/SearchModelInput.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/lanes/ThumbnailLaneScheduler.h"

namespace ovelmere::search {

namespace {

constexpr int64_t kPublishStep = 25;

// Gives 0 when either query fails, which the lane count below turns into a single lane.
uint64_t physicalMemoryBytes()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

using LanePairs = std::vector<std::pair<size_t, SearchIndexItemOutcome>>;

// The page must not change once lanes run, because they read its entries without the lock.
struct PageShared {
    std::vector<SearchIndexWorkSnapshot> page;
    std::mutex lock;  // guards next
    size_t next = 0;

    // Hands out each index once, in ascending order, then nothing once the page is used up.
    std::optional<size_t> take()
    {
        std::lock_guard guard(lock);
        if (next >= page.size())
            return std::nullopt;
        return next++;
    }
};

// The shared pointers are taken by value so the suspended coroutine keeps them alive; the
// scheduler is a plain pointer that must be non-null and outlive the lane.
QCoro::Task<LanePairs> runLane(std::shared_ptr<PageShared> shared, std::shared_ptr<SearchIndexProgressCounter> counter,
                               std::shared_ptr<AdmissionCancellationToken> cancellation,
                               std::shared_ptr<SearchModelHolder> models, ThumbnailLaneScheduler* scheduler)
{
    LanePairs pairs;
    while (!cancellation->isCancelled()) {
        const std::optional<size_t> index = shared->take();
        if (!index)
            break;
        // The job owns copies of the path and both pointers, so it does not rely on this frame's
        // locals.
        auto embedding = runOnBuildLane(
            [path = shared->page[*index].filePath, cancellation, models] {
                return embedThumbnail(path, *cancellation, *models);
            },
            *scheduler);
        SearchIndexItemOutcome outcome = co_await embedding;
        const bool skipped = std::holds_alternative<item::SkippedForCancel>(outcome);
        const bool unavailable = std::holds_alternative<item::ModelUnavailable>(outcome);
        pairs.emplace_back(*index, std::move(outcome));
        // A photo skipped for cancellation is not counted as progress.
        if (skipped)
            break;
        counter->recordFinished();
        // Only this lane stops here; the others go on until they meet the same outcome themselves.
        if (unavailable)
            break;  // the model can embed nothing more in this run
    }
    co_return pairs;
}

}  // namespace

SearchIndexItemOutcome embedThumbnail(const std::string& filePath, const AdmissionCancellationToken& cancellation,
                                      SearchModelHolder& models)
{
    if (cancellation.isCancelled())
        return item::SkippedForCancel{};
    const std::filesystem::path thumbnail = ThumbnailCacheBuilder::cacheURL(filePath);
    // With an error code the check does not throw, and a failed lookup counts as a missing
    // thumbnail.
    std::error_code error;
    if (!std::filesystem::exists(thumbnail, error))
        return item::MissingThumbnail{};
    const std::optional<std::vector<float>> planes = prepareModelInput(thumbnail);
    if (!planes)
        return item::UnreadableThumbnail{};
    const VisionModelState state = models.visionModelState();
    if (std::holds_alternative<VisionModelNotLoaded>(state))
        return item::ModelUnavailable{"the search model is not loaded"};
    if (const auto* unavailable = std::get_if<VisionModelUnavailable>(&state))
        return item::ModelUnavailable{unavailable->reason};
    // The two checks above must come first, since std::get throws when the state holds another
    // alternative.
    const EncoderSession model = std::get<VisionModelLoaded>(state).model;
    ImageEmbeddingResult result = SearchModelHolder::embedImage(*model, *planes);
    if (auto* failure = std::get_if<std::string>(&result))
        return item::EmbeddingFailed{std::move(*failure)};
    return item::Embedded{embeddingData(std::get<std::vector<float>>(result))};
}

int64_t searchIndexLaneCount(int64_t activeProcessors, uint64_t physicalMemoryBytes, int64_t items)
{
    // With 8 processors, 16 GiB and 25 items this gives min(6, 16, 25) = 6 lanes. An unknown
    // processor count of 0 becomes -2 and is raised to 1.
    const int64_t byCores = std::max<int64_t>(activeProcessors - 2, 1);
    const int64_t byMemory = std::max<int64_t>(int64_t(physicalMemoryBytes >> 30), 1);
    return std::max<int64_t>(std::min({byCores, byMemory, items}), 1);
}

void SearchIndexProgressCounter::recordFinished()
{
    std::optional<int64_t> publish;
    {
        std::lock_guard guard(m_lock);
        ++m_processed;
        if (m_processed - m_lastPublished >= kPublishStep) {
            m_lastPublished = m_processed;
            publish = m_processed;
        }
    }
    // Called after the lock is released, so the callback may use the counter again without
    // deadlock. Calls from different threads can therefore arrive out of order.
    if (publish && m_publish)
        m_publish(*publish);
}

int64_t SearchIndexProgressCounter::publishNow()
{
    int64_t processed = 0;
    {
        std::lock_guard guard(m_lock);
        // Restarts the step from here: after a publish at 30, the next automatic one comes at 55.
        m_lastPublished = m_processed;
        processed = m_processed;
    }
    if (m_publish)
        m_publish(processed);
    return processed;
}

QCoro::Task<SearchIndexPageOutcome> processPage(std::vector<SearchIndexWorkSnapshot> page,
                                                std::shared_ptr<SearchIndexProgressCounter> counter,
                                                std::shared_ptr<AdmissionCancellationToken> cancellation,
                                                std::shared_ptr<SearchModelHolder> models,
                                                ThumbnailLaneScheduler* scheduler)
{
    SearchIndexPageOutcome outcome;
    if (page.empty())
        co_return outcome;
    // Must be computed before the page is moved into the shared state below.
    const int64_t lanes =
        searchIndexLaneCount(int64_t(std::thread::hardware_concurrency()), physicalMemoryBytes(), int64_t(page.size()));
    auto shared = std::make_shared<PageShared>();
    shared->page = std::move(page);
    // QCoro tasks start at once, so every lane is under way before the first is awaited.
    std::vector<QCoro::Task<LanePairs>> running;
    for (int64_t lane = 0; lane < lanes; ++lane)
        running.push_back(runLane(shared, counter, cancellation, models, scheduler));
    std::vector<std::optional<SearchIndexItemOutcome>> outcomes(shared->page.size());
    for (auto& lane : running)
        for (auto& [index, result] : co_await lane)
            outcomes[index] = std::move(result);

    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i])
            continue;  // never taken: its lane stopped first
        const SearchIndexWorkSnapshot& snapshot = shared->page[i];
        // Page order matters for the prediction results, which feed a count of consecutive
        // failures. Photos without a usable thumbnail add no entry, so they neither extend nor
        // break a streak. A photo skipped for cancellation matches no branch and leaves no trace.
        std::visit(
            [&](auto& result) {
                using T = std::decay_t<decltype(result)>;
                if constexpr (std::is_same_v<T, item::Embedded>) {
                    outcome.drafts.push_back({snapshot.imageID, std::move(result.vector), snapshot.staleGeneration});
                    outcome.predictionResults.push_back(true);
                    ++outcome.attempted;
                } else if constexpr (std::is_same_v<T, item::EmbeddingFailed>) {
                    outcome.embeddingFailures.emplace_back(snapshot.filePath, result.reason);
                    outcome.predictionResults.push_back(false);
                    ++outcome.attempted;
                } else if constexpr (std::is_same_v<T, item::MissingThumbnail>) {
                    outcome.missingThumbnailPaths.push_back(snapshot.filePath);
                    ++outcome.attempted;
                } else if constexpr (std::is_same_v<T, item::UnreadableThumbnail>) {
                    outcome.unreadableThumbnailPaths.push_back(snapshot.filePath);
                    ++outcome.attempted;
                } else if constexpr (std::is_same_v<T, item::ModelUnavailable>) {
                    // Not counted as attempted; if several lanes report this, the reason of the
                    // last photo in page order stays.
                    outcome.modelUnavailableReason = result.reason;
                }
            },
            *outcomes[i]);
    }
    co_return outcome;
}

}  // namespace ovelmere::search
