#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/operationlog/records/OperationLogRecords.h"

namespace ovelmere {

class OperationLogNotifier;

// The catalogue reads of the log viewer; core() binds them to the core library.
struct OperationLogCatalogueReads {
    std::function<QCoro::Task<std::vector<coreapi::OperationLogRun>>(uint32_t limit)> listRuns{};
    std::function<QCoro::Task<std::vector<coreapi::OperationLogEntryRecord>>(
        int64_t runId, std::optional<std::string> severity, uint32_t limit, uint32_t offset)>
        entries{};
    std::function<QCoro::Task<bool>()> clearFinished{};

    static OperationLogCatalogueReads core();
};

// The catalogue curation lease that clearing the history holds. An empty claim is always granted.
struct CurationLeaseHooks {
    std::function<bool()> claim{};  // false while a backup or a restore runs; it tells the user itself
    std::function<void()> release{};
};

// The state behind one log window: the newest runs, the two filters, the selected run and its
// events loaded page by page, kept current from the notifier while observing, with the live
// progress of an open culling run patched in. Main thread. Every load carries a token; only
// the newest may publish, so an outdated answer is dropped without a message.
class OperationLogViewerModel : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t entryPageSize = 500;
    static constexpr uint32_t runsListLimit = 500;

    OperationLogViewerModel(OperationLogNotifier& notifier, OperationLogCatalogueReads reads,
                            CurationLeaseHooks curation = {}, QObject* parent = nullptr);
    ~OperationLogViewerModel() override;

    const std::vector<coreapi::OperationLogRun>& runs() const { return m_runs; }
    const std::vector<coreapi::OperationLogEntryRecord>& entries() const { return m_entries; }
    std::optional<int64_t> selectedRunId() const { return m_selectedRunId; }
    const std::optional<std::string>& kindFilter() const { return m_kindFilter; }
    const std::optional<std::string>& severityFilter() const { return m_severityFilter; }
    bool canLoadMoreEntries() const { return m_canLoadMoreEntries; }
    bool isObserving() const { return bool(m_changeObserver); }
    const std::optional<OperationLogProgressChange>& latestProgress() const { return m_latestProgress; }

    // The runs of the kind filter, in list order; all without a filter.
    std::vector<coreapi::OperationLogRun> visibleRuns() const;
    // The distinct kinds of the listed runs, in the order of their newest run.
    std::vector<std::string> availableKinds() const;
    // The selected run when the kind filter shows it.
    std::optional<coreapi::OperationLogRun> selectedVisibleRun() const;

    // Each starts a reload of the events when the value really changed.
    void setSelectedRunId(std::optional<int64_t> runId);
    void setSeverityFilter(std::optional<std::string> severity);
    // Clears a selection the new filter hides.
    void setKindFilter(std::optional<std::string> kind);

    void startObserving();
    void stopObserving();  // also forgets the latest progress

    QCoro::Task<void> reload();
    QCoro::Task<void> loadEntries();
    QCoro::Task<void> loadMoreEntries();
    // Removes every finished run and its events, then reloads; nothing when the lease is refused.
    QCoro::Task<void> clearHistory();
    void scheduleReload();
    void applyProgress(const OperationLogProgressChange& change);
    void dropSelectionIfHidden();

signals:
    void runsChanged();
    void entriesChanged();
    void selectionChanged();
    void filtersChanged();
    void canLoadMoreEntriesChanged();

private:
    using Token = uint64_t;
    Token newToken() { return ++m_lastToken; }
    void setRuns(std::vector<coreapi::OperationLogRun> runs);
    void setEntries(std::vector<coreapi::OperationLogEntryRecord> entries);
    void setCanLoadMore(bool canLoadMore);
    bool applyProgressToEntries(const OperationLogProgressChange& change, const QString& line);
    void reapplyLatestProgress(const std::optional<coreapi::CullingSample>& before);
    std::optional<coreapi::CullingSample> latestSample() const;
    void startEntriesLoad();

    OperationLogNotifier& m_notifier;
    OperationLogCatalogueReads m_reads;
    CurationLeaseHooks m_curation;

    std::vector<coreapi::OperationLogRun> m_runs;
    std::vector<coreapi::OperationLogEntryRecord> m_entries;
    std::optional<int64_t> m_selectedRunId;
    std::optional<std::string> m_kindFilter;
    std::optional<std::string> m_severityFilter;
    bool m_canLoadMoreEntries = false;
    QMetaObject::Connection m_changeObserver;
    QMetaObject::Connection m_progressObserver;
    std::optional<OperationLogProgressChange> m_latestProgress;
    std::optional<Token> m_runsRequest;
    std::optional<Token> m_entriesRequest;
    std::optional<Token> m_loadedPage;
    Token m_lastToken = 0;
};

}  // namespace ovelmere
