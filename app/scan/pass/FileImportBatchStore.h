#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

// Stores one batch (at most 50 records) of a File Import run: through the plain ingest when
// the pass has no job, else through the job's intake after re-confirming the chosen items.
// Judges the catalogue's answer against what was sent, keeps the pass's tallies, flags and
// video warnings, and answers one outcome per path it kept. Main thread; the pass outlives
// the call. Never fails: what could not be confirmed is in the pass's storage issues.
QCoro::Task<std::map<std::string, PathImportPathOutcome>> storeImportBatch(std::vector<coreapi::ImageMetadata> metadata,
                                                                          std::map<std::string, PathImportInput> inputs,
                                                                          std::vector<VideoWarningEntry> videos,
                                                                          PathImportPass& pass);

// The asked paths the catalogue does not hold, or nothing when no answer can be relied on
// (then the pass has lost its connection and closed its reader gate).
QCoro::Task<std::optional<std::set<std::string>>> uncataloguedPaths(std::vector<std::string> paths, PathImportPass& pass);

// The chosen items, among those of the inputs, that probe ready: only the first input of
// each item reached through a scoped pick is probed; stalled volumes are skipped.
QCoro::Task<std::set<int64_t>> confirmedRoots(std::vector<PathImportInput> inputs, PathImportPass& pass);

}  // namespace ovelmere
