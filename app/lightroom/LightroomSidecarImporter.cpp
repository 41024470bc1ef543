/*
 * Adds the JPEG sidecars named in a Lightroom catalog to this app's catalogue beside their
 * masters. Rows are matched to known masters and turned into candidates, those already catalogued
 * are counted and dropped, and the rest are looked up on disk by a small thread pool. Each file
 * found gets a record built from its own file details and its master's photo details, which the
 * writer merges in batches. Mirroring of pair values and thumbnail copies come last, after the
 * merges. One summary gathers the counts along the way.
 */
#include "app/lightroom/LightroomSidecarImporter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/lightroom/LightroomCatalogueWriter.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/ovelmerecore/OvelmereCoreApi.h"

namespace ovelmere {

namespace {

// The largest number of paths, ids or rows handled in one call: 4500 paths take three calls, of
// 2000, 2000 and 500.
constexpr size_t kBatch = 2000;
// Progress during the file checks is reported at multiples of this number and once at the end.
constexpr size_t kProgressStep = 500;

// File checks and thumbnail copies of every sidecar pass: at most 8 checks at a time.
QThreadPool& sidecarQueue()
{
    // Created on first use and never deleted: the destructor of a QThreadPool waits for its tasks,
    // which could hold up the exit of the program.
    static QThreadPool* queue = [] {
        auto* pool = new QThreadPool();
        pool->setObjectName(QStringLiteral("sidecar-import"));
        pool->setMaxThreadCount(8);
        return pool;
    }();
    return *queue;
}

// A candidate whose file was found: jpegPath is the spelling that exists on disk, and the times
// are whole Unix seconds. A created time of 0 can mean that the file system gave none.
struct Statted {
    LightroomSidecarCandidate candidate;
    std::string jpegPath;
    uint64_t fileSize = 0;
    int64_t createdTimestamp = 0;
    int64_t modifiedTimestamp = 0;
};

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 character pass unchanged.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

// The counterpart of lowerAscii, with the same limit to ASCII letters.
std::string upperAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// The variants are tried in order and the first that statx can reach wins, so the spelling
// recorded in the catalog comes before the lower and upper case ones. Runs on the pool's threads
// and touches no shared state.
std::optional<Statted> statFirstExisting(const LightroomSidecarCandidate& candidate)
{
    for (const std::string& variant : candidate.extensionVariants) {
        const std::string path = candidate.basePath + "." + variant;
        struct statx status {};
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &status) != 0)
            continue;
        // Not every file system records a birth time, so the mask has to be asked before the field
        // is used. Without a modification time the created time stands in.
        const int64_t created = (status.stx_mask & STATX_BTIME) ? status.stx_btime.tv_sec : 0;
        const int64_t modified = (status.stx_mask & STATX_MTIME) ? status.stx_mtime.tv_sec : created;
        return Statted{candidate, path, status.stx_size, created, modified};
    }
    return std::nullopt;
}

// Answers true only when a new file was made. An existing thumbnail at the target is left as it
// is, and a missing source is no error.
bool copyThumbnail(const std::filesystem::path& from, const std::filesystem::path& to, int64_t stamp)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(from, error) || std::filesystem::exists(to, error))
        return false;
    // With copy_options::none a target that appeared since the check above makes the copy fail
    // rather than be overwritten.
    if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error))
        return false;
    // Sets both access and modification time to the stamp, so the copy does not carry the moment
    // it was made.
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    return true;
}

// Path, size, name and times come from the JPEG; camera, exposure, capture time, pixel size,
// position, texts, rating, flag and label come from the master. The JPEG itself is not opened for
// any of them.
coreapi::ImageMetadata sidecarRecord(const Statted& statted, const coreapi::ImageRecord& master)
{
    const std::filesystem::path jpeg(statted.jpegPath);
    std::string extension = jpeg.extension().native();
    // extension() includes the dot, so ".JPG" becomes "JPG".
    if (!extension.empty())
        extension.erase(0, 1);
    return coreapi::ImageMetadata{
        .filePath = statted.jpegPath,
        .fileSize = statted.fileSize,
        .fileName = jpeg.filename().native(),
        .fileExtension = extension,
        .createdTimestamp = statted.createdTimestamp,
        .modifiedTimestamp = statted.modifiedTimestamp,
        .cameraMake = master.cameraMake,
        .cameraModel = master.cameraModel,
        .lensModel = master.lensModel,
        .focalLength = master.focalLength,
        .aperture = master.aperture,
        .shutterSpeed = master.shutterSpeed,
        .iso = master.iso,
        .captureDatetime = master.captureDatetime,
        .pixelWidth = master.pixelWidth,
        .pixelHeight = master.pixelHeight,
        .gpsLatitude = master.gpsLatitude,
        .gpsLongitude = master.gpsLongitude,
        .gpsAltitude = master.gpsAltitude,
        .copyright = master.copyright,
        .creator = master.creator,
        .description = master.description,
        .rating = master.rating,
        .flag = master.flag,
        .colorLabel = master.colorLabel,
        .isVideo = false,
    };
}

}  // namespace

std::vector<LightroomSidecarCandidate> lightroomSidecarCandidates(
    const std::vector<LightroomSidecarRow>& rows, const std::unordered_map<std::string, int64_t>& pathIds,
    int64_t& alreadyCatalogued)
{
    std::vector<LightroomSidecarCandidate> candidates;
    for (const LightroomSidecarRow& row : rows) {
        // The extension's "." is looked for in the file name only: "/p/v1.2/README" has none.
        const size_t slash = row.masterFilePath.rfind('/');
        const size_t dot = row.masterFilePath.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            continue;
        // A master without an id has nothing to pair with, so its row is dropped without being
        // counted.
        const auto master = pathIds.find(row.masterFilePath);
        if (master == pathIds.end())
            continue;
        // The base path ends before the dot: "/p/a.CR2" gives "/p/a", to which each variant is
        // joined with a new dot.
        LightroomSidecarCandidate candidate{row.masterFilePath, master->second, row.masterFilePath.substr(0, dot), {}};
        for (const std::string& variant :
             {row.sidecarExtension, lowerAscii(row.sidecarExtension), upperAscii(row.sidecarExtension)}) {
            // Leaves out repeated spellings: "JPG" gives "JPG" and "jpg", while "Jpg" gives all
            // three.
            if (std::find(candidate.extensionVariants.begin(), candidate.extensionVariants.end(), variant)
                == candidate.extensionVariants.end())
                candidate.extensionVariants.push_back(variant);
        }
        // One catalogued spelling is enough, so a sidecar known as "a.jpg" is not added again as
        // "a.JPG".
        const bool catalogued = std::any_of(
            candidate.extensionVariants.begin(), candidate.extensionVariants.end(),
            [&](const std::string& variant) { return pathIds.contains(candidate.basePath + "." + variant); });
        if (catalogued)
            ++alreadyCatalogued;
        else
            candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::vector<size_t> lightroomSidecarCheckSteps(int64_t done, size_t candidates)
{
    std::vector<size_t> steps;
    const auto step = static_cast<int64_t>(kProgressStep);
    for (size_t left = candidates; left > 0;) {
        // The distance to the next multiple of 500, from 1 to 500, so the loop always advances.
        // With 1200 done and 900 candidates the steps are 300, 500 and 100. The second modulo
        // keeps the remainder from being negative if done is.
        const auto toNext = static_cast<size_t>(step - ((done % step) + step) % step);
        const size_t size = std::min(left, toNext);
        steps.push_back(size);
        done += static_cast<int64_t>(size);
        left -= size;
    }
    return steps;
}

LightroomSidecarImporter::LightroomSidecarImporter(LightroomImportCoordinator& coordinator,
                                                   LightroomCatalogueWriter& writer, ThumbnailFileFor thumbnailFileFor,
                                                   LightroomConsole console)
    : m_coordinator(&coordinator)
    , m_writer(writer)
    , m_thumbnailFileFor(std::move(thumbnailFileFor))
    , m_console(std::move(console))
{
}

QCoro::Task<SidecarImportSummary> LightroomSidecarImporter::run(std::vector<LightroomSidecarRow> rows,
                                                                std::unordered_map<std::string, int64_t> pathIds)
{
    SidecarImportSummary summary;
    // This first pass knows only the paths in pathIds; the batches below ask the catalogue itself
    // about the rest.
    std::vector<LightroomSidecarCandidate> candidates =
        lightroomSidecarCandidates(rows, pathIds, summary.alreadyCatalogued);

    std::vector<std::string> paths;
    // Two masters such as "/p/a.CR2" and "/p/a.DNG" share the base "/p/a" and so the same sidecar
    // paths, which are asked about once.
    std::set<std::string> seen;
    for (const LightroomSidecarCandidate& candidate : candidates)
        for (const std::string& variant : candidate.extensionVariants)
            if (seen.insert(candidate.basePath + "." + variant).second)
                paths.push_back(candidate.basePath + "." + variant);
    std::set<std::string> catalogued;
    for (size_t start = 0; start < paths.size(); start += kBatch) {
        std::vector<std::string> batch(paths.begin() + static_cast<std::ptrdiff_t>(start),
                                       paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), start + kBatch)));
        const coreapi::FilePathsResult result = co_await coreapi::filterUncataloguedPaths(batch);
        if (!result.ok) {
            summary.discoveryFailureMessage =
                result.errorMessage.value_or("Could not check existing RAW+JPEG sidecars.");
            // The pass stops here, but the phase is still entered with its full total, and only
            // the sidecars already catalogued are reported as processed.
            if (m_coordinator) {
                m_coordinator->enterPhase(LightroomImportPhaseKind::cataloguingSidecars,
                                          summary.alreadyCatalogued + static_cast<int64_t>(candidates.size()));
                m_coordinator->reportProcessed(summary.alreadyCatalogued);
            }
            co_return summary;
        }
        // The answer lists the paths not catalogued, so whatever else was in the batch is already
        // known.
        const std::set<std::string> uncatalogued(result.paths.begin(), result.paths.end());
        for (std::string& path : batch)
            if (!uncatalogued.contains(path))
                catalogued.insert(std::move(path));
    }
    // The predicate also counts. It runs once for each candidate, so the sum of already catalogued
    // and remaining stays the same.
    std::erase_if(candidates, [&](const LightroomSidecarCandidate& candidate) {
        const bool known = std::any_of(candidate.extensionVariants.begin(), candidate.extensionVariants.end(),
                                       [&](const std::string& v) { return catalogued.contains(candidate.basePath + "." + v); });
        summary.alreadyCatalogued += known ? 1 : 0;
        return known;
    });

    // Without a coordinator the pass ends here, before any file is looked at or any row written.
    if (!m_coordinator)
        co_return summary;
    m_coordinator->enterPhase(LightroomImportPhaseKind::cataloguingSidecars,
                              summary.alreadyCatalogued + static_cast<int64_t>(candidates.size()));
    m_coordinator->reportProcessed(summary.alreadyCatalogued);
    m_console("[lrImport] sidecar pass: " + std::to_string(rows.size()) + " sidecar JPEGs in the Lightroom catalog, "
              + std::to_string(candidates.size()) + " to stat (" + std::to_string(summary.alreadyCatalogued)
              + " already catalogued)");

    std::vector<Statted> statted;
    // Starts from those already catalogued, so the reports land on round totals: from 120, the
    // first step has at most 380 files.
    int64_t done = summary.alreadyCatalogued;
    size_t start = 0;
    for (const size_t size : lightroomSidecarCheckSteps(done, candidates.size())) {
        const std::vector<LightroomSidecarCandidate> step(
            candidates.begin() + static_cast<std::ptrdiff_t>(start),
            candidates.begin() + static_cast<std::ptrdiff_t>(start + size));
        start += size;
        // The results keep the order of the step, and awaiting the future leaves this thread free
        // while the pool works.
        QFuture<std::optional<Statted>> statting = QtConcurrent::mapped(&sidecarQueue(), step, &statFirstExisting);
        co_await statting;
        for (std::optional<Statted>& result : statting.results()) {
            if (result)
                statted.push_back(std::move(*result));
            else
                ++summary.missingOnDisk;
        }
        done += static_cast<int64_t>(step.size());
        // Tested again after the await. When it is null, the checks go on without reports.
        if (m_coordinator)
            m_coordinator->reportProcessed(done);
    }
    std::vector<int64_t> masterIds;
    for (const Statted& s : statted)
        masterIds.push_back(s.candidate.masterId);
    // std::unique removes only neighbouring duplicates, so the ids are sorted first.
    std::sort(masterIds.begin(), masterIds.end());
    masterIds.erase(std::unique(masterIds.begin(), masterIds.end()), masterIds.end());
    std::map<int64_t, coreapi::ImageRecord> masters;
    for (size_t start = 0; start < masterIds.size(); start += kBatch) {
        std::vector<int64_t> batch(masterIds.begin() + static_cast<std::ptrdiff_t>(start),
                                   masterIds.begin() + static_cast<std::ptrdiff_t>(std::min(masterIds.size(), start + kBatch)));
        // Stored by id, so the order of the answer and any masters left out of it do not matter.
        for (coreapi::ImageRecord& record : co_await coreapi::getImagesForIds(batch))
            masters[record.id] = std::move(record);
    }
    for (size_t start = 0; start < statted.size(); start += kBatch) {
        std::vector<coreapi::ImageMetadata> records;
        // A sidecar whose master record did not come back gets no record, because most of its
        // fields would have no source.
        for (size_t i = start; i < std::min(statted.size(), start + kBatch); ++i)
            if (const auto master = masters.find(statted[i].candidate.masterId); master != masters.end())
                records.push_back(sidecarRecord(statted[i], master->second));
        if (records.empty())
            continue;
        const coreapi::MergeChunkResult result = co_await m_writer.mergeRecords(std::move(records));
        summary.catalogued += static_cast<int64_t>(result.inserted);
        summary.updated += static_cast<int64_t>(result.updated);
        // The ids are kept only if there is one for each row written: 3 inserted and 1 updated
        // need 4 ids. Otherwise the whole chunk's ids are left out and the summary says that its
        // list is incomplete.
        if (result.inserted + result.updated == result.imageIds.size())
            summary.imageIds.insert(summary.imageIds.end(), result.imageIds.begin(), result.imageIds.end());
        else
            summary.identitiesComplete = false;
        summary.failedRows += result.failedRows;
        // Keeps the first message; later chunks only add to the number of failed rows.
        if (!summary.firstFailureMessage)
            summary.firstFailureMessage = result.failureMessage;
    }
    // Different chunks may return the same id, so the duplicates are removed over the whole list.
    std::sort(summary.imageIds.begin(), summary.imageIds.end());
    summary.imageIds.erase(std::unique(summary.imageIds.begin(), summary.imageIds.end()), summary.imageIds.end());
    // Comes after the last merge, so the rows just written are in place when it runs.
    summary.keywordRowsMirrored = co_await coreapi::mirrorRawJpegPairValues();

    // An empty function means there is no place for thumbnails, so no copy is tried.
    if (m_thumbnailFileFor) {
        // The task holds its own copies of the list and the function, so it does not depend on
        // this object while it runs. Each copy goes from the master's thumbnail to the sidecar's
        // and is stamped with the JPEG's modification time.
        auto aliasing = QtConcurrent::run(&sidecarQueue(), [statted, fileFor = m_thumbnailFileFor] {
            int64_t copied = 0;
            for (const Statted& s : statted)
                copied += copyThumbnail(fileFor(s.candidate.masterPath), fileFor(s.jpegPath), s.modifiedTimestamp) ? 1 : 0;
            return copied;
        });
        summary.thumbnailsAliased = co_await aliasing;
    }
    co_return summary;
}

}  // namespace ovelmere
