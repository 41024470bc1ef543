/*
 * Builds the film-negative service, its keyword index and its commands, and wires them together.
 * The service reports outwards in two ways: the recordLastResult hook hands a pass's outcome to
 * the saved results, and stateChanged sends the current processing state to sources. A completed
 * pass also schedules a refresh of the keyword index.
 */
#include "app/negatives/NegativeDetectionInstallation.h"

#include "app/negatives/NegativeDetectionCommands.h"
#include "app/negatives/NegativeDetectionService.h"
#include "app/negatives/NegativeKeywordIndex.h"
#include "app/operationlog/processingstatus/ProcessingStatusSavedResults.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"

namespace ovelmere::negatives {

void recordNegativeDetectionResult(ProcessingStatusSavedResults& results, bool wholeCatalogue, bool cancelled,
                                   bool failed, int64_t complete, int64_t detected)
{
    // A pass over a selection says nothing about the catalogue: the last result stays the last
    // whole-catalogue one.
    if (!wholeCatalogue)
        return;
    using Ending = ProcessingStatusSavedResults::Ending;
    // Cancelled wins over failed: a pass that was both is recorded as stopped.
    const Ending ending = cancelled ? Ending::stopped : failed ? Ending::problem : Ending::finished;
    // With 40 complete and 3 detected, the figures go in as 40, 40, 0, 0, 3.
    results.record(ProcessingStatusSavedResults::Step::negatives, ending, complete, complete, 0, 0, detected);
}

NegativeDetectionInstallation installNegativeDetection(platform::Preferences& preferences,
                                                       OperationLogRecorder& operationLog,
                                                       ProcessingStatusSources& sources,
                                                       ProcessingStatusSavedResults& results, QObject* parent,
                                                       std::function<void(NegativeDetectionNeighbours&)> fill)
{
    // Services the caller does not fill in keep empty hooks, so they never hold a pass back.
    NegativeDetectionNeighbours neighbours;
    if (fill)
        fill(neighbours);
    // Set after fill, so it replaces a recordLastResult the caller may have put in, and before
    // neighbours is moved into the service. It holds results by reference, so results has to
    // outlive the service's use of the hook.
    neighbours.recordLastResult = [&results](bool wholeCatalogue, bool cancelled, bool failed, int64_t complete,
                                             int64_t detected) {
        recordNegativeDetectionResult(results, wholeCatalogue, cancelled, failed, complete, detected);
    };
    NegativeDetectionInstallation installed;
    installed.service = new NegativeDetectionService(preferences, operationLog, std::move(neighbours), {}, parent);
    installed.keywords = new NegativeKeywordIndex({}, std::chrono::milliseconds(500), parent);
    installed.commands = new NegativeDetectionCommands(*installed.service, parent);
    NegativeDetectionService* service = installed.service;
    QObject::connect(service, &NegativeDetectionService::negativeDetectionDidComplete, installed.keywords,
                     &NegativeKeywordIndex::scheduleRefresh);
    QObject::connect(service, &NegativeDetectionService::stateChanged, parent,
                     [service, &sources] { sources.setNegatives(service->processingState()); });
    // The signal tells only of later changes, so the starting state is published here.
    sources.setNegatives(service->processingState());
    return installed;
}

}  // namespace ovelmere::negatives
