#include "app/main/passes/OwedThumbnailReport.h"

#include <qcoro/qcorotimer.h>

#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/thumbnails/builder/PhotosThumbnailBuilder.h"
#include "app/thumbnails/cache/ThumbnailRecordInventory.h"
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
    const bool building = builder.isBuilding();
    logThumbnailMessage(owedThumbnailPassMessage(building, route, detail), true);
    preferences.setBool(PhotosThumbnailBuilder::kInProgressKey, true);
    if (building)
        builder.start({}, true, wholeLibrary, {}, false, std::nullopt, 200, PhotosThumbnailBuilder::kWriterAdmissionWait);
}

QCoro::Task<void> runOwedThumbnailPass(QPointer<PhotosThumbnailBuilder> builder, ThumbnailCatalogue* catalogue,
                                       platform::Preferences* preferences, std::string route,
                                       std::function<void(std::vector<std::string>)> promptForMissingAccess)
{
    // The launch task that started the pass reaches its next step first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!builder || !catalogue)
        co_return;
    ThumbnailRecordInventory library = co_await loadWholeLibraryRecords(*catalogue);
    if (!builder)
        co_return;
    if (library.failure) {
        reportOwedThumbnailPass(*builder, *preferences, route, *library.failure);
        co_return;
    }
    if (promptForMissingAccess) {
        std::vector<std::string> paths;
        paths.reserve(library.records.size());
        for (const coreapi::ImageRecord& record : library.records)
            paths.push_back(record.filePath);
        promptForMissingAccess(std::move(paths));
        if (!builder)
            co_return;
    }
    builder->start(std::move(library.records), true, true);
}

}  // namespace ovelmere
