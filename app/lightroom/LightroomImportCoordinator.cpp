/*
 * Holds the published state of a catalog import and signals its changes. startImport() clears what
 * the last run left and launches the next, which then enters phases, reports counts and closes its
 * passes through the update methods. The image ids gathered on the way decide whether thumbnail
 * preparation follows. Fields set through assign() signal one by one, so listeners can see a state
 * that is only partly updated.
 */
#include "app/lightroom/LightroomImportCoordinator.h"

#include <algorithm>


namespace ovelmere {

// Relies on the enum's order: a new working phase must be placed between these two, and a resting
// one outside them.
bool LightroomImportPhase::isRunning() const
{
    return kind >= LightroomImportPhaseKind::preparing && kind <= LightroomImportPhaseKind::cataloguingSidecars;
}

LightroomImportCoordinator::LightroomImportCoordinator(DeferredWriterAdmission& writers,
                                                       std::function<void(LightroomImportRequest)> launchRun,
                                                       QObject* parent)
    : QObject(parent)
    , m_deferredStart(writers)
    , m_launchRun(std::move(launchRun))
{
}

void LightroomImportCoordinator::setPhase(LightroomImportPhase phase)
{
    // The comparison includes failureMessage, so a second failure with another text is signalled
    // as well.
    assign(m_phase, phase);
}

void LightroomImportCoordinator::startImport(LightroomImportRequest request)
{
    m_deferredStart.enterStart();
    // The phase alone is not enough, since preparation for thumbnails can go on after it has
    // reached done.
    if (m_isPreparingPostImport || m_phase.isRunning())
        return;
    // The retry holds its own copy of the request, as the original is still needed below when
    // nothing defers. It enters startImport() again, so the checks above are repeated at that
    // time.
    if (m_deferredStart.deferWhileBusy(this, [this, request] { startImport(request); }))
        return;
    // Set before the other resets, so a listener that calls startImport() from one of their
    // signals is turned away.
    setPhase({LightroomImportPhaseKind::preparing});
    assign(m_catalogName, request.catalog.stem().string());
    assign(m_total, int64_t{0});
    assign(m_processed, int64_t{0});
    assign(m_savedReceiptEligible, false);
    assign(m_savedReceiptExclusions, std::vector<std::string>{});
    m_savedThumbnailSources.reset();
    for (int64_t* counter : {&m_insertedImages, &m_updatedImages, &m_insertedVideos, &m_updatedVideos,
                             &m_keywordsAssigned, &m_collectionsAssigned})
        assign(*counter, int64_t{0});
    m_smartCollectionSummary = {};
    m_previewLiftSummary = {};
    m_sidecarSummary = {};
    // The summaries are assigned directly, so this one signal covers all three.
    emit changed();
    assign(m_rolledBackRecords, uint64_t{0});
    assign(m_postImportImageIds, std::set<int64_t>{});
    assign(m_postImportIdentitiesComplete, true);
    // Launched after the last reset, so nothing the run reports can be wiped. The orchestrated
    // flag and the log run id are not reset here.
    if (m_launchRun)
        m_launchRun(std::move(request));
}

bool LightroomImportCoordinator::withdrawDeferredStart()
{
    return m_deferredStart.withdraw();
}

// The sheet goes away once keywords begin and returns for a failure, or for a finished run that
// rolled records back. An orchestrated import shows none.
bool LightroomImportCoordinator::showsImportSheet() const
{
    if (m_isOrchestrated)
        return false;
    switch (m_phase.kind) {
    case LightroomImportPhaseKind::preparing:
    case LightroomImportPhaseKind::importingImages:
    case LightroomImportPhaseKind::importingVideos:
    case LightroomImportPhaseKind::failed:
        return true;
    case LightroomImportPhaseKind::done:
        return m_rolledBackRecords != 0;
    default:
        return false;
    }
}

bool LightroomImportCoordinator::isImportActive() const
{
    return m_isPreparingPostImport || m_phase.isRunning();
}

// An unknown or empty total gives 0 instead of a division by zero, and the cap holds when
// processed runs past total: 30 of 120 is 0.25, 130 of 120 is 1.
double LightroomImportCoordinator::progressFraction() const
{
    if (m_total < 1)
        return 0.0;
    return std::min(1.0, static_cast<double>(m_processed) / static_cast<double>(m_total));
}

void LightroomImportCoordinator::setSavedReceipt(bool eligible,
                                                 std::optional<std::vector<ScanLibraryThumbnailSource>> thumbnailSources)
{
    assign(m_savedReceiptEligible, eligible);
    m_savedThumbnailSources = eligible ? std::move(thumbnailSources) : std::nullopt;
    emit changed();
}

std::vector<ScanLibraryThumbnailSource>
LightroomImportCoordinator::thumbnailSources(const std::unordered_map<std::string, int64_t>& pathIds)
{
    std::vector<ScanLibraryThumbnailSource> sources;
    sources.reserve(pathIds.size());
    for (const auto& [path, id] : pathIds)
        sources.push_back({.id = id, .path = path, .appleAsset = std::nullopt});
    return sources;
}

void LightroomImportCoordinator::appendSavedReceiptExclusion(std::string text)
{
    m_savedReceiptExclusions.push_back(std::move(text));
    emit changed();
}

// Takes running totals, not increments: after slices of 500 and 200 records, processed is passed
// as 700.
void LightroomImportCoordinator::applyMergeCounts(int64_t processed, int64_t insertedImages, int64_t updatedImages,
                                                  int64_t insertedVideos, int64_t updatedVideos)
{
    assign(m_processed, processed);
    assign(m_insertedImages, insertedImages);
    assign(m_updatedImages, updatedImages);
    assign(m_insertedVideos, insertedVideos);
    assign(m_updatedVideos, updatedVideos);
}

// Expects one id of at least 1 for each record written: 3 inserted and 2 updated with 4 ids marks
// the identities incomplete. That mark stays until the next startImport(), and the ids that did
// arrive are still collected.
void LightroomImportCoordinator::recordPostImportIdentities(uint64_t inserted, uint64_t updated,
                                                            const std::vector<int64_t>& imageIds)
{
    const bool allValid = std::all_of(imageIds.begin(), imageIds.end(), [](int64_t id) { return id >= 1; });
    if (imageIds.size() != inserted + updated || !allValid)
        assign(m_postImportIdentitiesComplete, false);
    if (imageIds.empty())
        return;
    m_postImportImageIds.insert(imageIds.begin(), imageIds.end());
    emit changed();
}

void LightroomImportCoordinator::markCancelled()
{
    setPhase({LightroomImportPhaseKind::cancelled});
    // Sent on a cancel too, since slices merged before it may already have changed the catalogue.
    emit catalogueDidChange();
}

// Between these steps the old processed count can exceed the new total, which progressFraction()
// caps at 1.
void LightroomImportCoordinator::enterPhase(LightroomImportPhaseKind phase, int64_t total)
{
    setPhase({phase});
    assign(m_total, total);
    assign(m_processed, int64_t{0});
}

void LightroomImportCoordinator::applyKeywordProgress(int64_t processed, int64_t keywordsAssigned)
{
    assign(m_processed, processed);
    assign(m_keywordsAssigned, keywordsAssigned);
}

void LightroomImportCoordinator::applyCollectionProgress(int64_t processed, int64_t collectionsAssigned)
{
    assign(m_processed, processed);
    assign(m_collectionsAssigned, collectionsAssigned);
}

void LightroomImportCoordinator::finishSmartCollectionPass(SmartCollectionImportSummary summary)
{
    m_smartCollectionSummary = std::move(summary);
    emit changed();
    // Fills the bar even if the pass reported fewer items than its total.
    assign(m_processed, m_total);
}

void LightroomImportCoordinator::finishPreviewLiftPass(PreviewLiftSummary summary)
{
    m_previewLiftSummary = std::move(summary);
    emit changed();
    assign(m_processed, m_total);
}

void LightroomImportCoordinator::finishSidecarPass(SidecarImportSummary summary)
{
    if (!summary.imageIds.empty()) {
        m_postImportImageIds.insert(summary.imageIds.begin(), summary.imageIds.end());
        emit changed();
    }
    // A sidecar pass can only lower the flag; a complete one does not repair an earlier gap.
    if (m_postImportIdentitiesComplete && !summary.identitiesComplete)
        assign(m_postImportIdentitiesComplete, false);
    // Moved last, because the ids and the flag are read from it above.
    m_sidecarSummary = std::move(summary);
    emit changed();
    assign(m_processed, m_total);
}

// Incomplete identities call for preparation even with no ids, as an empty set then does not prove
// that nothing was imported. While the flag is set, startImport() refuses new imports.
void LightroomImportCoordinator::applyPostImportRule()
{
    if (m_isOrchestrated)
        assign(m_isPreparingPostImport, false);
    else
        assign(m_isPreparingPostImport, !m_postImportImageIds.empty() || !m_postImportIdentitiesComplete);
}

}  // namespace ovelmere
