#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/thumbnails/cache/ThumbnailOperationLog.h"
#include "app/thumbnails/prune/ThumbnailCachePruneCatalogueWatch.h"
#include "app/thumbnails/prune/ThumbnailCachePruneEngine.h"
#include "app/thumbnails/prune/ThumbnailCachePruneStopFlag.h"

namespace ovelmere {

class ThumbnailCatalogue;

// Runs a prune of orphan thumbnails: reads the catalogue, measures the cache on its own serial
// pool, asks, deletes and records every way out in the operation log. Nothing is deleted unless
// the catalogue was read whole and agreed with its own count, the folder was listed, the user
// agreed, no catalogue writer runs, and the catalogue did not change meanwhile. Main thread.
class ThumbnailCachePruneService : public QObject {
    Q_OBJECT
public:
    enum class Phase { measuring, deleting };
    // Modal presenters on the main thread.
    using Confirm = std::function<bool(const std::string& title, const std::string& message)>;
    using Alert = std::function<void(const std::string& title, const std::string& message)>;
    // True while a catalogue writer runs or cannot be ruled out (no busy check installed).
    using WritersBusy = std::function<bool()>;

    ThumbnailCachePruneService(ThumbnailCatalogue& catalogue, ThumbnailOperationLog& operationLog,
                               WritersBusy writersBusy,
                               std::vector<ThumbnailCachePruneCatalogueWatch::Source> changeSources,
                               QObject* parent = nullptr);

    // The six change notifications a run watches, in the order they are connected.
    static const std::vector<std::string>& watchedNotificationNames();

    QCoro::Task<void> prune(Confirm confirm, Alert alert);
    // The settings window's stop button.
    void requestStop() { m_stopFlag->requestStop(); }

    bool isRunning() const { return m_isRunning; }
    std::optional<Phase> phase() const { return m_phase; }
    const std::string& statusText() const { return m_statusText; }
    double fraction() const { return m_fraction; }
    const std::optional<std::string>& lastSummary() const { return m_lastSummary; }
    // The settings section forgets a finished run's summary when it is shown again.
    void clearLastSummary()
    {
        if (!m_isRunning)
            setLastSummary(std::nullopt);
    }

    // The default presenters: a critical alert with "Cancel" (default) and "Delete Thumbnails",
    // and an informational alert with "OK".
    static bool confirmWithAlert(const std::string& title, const std::string& message);
    static void showAlert(const std::string& title, const std::string& message);

    // Whether a run would be refused as busy now: a writer runs, or none was installed to ask.
    bool catalogueWriterRunning() const;

signals:
    void stateChanged();

private:
    struct Exit;
    struct CatalogueRead;

    QCoro::Task<CatalogueRead> readCatalogue();
    void leave(const Exit& exit, const std::optional<int64_t>& runId, const Alert& alert);
    void cleanUp();
    std::vector<ThumbnailOperationLog::Event> unrecognisedEvents(const std::vector<ThumbnailCachePruneEngine::NamedReason>& items) const;
    std::vector<ThumbnailOperationLog::Event> failureEvents(const std::vector<std::pair<std::string, std::string>>& failures) const;
    // Reports from the pool, applied on the main thread only while a run lasts.
    ThumbnailCachePruneEngine::Progress measuringProgress(double start, double span, int64_t total);
    ThumbnailCachePruneEngine::Progress deletingProgress(int64_t total);

    template <typename Work>
    auto onQueue(Work work) -> QCoro::Task<decltype(work())>
    {
        auto running = QtConcurrent::run(&m_ioQueue, std::move(work));
        co_return co_await running;
    }

    void setPhase(std::optional<Phase> phase);
    void setStatusText(std::string text);
    void setFraction(double fraction);
    void setLastSummary(std::optional<std::string> summary);
    void setRunning(bool running);

    ThumbnailCatalogue& m_catalogue;
    ThumbnailOperationLog& m_operationLog;
    WritersBusy m_writersBusy;
    std::vector<ThumbnailCachePruneCatalogueWatch::Source> m_changeSources;
    QThreadPool m_ioQueue;
    QTimer m_writerWatch;
    std::shared_ptr<ThumbnailCachePruneCatalogueWatch> m_watch;

    bool m_isRunning = false;
    std::optional<Phase> m_phase{};
    std::string m_statusText{};
    double m_fraction = 0;
    std::optional<std::string> m_lastSummary{};
    std::shared_ptr<ThumbnailCachePruneStopFlag> m_stopFlag = std::make_shared<ThumbnailCachePruneStopFlag>();
};

}  // namespace ovelmere
