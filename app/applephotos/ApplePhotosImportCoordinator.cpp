/*
 * Holds the observable state of one Apple Photos import at a time and starts the run that fills
 * it. startImport passes the writer admission, resets the state and launches runApplePhotosImport,
 * which is given this object to report to. The setters record phases, counters, receipts and
 * written ids, and announce changes so that views can follow. finishImport closes a run, and its
 * order differs between a menu import and an orchestrated one. The imported ids can then be handed
 * off through a signal.
 */
#include "app/applephotos/ApplePhotosImportCoordinator.h"

#include <algorithm>
#include <limits>

#include <QPointer>

#include "app/applephotos/ApplePhotosImportRun.h"
#include "app/scan/common/PhotosLibraryPaths.h"

namespace ovelmere {

// The switch has no default, so a compiler can warn when a new phase is added without being sorted
// here. The final return covers a value outside the enumeration.
bool isBusy(ApplePhotosImportPhase phase)
{
    switch (phase) {
    case ApplePhotosImportPhase::preparing:
    case ApplePhotosImportPhase::importingAssets:
    case ApplePhotosImportPhase::removingSharedAlbumRecords:
    case ApplePhotosImportPhase::liftingThumbnails:
    case ApplePhotosImportPhase::importingKeywords:
    case ApplePhotosImportPhase::importingAlbums: return true;
    case ApplePhotosImportPhase::failed:
    case ApplePhotosImportPhase::idle:
    case ApplePhotosImportPhase::done:
    case ApplePhotosImportPhase::cancelled: return false;
    }
    return false;
}

ApplePhotosImportCoordinator::ApplePhotosImportCoordinator(ApplePhotosImportCatalogue catalogue,
                                                           ApplePhotosImportFollowUps followUps, QObject* parent)
    : QObject(parent)
    , m_catalogue(std::move(catalogue))
    , m_followUps(std::move(followUps))
{
}

void ApplePhotosImportCoordinator::setWriterAdmission(DeferredWriterAdmission& writers)
{
    m_deferredStart = std::make_unique<DeferredWriterStart>(writers);
}

bool ApplePhotosImportCoordinator::withdrawDeferredStart()
{
    // Without a writer admission no start can have been deferred, so the answer is true.
    return !m_deferredStart || m_deferredStart->withdraw();
}

void ApplePhotosImportCoordinator::startImport(std::filesystem::path libraryPath, ApplePhotosImportStartOptions options)
{
    // Comes before the busy check, so each start passes through it, including a deferred one that
    // is being replayed.
    if (m_deferredStart)
        m_deferredStart->enterStart();
    if (isBusy(m_phase))
        return;
    // The replay calls this same method with copies of the path and options, so it meets the busy
    // check and the admission afresh. Nothing has been reset yet, and the last run's results stay
    // visible while the start waits.
    if (m_deferredStart
        && m_deferredStart->deferWhileBusy(this, [this, libraryPath, options] { startImport(libraryPath, options); }))
        return;
    // The phase turns busy before the other fields are reset, so a further start made from here on
    // returns at the check above.
    assign(m_phase, ApplePhotosImportPhase::preparing);
    assign(m_failureMessage, std::string());
    assign(m_libraryName, libraryPath.filename().string());
    assign(m_total, int64_t{0});
    assign(m_processed, int64_t{0});
    assign(m_savedReceiptEligible, false);
    assign(m_savedReceiptExclusions, std::vector<std::string>());
    m_savedThumbnailSources.reset();
    assign(m_insertedAssets, int64_t{0});
    assign(m_updatedAssets, int64_t{0});
    assign(m_localCount, int64_t{0});
    assign(m_cloudOnlyCount, int64_t{0});
    assign(m_videoCount, int64_t{0});
    assign(m_exclusionNotice, std::optional<ApplePhotosExclusionSummary::Notice>());
    assign(m_rolledBackRecords, uint64_t{0});
    assign(m_importedImageIDs, std::set<int64_t>());
    // Starts out true and is only ever lowered during a run, by a chunk whose ids do not add up.
    assign(m_importedIdentitiesComplete, true);
    m_stopToken = options.cancelToken;
    // The run keeps its own frame alive until it ends; the task handle need not be held.
    runApplePhotosImport(std::move(libraryPath), this, {.options = options, .cancelToken = options.cancelToken});
}

// Gives 0 while the total is unknown or zero, which also avoids the division. The cap matters when
// the count runs past the total: 7 of 5 reads as 1.0, not 1.4.
double ApplePhotosImportCoordinator::progressFraction() const
{
    if (m_total < 1)
        return 0;
    return std::min(static_cast<double>(m_processed) / static_cast<double>(m_total), 1.0);
}

bool ApplePhotosImportCoordinator::needsThumbnailHandOff() const
{
    if (m_isOrchestrated)
        return false;
    if (m_phase != ApplePhotosImportPhase::done && m_phase != ApplePhotosImportPhase::failed)
        return false;
    // A failed run qualifies only if it wrote something, a finished one also when nothing changed,
    // unless records were rolled back: done with 0 inserted, 0 updated and 0 rolled back is true,
    // the same with 3 rolled back is false, and failed with 2 inserted is true.
    return m_insertedAssets > 0 || m_updatedAssets > 0
        || (m_phase == ApplePhotosImportPhase::done && m_rolledBackRecords == 0);
}

void ApplePhotosImportCoordinator::setPhase(ApplePhotosImportPhase phase, std::string failureMessage)
{
    // The message is compared as well, so a second failure with another text is still announced.
    if (m_phase == phase && m_failureMessage == failureMessage)
        return;
    m_phase = phase;
    m_failureMessage = std::move(failureMessage);
    emit changed();
}

void ApplePhotosImportCoordinator::beginPhase(ApplePhotosImportPhase phase, int64_t total)
{
    setPhase(phase);
    assign(m_total, total);
    assign(m_processed, int64_t{0});
}

void ApplePhotosImportCoordinator::setTotal(int64_t total)
{
    assign(m_total, total);
}

void ApplePhotosImportCoordinator::setProcessed(int64_t processed)
{
    assign(m_processed, processed);
}

void ApplePhotosImportCoordinator::setAssetCounters(int64_t processed, int64_t inserted, int64_t updated,
                                                    int64_t local, int64_t cloudOnly, int64_t videos)
{
    assign(m_processed, processed);
    assign(m_insertedAssets, inserted);
    assign(m_updatedAssets, updated);
    assign(m_localCount, local);
    assign(m_cloudOnlyCount, cloudOnly);
    assign(m_videoCount, videos);
}

void ApplePhotosImportCoordinator::setExclusionNotice(std::optional<ApplePhotosExclusionSummary::Notice> notice)
{
    assign(m_exclusionNotice, std::move(notice));
}

void ApplePhotosImportCoordinator::recordLiftSummary(ApplePhotosLiftSummary summary)
{
    m_liftSummary = std::move(summary);
    emit changed();
    // Fills the progress bar however many assets the lift handled.
    assign(m_processed, m_total);
}

void ApplePhotosImportCoordinator::setRolledBackRecords(uint64_t count)
{
    assign(m_rolledBackRecords, count);
}

void ApplePhotosImportCoordinator::setSavedReceipt(bool eligible,
                                                   std::optional<std::vector<ScanLibraryThumbnailSource>> thumbnailSources)
{
    assign(m_savedReceiptEligible, eligible);
    // Sources are kept only with an eligible receipt, so an ineligible one also drops those stored
    // earlier.
    m_savedThumbnailSources = eligible ? std::move(thumbnailSources) : std::nullopt;
    emit changed();
}

ScanLibraryThumbnailSource
ApplePhotosImportCoordinator::thumbnailSource(int64_t id, const std::string& path,
                                              const std::map<std::string, ScanAppleThumbnailAsset>& assets)
{
    ScanLibraryThumbnailSource source{.id = id, .path = path, .appleAsset = std::nullopt};
    // Matches on the exact path string; a photo without an entry still gets a source, with no
    // Apple asset attached.
    if (const auto found = assets.find(path); found != assets.end())
        source.appleAsset = found->second;
    return source;
}

void ApplePhotosImportCoordinator::appendSavedReceiptExclusion(std::string line)
{
    m_savedReceiptExclusions.push_back(std::move(line));
    emit changed();
}

void ApplePhotosImportCoordinator::recordImportedImageIDs(uint64_t inserted, uint64_t updated,
                                                          const std::vector<int64_t>& imageIds)
{
    uint64_t written = 0;
    // A chunk's ids are trusted only if their number equals inserted plus updated, without
    // overflow, and each is at least 1: 3 inserted and 2 updated need 5 ids, and 4 ids or a 0
    // among them fail.
    const bool complete = !__builtin_add_overflow(inserted, updated, &written) && written == imageIds.size()
        && std::all_of(imageIds.begin(), imageIds.end(), [](int64_t id) { return id >= 1; });
    if (!complete) {
        // None of this chunk's ids are kept, while those of earlier chunks stay. The flag remains
        // false for the rest of the run.
        assign(m_importedIdentitiesComplete, false);
        return;
    }
    m_importedImageIDs.insert(imageIds.begin(), imageIds.end());
    emit changed();
}

void ApplePhotosImportCoordinator::completeProgress(bool notify)
{
    assign(m_processed, m_total);
    if (notify)
        emit catalogueDidChange();
}

QCoro::Task<void> ApplePhotosImportCoordinator::finishImport(std::set<std::string> directories)
{
    assign(m_processed, m_total);
    // A menu import shows as done at once. An orchestrated one reports done last, after the folder
    // times and both signals, so that whoever waits for that phase finds the work complete.
    if (!m_isOrchestrated)
        setPhase(ApplePhotosImportPhase::done);
    // Folders inside a Photos library are left out of the recording; if no others remain, the step
    // is skipped.
    std::set<std::string> outside;
    for (const std::string& directory : directories)
        if (!pathIsInsidePhotosLibrary(directory))
            outside.insert(directory);
    if (!outside.empty()) {
        // A menu import does not wait for the recording; the task runs to its end on its own.
        auto recording = recordFolderTimes(std::move(outside));
        if (m_isOrchestrated) {
            // This object can be destroyed during the wait, so the guard is checked before any
            // member or signal is used again.
            QPointer self(this);
            co_await std::move(recording);
            if (!self)
                co_return;
        }
    }
    emit catalogueDidChange();
    emit libraryImportDidComplete();
    if (m_isOrchestrated)
        setPhase(ApplePhotosImportPhase::done);
}

QCoro::Task<void> ApplePhotosImportCoordinator::recordFolderTimes(std::set<std::string> folders)
{
    if (!m_recordFolderTimes)
        co_return;
    auto recording = m_recordFolderTimes(std::move(folders));
    co_await std::move(recording);
}

void ApplePhotosImportCoordinator::handOffImportedImages()
{
    if (m_isOrchestrated)
        return;
    std::vector<int64_t> ids(m_importedImageIDs.begin(), m_importedImageIDs.end());
    std::optional<uint32_t> expected;
    // The set holds each id once, so the expected number counts distinct images: an asset written
    // in two chunks adds 1. It stays empty when a chunk's ids were incomplete or the count does
    // not fit 32 bits, and is computed before the list is moved away.
    if (m_importedIdentitiesComplete && ids.size() <= std::numeric_limits<uint32_t>::max())
        expected = static_cast<uint32_t>(ids.size());
    emit importedImagesReady(std::move(ids), expected);
}

}  // namespace ovelmere
