#pragma once

#include <string>
#include <vector>

#include "app/wholemachine/ingest/WholeMachineIngestState.h"

namespace ovelmere {

namespace WholeMachineIngestTexts {

// "Cataloging: N added, M already in your library", the download lines and the stop line.
std::string progressText(const WholeMachineIngestState& state);
// seen ÷ expected, at most 0.99; none while nothing is expected (the fraction stays).
std::optional<double> progressFraction(const WholeMachineIngestState& state);

struct CompletionTexts {
    std::string headline{};
    std::string report{};
};
// The headline and report of a finished run from its state (with `lastSavedFailure` already in
// it), without the run-level sentences of `completionWithRunSentences`.
CompletionTexts composed(const WholeMachineIngestState& state);
// The full texts of `publishCompletion`: "This run: ", then blocked drives and thumbnails.
CompletionTexts completion(const WholeMachineIngestState& state, const SavedThumbnailRepairReport& repairs,
                           const std::vector<std::string>& order);

// The report's drive table: two heading lines and one line per tally.
std::vector<std::string> driveTableLines(const std::vector<WholeMachineIngestDriveTally>& tallies);
// "ADDING PHOTOS FROM YOUR DRIVES, IN DETAIL" and what follows, lines joined by "\n".
std::string technicalReport(const WholeMachineIngestState& state);
// The ingest's failure as the run summary shows it; empty when there is none.
std::optional<std::string> runFailureText(const WholeMachineIngestState& state);

// The report with each all-zero table row of a drive the run never reached replaced by the
// drive's name and "not looked at yet".
std::string markUnreachedRows(const std::string& report, const std::vector<std::string>& unreachedDriveNames);

// " N photos need to be read again." or empty.
std::string readAgainPhrase(const WholeMachineIngestState& state);

// Byte sizes as the file-size formatter writes them; "size unavailable" when not known.
std::string byteSizeText(int64_t bytes);

// Splits at spaces and fills lines of at most `width` characters.
std::vector<std::string> wrapped(const std::string& text, size_t width, const std::string& firstPrefix,
                                 const std::string& nextPrefix);

}  // namespace WholeMachineIngestTexts

}  // namespace ovelmere
