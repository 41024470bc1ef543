/*
 * Builds the user-facing texts about records an import could not write; they share one count
 * phrase, so singular and plural agree everywhere.
 */
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"

namespace ovelmere {

namespace {

// Only 1 is singular: 0 gives "0 records". The number has no grouping separators, so 1250 gives
// "1250 records".
std::string recordCount(uint64_t count)
{
    return count == 1 ? std::string("1 record") : std::to_string(count) + " records";
}

}  // namespace

std::string catalogWriteFailureSummary(uint64_t count, const std::string& importName)
{
    return recordCount(count) + " could not be written to the catalog while importing " + importName + ".";
}

std::string catalogWriteFailureExplanation(uint64_t count, const std::string& importName,
                                           const std::optional<std::string>& firstFailure)
{
    std::string text = recordCount(count) + " could not be written to the catalog while importing " + importName
        + ". Each affected batch was rolled back, so nothing partial was "
          "saved and nothing existing was changed \u2014 but those records are NOT in "
          "your library and are not counted in this import's totals.";
    // A missing failure and an empty one both leave the sentence out, so the text never ends in a
    // bare label. The failure text is added as it is, without a closing period.
    if (firstFailure && !firstFailure->empty())
        text += " First failure: " + *firstFailure;
    return text;
}

std::string catalogWriteFailureStatusLine(uint64_t count)
{
    return recordCount(count) + " could not be written \u2014 see View \u25B8 Logging";
}

}  // namespace ovelmere
