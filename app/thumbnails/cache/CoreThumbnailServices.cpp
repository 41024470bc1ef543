/*
 * Answers catalogue requests by forwarding them to the core's coreapi operations and returning
 * their results, with no state between calls. Apart from the full load, each request is one
 * awaited call. The full load pages through the records by id, giving the event loop a turn after
 * each page so that a stop can take effect. Strings and lists arrive by value, so they live in the
 * coroutine while it is suspended and can be moved onward.
 */
#include "app/thumbnails/cache/CoreThumbnailServices.h"

#include <QCoreApplication>
#include <qcoro/qcorotimer.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// Bounds the work between two stop checks. With full pages, 12,000 records arrive as 5000, 5000
// and 2000, and a fourth, empty page ends the read.
constexpr uint32_t kPage = 5000;

}  // namespace

CoreThumbnailCatalogue& CoreThumbnailCatalogue::shared()
{
    // Built on the first call, once even if threads race for it. Only the pointer is static, so no
    // destructor runs at exit.
    static auto* const catalogue = new CoreThumbnailCatalogue;  // never destroyed, see the header
    return *catalogue;
}

// Called before an application object exists, this returns an empty list, because the stop
// condition already holds.
QCoro::Task<std::vector<coreapi::ImageRecord>> CoreThumbnailCatalogue::loadAllImageRecords()
{
    // Its callers have no stop of their own: the read ends when the application does.
    co_return co_await loadAllImageRecords(
        [] { return QCoreApplication::instance() == nullptr || QCoreApplication::closingDown(); });
}

// The result does not say whether the read was cut short: a caller that must tell a partial list
// from a complete one has to ask its own stop condition again.
QCoro::Task<std::vector<coreapi::ImageRecord>> CoreThumbnailCatalogue::loadAllImageRecords(std::function<bool()> stopped)
{
    std::vector<coreapi::ImageRecord> records;
    // The cursor is the highest id taken so far. Starting at 0 means a first page whose last id is
    // 0 or lower ends the read with nothing.
    int64_t after = 0;
    while (!stopped()) {
        // A stop that arrives during this wait does not discard the page: its records are still
        // added, and the next check of the loop ends the read.
        std::vector<coreapi::ImageRecord> page = co_await coreapi::imageRecordsAfter(after, kPage, coreapi::MediaType::both);
        if (page.empty())
            break;
        // Read before the records are moved out below. It relies on the page being in ascending id
        // order: if a page ends at id 5000 and the next one ends there too, going on would fetch
        // the same records for ever.
        const int64_t last = page.back().id;
        // The cursor must advance; a page that does not ends the read with what came before it.
        if (last <= after)
            break;
        records.insert(records.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        after = last;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // one turn of the event loop per page
    }
    co_return records;
}

// Fetches a single page and returns the core's result object whole, so the cursor and the decision
// to stop rest with the caller.
QCoro::Task<coreapi::ImageRecordsPageResult> CoreThumbnailCatalogue::imageRecordsAfterChecked(int64_t afterId,
                                                                                          uint32_t limit)
{
    co_return co_await coreapi::imageRecordsAfterChecked(afterId, limit, coreapi::MediaType::both);
}

// Passes the same arguments as filePaths(), so the count and the path list describe one selection;
// a change to one belongs in the other.
QCoro::Task<int64_t> CoreThumbnailCatalogue::imageCount()
{
    co_return co_await coreapi::getImageCountForFilters("", "", false, false, coreapi::MediaType::both);
}

QCoro::Task<coreapi::FilePathsResult> CoreThumbnailCatalogue::filePaths()
{
    co_return co_await coreapi::getFilePathsForFilters("", "", false, false, coreapi::MediaType::both);
}

// Unlike the record pages, this read names no media type, so the core's operation alone decides
// which images it covers.
QCoro::Task<std::vector<coreapi::ImagePathSize>> CoreThumbnailCatalogue::imagePathsAndSizesAfter(int64_t afterId,
                                                                                                   uint32_t limit)
{
    co_return co_await coreapi::imagePathsAndSizesAfter(afterId, limit);
}

// The list is owned by this coroutine, so the caller may let go of its own while the read is
// pending.
QCoro::Task<std::vector<coreapi::ImageRecord>> CoreThumbnailCatalogue::imagesForIds(std::vector<int64_t> ids)
{
    co_return co_await coreapi::getImagesForIds(std::move(ids));
}

QCoro::Task<coreapi::ImageRecordsByIdsResult> CoreThumbnailCatalogue::imageRecordsByIdsChecked(std::vector<int64_t> ids)
{
    co_return co_await coreapi::imageRecordsByIdsChecked(std::move(ids));
}

QCoro::Task<coreapi::LabelFillResult> CoreThumbnailCatalogue::fillMissingImageLabels(std::vector<coreapi::ImageMetadata> labels)
{
    co_return co_await coreapi::fillMissingImageLabels(std::move(labels));
}

QCoro::Task<coreapi::FileImportAddedPhotosResult> CoreThumbnailCatalogue::fileImportAddedPhotosPage(std::string workBinding,
                                                                                                    int64_t runId,
                                                                                                    int64_t afterId,
                                                                                                    uint32_t limit)
{
    co_return co_await coreapi::fileImportAddedPhotosPage(std::move(workBinding), runId, afterId, limit);
}

QCoro::Task<coreapi::CarryOnJobsResult> CoreThumbnailCatalogue::openCarryOnJobs()
{
    co_return co_await coreapi::openCarryOnJobs();
}

QCoro::Task<coreapi::FilePathsResult> CoreThumbnailCatalogue::filterUncataloguedPaths(std::vector<std::string> paths)
{
    co_return co_await coreapi::filterUncataloguedPaths(std::move(paths));
}

QCoro::Task<coreapi::PendingReturnPage> CoreThumbnailCatalogue::pendingScanReturnsAfter(std::string bindingKey,
                                                                                      std::string scanId,
                                                                                      int64_t afterTicket, uint32_t limit)
{
    co_return co_await coreapi::pendingScanReturnsAfter(std::move(bindingKey), std::move(scanId), afterTicket, limit);
}

// The observations are moved into the core call; a caller that may need them again keeps its own
// copy.
QCoro::Task<coreapi::PendingReturnResult> CoreThumbnailCatalogue::finishPendingScanReturns(
    std::string bindingKey, std::vector<coreapi::ObservedScanReturn> observations)
{
    co_return co_await coreapi::finishPendingScanReturns(std::move(bindingKey), std::move(observations));
}

}  // namespace ovelmere
