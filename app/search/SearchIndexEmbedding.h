#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace ovelmere {
class AdmissionCancellationToken;
class ThumbnailLaneScheduler;
}  // namespace ovelmere

namespace ovelmere::search {

class SearchModelHolder;

// One photo of a work page.
struct SearchIndexWorkSnapshot {
    int64_t imageID = 0;
    std::string filePath{};  // the key of its cached thumbnail
    std::optional<int64_t> staleGeneration{};
};

// What embedding one photo's thumbnail gave.
namespace item {
struct Embedded {
    std::vector<uint8_t> vector;  // 3072 bytes
};
struct EmbeddingFailed {
    std::string reason;
};
struct ModelUnavailable {
    std::string reason;
};
struct MissingThumbnail {};
struct UnreadableThumbnail {};
struct SkippedForCancel {};
}  // namespace item
using SearchIndexItemOutcome = std::variant<item::Embedded, item::EmbeddingFailed, item::ModelUnavailable,
                                            item::MissingThumbnail, item::UnreadableThumbnail, item::SkippedForCancel>;

// A vector waiting to be written.
struct SearchIndexDraft {
    int64_t imageID = 0;
    std::vector<uint8_t> vector{};
    std::optional<int64_t> staleGeneration{};
};

struct SearchIndexPageOutcome {
    std::vector<SearchIndexDraft> drafts{};
    int64_t attempted = 0;  // embedded, failed, or without a usable thumbnail
    std::vector<std::string> missingThumbnailPaths{};
    std::vector<std::string> unreadableThumbnailPaths{};
    std::vector<std::pair<std::string, std::string>> embeddingFailures{};  // path, reason
    std::optional<std::string> modelUnavailableReason{};
    std::vector<bool> predictionResults{};  // one per photo the model ran on
};

// Consecutive failed predictions across the pages of a run; a success starts the count again.
struct PredictionFailureStreak {
    static constexpr int64_t kLimit = 200;
    int64_t count = 0;
    // Adds a page's results in order: true once `kLimit` failures in a row were reached.
    bool add(const std::vector<bool>& results)
    {
        for (bool success : results) {
            count = success ? 0 : count + 1;
            if (count >= kLimit)
                return true;
        }
        return false;
    }
};

// The photo's cached thumbnail as one embedding, or why not. Blocking; any thread, several at
// once. The thumbnail is read before the model state, so an unloaded model still costs a decode.
SearchIndexItemOutcome embedThumbnail(const std::string& filePath, const AdmissionCancellationToken& cancellation,
                                      SearchModelHolder& models);

// Lanes of one page: cores − 2, whole GiB of memory and items, whichever is least, at least 1.
int64_t searchIndexLaneCount(int64_t activeProcessors, uint64_t physicalMemoryBytes, int64_t items);

// Finished items of one run, published every 25. Any thread.
class SearchIndexProgressCounter {
public:
    explicit SearchIndexProgressCounter(std::function<void(int64_t)> publish) : m_publish(std::move(publish)) {}
    void recordFinished();
    // The count as it is now, published whatever the step.
    int64_t publishNow();

private:
    std::mutex m_lock;
    int64_t m_processed = 0;
    int64_t m_lastPublished = 0;
    std::function<void(int64_t)> m_publish;
};

// The page's photos embedded in parallel lanes, each photo as one job on the thumbnail build lane
// (display requests keep priority); the outcome lists the photos in page order. Resumes on the
// caller's thread.
QCoro::Task<SearchIndexPageOutcome> processPage(std::vector<SearchIndexWorkSnapshot> page,
                                                std::shared_ptr<SearchIndexProgressCounter> counter,
                                                std::shared_ptr<AdmissionCancellationToken> cancellation,
                                                std::shared_ptr<SearchModelHolder> models,
                                                ThumbnailLaneScheduler* scheduler);

}  // namespace ovelmere::search
