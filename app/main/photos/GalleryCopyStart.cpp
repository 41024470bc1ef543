/*
 * Gates, plans and hands over the gallery's copy, ZIP and resized-export commands, and asks for
 * their destination folder. The three commands share one path: `passDownloadGates` asks its
 * questions about the records first, and a refusal ends the coroutine before the export service is
 * touched. Only the plain copy then goes through `CopyPlanner`; the ZIP and the resized export
 * pass their records straight on. Settings held as callbacks are read after the gates, so they
 * reflect the moment the work starts.
 */
#include "app/main/photos/GalleryCopyStart.h"

#include <QWidget>

#include "app/export/CopyPlanner.h"
#include "app/export/CopyService.h"
#include "app/export/ResizedExportService.h"
#include "app/export/ZipExportService.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/files/DestinationFolderChoice.h"

namespace ovelmere {

std::optional<std::filesystem::path> chooseCopyDestination(CopyDestinationBookmarkStore& store, QWidget* parent,
                                                           const QString& message, const QString& prompt,
                                                           const std::optional<std::filesystem::path>& start)
{
    const DestinationFolderChooser chooser{.store = store, .notice = copyToListNotice(), .parent = parent};
    std::optional<std::string> from;
    // An absent `start` stays an absent optional instead of becoming an empty path string.
    if (start)
        from = start->string();
    const std::optional<std::string> folder = chooseDestinationFolder(chooser, from, message, prompt, false);
    if (!folder)
        return std::nullopt;
    return std::filesystem::path(*folder);
}

std::vector<CopyCloudItem> cloudGateItems(const std::vector<coreapi::ImageRecord>& records)
{
    std::vector<CopyCloudItem> items;
    items.reserve(records.size());
    // One item per record in the same order, duplicates included; an empty list gives an empty
    // list.
    for (const coreapi::ImageRecord& record : records)
        items.push_back({.filePath = record.filePath, .fileSize = static_cast<int64_t>(record.fileSize)});
    return items;
}

QCoro::Task<bool> passDownloadGates(CopyDownloadGates gates, std::vector<coreapi::ImageRecord> records)
{
    // The pointers are tested one at a time, each just before use: the cloud gate could be
    // destroyed while the Apple Photos question is being awaited, and its `QPointer` then reads
    // null and the step is skipped. With both gates absent the result is true at once.
    if (gates.applePhotos) {
        auto ensuring = gates.applePhotos->ensureOriginals(records, true);
        if (!co_await std::move(ensuring))
            co_return false;
    }
    // Online-only originals are downloaded first, left out or the command called off, as the user says.
    if (gates.cloud) {
        auto offering = gates.cloud->offerDownloadBeforeCopy(cloudGateItems(records));
        if (!co_await std::move(offering))
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> startGalleryCopy(CopyService* copies, CopyDownloadGates gates, GalleryCopyRequest request,
                                   std::function<void()> noteSkipped)
{
    // The gates get a copy of the records, because the request's own list is still needed for the
    // plan and the hand-over.
    auto passing = passDownloadGates(std::move(gates), request.records);
    if (!co_await std::move(passing))
        co_return;
    // An unset callback means the copy is not organised by date.
    const bool organizeByDate = request.organizeByDate && request.organizeByDate();
    // Counts the photos asked for, not those the plan will copy: with 10 records of which 3 are
    // already at the destination, this stays 10. It is taken before the records are moved away in
    // the final call, whose arguments have no fixed order of evaluation.
    const auto total = static_cast<int64_t>(request.records.size());
    const CopyPlanner::Plan plan = co_await CopyPlanner::plan(
        request.records, request.destination, organizeByDate,
        request.withDuplicates ? CopyPlanner::CopyMode::withDuplicates : CopyPlanner::CopyMode::withoutDuplicates);
    if (noteSkipped)
        noteSkipped();
    // Asked last, since both the gates and the plan can suspend and the answer may have changed
    // meanwhile. A refusal drops the finished plan; an unset test lets the copy start.
    if (request.mayStart && !request.mayStart())
        co_return;
    copies->start(plan.groups, total, request.destination, plan.identicalAtDestinationSkipped,
                  plan.identicalAtDestinationFiles, request.copyAndImport, std::move(request.records));
}

QCoro::Task<void> startGalleryZip(ZipExportService* zip, CopyDownloadGates gates,
                                  std::vector<coreapi::ImageRecord> records, std::filesystem::path archive,
                                  std::function<bool()> organizeByDate, QPointer<QWidget> window,
                                  std::function<void()> noteSkipped)
{
    auto passing = passDownloadGates(std::move(gates), records);
    if (!co_await std::move(passing))
        co_return;
    const bool byDate = organizeByDate && organizeByDate();
    // An empty selection leaves no note but is still handed to the service. The check has to come
    // before the records are moved out below.
    if (noteSkipped && !records.empty())
        noteSkipped();
    zip->start(std::move(records), std::move(archive), byDate, window.data());
}

// The resized copies read their originals too: the same question comes first.
QCoro::Task<void> exportResizedThroughGate(ResizedExportService* resized, CopyDownloadGates gates,
                                           std::vector<coreapi::ImageRecord> records, ResizedExportSpec spec,
                                           std::filesystem::path folder, bool organizeByDate)
{
    auto passing = passDownloadGates(std::move(gates), records);
    if (!co_await std::move(passing))
        co_return;
    auto exporting = resized->exportRecords(std::move(records), spec, std::move(folder), organizeByDate);
    co_await std::move(exporting);
}

}  // namespace ovelmere
