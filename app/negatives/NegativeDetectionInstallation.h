#pragma once

#include <cstdint>
#include <functional>

#include <QObject>

#include "app/negatives/NegativeDetectionNeighbours.h"

namespace ovelmere {
class OperationLogRecorder;
class ProcessingStatusSavedResults;
class ProcessingStatusSources;
namespace platform {
class Preferences;
}
}  // namespace ovelmere

namespace ovelmere::negatives {

class NegativeDetectionCommands;
class NegativeDetectionService;
class NegativeKeywordIndex;
struct NegativeDetectionNeighbours;

// The film-negative service as the application holds it, with its keyword index and commands.
struct NegativeDetectionInstallation {
    NegativeDetectionService* service = nullptr;
    NegativeKeywordIndex* keywords = nullptr;
    NegativeDetectionCommands* commands = nullptr;
};

// The processing status's last film-negative result, for a pass that ended; only passes over the
// whole catalogue are recorded.
void recordNegativeDetectionResult(ProcessingStatusSavedResults& results, bool wholeCatalogue, bool cancelled,
                                   bool failed, int64_t complete, int64_t detected);

// Creates the service for the application (the neighbouring services it reads are the ones this
// build has), publishes its state to the processing status, records its last results there and
// refreshes the keyword index when a pass ends. Everything is parented to `parent`.
// `neighbours` fills the hooks of the neighbouring services the application has.
NegativeDetectionInstallation installNegativeDetection(
    platform::Preferences& preferences, OperationLogRecorder& operationLog, ProcessingStatusSources& sources,
    ProcessingStatusSavedResults& results, QObject* parent,
    std::function<void(NegativeDetectionNeighbours&)> neighbours = {});

}  // namespace ovelmere::negatives
