/*
 * Decides which single job strip the gallery shows, and when exports can be dismissed or an import
 * repeated, from a plain snapshot of service states. Running work and imports needing attention
 * beat finished results, which beat pending notices; that ranking is the row order of one table.
 * Among finished results the newest wins, judged by stamps that a GalleryOutcomeOrder gives out
 * and the snapshot carries. Apart from that stamping object, the functions keep no state.
 */
#include "app/gallery/panes/GalleryJobStripChooser.h"

#include <optional>
#include <utility>

namespace ovelmere {

bool applePhotosImporting(ApplePhotosPhase phase)
{
    // Names the resting phases instead of the working ones, so a phase added to the enum counts as
    // importing.
    return phase != ApplePhotosPhase::idle && phase != ApplePhotosPhase::done && phase != ApplePhotosPhase::cancelled &&
           phase != ApplePhotosPhase::failed;
}

bool lightroomLateImporting(LightroomPhase phase)
{
    // Lists the working phases, the reverse of lightroomImporting: an earlier import phase gives
    // false here and gets no strip, yet still blocks importing again.
    switch (phase) {
    case LightroomPhase::importingKeywords:
    case LightroomPhase::importingCollections:
    case LightroomPhase::importingSmartCollections:
    case LightroomPhase::liftingPreviews:
    case LightroomPhase::cataloguingSidecars: return true;
    default: return false;
    }
}

namespace {

bool lightroomImporting(LightroomPhase phase)
{
    return phase != LightroomPhase::idle && phase != LightroomPhase::done && phase != LightroomPhase::cancelled &&
           phase != LightroomPhase::failed;
}

}  // namespace

bool isFinishedOutcome(GalleryJobStrip strip)
{
    // Compares enum positions, so the outcomes must stay contiguous in GalleryJobStrip; a value
    // inserted between these two would count as an outcome.
    return strip >= GalleryJobStrip::copyResult && strip <= GalleryJobStrip::thumbnailBuildSummary;
}

void GalleryOutcomeOrder::note(const std::map<GalleryJobStrip, std::string>& present)
{
    // Forgetting comes first: an outcome that goes away and later returns with the same text is
    // new again and gets a fresh stamp.
    std::erase_if(m_seen, [&present](const auto& seen) { return !present.contains(seen.first); });
    bool anyNew = false;
    for (const auto& [strip, text] : present) {
        const auto seen = m_seen.find(strip);
        anyNew = anyNew || seen == m_seen.end() || seen->second.text != text;
    }
    if (!anyNew)
        return;
    ++m_lastStamp;
    for (const auto& [strip, text] : present) {
        // A missing outcome is inserted with stamp 0. Real stamps start at 1, so 0 marks a new
        // entry even when its text is empty. Example: copyResult gets 1; zipResult joins with 2
        // while copyResult keeps 1; a changed copy text then gets 3.
        Seen& seen = m_seen[strip];
        if (seen.stamp == 0 || seen.text != text)
            seen = {text, m_lastStamp};
    }
}

std::map<GalleryJobStrip, uint64_t> GalleryOutcomeOrder::stamps() const
{
    std::map<GalleryJobStrip, uint64_t> stamps;
    for (const auto& [strip, seen] : m_seen)
        stamps.emplace(strip, seen.stamp);
    return stamps;
}

GalleryJobStrip chooseGalleryJobStrip(const GalleryJobActivity& a)
{
    using S = GalleryJobStrip;
    const std::pair<bool, S> table[] = {
        {a.backingUp || a.restoring, S::backupRestore},
        {a.carryOnAttention, S::fileImportAttention},
        {a.singlePhotoDownload, S::singlePhotoDownload},
        {applePhotosImporting(a.applePhotosPhase), S::applePhotosImport},
        {lightroomLateImporting(a.lightroomPhase), S::lightroomImport},
        {a.scanning, S::scan},
        {a.photosThumbnailsBuilding, S::photosThumbnailBuild},
        {a.culling, S::culling},
        {a.faceIndexBuilding, S::faceIndex},
        {a.searchIndexBuilding, S::searchIndex},
        {a.negativeDetectionShowingProgress, S::negativeDetection},
        {a.stackSplitRunning, S::stackSplit},
        {a.thumbnailCacheBuilding, S::thumbnailCacheBuild},
        {a.buildDownloading, S::buildDownload},
        {a.copyCloudDownloading, S::copyCloudDownload},
        {a.applePhotosMaterializing, S::applePhotosMaterialize},
        {a.materializing, S::materialize},
        {a.copyPreparing, S::copyPreparing},
        {a.copying, S::copying},
        {a.zipping, S::zipping},
        {a.resizedExporting, S::resizedExport},
        {a.copyResultShown, S::copyResult},
        {a.zipResultShown, S::zipResult},
        {a.resizedResultShown, S::resizedResult},
        {a.thumbnailFailureNotice, S::thumbnailFailureNotice},
        {a.cullingSummary, S::cullingSummary},
        {a.negativeDetectionSummary, S::negativeDetectionSummary},
        {a.searchIndexFailureNotice, S::searchIndexFailure},
        {a.thumbnailBuildSummary, S::thumbnailBuildSummary},
        {a.carryOnShownLine, S::fileImportCarryOn},
        {a.importInterruptionPending, S::importInterruption},
        {a.launchCloudNoticeCount >= 1, S::cloudNotice},
        {a.folderSyncRollupPending, S::syncPending},
    };
    std::optional<S> outcome;
    uint64_t outcomeStamp = 0;
    const auto stampOf = [&a](S strip) {
        const auto stamp = a.outcomeStamps.find(strip);
        return stamp == a.outcomeStamps.end() ? uint64_t(0) : stamp->second;
    };
    for (const auto& [holds, strip] : table) {
        if (!holds)
            continue;
        // Above the outcome block `outcome` is still empty, so the running job itself is returned;
        // below it, an outcome already found beats the notice, for example zipResult over
        // syncPending.
        if (!isFinishedOutcome(strip))
            return outcome.value_or(strip);  // the outcomes' rows are one block of the table
        // Strictly greater, so equal stamps keep the earlier row: copy and ZIP results both at 4
        // show the copy, while 4 and 5 show the ZIP.
        if (!outcome || stampOf(strip) > outcomeStamp) {
            outcome = strip;
            outcomeStamp = stampOf(strip);
        }
    }
    return outcome.value_or(S::none);
}

bool isAnyGalleryJobRunning(const GalleryJobActivity& a)
{
    // Matches the table rows above the outcome block. A job added there belongs here too, or the
    // dismiss button could appear while it runs.
    return a.backingUp || a.restoring || a.singlePhotoDownload || applePhotosImporting(a.applePhotosPhase) ||
           lightroomLateImporting(a.lightroomPhase) || a.scanning || a.photosThumbnailsBuilding || a.culling ||
           a.faceIndexBuilding || a.searchIndexBuilding || a.negativeDetectionShowingProgress || a.stackSplitRunning ||
           a.thumbnailCacheBuilding || a.buildDownloading || a.copyCloudDownloading || a.applePhotosMaterializing ||
           a.materializing || a.copyPreparing || a.copying || a.zipping || a.resizedExporting || a.carryOnAttention;
}

bool showsExportDismissButton(const GalleryJobActivity& a)
{
    if (isAnyGalleryJobRunning(a))
        return false;
    return (a.copyResultShown && !a.copying) || (a.zipResultShown && !a.zipping) ||
           (a.resizedResultShown && !a.resizedExporting);
}

bool isImportAgainDisabled(const GalleryJobActivity& a)
{
    // Takes the wider lightroomImporting, so the early Lightroom phases block as well. Copies, ZIP
    // runs and search indexing do not.
    return a.lightroomPreparingPostImport || lightroomImporting(a.lightroomPhase) ||
           applePhotosImporting(a.applePhotosPhase) || a.scanning || a.backingUp || a.restoring ||
           a.photosThumbnailsBuilding || a.culling || a.faceIndexBuilding;
}

}  // namespace ovelmere
