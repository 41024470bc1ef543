#pragma once

#include <qcoro/qcorotask.h>

#include "app/scan/pass/PathImportPass.h"

namespace ovelmere {

// Asks the catalogue for a receipt of the job attempt (an empty batch): true when the answer
// is clean and the attempt still current; the answer's saved count is then the pass's.
QCoro::Task<bool> confirmReceipt(FileImportAttempt attempt, PathImportPass& pass);

// Settles the paths whose storage waited for a receipt: stored when the receipt is confirmed
// and the catalogue holds them, else unfinished and unconfirmed, with their video warnings
// logged, held back or given as caveats accordingly. Once per run, after reading ended.
// Main thread; the pass outlives the call.
QCoro::Task<void> settlePendingReceipt(PathImportPass& pass);

// The path without its last component ("/a/b" for "/a/b/c.jpg", "/" for "/a").
std::string parentFolderText(const std::string& path);

}  // namespace ovelmere
