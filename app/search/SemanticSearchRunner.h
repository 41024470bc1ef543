#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/StripServiceStates.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class ThumbnailLaneScheduler;
namespace search {
class SearchModelHolder;
class SemanticTokenizerTableCache;
}  // namespace search

struct SemanticPreparation {
    // `stopped`: the user stopped the search; the query must not run.
    enum class Result { ready, failed, stopped };
    Result result = Result::ready;
    bool ordersByScore = false;
    std::optional<uint64_t> displayCap{};
    std::string message{};  // of a failure
};

// One semantic condition.
struct SemanticSearchKey {
    std::string kind;     // "looks_like" or "similar_to"
    std::string value;    // the description, or the seed photo's id
    std::string breadth;  // "medium" when the condition has none
    auto operator<=>(const SemanticSearchKey&) const = default;
};

SemanticSearchKey semanticSearchKey(const coreapi::QueryPredicate& predicate);

enum class SemanticSearchJobResult { unavailable, completed, completedWithoutResult, stopped };
struct SemanticSearchJobReport {
    SemanticSearchJobResult result = SemanticSearchJobResult::stopped;
    std::string message{};  // of `unavailable`
    std::optional<SemanticSearchOutcome> outcome{};
    std::optional<uint64_t> vectorsRead{};
    bool operator==(const SemanticSearchJobReport&) const = default;
};

// A description search of the tab's last applied query found the index empty, and whether
// vectors have reached the index since.
struct EmptyIndexTell {
    bool wasEmpty = false;
    bool filledSinceEmpty = false;
    bool operator==(const EmptyIndexTell&) const = default;
};

// A query embedding of a description, or the message to show.
struct SemanticQueryVector {
    std::vector<float> vector;
    bool wasTruncated = false;
};
using SemanticQueryEncoding = std::variant<SemanticQueryVector, std::string>;

// The description's 64 token ids through the text encoder. Blocking; never on the main thread.
SemanticQueryEncoding encodeDescriptionQuery(const std::string& text, search::SemanticTokenizerTableCache& tokenizer,
                                             search::SearchModelHolder& models);

std::vector<coreapi::QueryPredicate> semanticFlagsCleared(std::vector<coreapi::QueryPredicate> predicates);

// Runs the description and look-alike searches of both tabs: before a tab's query runs, the core
// is asked which semantic conditions lack a cached result, and one core job runs for each, one
// job at a time in request order; two requests for one condition share a job. Keeps the
// searching state, phase, counts and one outcome per tab. Main thread.
class SemanticSearchRunner : public QObject {
    Q_OBJECT
public:
    using Preparer = std::function<QCoro::Task<coreapi::SemanticPrepareResult>(
        std::vector<coreapi::QueryPredicate>, std::vector<coreapi::Connector>)>;

    // The job's collaborators; the core's calls by default.
    struct JobServices {
        std::shared_ptr<search::SearchModelHolder> models{};  // none: description search is unavailable
        std::shared_ptr<search::SemanticTokenizerTableCache> tokenizer{};
        // Encodes a description off the main thread; by default through `models` and `tokenizer`.
        std::function<SemanticQueryEncoding(const std::string&)> encode{};
        std::function<QCoro::Task<coreapi::SemanticSearchStart>(coreapi::SemanticSearchRequest)> start{};
        std::function<QCoro::Task<coreapi::SemanticSearchStatus>(int64_t)> poll{};
        std::function<QCoro::Task<void>(int64_t)> cancel{};
        std::function<bool()> indexRebuilding{};
        // The vectors the index builder's last finished run stored; none before the first run.
        std::function<std::optional<int64_t>()> lastStoredCount{};
        ThumbnailLaneScheduler* scheduler = nullptr;  // none: the shared one
        std::chrono::milliseconds pollInterval{50};
        std::chrono::milliseconds stopWait{2000};
        std::function<std::chrono::steady_clock::time_point()> now{};  // none: the steady clock
        std::function<void(const std::string&)> standardOutput{};      // none: the process's
    };

    static inline const std::string kPrepareFailed =
        "The search could not be prepared. Try again; if it keeps happening, use File ▸ Rebuild Search Index.";
    static inline const std::string kFinishFailed =
        "The search could not finish. Try again; if it keeps happening, use File ▸ Rebuild Search Index.";

    // `preparer` defaults to the core's preparation.
    explicit SemanticSearchRunner(Preparer preparer = {}, QObject* parent = nullptr);
    ~SemanticSearchRunner() override;
    void setJobServices(JobServices services);

    bool isSearching() const { return m_state.isSearching; }
    const SemanticSearchRunnerState& state() const { return m_state; }
    std::optional<SemanticSearchOutcome> outcome(SemanticSearchTab tab) const;

    QCoro::Task<SemanticPreparation> prepare(std::vector<coreapi::QueryPredicate> predicates,
                                             std::vector<coreapi::Connector> connectors, bool userApplied,
                                             SemanticSearchTab tab);
    // A caller that runs `predicates` without preparing them first: the first semantic condition
    // not prepared in the last 30 seconds is reported once per site, on standard output.
    void censusUnpreparedCondition(const std::vector<coreapi::QueryPredicate>& predicates, const std::string& site);
    void stop();
    void stopIfOnlyTab(SemanticSearchTab tab);
    void resetTab(SemanticSearchTab tab);
    void setOutcome(std::optional<SemanticSearchOutcome> outcome, SemanticSearchTab tab);
    void dismissOutcome(SemanticSearchTab tab);
    // The remembered message of the tab's last prepared semantic condition when its search found
    // no result (a seed photo without a vector); none otherwise. stateChanged() tells of a change.
    std::optional<SemanticSearchOutcome> seedlessOutcome(SemanticSearchTab tab) const;
    std::optional<EmptyIndexTell> emptyIndexTell(SemanticSearchTab tab) const;

public slots:
    // The index or the catalogue changed: memoised seedless outcomes no longer hold, and an
    // index found empty may hold vectors now.
    void searchIndexDidComplete(const QString& outcome);
    void catalogueDidChange() { forgetSeedlessOutcomes(); }

signals:
    void searchingChanged(bool searching);
    void outcomeChanged(SemanticSearchTab tab);
    void stateChanged();

private:
    struct SharedReport;

    std::shared_ptr<SharedReport> startSearch(SemanticSearchKey key, int64_t position, int64_t count, uint64_t snapshot);
    QCoro::Task<void> runSearch(std::shared_ptr<SharedReport> job, std::shared_ptr<SharedReport> previous,
                                SemanticSearchKey key, int64_t position, int64_t count, uint64_t snapshot, uint64_t token);
    QCoro::Task<SemanticSearchJobReport> runJob(SemanticSearchKey key, uint64_t snapshot);
    QCoro::Task<void> stopJob(int64_t jobId);
    SemanticSearchJobReport jobReport(const coreapi::SemanticSearchStatus& status, uint64_t snapshot,
                                      std::optional<SemanticSearchOutcome> finishedOutcome) const;
    void offer(SemanticSearchOutcome outcome, SemanticSearchTab tab);
    void releaseHold(SemanticSearchTab tab, bool completed, bool userApplied);
    void setTell(SemanticSearchTab tab, std::optional<EmptyIndexTell> tell);
    void restoreStashedTell(SemanticSearchTab tab);
    void markIndexFilled();
    void markPrepared(const std::vector<coreapi::QueryPredicate>& predicates, const std::vector<size_t>& semantic);
    void setAppliedLastKey(SemanticSearchTab tab, std::optional<SemanticSearchKey> key);
    void forgetSeedlessOutcomes();
    std::chrono::steady_clock::time_point now() const;
    void settleIfIdle();
    void recomputeSearching();
    void setPhase(SemanticSearchPhase phase);
    void changedState() { emit stateChanged(); }

    Preparer m_preparer;
    JobServices m_services;
    SemanticSearchRunnerState m_state{};
    std::map<SemanticSearchKey, std::pair<uint64_t, std::shared_ptr<SharedReport>>> m_inFlight{};
    std::shared_ptr<SharedReport> m_tail{};
    uint64_t m_nextToken = 0;
    uint64_t m_stopGeneration = 0;
    int64_t m_pendingSearches = 0;
    int64_t m_prepareHolds = 0;
    std::map<SemanticSearchTab, int64_t> m_holdsByTab{};
    std::map<SemanticSearchTab, std::set<std::string>> m_dismissed{};
    bool m_lastWorkCompleted = false;
    std::optional<uint64_t> m_activeJobID{};
    bool m_textModelReady = false;
    uint64_t m_completionHold = 0;
    std::map<SemanticSearchKey, SemanticSearchOutcome> m_seedlessOutcomes{};
    // The last semantic condition, in predicate order, of the query last prepared on each tab.
    std::map<SemanticSearchTab, SemanticSearchKey> m_appliedLastSemanticKeys{};
    std::map<SemanticSearchKey, std::chrono::steady_clock::time_point> m_preparedAt{};
    std::set<std::string> m_censusReportedSites{};
    std::map<SemanticSearchTab, EmptyIndexTell> m_emptyIndexTells{};
    std::map<SemanticSearchTab, EmptyIndexTell> m_stashedTells{};
};

}  // namespace ovelmere
