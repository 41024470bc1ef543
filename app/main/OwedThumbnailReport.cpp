/*
 * Builds the log line for a failed whole-library check and records that the pass is still owed,
 * queuing one straight away only if a build is already running.
 */
#include "app/main/OwedThumbnailReport.h"

#include "app/operationlog/ProcessingLog.h"
#include "app/thumbnails/PhotosThumbnailBuilder.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

std::string owedThumbnailPassMessage(bool building, const std::string& route, const std::string& detail)
{
    return std::string("Thumbnails are still owed: the whole-library check could not read the library. ") +
           (building ? "A whole-library pass is queued behind the pass already running and runs in this opening."
                     : "Nothing started. It runs again at the next opening.") +
           " Route: " + route + ". Detail: " + detail;
}

void reportOwedThumbnailPass(PhotosThumbnailBuilder& builder, platform::Preferences& preferences,
                             const std::string& route, const std::string& detail, bool wholeLibrary)
{
    // Read once, so that the logged sentence and the decision to queue a pass below rest on the
    // same answer.
    const bool building = builder.isBuilding();
    logThumbnailMessage(owedThumbnailPassMessage(building, route, detail), true);
    // Set whether or not a build runs, so the debt is also on record when nothing is started here.
    preferences.setBool(PhotosThumbnailBuilder::kInProgressKey, true);
    if (building)
        builder.start({}, true, wholeLibrary, {}, false, std::nullopt, 200, PhotosThumbnailBuilder::kWriterAdmissionWait);
}

}  // namespace ovelmere
