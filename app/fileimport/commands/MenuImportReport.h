#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/fileimport/pass/ImportAlert.h"
#include "app/fileimport/unfinished/UnfinishedJobs.h"
#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// "Chosen items Ovelmere could not open (<count>)", then the first 32 paths one per line and,
// past 32, "<rest> more."; empty for no paths. Counts as the user's locale writes them.
std::string unopenedItemsText(const std::vector<std::string>& paths);

// File > Import refused: "Nothing was imported" ("The import has not started" while unconfirmed)
// with the refusal's message and the chosen items that could not be opened; none for a quit.
std::optional<ImportAlert> importRefusalAlert(UnfinishedJobs::MenuRefusal refusal,
                                              const std::vector<std::string>& unopened);

// What became of the chosen items that File > Import imported on their own, outside the job.
struct MenuImportOnTheirOwn {
    enum class Kind { imported, nothingToImport, notStarted, refused, heldForWait };
    Kind kind = Kind::nothingToImport;
    ImportResult result{};  // `imported` only
};

// Everything the one File > Import report is built from.
struct MenuImportReportInput {
    UnfinishedJobs::MenuImportOutcome outcome{};
    size_t chosenCount = 0;
    std::vector<std::string> onTheirOwn{};     // imported (or meant to be) outside the job
    std::vector<std::string> late{};           // their bookmark did not answer in time
    std::vector<std::string> accessNotKept{};  // their access could not be kept
    MenuImportOnTheirOwn onTheirOwnOutcome{};
    std::optional<std::string> waitingReason{};  // what other writer the import waits for
};

// The one alert of a File > Import that was not refused: what waits, what was not imported and
// why, each listed, and the import summaries; the job's own summary alert when it alone has
// something to tell; none when there is nothing.
std::optional<ImportAlert> menuImportReport(const MenuImportReportInput& input);

}  // namespace ovelmere
