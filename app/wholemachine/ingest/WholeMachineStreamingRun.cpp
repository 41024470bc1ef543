/*
 * Runs the walk on the pool and the ingest as a coroutine over one store, tied together by two
 * shared objects: the token, which carries a stop to both, and the census, through which the walk
 * signals new work. The ingest is awaited first, because the way it ended decides whether the walk
 * has to be cancelled; the walk is then joined whatever was decided. When the walk gives no
 * result, the outcome is filled from what the store holds.
 */
#include "app/wholemachine/ingest/WholeMachineStreamingRun.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/savedscan/SavedScanQueue.h"
#include "app/savedscan/ScanWorklistWakeups.h"
#include "app/wholemachine/ingest/WholeMachineGeneralIngest.h"

namespace ovelmere {

QCoro::Task<WholeMachineStreamingOutcome> streamDiscoveryAndIngest(std::shared_ptr<WholeMachineGeneralIngest> ingest,
                                                                   QThreadPool& pool,
                                                                   WholeMachineStreamingRequest request)
{
    WholeMachineStreamingOutcome outcome;
    const std::shared_ptr<WholeMachineDiscoveryCancelToken> token = request.token;
    const auto census = std::make_shared<ScanWorklistWakeups>(token);
    const auto pending = [&request] { return request.stopOrQuitPending && request.stopOrQuitPending(); };
    if (pending() || token->isCancelled()) {
        token->cancelByUser();
        census->finish();
        outcome.stoppedBeforeStart = true;
        co_return outcome;
    }

    // Each drive's walk has its own relay too: the run's lines per drive read them.
    StreamingLive live{.roots = request.store.header().roots};
    // Relays are matched to drives by position, and the ingest and the walk share the same relay
    // objects.
    for (size_t i = 0; i < live.roots.size(); ++i)
        live.relays.push_back(std::make_shared<WholeMachineDiscoveryRelay>());
    ingest->setStreamingLive(live);

    // The walk wakes the ingest once per folder that staged files, and ends its wake-ups
    // whatever way it returns.
    auto walking = QtConcurrent::run(&pool, [store = request.store, token, relay = request.relay, census,
                                             context = request.walkContext, drives = live.relays] {
        WholeMachineWorklistDiscovery walked = WholeMachineDiscovery::discoverWorklist(
            store, token, relay, [census] { return census->signal(); }, context, drives);
        // Cancelling comes before the wake-ups end, so an ingest that wakes for the end already
        // finds the token cancelled.
        if (walked.failure)
            token->cancel();
        census->finish();
        return walked;
    });

    auto ingesting = ingest->runIngest(request.store, 0, request.cloudPlan, request.materializeForMissingThumbnails,
                                      census, token, request.stopOrQuitPending);
    outcome.ingestFailure = co_await std::move(ingesting);
    // The failure is tested first: an ingest that fails while a quit is pending cancels plainly,
    // not as the user's stop. When none of the three cases holds, the token is left alone here and
    // the walk runs to its own end.
    if (outcome.ingestFailure) {
        token->cancel();
        census->finish();
    } else if (pending()) {
        token->cancelByUser();
        census->finish();
    } else if (ingest->state().isStopRequested) {
        token->cancel();
        census->finish();
    }
    WholeMachineWorklistDiscovery walked = co_await walking;
    ingest->markStreamingEnded();
    if (walked.result) {
        outcome.walk = std::move(walked.result);
        co_return outcome;
    }
    outcome.walkFailure = walked.failure;
    // What the store recorded of the walk stands as a partial result.
    const ScanWorklistStore store = request.store;
    auto reading = runOnSavedScanQueue<ScanWorklistStore::Result<WholeMachineDiscoveryResult>>(
        [store] { return WholeMachineDiscovery::savedDiscovery(store, false); });
    const auto recorded = co_await std::move(reading);
    if (recorded.value) {
        outcome.walk = *recorded.value;
        // A failed walk did not reach its end, so what is read back must not pass for a complete
        // record.
        outcome.walk->cancelled = true;
    } else {
        outcome.readBackFailure = recorded.failure;
    }
    co_return outcome;
}

}  // namespace ovelmere
