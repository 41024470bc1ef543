#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The catalogue's row of the file at `path`, which the catalogue may spell otherwise (a linked
// folder, another Unicode form, letter case on a folder that folds it). Candidates are the rows
// under the file's folder, as given and resolved, then those of the same file name; the first
// with the same path string wins, else the first with the same canonical key. Canonical keys are
// computed one candidate at a time and only when no path string matched. Main thread.
QCoro::Task<std::optional<coreapi::ImageRecord>> catalogueRecord(std::string path);

}  // namespace ovelmere
