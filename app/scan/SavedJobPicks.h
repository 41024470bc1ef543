#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/scan/PathImportPass.h"

namespace ovelmere {

// The saved choice of a File Import job: the catalogue it belongs to and the items chosen.
struct FileImportJobChoice {
    int version = 2;
    QUuid jobID{};
    ScanCatalogueBindingValue binding{};
    std::vector<FileImportPick> picks{};
};

enum class FileImportStage { intake, thumbnail, cullingHandoff };

// The saved control of a File Import job, as far as the scan reads it.
struct FileImportJobControl {
    int version = 2;
    QUuid jobID{};
    QUuid attemptID{};
    QUuid revision{};
    QUuid cullingRequestID{};
    FileImportStage stage = FileImportStage::intake;
    std::set<QUuid> settledItemIDs{};
    std::set<QUuid> forgottenItemIDs{};
};

// A saved job in its tracked form, or one saved in the older form (nothing here reads it).
struct FileImportSavedControl {
    bool legacy = false;
    FileImportJobChoice choice{};
    FileImportJobControl control{};
};

// Decodes an open carry-on job of kind "file_import"; nothing when it cannot be decoded.
std::optional<FileImportSavedControl> decodeSavedJob(const coreapi::CarryOnJob& job);

// The open job row of `jobID`; nothing when there is none; throws when the read fails.
QCoro::Task<std::optional<coreapi::CarryOnJob>> savedCarryOnJob(QUuid jobID, FileImportCatalogue catalogue);

// The picks an attempt still has to import, as the catalogue stores the job now: settled
// and forgotten items left out, reselected ones in place of what they stand for; and
// whether the job already stored rows. Nothing when the job cannot be used by this attempt.
// Main thread.
QCoro::Task<std::optional<std::pair<std::vector<FileImportPick>, bool>>> currentPicks(FileImportAttempt attempt,
                                                                                      FileImportPassServices services);

}  // namespace ovelmere
