#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/scan/records/FileImportJobRecords.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// How a carried-on File Import's run is finished once its culling hand-off is reached.
struct FileImportRunClose {
    std::string outcome{};  // "completed", or "cancelled" when nothing was imported or settled
    uint64_t total = 0;
    uint64_t succeeded = 0;
    uint64_t skipped = 0;
    uint64_t failed = 0;
    std::string summary{};
    bool operator==(const FileImportRunClose&) const = default;
};

// None unless the job is due: a current-format job without a converted old selection, at its
// culling hand-off, with every pick settled or forgotten. The summary names the forgotten items
// first, else the files discovered when the whole job was read in one pass, else the new
// records. Counts stay within the signed 64-bit range; the total covers the counted outcomes
// and the discovered files.
std::optional<FileImportRunClose> cullingHandoffClose(const coreapi::CarryOnJob& row,
                                                      const FileImportSavedControl& saved,
                                                      std::optional<int64_t> discoveredInOnePass);

// None unless a current-format job without a converted old selection has imported nothing, is
// still at its intake and has every pick settled or forgotten: it closes there, with no
// thumbnails to make. The summary says that nothing remains when nothing was settled, names the
// forgotten items, else the files discovered when the whole job was read in one pass.
std::optional<FileImportRunClose> emptyIntakeClose(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                   std::optional<int64_t> discoveredInOnePass);

// None unless a job saved in the version 1 form is finished: its records covered through the
// run's present count and every chosen path settled or forgotten.
std::optional<FileImportRunClose> legacyIntakeClose(const coreapi::CarryOnJob& row);
// The same for a current job converted from the version 1 form: every pick settled or
// forgotten, every path without a pick forgotten or settled, and its records covered through
// the run's present count (or nothing imported and paths forgotten).
std::optional<FileImportRunClose> legacySelectionIntakeClose(const coreapi::CarryOnJob& row,
                                                             const FileImportSavedControl& saved);

// The counts an open run is raised to when the job's control holds more failures than the run:
// the failed count becomes the control's, the total never below the sum of the three, every
// count within the signed 64-bit range. None when nothing is to be raised.
std::optional<FileImportRunClose> reconciledOpenRunCounts(const coreapi::CarryOnJob& row,
                                                          const FileImportSavedControl& saved);

// The counts an open run is brought up to after an intake pass of its job: the failures the
// control has settled (or the run's own when more), the online-only files as skipped when more
// than the run has, and a total that covers the files the pass discovered and the three counts.
// None when every count already stands (or the job is not in the current format).
std::optional<FileImportRunClose> passRunCounts(const coreapi::CarryOnJob& row, const FileImportSavedControl& saved,
                                                const ImportResult& result);

}  // namespace ovelmere
