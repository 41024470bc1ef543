#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/negatives/NegativeDetectionRecords.h"
#include "app/negatives/NegativeDetectionSummary.h"
#include "app/savedscan/ScanSavedFollowUpRecords.h"

namespace ovelmere::negatives {

class NegativeDetectionService;

// The body of one started pass and its end: counts the queue, opens the operation-log run and
// the analysis job, hands over to the detection run, reports its outcome and puts the service
// back to idle. Works on the service's state; main thread.
class NegativeDetectionPass {
public:
    static QCoro::Task<void> runPass(NegativeDetectionService* service, NegativeDetectionScope scope, std::string runID,
                                     bool userInitiated, std::optional<CompletionTicket> ticket,
                                     std::shared_ptr<AdmissionCancellationToken> task);

    struct EndInputs {
        bool countsValid = false;
        bool partnerResultsSaved = false;
        std::string scopeKind{};
        bool walkedEverything = false;
        std::optional<NegativeDetectionRunFailure> failure{};
        bool mayRecordWalk = false;
        std::optional<CompletionTicket> passTicket{};
    };
    static void endPass(NegativeDetectionService& service, const EndInputs& inputs,
                        const std::shared_ptr<AdmissionCancellationToken>& task);

    static NegativeDetectionSummary makeSummary(const NegativeDetectionService& service, bool wasCancelled,
                                                const std::optional<NegativeDetectionRunFailure>& failure,
                                                const std::string& scopeKind);
    // The missing search model's sentence when photos were left unchecked for want of index entries.
    static std::optional<std::string> missingModelFor(const NegativeDetectionService& service, bool selection);
    static void applyRunProgress(NegativeDetectionService& service, const NegativeDetectionRunnerProgress& progress);
    static void publishLookTotal(NegativeDetectionService& service);
    static void dropStartingLookTotalIfStoredChanged(NegativeDetectionService& service);
};

}  // namespace ovelmere::negatives
