/*
 * Brings freshly made copies into the catalogue by reusing what is known of their sources. A run
 * goes in fixed stages: pair each copy with its source record and read its file facts, merge the
 * records by chunk, copy keywords between the resulting id pairs, then alias thumbnails. Pairs
 * that drop out on the way are counted and do not stop the run. The run's id stays in the
 * preferences from before the first stage until the end, and m_activeRunIDs tells runs of this
 * process from runs that were cut off.
 */
#include "app/export/CopyCatalogueImporter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <QPointer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/operationlog/ledgers/ProcessingLog.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"
#include "app/thumbnails/cache/ThumbnailFileStamps.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace fs = std::filesystem;

namespace {

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Copies the source's cached thumbnail to the copy's key when the copy has none yet.
uint64_t aliasThumbnails(const std::vector<CopyCatalogueImporter::Statted>& statted)
{
    uint64_t aliased = 0;
    for (const auto& copy : statted) {
        const fs::path from = ThumbnailCacheBuilder::cacheURL(copy.source.filePath);
        const fs::path to = ThumbnailCacheBuilder::cacheURL(copy.destinationPath);
        std::error_code error;
        if (!fs::exists(from, error) || fs::exists(to, error))
            continue;
        if (!fs::copy_file(from, to, fs::copy_options::none, error))
            continue;
        // The thumbnail takes the copy's own modified time instead of the moment it was
        // duplicated.
        setFileDates(to, copy.modifiedTimestamp);
        ++aliased;
    }
    return aliased;
}

// Built outside the coroutine: GCC 12 rejects this designated initializer inside one.
OperationLogEvent rolledBackEvent(const CopyCatalogueImporter::Counts& counts, const fs::path& destination,
                                  const std::string& importName)
{
    return {.severity = OperationLogSeverity::error,
            .filePath = destination.string(),
            .reasonCode = "merge_chunk_rolled_back",
            .message = catalogWriteFailureExplanation(counts.failed, importName, counts.firstFailure),
            .readsFileFacts = true};
}

}  // namespace

CopyCatalogueImporter::CopyCatalogueImporter(platform::Preferences& preferences, OperationLogRecorder* recorder,
                                             QObject* parent)
    : QObject(parent), m_preferences(preferences), m_recorder(recorder)
{
}

std::optional<CopyCatalogueImporter::Statted> CopyCatalogueImporter::statFile(const fs::path& copy)
{
    struct statx facts {};
    // AT_SYMLINK_NOFOLLOW makes a symbolic link at the path report its own facts, not those of its
    // target.
    if (::statx(AT_FDCWD, copy.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_MTIME | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    Statted statted;
    statted.destinationPath = copy.string();
    statted.fileSize = (facts.stx_mask & STATX_SIZE) ? facts.stx_size : 0;
    // Not every file system records a birth time; stx_mask tells which fields were filled, and a
    // missing one becomes 0.
    statted.createdTimestamp = (facts.stx_mask & STATX_BTIME) ? facts.stx_btime.tv_sec : 0;
    // A missing modified time falls back to the creation time chosen above, so this line has to
    // come second.
    statted.modifiedTimestamp = (facts.stx_mask & STATX_MTIME) ? facts.stx_mtime.tv_sec : statted.createdTimestamp;
    return statted;
}

// File facts come from the copy and photo facts from the source record, so the copy is not opened
// to read its metadata again. The rating, flag, colour label and rotation carry over too.
coreapi::ImageMetadata CopyCatalogueImporter::metadata(const Statted& statted)
{
    const coreapi::ImageRecord& source = statted.source;
    const fs::path path(statted.destinationPath);
    coreapi::ImageMetadata record;
    record.filePath = statted.destinationPath;
    record.fileName = path.filename().string();
    std::string extension = path.extension().string();
    // ".JPG" becomes "jpg". The empty case is kept apart because substr(1) on an empty string
    // throws.
    record.fileExtension = lowerCased(extension.empty() ? extension : extension.substr(1));
    record.fileSize = statted.fileSize;
    record.createdTimestamp = statted.createdTimestamp;
    record.modifiedTimestamp = statted.modifiedTimestamp;
    record.cameraMake = source.cameraMake;
    record.cameraModel = source.cameraModel;
    record.lensModel = source.lensModel;
    record.focalLength = source.focalLength;
    record.aperture = source.aperture;
    record.shutterSpeed = source.shutterSpeed;
    record.iso = source.iso;
    record.captureDatetime = source.captureDatetime;
    record.pixelWidth = source.pixelWidth;
    record.pixelHeight = source.pixelHeight;
    record.colorSpace = source.colorSpace;
    record.bitDepth = source.bitDepth;
    record.gpsLatitude = source.gpsLatitude;
    record.gpsLongitude = source.gpsLongitude;
    record.gpsAltitude = source.gpsAltitude;
    record.copyright = source.copyright;
    record.creator = source.creator;
    record.description = source.description;
    record.rating = source.rating;
    record.flag = source.flag;
    record.colorLabel = source.colorLabel;
    record.rotation = source.rotation;
    record.isVideo = false;
    return record;
}

std::string CopyCatalogueImporter::summaryLine(const Counts& counts)
{
    std::string line = "[copyImport] " + std::to_string(counts.inserted) + " copies catalogued, " +
                       std::to_string(counts.updated) + " refreshed, " + std::to_string(counts.keywordRows) +
                       " keyword rows inherited, " + std::to_string(counts.thumbnailsAliased) + " thumbnails aliased";
    if (counts.withoutSource > 0)
        line += ", " + std::to_string(counts.withoutSource) + " pairs without a source record";
    if (counts.unreadable > 0)
        line += ", " + std::to_string(counts.unreadable) + " copies unreadable post-copy";
    return line;
}

void CopyCatalogueImporter::markUnfinished(const std::string& runID)
{
    // The id joins the in-memory set before it is stored, so reportUnfinishedRunsAtLaunch does not
    // take this run for a dead one.
    m_activeRunIDs.insert(runID);
    std::vector<std::string> runs = m_preferences.stringList(kUnfinishedRunsKey).value_or(std::vector<std::string>{});
    runs.push_back(runID);
    m_preferences.setStringList(kUnfinishedRunsKey, runs);
    // Written through at once: the marker is of use only if it is in place before a crash.
    m_preferences.synchronize();
}

void CopyCatalogueImporter::clearUnfinished(const std::string& runID)
{
    m_activeRunIDs.erase(runID);
    std::vector<std::string> runs = m_preferences.stringList(kUnfinishedRunsKey).value_or(std::vector<std::string>{});
    std::erase(runs, runID);
    // Removing the key instead of storing an empty list lets the check at launch stop at its first
    // test.
    if (runs.empty())
        m_preferences.remove(kUnfinishedRunsKey);
    else
        m_preferences.setStringList(kUnfinishedRunsKey, runs);
    m_preferences.synchronize();
}

void CopyCatalogueImporter::reportUnfinishedRunsAtLaunch()
{
    const std::optional<std::vector<std::string>> stored = m_preferences.stringList(kUnfinishedRunsKey);
    if (!stored)
        return;
    // Collects the ids still under way in this process. With 3 stored ids of which 1 is active,
    // the message speaks of 2 runs and the list is stored again with that 1.
    std::vector<std::string> collected;
    for (const std::string& id : *stored)
        if (m_activeRunIDs.contains(id))
            collected.push_back(id);
    // Covers an empty stored list as well: 0 equals 0, and nothing is owed.
    if (collected.size() == stored->size())
        return;
    // Set before the markers are dropped, so the debt is noted before its evidence goes.
    m_preferences.setBool("thumbnailBuildInProgress", true);
    logThumbnailMessage("A Copy and Import was stopped before it finished (" + std::to_string(stored->size() - collected.size())
                            + " run(s)). Thumbnails are owed for the whole library, and the thumbnail pass at this "
                              "opening makes the missing ones.",
                        false);
    if (collected.empty())
        m_preferences.remove(kUnfinishedRunsKey);
    else
        m_preferences.setStringList(kUnfinishedRunsKey, collected);
    m_preferences.synchronize();
}

QCoro::Task<CopyCatalogueImporter::Counts> CopyCatalogueImporter::catalogue(std::vector<CopiedPair> pairs,
                                                                            fs::path destination,
                                                                            std::vector<coreapi::ImageRecord> sourceRecords)
{
    Counts counts;
    // Leaves before a marker is written, so an empty run owes nothing to the next launch.
    if (pairs.empty())
        co_return counts;
    // The object can be destroyed while the coroutine is suspended. From the first await on, only
    // static functions and locals are used until self is tested.
    QPointer self(this);
    const std::string runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    markUnfinished(runID);
    if (m_grantDestination)
        m_grantDestination(destination);

    std::map<std::string, coreapi::ImageRecord> sourcesByPath;
    // If two records share a path, the later one wins.
    for (coreapi::ImageRecord& record : sourceRecords)
        sourcesByPath[record.filePath] = std::move(record);

    std::vector<Statted> statted;
    for (const CopiedPair& pair : pairs) {
        const auto source = sourcesByPath.find(pair.sourcePath);
        if (source == sourcesByPath.end()) {
            ++counts.withoutSource;
            continue;
        }
        auto reading = runOnBlockingMetadataQueue([copy = destination / pair.destinationRelativePath] {
            return statFile(copy);
        });
        std::optional<Statted> facts = co_await reading;
        if (!facts) {
            ++counts.unreadable;
            continue;
        }
        // Copied, not moved: one source may appear in several pairs.
        facts->source = source->second;
        statted.push_back(std::move(*facts));
    }

    std::vector<int64_t> sourceIDs;
    std::vector<int64_t> newIDs;
    // With 4500 copies the chunks are 0 to 1999, 2000 to 3999 and 4000 to 4499.
    for (size_t start = 0; start < statted.size(); start += kChunkSize) {
        const size_t end = std::min(statted.size(), start + kChunkSize);
        std::vector<coreapi::ImageMetadata> chunk;
        for (size_t index = start; index < end; ++index)
            chunk.push_back(metadata(statted[index]));
        auto merging = coreapi::mergeLightroomRecords(chunk);
        const coreapi::MergeChunkResult merged = co_await merging;
        counts.inserted += merged.inserted;
        counts.updated += merged.updated;
        counts.failed += merged.failedRows;
        // Only the first failure text of the run is kept, for the operation log.
        if (!counts.firstFailure && merged.failureMessage)
            counts.firstFailure = merged.failureMessage;
        // Ids are matched to copies by position, which holds only when there is one for each row.
        // The counts above are already added, so the failed rows still show.
        if (merged.imageIds.size() != chunk.size())
            continue;  // a rolled-back chunk gives no keyword pairs
        for (size_t index = start; index < end; ++index) {
            sourceIDs.push_back(statted[index].source.id);
            newIDs.push_back(merged.imageIds[index - start]);
        }
    }
    // Chunked anew over the id pairs, since skipped chunks shift their positions away from those
    // in statted.
    for (size_t start = 0; start < sourceIDs.size(); start += kChunkSize) {
        const size_t end = std::min(sourceIDs.size(), start + kChunkSize);
        auto copying = coreapi::copyImageKeywords(std::vector<int64_t>(sourceIDs.begin() + start, sourceIDs.begin() + end),
                                                  std::vector<int64_t>(newIDs.begin() + start, newIDs.begin() + end));
        counts.keywordRows += co_await copying;
    }
    // The job gets its own copy of the list. It includes copies whose chunk was rolled back.
    auto aliasing = runOnBlockingMetadataQueue([statted] { return aliasThumbnails(statted); });
    counts.thumbnailsAliased = co_await aliasing;
    // Returning here leaves the marker stored, so a later launch still asks for the thumbnail
    // pass.
    if (!self)
        co_return counts;
    emit catalogueDidChange();
    std::printf("%s\n", summaryLine(counts).c_str());
    std::fflush(stdout);
    if (counts.failed > 0)
        co_await recordRolledBack(counts, destination);
    // Tested again because the object may have gone while recordRolledBack was awaited. Clearing
    // comes last, so a crash at an earlier stage keeps the marker.
    if (self)
        clearUnfinished(runID);
    co_return counts;
}

QCoro::Task<void> CopyCatalogueImporter::recordRolledBack(Counts counts, fs::path destination)
{
    if (!m_recorder)
        co_return;
    // From here on only locals and the by-value parameters are used, so the coroutine does not
    // read this object after a suspension.
    OperationLogRecorder* recorder = m_recorder;
    const std::string importName = "the copies you just made into " + destination.filename().string();
    auto beginning = recorder->beginOperationLogRun(OperationLogRunKind::copy);
    const std::optional<int64_t> runID = co_await beginning;
    if (!runID)
        co_return;
    std::vector<OperationLogEvent> events{rolledBackEvent(counts, destination, importName)};
    auto appending = recorder->appendOperationLogEvents(runID, std::move(events));
    co_await appending;
    const std::string summary = catalogWriteFailureSummary(counts.failed, importName);
    // Copies that were unreadable or had no source are left out of the total: 2500 inserted, 0
    // updated and 2000 failed give 4500, 2500 and 2000.
    const auto total = static_cast<int64_t>(counts.inserted + counts.updated + counts.failed);
    const auto succeeded = static_cast<int64_t>(counts.inserted + counts.updated);
    const auto failed = static_cast<int64_t>(counts.failed);
    auto finishing = recorder->finishOperationLogRun(runID, OperationLogOutcome::failed, total, succeeded, 0, failed,
                                                     summary);
    co_await finishing;
}

}  // namespace ovelmere
