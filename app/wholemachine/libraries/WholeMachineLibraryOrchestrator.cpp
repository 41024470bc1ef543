/*
 * Builds the list of libraries a scan found, picks the first ticks and checks that the ticked
 * libraries can be read. loadCandidates merges found and saved libraries, reads their facts on a
 * worker queue and fills m_candidates and m_selectedPaths; the setters change the ticks and
 * refreshOutcomes brings unsettled outcomes in line. prepareSelectedAccess runs
 * checkSelectedLibraries on the same queue and keeps the answer in m_preparedSelectedAccess, which
 * matches only while its paths equal the selection. Both coroutines compare an id taken before the
 * wait with the member afterwards, so a reset in between makes them drop their result.
 */
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <QCollator>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/cloud/CloudFileClass.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/wholemachine/libraries/WholeMachineLibraryOrchestratorSupport.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

// Found libraries: the candidates, their default ticks and the access check before an import.

namespace ovelmere {

using namespace libraryorchestrator;

namespace {

using Reason = WholeMachineIneligibility::Reason;

// Blocking, so loadCandidates runs it on the metadata queue. Each library gets an entry, whether
// it exists or not; that lets the caller tell "looked and missing" from "not looked at".
std::map<std::string, WholeMachineLibraryFacts> readFacts(const std::vector<WholeMachineDiscoveredLibrary>& libraries)
{
    std::map<std::string, WholeMachineLibraryFacts> facts;
    for (const WholeMachineDiscoveredLibrary& library : libraries) {
        WholeMachineLibraryFacts fact;
        struct stat followed {};
        // stat follows links, so a link whose target is gone counts as missing.
        fact.exists = ::stat(library.path.c_str(), &followed) == 0;
        struct stat own {};
        // The date is that of the entry at factsPath itself, without following a link there:
        // 1700000000 s and 500000000 ns give 1700000000.5. When lstat fails the date stays unset,
        // which sorts the library after dated ones of its group and keeps it from winning pickOne
        // against others.
        if (::lstat(factsPath(library.path, library.kind).c_str(), &own) == 0)
            fact.modified = double(own.st_mtim.tv_sec) + double(own.st_mtim.tv_nsec) / 1e9;
        facts[library.path] = fact;
    }
    return facts;
}

bool isBackupCopy(const std::string& path)
{
    // Only whole folder names above the file count, with exact case: "/data/Backups/a.lrcat"
    // matches, "/data/Old Backups/a.lrcat" does not.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    for (const auto& piece : parent)
        if (piece == "Backups")
            return true;
    return false;
}

// At most one of a group: the only member, else the newest dated member (the earlier on a tie).
std::optional<std::string> pickOne(const std::vector<const WholeMachineLibraryCandidate*>& group)
{
    // A sole member needs no date, since there is nothing to compare it with.
    if (group.size() == 1)
        return group.front()->path;
    const WholeMachineLibraryCandidate* best = nullptr;
    // With dates 100, none, 250 and 250 the third member wins: undated ones are passed over and an
    // equal date does not replace the best so far. A group of several with no dates gives no pick,
    // so nothing is ticked on a guess.
    for (const WholeMachineLibraryCandidate* candidate : group)
        if (candidate->modified && (!best || *candidate->modified > *best->modified))
            best = candidate;
    if (!best)
        return std::nullopt;
    return best->path;
}

// The two groups are judged apart, so the result holds zero to two paths. The groups point into
// `candidates`, which must not change while they are in use.
std::set<std::string> defaultSelection(const std::vector<WholeMachineLibraryCandidate>& candidates)
{
    std::vector<const WholeMachineLibraryCandidate*> photos;
    std::vector<const WholeMachineLibraryCandidate*> catalogs;
    for (const WholeMachineLibraryCandidate& candidate : candidates) {
        if (candidate.ineligibility)
            continue;
        // A Photos library elsewhere stays in the list but is not ticked by default; the same goes
        // for catalogs that are backups, conflicted copies or reachable only through a link.
        if (candidate.kind == Kind::applePhotosLibrary && candidate.isPhotosLibraryInPictures)
            photos.push_back(&candidate);
        if (candidate.kind == Kind::lightroomCatalog && !candidate.isBackupCopy && !candidate.isDuplicateCopy &&
            !candidate.reachableOnlyViaSymlink)
            catalogs.push_back(&candidate);
    }
    std::set<std::string> selection;
    for (const auto* group : {&photos, &catalogs})
        if (const auto picked = pickOne(*group))
            selection.insert(*picked);
    return selection;
}

int kindRank(Kind kind)
{
    switch (kind) {
    case Kind::applePhotosLibrary: return 0;
    case Kind::lightroomCatalog: return 1;
    case Kind::unsupported: return 2;
    }
    // Reached only for a value outside the enumerators; it then ranks with the unsupported kinds.
    return 2;
}

// The library check without anything that could bring a file down from the cloud. Linux file
// systems have no dataless files, so no read policy is needed; a provider's placeholder is told
// apart by its metadata before anything is opened.
std::optional<std::string> checkOneLibrary(const std::string& target, const WholeMachineDiscoveryRoot& root,
                                           const std::optional<ScanWorklistStore>& store,
                                           const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& tm)
{
    // The source as a whole is checked before the library's own files, and the first failure found
    // is the answer. Without a store there is no saved drive to compare with, so this step is
    // skipped.
    if (store)
        if (const auto failure = store->confirmSameDrive(root.rootPath))
            return failure->description();
    if (root.notWalkableReason)
        return *root.notWalkableReason;
    // An empty function skips the backup check.
    if (tm) {
        const WholeMachineTimeMachineEvidence evidence = tm(root.rootPath);
        if (evidence.isBackup)
            return "Time Machine destination: " + evidence.evidence;
    }
    if (const auto failure = ScanWorklistStore::revalidateSavedPath(target, root.rootPath))
        return failure->description();
    // SQLite in write-ahead mode keeps recent changes in "-wal" and its index in "-shm", so "a.db"
    // is checked together with "a.db-wal" and "a.db-shm" when they exist.
    std::vector<std::string> files{target};
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = target + suffix;
        struct stat info {};
        // Only ENOENT means the companion is absent. After another error, such as a denied lookup,
        // it still goes through the path check and is not passed over.
        if (::lstat(companion.c_str(), &info) != 0 && errno == ENOENT)
            continue;
        if (const auto failure = ScanWorklistStore::revalidateSavedPath(companion, root.rootPath))
            return failure->description();
        files.push_back(companion);
    }
    for (const std::string& file : files) {
        if (classifyFileForAction(file) != CloudFileClass::local)
            return "Ovelmere could not confirm that this library's files can be read and are on this computer.";
        // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and
        // O_NOFOLLOW makes it fail when the last path part is a symbolic link.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return "Ovelmere does not have read access to the library database.";
        struct stat info {};
        // fstat asks about the file actually opened, not whatever the path names by now. The
        // result is kept in a bool so that the descriptor is closed before either return.
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        ::close(fd);
        if (!regular)
            return "Ovelmere could not confirm that this library's main file is on this computer.";
    }
    return std::nullopt;
}

}  // namespace

WholeMachineLibraryOrchestrator::WholeMachineLibraryOrchestrator(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

// The token is shared, so a wait that still holds it learns of the cancel even though this object
// is going away.
WholeMachineLibraryOrchestrator::~WholeMachineLibraryOrchestrator()
{
    if (m_admissionCancellation)
        m_admissionCancellation->cancel();
}

// A folder set in the services wins and is returned as it stands, without a check that it exists.
std::string WholeMachineLibraryOrchestrator::picturesFolder() const
{
    if (!m_services.picturesFolder.empty())
        return m_services.picturesFolder;
    std::string home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        home = entry->pw_dir;
    // HOME is only the fallback, used when the user database gives no home or one that is not a
    // directory.
    if (home.empty() || !std::filesystem::is_directory(home))
        if (const char* variable = std::getenv("HOME"))
            home = variable;
    return (std::filesystem::path(home) / "Pictures").string();
}

// Returns the run, list and access check to their starting values. Call it before filling in new
// state, as loadCandidates does, because it empties the candidates and the ticks.
void WholeMachineLibraryOrchestrator::reset()
{
    stopProgressFollower();
    m_activeCancelToken.reset();
    m_candidates.clear();
    m_selectedPaths.clear();
    // New ids disown work in flight: a coroutine waiting on the queue finds that its id no longer
    // matches and leaves the members alone. This is also why the checking flag can be lowered here
    // while an older check is still reading.
    m_selectedAccessCheckID = QUuid::createUuid();
    m_libraryPreparationID = QUuid::createUuid();
    m_isCheckingSelectedAccess = false;
    m_preparedSelectedAccess.reset();
    m_librarySelectionRoots.clear();
    m_preparesAppleThumbnailAccess = false;
    m_savedUnverifiedLibraryPaths.clear();
    m_didWriteRowsInAnyLibrary = false;
    m_addedByLibrariesThisRun = 0;
    m_isRunning = false;
    m_isStopRequested = false;
    m_progressFraction = 0;
    m_progressText.clear();
    m_completionHeadline.clear();
    m_completionReportText.clear();
    m_jobLogRunId.reset();
    emit changed();
}

void WholeMachineLibraryOrchestrator::requestStop()
{
    if (!m_isRunning)
        return;
    // The flag goes up first, then whichever of the three waits exists is told: the library's
    // cancel token, the stop shared with the Photos import and the wait for admission. Each
    // pointer may be null, depending on how far the run has come.
    assign(m_isStopRequested, true);
    if (m_activeCancelToken)
        m_activeCancelToken->cancel();
    if (m_applePhotosStop)
        m_applePhotosStop->store(true);
    if (m_admissionCancellation)
        m_admissionCancellation->cancel();
}

// Overwrites the outcome of every ticked candidate, whatever it was, and leaves unticked ones as
// they are.
void WholeMachineLibraryOrchestrator::markSelectedStopped()
{
    for (Candidate& candidate : m_candidates)
        if (m_selectedPaths.count(candidate.path))
            candidate.outcome = Outcome::of(OutcomeKind::stopped);
    emit changed();
}

// An empty function counts as "do not stop". With three libraries ticked the texts are composed
// from 0 imported, 0 failed and 3 stopped.
bool WholeMachineLibraryOrchestrator::stopIfRequested(const ShouldStop& shouldStop)
{
    if (!shouldStop || !shouldStop())
        return false;
    assign(m_isStopRequested, true);
    markSelectedStopped();
    composeCompletionTexts(0, 0, int(m_selectedPaths.size()));
    return true;
}

// Candidates and selection

QCoro::Task<void> WholeMachineLibraryOrchestrator::loadCandidates(
    std::vector<WholeMachineDiscoveredLibrary> libraries, std::map<std::string, std::string> blockedSourceReasons,
    std::vector<WholeMachineDiscoveryRoot> selectionRoots, std::vector<WholeMachineDiscoveredLibrary> savedLibraries,
    std::optional<std::map<std::string, std::string>> restoredReasons, bool keepsListWhileLoading)
{
    // Copied before reset, which clears both members, and put back after it, so the earlier list
    // can stay in view while the new one is read.
    std::vector<Candidate> keptList = keepsListWhileLoading ? m_candidates : std::vector<Candidate>{};
    std::set<std::string> keptSelection = keepsListWhileLoading ? m_selectedPaths : std::set<std::string>{};
    reset();
    m_candidates = std::move(keptList);
    m_selectedPaths = std::move(keptSelection);
    // Must be read after reset, which renews the id; an id taken earlier would never match below.
    const QUuid preparation = m_libraryPreparationID;
    m_librarySelectionRoots = selectionRoots;
    emit changed();

    std::vector<WholeMachineDiscoveredLibrary> merged = libraries;
    std::set<std::string> seen;
    for (const auto& library : libraries)
        seen.insert(library.path);
    // When a path is both found now and saved, the entry from this scan is kept. Repeats among the
    // saved libraries are dropped too.
    for (const auto& library : savedLibraries)
        if (seen.insert(library.path).second)
            merged.push_back(library);
    // Also removes a list kept from before, since no new one will replace it.
    if (merged.empty()) {
        m_candidates.clear();
        m_selectedPaths.clear();
        emit changed();
        co_return;
    }

    // A source blocked now overrides a restored reason for the same library.
    std::map<std::string, std::string> reasons = restoredReasons.value_or(std::map<std::string, std::string>{});
    for (const auto& library : merged)
        if (const WholeMachineDiscoveryRoot* root = wholeMachineDeepestRoot(selectionRoots, library.path))
            if (const auto blocked = blockedSourceReasons.find(root->rootPath); blocked != blockedSourceReasons.end())
                reasons[library.path] = blocked->second;

    std::map<std::string, WholeMachineLibraryFacts> facts;
    // With restored reasons the disk is not read, so no candidate has a date or is marked as no
    // longer present. Two eligible catalogs then give no default tick, while a single one still
    // does. Libraries that already have a reason are left out of the reading.
    if (!restoredReasons) {
        std::vector<WholeMachineDiscoveredLibrary> toCheck;
        for (const auto& library : merged)
            if (!reasons.count(library.path))
                toCheck.push_back(library);
        // The object may be destroyed during the wait, so no member may be touched afterwards
        // until this pointer has been tested. The lambda takes its own copy of the list for the
        // same reason.
        QPointer self(this);
        auto reading = QtConcurrent::run(&blockingMetadataQueue(), [toCheck] { return readFacts(toCheck); });
        facts = co_await std::move(reading);
        if (!self)
            co_return;
    }
    // Another load or a reset came in between and now owns the list, so this result is dropped.
    if (m_libraryPreparationID != preparation)
        co_return;

    const std::string pictures = picturesFolder();
    std::vector<Candidate> built;
    for (const auto& library : merged) {
        Candidate candidate;
        candidate.path = library.path;
        candidate.displayName = std::filesystem::path(library.path).filename().string();
        candidate.kind = wholeMachineLibraryKind(library.kind);
        candidate.kindLabel = library.kind;
        candidate.classification = library.classification;
        candidate.volumeName = library.volumeName;
        candidate.reachableOnlyViaSymlink = library.reachableOnlyViaSymlink;
        const auto fact = facts.find(library.path);
        if (fact != facts.end())
            candidate.modified = fact->second.modified;
        // The order decides which reason is shown. A blocked library was never read and has no
        // fact, so its source reason must be tested before the missing-file case, or it would be
        // reported as gone.
        if (candidate.kind == Kind::unsupported)
            candidate.ineligibility = WholeMachineIneligibility{Reason::unsupportedKind};
        else if (const auto reason = reasons.find(library.path); reason != reasons.end())
            candidate.ineligibility = WholeMachineIneligibility{Reason::sourceUnavailable, reason->second};
        else if (library.isDatalessSkip)
            candidate.ineligibility = WholeMachineIneligibility{Reason::dataless};
        else if (!restoredReasons && (fact == facts.end() || !fact->second.exists))
            candidate.ineligibility = WholeMachineIneligibility{Reason::noLongerPresent};
        candidate.isBackupCopy = isBackupCopy(library.path);
        candidate.isDuplicateCopy = lowered(candidate.displayName).find("conflicted copy") != std::string::npos;
        // Only a library directly in the folder counts: "Pictures/A.photoslibrary" does,
        // "Pictures/Old/A.photoslibrary" does not. The paths are compared as written, without
        // resolving links.
        candidate.isPhotosLibraryInPictures =
            candidate.kind == Kind::applePhotosLibrary &&
            std::filesystem::path(library.path).parent_path() == std::filesystem::path(pictures);
        built.push_back(std::move(candidate));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Order: kind, then Photos libraries in the Pictures folder, dated before undated, newest
    // first, and last the path without regard to case. Each step returns only on a difference,
    // which keeps the ordering consistent as std::stable_sort requires. The order matters to
    // pickOne as well, which keeps the earlier of two equal dates.
    std::stable_sort(built.begin(), built.end(), [&collator](const Candidate& a, const Candidate& b) {
        if (kindRank(a.kind) != kindRank(b.kind))
            return kindRank(a.kind) < kindRank(b.kind);
        if (a.isPhotosLibraryInPictures != b.isPhotosLibraryInPictures)
            return a.isPhotosLibraryInPictures;
        if (a.modified.has_value() != b.modified.has_value())
            return a.modified.has_value();
        if (a.modified && *a.modified != *b.modified)
            return *a.modified > *b.modified;
        return collator.compare(QString::fromStdString(a.path), QString::fromStdString(b.path)) < 0;
    });
    m_candidates = std::move(built);
    m_selectedPaths = defaultSelection(m_candidates);
    // Outcomes are set after the default ticks because they depend on them. An ineligible library
    // is settled as skipped, and refreshOutcomes will not change that.
    for (Candidate& candidate : m_candidates) {
        if (candidate.ineligibility)
            candidate.outcome = Outcome::skipped(candidate.ineligibility->skipReason());
        else
            candidate.outcome = Outcome::of(m_selectedPaths.count(candidate.path) ? OutcomeKind::pending
                                                                                  : OutcomeKind::notChosen);
    }
    emit changed();
}

// Returns copies in list order, so later changes to the list do not reach them.
std::vector<WholeMachineLibraryCandidate> WholeMachineLibraryOrchestrator::eligibleCandidates() const
{
    std::vector<Candidate> eligible;
    for (const Candidate& candidate : m_candidates)
        if (!candidate.ineligibility)
            eligible.push_back(candidate);
    return eligible;
}

void WholeMachineLibraryOrchestrator::setSelectedPaths(const std::set<std::string>& paths)
{
    if (m_isRunning)
        return;
    // Paths that are not in the list are dropped, so the selection names only known candidates.
    // During a run the call does nothing, which keeps the ticks fixed while libraries are
    // imported.
    std::set<std::string> kept;
    for (const Candidate& candidate : m_candidates)
        if (paths.count(candidate.path))
            kept.insert(candidate.path);
    assign(m_selectedPaths, kept);
    refreshOutcomes();
}

void WholeMachineLibraryOrchestrator::setSelected(bool selected, const std::string& path)
{
    if (m_isRunning)
        return;
    const auto candidate = std::find_if(m_candidates.begin(), m_candidates.end(),
                                        [&](const Candidate& c) { return c.path == path; });
    // An unknown path or an ineligible library is ignored, for unticking as well as ticking.
    if (candidate == m_candidates.end() || candidate->ineligibility)
        return;
    if (isSelected(path) == selected)
        return;
    if (selected)
        m_selectedPaths.insert(path);
    else
        m_selectedPaths.erase(path);
    emit changed();
    refreshOutcomes();
}

// A check in progress, no check yet, or a tick changed since the check all give false. With A
// checked and A and B ticked, the sets differ and a new check is needed.
bool WholeMachineLibraryOrchestrator::preparedAccessMatchesSelection() const
{
    return !m_isCheckingSelectedAccess && m_preparedSelectedAccess && m_preparedSelectedAccess->paths == m_selectedPaths;
}

// Changes only outcomes that are still open; skipped, stopped and other settled results stay. One
// signal covers all changed candidates, and there is none when nothing changed.
void WholeMachineLibraryOrchestrator::refreshOutcomes()
{
    bool any = false;
    for (Candidate& candidate : m_candidates) {
        const OutcomeKind kind = candidate.outcome.kind;
        if (kind != OutcomeKind::notChosen && kind != OutcomeKind::pending && kind != OutcomeKind::running)
            continue;
        const Outcome next = Outcome::of(isSelected(candidate.path) ? OutcomeKind::pending : OutcomeKind::notChosen);
        if (candidate.outcome != next) {
            candidate.outcome = next;
            any = true;
        }
    }
    if (any)
        emit changed();
}

// Access check

std::map<std::string, std::string> WholeMachineLibraryOrchestrator::checkSelectedLibraries(
    const std::vector<std::pair<std::string, std::string>>& pathsAndKinds,
    const std::vector<WholeMachineDiscoveryRoot>& roots, const std::optional<ScanWorklistStore>& store,
    const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& timeMachineEvidence)
{
    std::map<std::string, std::string> failures;
    for (const auto& [path, kind] : pathsAndKinds) {
        // If a path is listed twice the last check decides: a failure from the first is removed
        // when the second passes.
        failures.erase(path);
        // A library under none of the given roots is refused without touching the disk, since
        // there is no source to check it against.
        const WholeMachineDiscoveryRoot* root = wholeMachineDeepestRoot(roots, path);
        if (!root) {
            failures[path] = "The library is outside the scan's selected sources.";
            continue;
        }
        // factsPath picks the file to check for this kind of library, the same one readFacts takes
        // the date from. A path missing from the result passed.
        if (auto failure = checkOneLibrary(factsPath(path, kind), *root, store, timeMachineEvidence))
            failures[path] = std::move(*failure);
    }
    return failures;
}

QCoro::Task<std::optional<WholeMachinePreparedSelectedAccess>> WholeMachineLibraryOrchestrator::prepareSelectedAccess(
    std::optional<std::vector<WholeMachineDiscoveredLibrary>> libraries, std::optional<ScanWorklistStore> store,
    bool preparesAppleThumbnailAccess)
{
    // Stored before the early return on purpose: a check already running compares this flag after
    // its wait and goes round again if it changed.
    assign(m_preparesAppleThumbnailAccess, preparesAppleThumbnailAccess);
    if (m_isCheckingSelectedAccess)
        co_return std::nullopt;
    // The id marks this check as the current one. finishAccessCheck lowers the flag only for the
    // same id, so an outdated check cannot end a newer one.
    const QUuid check = QUuid::createUuid();
    m_selectedAccessCheckID = check;
    assign(m_isCheckingSelectedAccess, true);
    QPointer self(this);
    // Repeats until the answer fits the present ticks. If B is ticked while A alone is being read,
    // the checked set {A} differs from {A, B} and a second pass reads both.
    while (true) {
        std::vector<std::pair<std::string, std::string>> pairs;
        if (libraries) {
            for (const auto& library : *libraries)
                pairs.emplace_back(library.path, library.kind);
        } else {
            for (const Candidate& candidate : m_candidates)
                if (m_selectedPaths.count(candidate.path))
                    pairs.emplace_back(candidate.path, candidate.kindLabel);
        }
        std::set<std::string> checked;
        for (const auto& pair : pairs)
            checked.insert(pair.first);
        // A saved scan is checked against the roots in its own header, not those of the last
        // loaded list.
        std::vector<WholeMachineDiscoveryRoot> roots = m_librarySelectionRoots;
        if (store)
            roots = store->header().roots;
        const bool flag = m_preparesAppleThumbnailAccess;
        // The worker gets copies and calls a static method, so it does not depend on this object
        // staying alive or on members the main thread may change.
        auto checking = QtConcurrent::run(&blockingMetadataQueue(), [pairs, roots, store,
                                                                      tm = m_services.timeMachineEvidence] {
            return checkSelectedLibraries(pairs, roots, store, tm);
        });
        std::map<std::string, std::string> failures = co_await std::move(checking);
        // The object is gone or a reset renewed the id. The checking flag is left alone, as it may
        // already belong to a newer check.
        if (!self || m_selectedAccessCheckID != check)
            co_return std::nullopt;
        // The Photos permission has no counterpart here: libraries are read as files.
        m_preparedSelectedAccess = PreparedSelectedAccess{checked, std::move(failures), flag};
        emit changed();
        // A list passed in does not depend on the ticks, so one pass is enough. Otherwise both the
        // selection and the thumbnail flag must still be what this pass used.
        if (libraries || (checked == m_selectedPaths && flag == m_preparesAppleThumbnailAccess))
            break;
    }
    finishAccessCheck(check);
    // A copy: the task takes what it is given by moving from it.
    std::optional<PreparedSelectedAccess> result = m_preparedSelectedAccess;
    co_return result;
}

QCoro::Task<std::optional<WholeMachinePreparedSelectedAccess>> WholeMachineLibraryOrchestrator::loadSavedCandidates(
    std::optional<ScanWorklistStore> store, std::optional<std::vector<WholeMachineDiscoveredLibrary>> selected,
    bool materializeForMissingThumbnails)
{
    // Refused during an import, so the prepared access is not replaced while a run may be relying
    // on it.
    if (m_isRunning)
        co_return std::nullopt;
    auto preparing = prepareSelectedAccess(std::move(selected), std::move(store), materializeForMissingThumbnails);
    co_return co_await std::move(preparing);
}

// Does nothing for an outdated id, so a late caller cannot end another check.
void WholeMachineLibraryOrchestrator::finishAccessCheck(const QUuid& checkID)
{
    if (m_selectedAccessCheckID == checkID)
        assign(m_isCheckingSelectedAccess, false);
}

}  // namespace ovelmere
