#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

namespace platform {
class Preferences;
}

enum class FileImportCullingAdmission { admitted = 0, refused = 1, unrecorded = 2 };
enum class FileImportCullingReceipt { recorded = 0, alreadyRecorded = 1, failed = 2 };

// The durable receipt of a file import's culling hand-off: one entry per culling request in
// "fileImportCullingReceipts", written in one preferences write with "cullingPassPending",
// read back from the file and rolled back when it did not stick. Any thread, one at a time.
namespace FileImportCullingReceipts {

inline constexpr char kReceiptsKey[] = "fileImportCullingReceipts";

// Base64 of incarnation, file identity, run, job and request, joined with ".".
std::string receiptKey(const FileImportAttempt& attempt);
nlohmann::json receiptValue(const FileImportAttempt& attempt);

struct Recording {
    FileImportCullingReceipt outcome = FileImportCullingReceipt::failed;
    nlohmann::json receipts = nlohmann::json::object();  // as written; for the prune that may follow
};

Recording record(platform::Preferences& preferences, const FileImportAttempt& attempt);

// Removes the receipts of `given` written for this catalogue whose run is no longer open and
// that the store still holds unchanged; the number removed.
int prune(platform::Preferences& preferences, const nlohmann::json& given, const ScanCatalogueBindingValue& binding,
          const std::set<std::string>& openRuns);

}  // namespace FileImportCullingReceipts

}  // namespace ovelmere
