/*
 * Starts gallery copies, ZIP archives and resized exports, each after the cloud gate has had its
 * say about the originals. The three coroutines share one shape: build the gate's items from the
 * records, wait for the answer, end quietly on a no, then pass the records on to the service. The
 * services are plain pointers used after a suspension, so they must outlive the coroutine.
 */
#include "app/main/GalleryCopyStart.h"

#include <QWidget>

#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"

namespace ovelmere {

std::vector<CopyCloudItem> cloudGateItems(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<CopyCloudItem> items;
    items.reserve(records.size());
    // One item per record, in the same order.
    for (const coreapi::ImageRecord& record : records)
        items.push_back({.filePath = record.filePath, .fileSize = static_cast<int64_t>(record.fileSize)});
    return items;
}

QCoro::Task<void> startGalleryCopy(CopyService* copies, QPointer<CopyCloudGate> gate, GalleryCopyRequest request)
{
    // Online-only originals are downloaded first, left out or the copy called off, as the user says.
    if (gate) {
        auto offering = gate->offerDownloadBeforeCopy(cloudGateItems(request.records));
        if (!co_await std::move(offering))
            co_return;
    }
    // Counted before the records are moved away below, and over the whole request, so files the
    // plan skips as identical are still part of the total.
    const auto total = static_cast<int64_t>(request.records.size());
    const CopyPlanner::Plan plan = co_await CopyPlanner::plan(
        request.records, request.destination, request.organizeByDate,
        request.withDuplicates ? CopyPlanner::CopyMode::withDuplicates : CopyPlanner::CopyMode::withoutDuplicates);
    // The records are moved only here, because the gate and the plan both read them earlier.
    copies->start(plan.groups, total, request.destination, plan.identicalAtDestinationSkipped,
                  plan.identicalAtDestinationFiles, request.copyAndImport, std::move(request.records));
}

QCoro::Task<void> startGalleryZip(ZipExportService* zip, QPointer<CopyCloudGate> gate,
                                  std::vector<coreapi::ImageRecord> records, std::filesystem::path archive,
                                  bool organizeByDate, QPointer<QWidget> window)
{
    if (gate) {
        auto offering = gate->offerDownloadBeforeCopy(cloudGateItems(records));
        if (!co_await std::move(offering))
            co_return;
    }
    // The window is held weakly while the gate's question is open; if it has closed by then, the
    // service gets a null parent.
    zip->start(std::move(records), std::move(archive), organizeByDate, window.data());
}

// The resized copies read their originals too: the same question comes first.
QCoro::Task<void> exportResizedThroughGate(ResizedExportService* resized, QPointer<CopyCloudGate> gate,
                                           std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                           std::filesystem::path folder, bool organizeByDate)
{
    if (gate) {
        auto offering = gate->offerDownloadBeforeCopy(cloudGateItems(records));
        if (!co_await std::move(offering))
            co_return;
    }
    // Unlike the copy and the ZIP, which are only started, this export is awaited, so the task
    // ends when the export does.
    auto exporting = resized->exportRecords(std::move(records), spec, std::move(folder), organizeByDate);
    co_await std::move(exporting);
}

}  // namespace ovelmere
