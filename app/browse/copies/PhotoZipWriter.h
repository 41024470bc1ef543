#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class OperationLogRecorder;

// What a ZIP export wrote.
struct PhotoZipResult {
    std::optional<std::filesystem::path> archive{};  // where the archive landed; none when nothing was written
    int added = 0;
    int failed = 0;  // files that could not be read as regular files
    bool cancelled = false;
    std::string error{};  // why no archive was written
};

// Writes the photos' files into one new archive through the export's ZIP build: entries planned
// by the copy planner under a folder named after the archive, already-compressed photos stored,
// the archive staged and installed without ever replacing a file (a file at `destination`
// refuses the export). Blocks; any thread. `progress` is called as entries are planned and
// written and answers false to stop.
PhotoZipResult writePhotoZip(const std::vector<coreapi::ImageRecord>& records, const std::filesystem::path& destination,
                             bool organizeByDate, const std::function<bool(int done, int total)>& progress = {});

// The same on a worker, recorded as one "Copy to Zip" run of the operation log with an event per
// file that could not be added. Main thread.
QCoro::Task<PhotoZipResult> writeLoggedPhotoZip(OperationLogRecorder* recorder,
                                                std::vector<coreapi::ImageRecord> records,
                                                std::filesystem::path destination, bool organizeByDate,
                                                std::function<bool(int done, int total)> progress = {});

}  // namespace ovelmere
