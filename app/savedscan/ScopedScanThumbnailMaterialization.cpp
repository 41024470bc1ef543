/*
 * Works out which library originals may be downloaded or read again to mend their thumbnails, does
 * so record by record and reports the result. loadScope() turns the saved choices and library
 * receipts into a map of sources by record id; run() matches the records to it, and classify()
 * gives each match a state that selects a download, a repair or just a count. Files can change
 * while earlier records are handled, so drive, path and file are checked again right before a
 * download and before a rebuild. A stop, a timeout or unconfirmed disk space ends the whole pass,
 * while other failures end only their own record.
 */
#include "app/savedscan/ScopedScanThumbnailMaterialization.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "app/savedscan/SavedScanQueue.h"
#include "app/scan/common/CloudFileClass.h"
#include "platform/volumes/MountTable.h"

namespace ovelmere::ScopedScanThumbnailMaterialization {

namespace {

using Kind = SourceState::Kind;
// Limits only the detail lines, not the count: 30 failures are reported as 30, with 24 lines of
// detail.
constexpr size_t kDetailLines = 24;
constexpr const char* kStopped = "Downloads for missing library thumbnails stopped.";

// The slash added to the root keeps siblings apart: /mnt/ab/x does not lie under /mnt/a. The root
// / needs its own case, since adding a slash would give //, which a normal path does not start
// with.
bool liesUnder(const std::string& path, const std::string& root)
{
    return root == "/" ? path.starts_with("/") : path.starts_with(root + "/");
}

// Empty parts are dropped, so leading, doubled and trailing slashes do not matter: /a//b gives a
// and b. The parts . and .. are kept, and a caller that must refuse them has to look for them.
std::vector<std::string> partsOf(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('/', start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Compares each part in lower case, the last one included, so
// /p/Trip.PhotosLibrary/originals/x.heic counts as inside a library.
bool insidePhotosLibrary(const std::string& path)
{
    for (std::string part : partsOf(path)) {
        for (char& c : part)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (part.ends_with(".photoslibrary"))
            return true;
    }
    return false;
}

// The mount point of the file system holding `path`; empty when unknown.
std::string mountPointOf(const std::string& path)
{
    const auto mount = platform::mountContaining(platform::currentMounts(), path);
    return mount ? mount->mountPoint : std::string();
}

// Never gives an empty text: /x.jpg and a name without a slash both give /, which can still be
// passed on as a path.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Without an isBackupVolume service, no root counts as a backup.
bool isBackup(const ScanThumbnailServices& services, const std::string& root)
{
    return services.isBackupVolume && services.isBackupVolume(root);
}

// A placeholder may be downloaded when it lies, with a size, on the root's own local volume that
// is no backup, and that volume has room for it.
SourceState placeholderState(const std::string& path, const std::string& root, int64_t size,
                             const ScanThumbnailServices& services)
{
    if (!services.download)
        return {};
    // The file's own mount must sit exactly at the root. A volume mounted deeper below the root,
    // or a root that is only a folder of a larger volume, therefore gives the default state and no
    // download.
    const auto mount = platform::mountContaining(platform::currentMounts(), path);
    if (!mount || platform::isNetworkFileSystem(mount->fsType) || mount->mountPoint != root)
        return {};
    if (isBackup(services, root) || size < 1)
        return {};
    const std::optional<OriginalIdentity> identity = measureOriginal(path);
    if (!identity)
        return {};
    // A missing hasRoom service and an unknown answer both count as no room. run() ends the whole
    // pass on that state, so later records are not tried either.
    const std::optional<bool> room = services.hasRoom ? services.hasRoom(size, path) : std::nullopt;
    if (room != true)
        return {.kind = Kind::insufficientSpace};
    return {.kind = Kind::downloadable, .root = root, .identity = identity};
}

// Returns the reason for a refusal, or nothing once the thumbnail is rebuilt. The checks of
// classify() are not relied on here, because a long download may lie between the two.
std::optional<std::string> repairSteps(const coreapi::ImageRecord& record, const std::string& root,
                                       const ScanWorklistStore& store, const ScanThumbnailServices& services,
                                       const std::function<bool()>& isStopRequested)
{
    const std::string& path = record.filePath;
    if (auto failure = store.confirmSameDrive(root))
        return failure->description();
    if (auto failure = ScanWorklistStore::revalidateSavedPath(path, root))
        return failure->description();
    struct stat facts {};
    const std::string mountPoint = mountPointOf(path);  // empty: the mount table could not be read
    // lstat() looks at a link itself, so a link put in place of the file fails the S_ISREG test. A
    // file that is still, or again, a cloud placeholder is refused too.
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || mountPoint.empty()
        || classifyCloudFile(path) != CloudFileClass::local)
        return "The original is unavailable for thumbnail repair.";
    // Compared only after the empty mount point was ruled out, so an unreadable mount table is
    // reported as an unavailable original and not as a moved one.
    if (mountPoint != root)
        return "The original is no longer on its approved source for thumbnail repair.";
    // Last point at which a stop is seen; the rebuild call is not given the stop function.
    if (isStopRequested && isStopRequested())
        return "Thumbnail repair stopped.";
    if (!services.rebuild(record))
        return "A usable thumbnail could not be built from the local original.";
    return std::nullopt;
}

}  // namespace

// Grows with the size and is capped at 3600: 2,000,000,000 bytes give 120 + 600 = 720, and from
// 11,600,000,000 bytes on the cap holds. A size below 1 gets the base of 120.
double downloadTimeLimit(int64_t bytes)
{
    if (bytes < 1)
        return 120.0;
    return std::min(3600.0, 120.0 + 300.0 * static_cast<double>(bytes) / 1'000'000'000.0);
}

// Device, inode, size and birth time together tell a replaced or resized file from the one
// measured before. A link is measured itself, not its target.
std::optional<OriginalIdentity> measureOriginal(const std::string& path)
{
    struct statx facts {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0)
        return std::nullopt;
    OriginalIdentity identity{.volume = static_cast<int64_t>(::makedev(facts.stx_dev_major, facts.stx_dev_minor)),
                              .fileID = facts.stx_ino,
                              .bytes = static_cast<int64_t>(facts.stx_size)};
    // Some file systems report no birth time. The fields then keep their initial values, so two
    // measurements of an unchanged file still compare equal.
    if (facts.stx_mask & STATX_BTIME) {
        identity.birthSeconds = facts.stx_btime.tv_sec;
        identity.birthNanoseconds = facts.stx_btime.tv_nsec;
    }
    return identity;
}

SourceState reclassify(const std::string& path, const OriginalIdentity& identity, const std::string& root,
                       const ScanWorklistStore& store, const ScanThumbnailServices& services)
{
    // Both calls return a failure or nothing, so a value here means that the drive or the path was
    // refused.
    if (store.confirmSameDrive(root) || ScanWorklistStore::revalidateSavedPath(path, root))
        return {};
    struct stat facts {};
    // A failed measurement is an empty optional, which is unequal to any identity, so an
    // unreadable file ends here just like one that was replaced.
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) || measureOriginal(path) != identity)
        return {};
    const std::filesystem::path thumbnail = services.cacheURL(path);
    std::error_code ignored;
    // A usable thumbnail may have appeared since the first look; the download is then skipped.
    if (std::filesystem::exists(thumbnail, ignored) && services.decodes(thumbnail))
        return {.kind = Kind::ready};
    switch (classifyCloudFile(path)) {
    case CloudFileClass::placeholder: return {.kind = Kind::downloadable, .root = root, .identity = identity};
    case CloudFileClass::local: return {.kind = Kind::localNeedsThumbnail, .root = root};
    default: return {};
    }
}

// Three answers: true when a part of the path does not exist, false when the original is there as
// a regular file, and absent when neither can be told. Callers must not read absent as missing.
std::optional<bool> appleOriginalIsMissing(const std::string& path, const std::string& libraryPath)
{
    if (!path.starts_with(libraryPath + "/originals/"))
        return std::nullopt;
    // The library's own path is cut off first: for /p/A.photoslibrary/originals/0/x.heic the parts
    // are originals, 0 and x.heic. A path that ends at originals/ leaves one part and names no
    // file.
    const std::vector<std::string> parts = partsOf(path.substr(libraryPath.size()));
    if (parts.size() < 2)
        return std::nullopt;
    // A .. part could lead the walk below out of the library, so such a path gets no answer.
    for (const std::string& part : parts)
        if (part == "." || part == "..")
            return std::nullopt;
    std::string current = libraryPath;
    for (size_t i = 0; i < parts.size(); ++i) {
        current += "/" + parts[i];
        struct stat facts {};
        // Only ENOENT proves absence. Other errors, such as a denied permission, leave the
        // question open.
        if (::lstat(current.c_str(), &facts) != 0)
            return errno == ENOENT ? std::optional<bool>(true) : std::nullopt;
        const bool last = i + 1 == parts.size();
        // Each part before the last must be a real folder and the last a regular file. As lstat()
        // does not follow links, a link anywhere below the library gives no answer.
        if (last ? !S_ISREG(facts.st_mode) : !S_ISDIR(facts.st_mode))
            return std::nullopt;
    }
    return false;
}

// Identifier, media type, pixel size and creation date must all agree; an asset without a creation
// date does not match.
bool assetMatchesReceipt(const PhotoLibraryAssetFacts& asset, const ScanAppleThumbnailAsset& recorded)
{
    // The identifier is built from the bare UUID and a fixed suffix, and compared without regard
    // to case, since Qt writes UUIDs in lower case.
    const QString expected = recorded.uuid.toString(QUuid::WithoutBraces) + "/L0/001";
    if (QString::fromStdString(asset.localIdentifier).compare(expected, Qt::CaseInsensitive) != 0)
        return false;
    const auto kind = recorded.isVideo ? PhotoLibraryAssetFacts::MediaType::video : PhotoLibraryAssetFacts::MediaType::image;
    if (asset.mediaType != kind || asset.pixelWidth != recorded.pixelWidth || asset.pixelHeight != recorded.pixelHeight)
        return false;
    // Less than one second of difference is accepted, so a date of 1000.6 matches a recorded 1000,
    // while 1001.0 does not.
    return asset.creationDate && std::abs(*asset.creationDate - static_cast<double>(recorded.createdTimestamp)) < 1.0;
}

bool appleOriginalIsEligible(const std::string& path, const ScanAppleThumbnailAsset& asset, const std::string& root,
                             const ScanWorklistStore& store, const ScanThumbnailServices& services)
{
    if (store.confirmSameDrive(root) || ScanWorklistStore::revalidateSavedPath(asset.libraryPath, root))
        return false;
    if (isBackup(services, root))
        return false;
    // True for a missing original as well as for a present one; only an undecided answer makes it
    // ineligible.
    return appleOriginalIsMissing(path, asset.libraryPath).has_value();
}

// Tells two kinds of trouble apart: a receipt that is absent or belongs to another job only adds
// to unverifiedLibraries, while unreadable or contradictory data fails the whole scope.
ScanWorklistStore::Result<Scope> loadScope(const ScanWorklistStore& store)
{
    using Failure = ScanWorklistStore::Failure;
    auto readState = [&store](const std::string& key) {
        return store.performExpectingState({.value = coreapi::ScanWorklistOperation::ReadState{.key = key}});
    };
    const auto stored = readState("choices");
    if (stored.failure)
        return {.failure = stored.failure};
    std::optional<ScanSavedChoices> choices;
    // The header's selection is used only when no choices are stored. Stored choices that cannot
    // be decoded are a failure and do not fall back to it.
    if (*stored.value) {
        choices = decodeChoices(**stored.value);
        if (!choices)
            return {.failure = Failure{.kind = Failure::Kind::invalid, .message = "The saved scan choices could not be read."}};
    } else {
        choices = decodeAcceptedSelection(store.header().acceptedSelection);
    }
    Scope scope;
    // Without the explicit choice to download, the scope stays empty, and run() then reports
    // completion without touching a file.
    if (!choices || choices->version != 1 || choices->materializeForMissingThumbnails != true)
        return {.value = scope};
    const Failure disagree{.kind = Failure::Kind::invalid,
                           .message = "Selected library receipts disagree on an original's identity."};
    for (const std::string& library : choices->libraryPaths) {
        const auto text = readState("libraryReceipt:" + library);
        if (text.failure)
            return {.failure = text.failure};
        if (!*text.value) {
            ++scope.unverifiedLibraries;
            continue;
        }
        const std::optional<ScanLibraryReceipt> receipt = decodeReceipt(**text.value);
        if (!receipt)
            return {.failure = Failure{.kind = Failure::Kind::invalid,
                                       .message = "The saved library receipt could not be read."}};
        // A receipt counts only for this very library, job and incarnation, so one left by an
        // earlier scan cannot widen the scope.
        if (receipt->version != 1 || receipt->path != library || receipt->jobID != store.header().jobID ||
            receipt->incarnation != store.header().receiptIncarnation || !receipt->thumbnailSources) {
            ++scope.unverifiedLibraries;
            continue;
        }
        for (const ScanLibraryThumbnailSource& source : *receipt->thumbnailSources) {
            if (source.appleAsset && source.appleAsset->libraryPath != library)
                return {.failure = Failure{.kind = Failure::Kind::invalid,
                                           .message = "An Apple thumbnail receipt names a different library."}};
            const auto known = scope.sources.find(source.id);
            if (known == scope.sources.end()) {
                scope.sources.emplace(source.id, source);
                continue;
            }
            // One original may be listed by several libraries under the same id. The paths must be
            // equal, and the Apple assets too when both entries have one.
            if (known->second.path != source.path ||
                (known->second.appleAsset && source.appleAsset && known->second.appleAsset != source.appleAsset))
                return {.failure = disagree};
            // The entry with an Apple asset wins whatever the order: if library A lists id 7
            // without an asset and B lists it with one, B's entry replaces A's.
            if (!known->second.appleAsset)
                known->second = source;
        }
    }
    return {.value = scope};
}

// Goes from cheap to strict: a thumbnail that decodes settles the matter before the root or drive
// is looked at. The default state is returned whenever a check cannot be passed.
SourceState classify(const ScanLibraryThumbnailSource& source, const std::vector<WholeMachineDiscoveryRoot>& roots,
                     const ScanWorklistStore& store, const ScanThumbnailServices& services)
{
    const std::string& path = source.path;
    const std::filesystem::path thumbnail = services.cacheURL(path);
    std::error_code ignored;
    const bool thumbnailExists = std::filesystem::exists(thumbnail, ignored);
    if (thumbnailExists && services.decodes(thumbnail))
        return {.kind = Kind::ready};

    const WholeMachineDiscoveryRoot* chosen = nullptr;
    // The longest matching root wins: with roots / and /mnt/a, the file /mnt/a/x.jpg belongs to
    // /mnt/a. The pointer refers into the caller's vector, which must outlive its use here.
    for (const WholeMachineDiscoveryRoot& root : roots)
        if (liesUnder(path, root.rootPath) && (!chosen || root.rootPath.size() > chosen->rootPath.size()))
            chosen = &root;
    if (!chosen)
        return {};
    // A file on another volume mounted below the system volume's root is not the root's.
    for (const std::string& mountRoot : platform::removableMountRoots())
        if (chosen->isBootVolume && liesUnder(path, mountRoot))
            return {};
    const std::string& root = chosen->rootPath;
    if (store.confirmSameDrive(root))
        return {};

    // Originals inside an Apple library are walked from the library down, because folders below it
    // may be missing too; checking the parent folder would then refuse the path instead of finding
    // the original missing.
    if (source.appleAsset && path.starts_with(source.appleAsset->libraryPath + "/originals/")) {
        if (ScanWorklistStore::revalidateSavedPath(source.appleAsset->libraryPath, root))
            return {};
        if (isBackup(services, root))
            return {};
        const std::optional<bool> missing = appleOriginalIsMissing(path, source.appleAsset->libraryPath);
        if (!missing)
            return {};
        // A present original falls through to the common file checks below.
        if (*missing)
            return {.kind = Kind::appleOriginalUnavailable, .root = root};
    } else if (ScanWorklistStore::revalidateSavedPath(parentOf(path), root)) {
        return {};
    }

    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) {
        // Reached for library files whose receipt has no Apple asset, or that vanished since the
        // walk above. A missing file outside such a library gets the default state.
        if (errno == ENOENT && insidePhotosLibrary(path))
            return {.kind = Kind::appleOriginalUnavailable, .root = root};
        return {};
    }
    if (!S_ISREG(facts.st_mode))
        return {};
    const CloudFileClass cloud = classifyCloudFile(path);
    // For a placeholder, st_size is the size handed on for the room check.
    if (cloud == CloudFileClass::placeholder)
        return placeholderState(path, root, static_cast<int64_t>(facts.st_size), services);
    if (cloud != CloudFileClass::local)
        return {};
    if (!thumbnailExists)
        return {.kind = Kind::ready};
    if (isBackup(services, root))
        return {};
    return {.kind = Kind::localNeedsThumbnail, .root = root};
}

std::optional<std::string> repairThumbnail(const coreapi::ImageRecord& record, const std::string& root,
                                           const ScanWorklistStore& store, const ScanThumbnailServices& services,
                                           const std::function<bool()>& isStopRequested)
{
    if (isStopRequested && isStopRequested())
        return "Thumbnail repair stopped.";
    // A thumbnail that already decodes counts as success, before the drive is checked or the
    // original is read.
    if (services.decodes(services.cacheURL(record.filePath)))
        return std::nullopt;
    return repairSteps(record, root, store, services, isStopRequested);
}

Report run(const ScanWorklistStore& store, const std::vector<coreapi::ImageRecord>& records,
           const std::map<int64_t, ScanLibraryThumbnailSource>& sources, int64_t unverifiedLibraries,
           const ScanThumbnailServices& services, const std::function<bool()>& isStopRequested)
{
    Report report;
    if (unverifiedLibraries >= 1)
        report.messages.push_back("Selected libraries without verified thumbnail download scope: " +
                                  std::to_string(unverifiedLibraries) + ".");
    if (sources.empty()) {
        // Nothing to do is a complete pass only if no library was left unverified.
        report.completed = unverifiedLibraries == 0;
        return report;
    }
    std::vector<WholeMachineDiscoveryRoot> roots;
    // Roots that were left out of the scan are dropped here, so classify() cannot choose them.
    for (const WholeMachineDiscoveryRoot& root : store.header().roots)
        if (!root.notWalkableReason)
            roots.push_back(root);

    int64_t downloaded = 0, unavailable = 0, mismatched = 0, appleUnverified = 0, failed = 0;
    std::vector<std::string> failures;
    std::optional<std::string> stopMessage;
    // Each failure is counted, but only the first kDetailLines keep their text, which bounds the
    // report.
    auto noteFailure = [&](const coreapi::ImageRecord& record, const std::string& text) {
        ++failed;
        if (failures.size() < kDetailLines)
            failures.push_back(record.filePath + ": " + text);
    };
    auto repair = [&](const coreapi::ImageRecord& record, const std::string& root) {
        if (const auto text = repairThumbnail(record, root, store, services, isStopRequested))
            noteFailure(record, *text);
    };
    // A placeholder checked again just before its download, downloaded, then repaired.
    auto download = [&](const coreapi::ImageRecord& record, const SourceState& first) {
        // Needs a state from classify() of kind downloadable, which carries an identity;
        // dereferencing it for another kind would be undefined.
        const SourceState again = reclassify(record.filePath, *first.identity, first.root, store, services);
        if (again.kind == Kind::ready)
            return;
        if (again.kind == Kind::localNeedsThumbnail)
            return repair(record, again.root);
        if (again.kind != Kind::downloadable || !services.download) {
            ++unavailable;
            return;
        }
        // Asked again because the checks above touch the disk and may take time.
        if (isStopRequested && isStopRequested()) {
            stopMessage = kStopped;
            return;
        }
        const ScanCloudDownload outcome =
            services.download(record.filePath, downloadTimeLimit(first.identity->bytes), isStopRequested);
        switch (outcome.kind) {
        case ScanCloudDownload::Kind::notNeeded:
            return repair(record, first.root);
        // The download is counted before the repair, so a record whose rebuild then fails appears
        // both as downloaded and as failed.
        case ScanCloudDownload::Kind::downloaded:
            ++downloaded;
            return repair(record, first.root);
        case ScanCloudDownload::Kind::stopped:
            stopMessage = kStopped;
            return;
        // A timeout ends the pass, unlike a plain failure, which lets the next record go on. It
        // adds no detail line, since the stop message names the file.
        case ScanCloudDownload::Kind::timedOut:
            ++failed;
            stopMessage = "Downloads for missing library thumbnails stopped after the cloud provider timed out for " +
                          record.filePath + ".";
            return;
        case ScanCloudDownload::Kind::failed:
            return noteFailure(record, outcome.error);
        }
    };
    for (const coreapi::ImageRecord& record : records) {
        const auto source = sources.find(record.id);
        if (source == sources.end())
            continue;
        // A record whose path changed since its receipt is only counted; the receipt speaks for
        // the old path alone.
        if (record.filePath != source->second.path) {
            ++mismatched;
            continue;
        }
        if (isStopRequested && isStopRequested()) {
            stopMessage = kStopped;
            break;
        }
        const SourceState state = classify(source->second, roots, store, services);
        switch (state.kind) {
        case Kind::ready:
            break;
        case Kind::unavailable:
            ++unavailable;
            break;
        case Kind::downloadable:
            download(record, state);
            break;
        case Kind::insufficientSpace:
            stopMessage = "Downloads for missing library thumbnails stopped because available disk space could not be "
                          "confirmed for " + record.filePath + ".";
            break;
        case Kind::appleOriginalUnavailable:
            ++appleUnverified;  // photo-library originals cannot be fetched on this system
            break;
        case Kind::localNeedsThumbnail:
            repair(record, state.root);
            break;
        }
        // A break inside the switch leaves only the switch, so the stop message set there or in
        // download() has to be tested here to leave the loop.
        if (stopMessage)
            break;
    }
    const std::pair<int64_t, const char*> lines[] = {
        {downloaded, "Originals downloaded for missing library thumbnails: "},
        {unavailable, "Library originals unavailable for a scoped thumbnail download: "},
        {mismatched, "Library records whose current paths differed from their saved receipt: "},
        {appleUnverified, "Apple Photos thumbnails still missing because their original identity or PhotoKit access "
                          "could not be verified: "},
        {failed, "Library thumbnail downloads or repairs that failed: "},
    };
    for (const auto& [count, label] : lines)
        if (count >= 1)
            report.messages.push_back(label + std::to_string(count) + ".");
    report.messages.insert(report.messages.end(), failures.begin(), failures.end());
    if (stopMessage)
        report.messages.push_back(*stopMessage);
    // One unavailable original is enough to make the pass incomplete, even when nothing failed.
    // Records that were ready or repaired do not count against it.
    report.completed = !stopMessage && mismatched == 0 && failed == 0 && appleUnverified == 0 && unavailable == 0 &&
                       unverifiedLibraries == 0;
    return report;
}

QCoro::Task<ScanWorklistStore::Result<Scope>> loadScopeOnQueue(ScanWorklistStore store)
{
    // The store's calls block their thread, so the load runs on the saved-scan queue. The store is
    // taken by value and copied into the job, which therefore does not depend on the caller's
    // object.
    auto loading = runOnSavedScanQueue<ScanWorklistStore::Result<Scope>>([store] { return loadScope(store); });
    co_return co_await std::move(loading);
}

Report run(const ScanWorklistStore& store, const std::vector<coreapi::ImageRecord>& records,
           const ScanWorklistStore::Result<Scope>& scope, const ScanThumbnailServices& services,
           const std::function<bool()>& isStopRequested)
{
    // A scope that failed to load becomes a report with completed false, so value is dereferenced
    // below only when there is no failure.
    if (scope.failure)
        return {.completed = false,
                .messages = {"Downloads for missing library thumbnails were skipped because the saved library scope "
                             "could not be verified. " + scope.failure->description()}};
    return run(store, records, scope.value->sources, scope.value->unverifiedLibraries, services, isStopRequested);
}

Report run(const ScanWorklistStore& store, const std::vector<coreapi::ImageRecord>& records,
           const ScanThumbnailServices& services, const std::function<bool()>& isStopRequested)
{
    return run(store, records, loadScope(store), services, isStopRequested);
}

}  // namespace ovelmere::ScopedScanThumbnailMaterialization
