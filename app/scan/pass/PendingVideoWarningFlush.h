#pragma once

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

// Turns the pass's pending video warnings into events: a video gets its warnings when its
// path is among the paths of its batch's inserted rows, every video of a batch gets them
// when the lookup cannot account for all of that batch's rows. Looks up 10 batches per
// catalogue call, and none while the connection is lost. Once per run, after reading
// ended. Main thread; the pass outlives the call.
QCoro::Task<void> flushPendingVideoWarnings(PathImportPass& pass);

}  // namespace ovelmere
