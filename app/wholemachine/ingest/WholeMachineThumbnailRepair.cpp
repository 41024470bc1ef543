/*
 * Makes thumbnails again by finding each photo's catalogue record and then repairing it on a pool
 * thread, with each photo awaited before the next is looked up. A stop can come while the
 * coroutine is suspended, so the token is asked again after an await before a missing record or a
 * failure text is noted. Failures gather in a map by path, so a photo that cannot be repaired does
 * not end the pass.
 */
#include "app/wholemachine/ingest/WholeMachineThumbnailRepair.h"

#include <filesystem>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere::WholeMachineThumbnailRepair {

QCoro::Task<std::optional<coreapi::ImageRecord>> catalogueRecord(std::string path,
                                                                 std::shared_ptr<WholeMachineDiscoveryCancelToken> token)
{
    // The catalogue's path prefix is a folder: the pages are those of the photo's folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    for (int64_t offset = 0;; offset += int64_t(kPageSize)) {
        if (isCancelled(token))
            co_return std::nullopt;
        auto asking = coreapi::getImagesPageForFilters(int64_t(kPageSize), offset, folder, "", false, false,
                                                       coreapi::MediaType::both);
        const std::vector<coreapi::ImageRecord> page = co_await std::move(asking);
        for (const coreapi::ImageRecord& record : page)
            if (record.filePath == path)
                co_return record;
        // A page shorter than 32 is the last one: for a photo not found among 70 records the pages
        // hold 32, 32 and 6, and the search ends after the third. With exactly 64 records, a third
        // and empty page is asked for before the answer is none.
        if (page.size() != kPageSize)
            co_return std::nullopt;
    }
}

QCoro::Task<std::map<std::string, std::string>> repairSavedThumbnails(
    std::set<std::string> paths, std::string root, ScanWorklistStore store,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token, ScanThumbnailServices services, QThreadPool* pool)
{
    std::map<std::string, std::string> failures;
    for (const std::string& path : paths) {
        if (isCancelled(token))
            break;
        auto looking = catalogueRecord(path, token);
        const std::optional<coreapi::ImageRecord> record = co_await std::move(looking);
        if (!record) {
            // No record means either a stop during the search or a photo that no page held. The
            // token tells them apart, and only the second is reported.
            if (isCancelled(token))
                break;
            failures[path] = kNotFound;
            continue;
        }
        // No per-thread policy to set against reading a cloud original through: the repair
        // refuses every file that is not local before it reads one.
        const auto stopped = [token] { return isCancelled(token); };
        // The lambda holds copies of what it uses, so the work on the pool thread does not refer
        // to this coroutine's frame. A null pool means Qt's global one.
        auto repairing = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(),
                                           [record = *record, root, store, services,
                                            stopped]() -> std::optional<std::string> {
                                               // A library call that throws is this photo's failure, not the pass's end.
                                               try {
                                                   return ScopedScanThumbnailMaterialization::repairThumbnail(
                                                       record, root, store, services, stopped);
                                               } catch (const std::exception& error) {
                                                   return std::string(error.what());
                                               }
                                           });
        const std::optional<std::string> text = co_await std::move(repairing);
        if (text && !isCancelled(token))
            failures[path] = *text;
    }
    co_return failures;
}

QCoro::Task<std::map<std::string, std::string>> repairIntoReport(
    std::set<std::string> paths, std::string root, ScanWorklistStore store,
    std::shared_ptr<WholeMachineDiscoveryCancelToken> token, std::optional<ScanThumbnailServices> services,
    QThreadPool* pool, SavedThumbnailRepairReport* report)
{
    if (!services || paths.empty())
        co_return {};
    auto repairing = repairSavedThumbnails(std::move(paths), std::move(root), std::move(store), std::move(token),
                                           std::move(*services), pool);
    std::map<std::string, std::string> failures = co_await std::move(repairing);
    // The report is a plain pointer kept across the await, so the caller must keep it alive until
    // this task ends. It is touched only here, after a repair pass has run.
    report->absorb(failures);
    co_return failures;
}

}  // namespace ovelmere::WholeMachineThumbnailRepair
