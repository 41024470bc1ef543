#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/fileimport/ImportAlert.h"
#include "app/fileimport/UnfinishedJobs.h"

namespace ovelmere {

// "Chosen items Ovelmere could not open (<count>)", then the first 32 paths one per line and,
// past 32, "<rest> more."; empty for no paths. Counts as the user's locale writes them.
std::string unopenedItemsText(const std::vector<std::string>& paths);

// File > Import refused: "Nothing was imported" ("The import has not started" while unconfirmed)
// with the refusal's message and the chosen items that could not be opened; none for a quit.
std::optional<ImportAlert> importRefusalAlert(UnfinishedJobs::MenuRefusal refusal,
                                              const std::vector<std::string>& unopened);

// What a File > Import that was not refused reports beside the import's own report: that the
// import waits for other work, chosen items an unfinished import could not take, items that are
// already part of one, and chosen items that could not be opened; none when there is nothing.
std::optional<ImportAlert> menuOutcomeAlert(const UnfinishedJobs::MenuImportOutcome& outcome);

}  // namespace ovelmere
