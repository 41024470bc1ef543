#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

using ProbeGroups = std::map<FileImportProbeRoot, std::vector<PathImportInput>>;

// The chosen items that proved ready: each group is probed in its own task, its inputs one
// after another; a group stops at the first input without a scoped pick, and at a stall,
// whose root then joins the pass's `stalledVolumes`. Main thread; the pass outlives the call.
QCoro::Task<std::set<int64_t>> readyRoots(ProbeGroups groups, PathImportPass& pass);

}  // namespace ovelmere
