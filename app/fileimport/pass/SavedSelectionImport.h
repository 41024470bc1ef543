#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

class ScanService;

// Takes the probed items of one drive batch of a saved job, in order: a supported chosen file
// is collected for the intake, a chosen folder is listed (files met before it are handed on
// first), an item that could not be opened or whose drive is stalled is reported and left for
// another try, a chosen file that cannot be imported is settled as deliberately skipped (after
// a recheck when the probe answer is no longer fresh). Main thread.
QCoro::Task<void> confirmProbedInputs(ScanService& scan, std::vector<PathImportInput> inputs,
                                      std::shared_ptr<PathImportPass> pass, bool probeIsFresh);

// Resolves a saved job's chosen roots to their picks, groups them by drive and probes the
// drives concurrently (at most 500 items in flight in all, each drive's batches one after
// another), handing every answered batch to confirmProbedInputs. A drive that did not answer
// in time is stalled for the rest of the pass: its remaining items wait for it. `scopedPicks`
// is empty or one per root; without it `picks` gives each root's saved pick. Main thread.
QCoro::Task<void> resolveChosenInputs(ScanService& scan, std::vector<std::string> urls,
                                      std::vector<std::shared_ptr<FileImportScopedPick>> scopedPicks,
                                      std::vector<std::optional<FileImportPick>> picks,
                                      std::shared_ptr<PathImportPass> pass);

}  // namespace ovelmere
