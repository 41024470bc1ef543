#include "app/wholemachine/libraries/WholeMachineLibraryOrchestrator.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include <QCollator>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/applephotos/ApplePhotosImportCoordinator.h"
#include "app/cloud/CloudFileClass.h"
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"
#include "app/infrastructure/queues/AdmissionDeadline.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/operationlog/records/OperationLogRecorder.h"
#include "app/savedscan/ScanSavedChoices.h"
#include "app/wholemachine/libraries/WholeMachineJobMarker.h"
#include "app/wholemachine/libraries/WholeMachineLibraryReport.h"
#include "app/wholemachine/walk/WholeMachineDiscoveryRecords.h"

namespace ovelmere {

namespace {

using Kind = WholeMachineLibraryKind;
using OutcomeKind = WholeMachineLibraryOutcome::Kind;
using Reason = WholeMachineIneligibility::Reason;
using WholeMachineLibraryReport::groupedInteger;

constexpr int kProgressIntervalMs = 300;
constexpr const char* kPhotosDatabase = "database/Photos.sqlite";
constexpr const char* kEllipsis = "\u2026";

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string factsPath(const std::string& path, const std::string& kind)
{
    if (lowered(kind) == ".photoslibrary")
        return (std::filesystem::path(path) / kPhotosDatabase).string();
    return path;
}

std::map<std::string, WholeMachineLibraryFacts> readFacts(const std::vector<WholeMachineDiscoveredLibrary>& libraries)
{
    std::map<std::string, WholeMachineLibraryFacts> facts;
    for (const WholeMachineDiscoveredLibrary& library : libraries) {
        WholeMachineLibraryFacts fact;
        struct stat followed {};
        fact.exists = ::stat(library.path.c_str(), &followed) == 0;
        struct stat own {};
        if (::lstat(factsPath(library.path, library.kind).c_str(), &own) == 0)
            fact.modified = double(own.st_mtim.tv_sec) + double(own.st_mtim.tv_nsec) / 1e9;
        facts[library.path] = fact;
    }
    return facts;
}

bool isBackupCopy(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    for (const auto& piece : parent)
        if (piece == "Backups")
            return true;
    return false;
}

// At most one of a group: the only member, else the newest dated member (the earlier on a tie).
std::optional<std::string> pickOne(const std::vector<const WholeMachineLibraryCandidate*>& group)
{
    if (group.size() == 1)
        return group.front()->path;
    const WholeMachineLibraryCandidate* best = nullptr;
    for (const WholeMachineLibraryCandidate* candidate : group)
        if (candidate->modified && (!best || *candidate->modified > *best->modified))
            best = candidate;
    if (!best)
        return std::nullopt;
    return best->path;
}

std::set<std::string> defaultSelection(const std::vector<WholeMachineLibraryCandidate>& candidates)
{
    std::vector<const WholeMachineLibraryCandidate*> photos;
    std::vector<const WholeMachineLibraryCandidate*> catalogs;
    for (const WholeMachineLibraryCandidate& candidate : candidates) {
        if (candidate.ineligibility)
            continue;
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
    return 2;
}

bool isLightroomBusy(const LightroomImportCoordinator& coordinator)
{
    return coordinator.isPreparingPostImport() || coordinator.phase().isRunning();
}

bool isLightroomFinished(const LightroomImportPhase& phase)
{
    return phase.kind == LightroomImportPhaseKind::done || phase.kind == LightroomImportPhaseKind::cancelled ||
           phase.kind == LightroomImportPhaseKind::failed;
}

bool isAppleFinished(ApplePhotosImportPhase phase)
{
    return phase == ApplePhotosImportPhase::done || phase == ApplePhotosImportPhase::cancelled ||
           phase == ApplePhotosImportPhase::failed;
}

std::string joinParts(const std::vector<std::string>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? kWholeMachineSeparator : "") + parts[i];
    return text;
}

std::vector<std::string> liftIssueLines(const std::optional<std::string>& packageIssue, int64_t onlineOnly,
                                        int64_t damaged, int64_t readFail, std::optional<int64_t> noPreview,
                                        const char* what)
{
    std::vector<std::string> lines;
    if (packageIssue)
        lines.push_back(*packageIssue);
    const std::string noun = what;
    if (onlineOnly > 0)
        lines.push_back(noun + " only in the cloud: " + groupedInteger(onlineOnly));
    if (damaged > 0)
        lines.push_back(noun + " empty or out of reach: " + groupedInteger(damaged));
    if (readFail > 0)
        lines.push_back(noun + " that could not be read: " + groupedInteger(readFail));
    if (noPreview && *noPreview > 0)
        lines.push_back("Photos without a preview picture: " + groupedInteger(*noPreview));
    return lines;
}

// The library check without anything that could bring a file down from the cloud. Linux file
// systems have no dataless files, so no read policy is needed; a provider's placeholder is told
// apart by its metadata before anything is opened.
std::optional<std::string> checkOneLibrary(const std::string& target, const WholeMachineDiscoveryRoot& root,
                                           const std::optional<ScanWorklistStore>& store,
                                           const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& tm)
{
    if (store)
        if (const auto failure = store->confirmSameDrive(root.rootPath))
            return failure->description();
    if (root.notWalkableReason)
        return *root.notWalkableReason;
    if (tm) {
        const WholeMachineTimeMachineEvidence evidence = tm(root.rootPath);
        if (evidence.isBackup)
            return "Time Machine destination: " + evidence.evidence;
    }
    if (const auto failure = ScanWorklistStore::revalidateSavedPath(target, root.rootPath))
        return failure->description();
    std::vector<std::string> files{target};
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = target + suffix;
        struct stat info {};
        if (::lstat(companion.c_str(), &info) != 0 && errno == ENOENT)
            continue;
        if (const auto failure = ScanWorklistStore::revalidateSavedPath(companion, root.rootPath))
            return failure->description();
        files.push_back(companion);
    }
    for (const std::string& file : files) {
        if (classifyFileForAction(file) != CloudFileClass::local)
            return "Ovelmere could not confirm that this library's files can be read and are on this computer.";
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return "Ovelmere does not have read access to the library database.";
        struct stat info {};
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

WholeMachineLibraryOrchestrator::~WholeMachineLibraryOrchestrator()
{
    if (m_admissionCancellation)
        m_admissionCancellation->cancel();
}

std::string WholeMachineLibraryOrchestrator::picturesFolder() const
{
    if (!m_services.picturesFolder.empty())
        return m_services.picturesFolder;
    std::string home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        home = entry->pw_dir;
    if (home.empty() || !std::filesystem::is_directory(home))
        if (const char* variable = std::getenv("HOME"))
            home = variable;
    return (std::filesystem::path(home) / "Pictures").string();
}

void WholeMachineLibraryOrchestrator::reset()
{
    stopProgressFollower();
    m_activeCancelToken.reset();
    m_candidates.clear();
    m_selectedPaths.clear();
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
    assign(m_isStopRequested, true);
    if (m_activeCancelToken)
        m_activeCancelToken->cancel();
}

void WholeMachineLibraryOrchestrator::markSelectedStopped()
{
    for (Candidate& candidate : m_candidates)
        if (m_selectedPaths.count(candidate.path))
            candidate.outcome = Outcome::of(OutcomeKind::stopped);
    emit changed();
}

bool WholeMachineLibraryOrchestrator::stopIfRequested(const ShouldStop& shouldStop)
{
    if (!shouldStop || !shouldStop())
        return false;
    assign(m_isStopRequested, true);
    markSelectedStopped();
    composeCompletionTexts(0, 0, int(m_selectedPaths.size()));
    return true;
}

void WholeMachineLibraryOrchestrator::cancelRunTask()
{
    m_runTaskCancelled = true;
    if (m_admissionCancellation)
        m_admissionCancellation->cancel();
}

// Candidates and selection

QCoro::Task<void> WholeMachineLibraryOrchestrator::loadCandidates(
    std::vector<WholeMachineDiscoveredLibrary> libraries, std::map<std::string, std::string> blockedSourceReasons,
    std::vector<WholeMachineDiscoveryRoot> selectionRoots, std::vector<WholeMachineDiscoveredLibrary> savedLibraries,
    std::optional<std::map<std::string, std::string>> restoredReasons, bool keepsListWhileLoading)
{
    std::vector<Candidate> keptList = keepsListWhileLoading ? m_candidates : std::vector<Candidate>{};
    std::set<std::string> keptSelection = keepsListWhileLoading ? m_selectedPaths : std::set<std::string>{};
    reset();
    m_candidates = std::move(keptList);
    m_selectedPaths = std::move(keptSelection);
    const QUuid preparation = m_libraryPreparationID;
    m_librarySelectionRoots = selectionRoots;
    emit changed();

    std::vector<WholeMachineDiscoveredLibrary> merged = libraries;
    std::set<std::string> seen;
    for (const auto& library : libraries)
        seen.insert(library.path);
    for (const auto& library : savedLibraries)
        if (seen.insert(library.path).second)
            merged.push_back(library);
    if (merged.empty()) {
        m_candidates.clear();
        m_selectedPaths.clear();
        emit changed();
        co_return;
    }

    std::map<std::string, std::string> reasons = restoredReasons.value_or(std::map<std::string, std::string>{});
    for (const auto& library : merged)
        if (const WholeMachineDiscoveryRoot* root = wholeMachineDeepestRoot(selectionRoots, library.path))
            if (const auto blocked = blockedSourceReasons.find(root->rootPath); blocked != blockedSourceReasons.end())
                reasons[library.path] = blocked->second;

    std::map<std::string, WholeMachineLibraryFacts> facts;
    if (!restoredReasons) {
        std::vector<WholeMachineDiscoveredLibrary> toCheck;
        for (const auto& library : merged)
            if (!reasons.count(library.path))
                toCheck.push_back(library);
        QPointer self(this);
        auto reading = QtConcurrent::run(&blockingMetadataQueue(), [toCheck] { return readFacts(toCheck); });
        facts = co_await std::move(reading);
        if (!self)
            co_return;
    }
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
        candidate.isPhotosLibraryInPictures =
            candidate.kind == Kind::applePhotosLibrary &&
            std::filesystem::path(library.path).parent_path() == std::filesystem::path(pictures);
        built.push_back(std::move(candidate));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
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
    for (Candidate& candidate : m_candidates) {
        if (candidate.ineligibility)
            candidate.outcome = Outcome::skipped(candidate.ineligibility->skipReason());
        else
            candidate.outcome = Outcome::of(m_selectedPaths.count(candidate.path) ? OutcomeKind::pending
                                                                                  : OutcomeKind::notChosen);
    }
    emit changed();
}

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

bool WholeMachineLibraryOrchestrator::preparedAccessMatchesSelection() const
{
    return !m_isCheckingSelectedAccess && m_preparedSelectedAccess && m_preparedSelectedAccess->paths == m_selectedPaths;
}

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
        failures.erase(path);
        const WholeMachineDiscoveryRoot* root = wholeMachineDeepestRoot(roots, path);
        if (!root) {
            failures[path] = "The library is outside the scan's selected sources.";
            continue;
        }
        if (auto failure = checkOneLibrary(factsPath(path, kind), *root, store, timeMachineEvidence))
            failures[path] = std::move(*failure);
    }
    return failures;
}

QCoro::Task<std::optional<WholeMachinePreparedSelectedAccess>> WholeMachineLibraryOrchestrator::prepareSelectedAccess(
    std::optional<std::vector<WholeMachineDiscoveredLibrary>> libraries, std::optional<ScanWorklistStore> store,
    bool preparesAppleThumbnailAccess)
{
    assign(m_preparesAppleThumbnailAccess, preparesAppleThumbnailAccess);
    if (m_isCheckingSelectedAccess)
        co_return std::nullopt;
    const QUuid check = QUuid::createUuid();
    m_selectedAccessCheckID = check;
    assign(m_isCheckingSelectedAccess, true);
    QPointer self(this);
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
        std::vector<WholeMachineDiscoveryRoot> roots = m_librarySelectionRoots;
        if (store)
            roots = store->header().roots;
        const bool flag = m_preparesAppleThumbnailAccess;
        auto checking = QtConcurrent::run(&blockingMetadataQueue(), [pairs, roots, store,
                                                                      tm = m_services.timeMachineEvidence] {
            return checkSelectedLibraries(pairs, roots, store, tm);
        });
        std::map<std::string, std::string> failures = co_await std::move(checking);
        if (!self || m_selectedAccessCheckID != check)
            co_return std::nullopt;
        // The Photos permission has no counterpart here: libraries are read as files.
        m_preparedSelectedAccess = PreparedSelectedAccess{checked, std::move(failures), flag};
        emit changed();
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
    if (m_isRunning)
        co_return std::nullopt;
    auto preparing = prepareSelectedAccess(std::move(selected), std::move(store), materializeForMissingThumbnails);
    co_return co_await std::move(preparing);
}

void WholeMachineLibraryOrchestrator::finishAccessCheck(const QUuid& checkID)
{
    if (m_selectedAccessCheckID == checkID)
        assign(m_isCheckingSelectedAccess, false);
}

// The run

void WholeMachineLibraryOrchestrator::setOutcome(const Outcome& outcome, const std::string& path)
{
    for (Candidate& candidate : m_candidates)
        if (candidate.path == path) {
            candidate.outcome = outcome;
            emit changed();
            return;
        }
}

QCoro::Task<bool> WholeMachineLibraryOrchestrator::poll()
{
    if (m_runTaskCancelled)
        co_return false;
    QPointer self(this);
    co_await QCoro::sleepFor(m_services.pollInterval);
    co_return self && !m_runTaskCancelled;
}

QCoro::Task<void> WholeMachineLibraryOrchestrator::importSelectedLibraries(LightroomImportCoordinator* lightroom,
                                                                           ApplePhotosImportCoordinator* applePhotos,
                                                                           bool requiresPreparedAccess,
                                                                           bool stepOption, ShouldStop shouldStop)
{
    if (m_isRunning)
        co_return;
    if (stopIfRequested(shouldStop))
        co_return;
    std::vector<std::pair<int, Candidate>> chosen;
    for (const Candidate& candidate : m_candidates)
        if (m_selectedPaths.count(candidate.path) && (!candidate.ineligibility || m_savedRunContext))
            chosen.emplace_back(int(chosen.size()), candidate);
    if (chosen.empty())
        co_return;
    const int total = int(chosen.size());

    auto token = std::make_shared<WholeMachineImportCancelToken>();
    m_activeCancelToken = token;
    m_runTaskCancelled = false;
    assign(m_isRunning, true);
    assign(m_isStopRequested, false);
    assign(m_didWriteRowsInAnyLibrary, false);
    assign(m_addedByLibrariesThisRun, std::optional<int64_t>(0));
    assign(m_progressFraction, 0.0);
    assign(m_currentPosition, 0);
    assign(m_currentName, std::string());
    assign(m_progressText, "Library 1 of " + groupedInteger(total) + "\nstarting" + kEllipsis);
    WholeMachineJobState::shared().enter();
    if (lightroom)
        lightroom->setOrchestrated(true);
    if (applePhotos)
        applePhotos->setOrchestrated(true);

    QPointer self(this);
    QPointer<LightroomImportCoordinator> lightroomGuard(lightroom);
    QPointer<ApplePhotosImportCoordinator> appleGuard(applePhotos);
    std::optional<int64_t> runId;
    if (m_services.operationLog) {
        m_admissionCancellation = std::make_shared<AdmissionCancellationToken>();
        if (m_runTaskCancelled)
            m_admissionCancellation->cancel();
        auto beginning = m_services.operationLog->beginOperationLogRun(OperationLogRunKind::wholeMachineScan,
                                                                        m_admissionCancellation);
        runId = co_await std::move(beginning);
        if (!self)
            co_return;  // the application went away: the marker stays for the next launch
        if (m_runTaskCancelled)
            runId.reset();
    }
    assign(m_jobLogRunId, runId);
    if (runId && m_services.preferences)
        WholeMachineJobMarker::save(*m_services.preferences, *runId);
    startProgressFollower(lightroom, applePhotos, total);

    RunCounts counts;
    int& imported = counts.imported;
    int& failed = counts.failed;
    int& stopped = counts.stopped;
    const auto stopCheck = [&](const Candidate& candidate) {
        if (shouldStop && shouldStop())
            requestStop();
        if (!m_isStopRequested)
            return false;
        setOutcome(Outcome::of(OutcomeKind::stopped), candidate.path);
        ++stopped;
        return true;
    };
    for (const auto& [position, candidate] : chosen) {
        if (stopCheck(candidate))
            continue;
        if (m_savedRunContext) {
            const bool settled = co_await checkSavedLibrary(candidate, position, counts, requiresPreparedAccess,
                                                            shouldStop);
            if (!self || m_runTaskCancelled)
                co_return;
            if (settled)
                continue;
        } else if (stopCheck(candidate)) {
            continue;
        }
        setOutcome(Outcome::of(OutcomeKind::running), candidate.path);
        assign(m_currentPosition, position);
        assign(m_currentName, candidate.displayName);
        Outcome outcome;
        if (candidate.kind == Kind::unsupported) {
            setOutcome(Outcome::skipped(kLeftOutUnsupported), candidate.path);
            assign(m_currentPosition, position + 1);
            continue;
        }
        if (candidate.kind == Kind::lightroomCatalog) {
            if (!lightroomGuard)
                outcome = Outcome::failed("Another Lightroom import was already running.");
            else
                outcome = co_await importLightroomCatalog(candidate, *lightroomGuard, token, requiresPreparedAccess,
                                                          stepOption);
        } else {
            if (!appleGuard)
                outcome = Outcome::failed("Another Apple Photos import was already running.");
            else
                outcome = co_await importApplePhotosLibrary(candidate, *appleGuard, token, requiresPreparedAccess,
                                                            stepOption);
        }
        if (!self || m_runTaskCancelled)
            co_return;  // quitting: the closing step is not reached and the marker stays
        if (m_savedRunContext && outcome.kind == OutcomeKind::imported) {
            const bool lightroomStep = candidate.kind == Kind::lightroomCatalog;
            const bool eligible = lightroomStep ? lightroomGuard && lightroomGuard->savedReceiptEligible()
                                                : appleGuard && appleGuard->savedReceiptEligible();
            std::string detail = outcome.text;
            for (const std::string& exclusion : lightroomStep && lightroomGuard ? lightroomGuard->savedReceiptExclusions()
                                                : appleGuard ? appleGuard->savedReceiptExclusions()
                                                             : std::vector<std::string>{})
                detail += "; " + exclusion;
            const int64_t added = lightroomStep ? (lightroomGuard ? lightroomGuard->insertedImages() +
                                                                        lightroomGuard->insertedVideos()
                                                                  : 0)
                                                : (appleGuard ? appleGuard->insertedAssets() : 0);
            // An import keeps its photos' thumbnail sources for the receipt when asked to.
            std::optional<std::vector<ScanLibraryThumbnailSource>> sources;
            if (lightroomStep && lightroomGuard)
                sources = lightroomGuard->savedThumbnailSources();
            else if (!lightroomStep && appleGuard)
                sources = appleGuard->savedThumbnailSources();
            co_await recordSavedImport(candidate, position, outcome.text, detail, counts, eligible, added,
                                       std::move(sources));
            if (!self || m_runTaskCancelled)
                co_return;
            continue;
        }
        setOutcome(outcome, candidate.path);
        switch (outcome.kind) {
        case OutcomeKind::imported:
            ++imported;
            if (m_addedByLibrariesThisRun) {
                int64_t added = 0;
                if (candidate.kind == Kind::lightroomCatalog && lightroomGuard)
                    added = lightroomGuard->insertedImages() + lightroomGuard->insertedVideos();
                else if (appleGuard)
                    added = appleGuard->insertedAssets();
                assign(m_addedByLibrariesThisRun, std::optional<int64_t>(*m_addedByLibrariesThisRun + added));
            }
            break;
        case OutcomeKind::failed:
            ++failed;
            assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
            break;
        case OutcomeKind::stoppedMidway:
            ++stopped;
            assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
            break;
        default: break;
        }
        assign(m_currentPosition, position + 1);
    }

    if (lightroomGuard)
        lightroomGuard->setOrchestrated(false);
    if (appleGuard)
        appleGuard->setOrchestrated(false);
    stopProgressFollower();
    assign(m_progressFraction, 1.0);
    if ((imported > 0 || m_didWriteRowsInAnyLibrary) && !m_defersPostImportChainToCaller)
        startPostImportFollowUp();
    composeCompletionTexts(imported, failed, stopped);
    const bool wasStopped = m_isStopRequested;
    const int64_t allCandidates = int64_t(m_candidates.size());
    if (runId && m_services.operationLog) {
        const OperationLogOutcome result = wasStopped   ? OperationLogOutcome::cancelled
                                           : failed > 0 ? OperationLogOutcome::failed
                                                        : OperationLogOutcome::completed;
        auto finishing = m_services.operationLog->finishOperationLogRun(
            runId, result, allCandidates, imported, allCandidates - imported - failed, failed, m_completionHeadline);
        co_await std::move(finishing);
        if (!self)
            co_return;
    }
    if (m_services.preferences)
        WholeMachineJobMarker::clear(*m_services.preferences);
    stopProgressFollower();
    m_activeCancelToken.reset();
    if (lightroomGuard)
        lightroomGuard->setOrchestrated(false);
    if (appleGuard)
        appleGuard->setOrchestrated(false);
    WholeMachineJobState::shared().leave();
    assign(m_isRunning, false);
}

// Saved-scan checks and notes

std::optional<std::string> WholeMachineLibraryOrchestrator::savedLibraryRefusal(
    const ScanWorklistStore& store, const std::string& path, const std::string& kind,
    const std::function<WholeMachineTimeMachineEvidence(const std::string&)>& timeMachineEvidence)
{
    const std::vector<WholeMachineDiscoveryRoot>& roots = store.header().roots;
    const WholeMachineDiscoveryRoot* root = wholeMachineDeepestRoot(roots, path);
    if (!root)
        return "This library is not on one of the drives this scan covers.";
    if (const auto failure = store.confirmSameDrive(root->rootPath))
        return failure->description();
    if (root->notWalkableReason)
        return *root->notWalkableReason;
    if (timeMachineEvidence) {
        const WholeMachineTimeMachineEvidence evidence = timeMachineEvidence(root->rootPath);
        if (evidence.isBackup)
            return "Time Machine destination: " + evidence.evidence;
    }
    const std::string facts = factsPath(path, kind);
    if (const auto failure = ScanWorklistStore::revalidateSavedPath(facts, root->rootPath))
        return failure->description();
    // Told from the files' metadata alone: nothing here opens a provider's placeholder.
    if (classifyFileForAction(facts) != CloudFileClass::local)
        return "This library's main file is in the cloud, not on this computer. Ovelmere did not download it.";
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string working = facts + suffix;
        const CloudFileClass workingClass = classifyFileForAction(working);
        if (workingClass == CloudFileClass::absent)
            continue;
        if (workingClass != CloudFileClass::local)
            return "One of this library's working files is in the cloud, not on this computer. Ovelmere did not "
                   "download it.";
        if (const auto failure = ScanWorklistStore::revalidateSavedPath(working, root->rootPath))
            return failure->description();
    }
    return std::nullopt;
}

QCoro::Task<bool> WholeMachineLibraryOrchestrator::checkSavedLibrary(Candidate candidate, int position,
                                                                     RunCounts& counts, bool requiresPreparedAccess,
                                                                     ShouldStop shouldStop)
{
    QPointer self(this);
    const SavedRunContext context = *m_savedRunContext;
    const std::string& path = candidate.path;
    const auto settleFailed = [&](const std::string& text) {
        setOutcome(Outcome::failed(text), path);
        ++counts.failed;
        return true;
    };
    // A saved-scan step that failed: the library fails and the run stops.
    const auto stopWith = [&](const std::string& error) {
        m_savedRunFailure = error;
        assign(m_isStopRequested, true);
        return settleFailed(error);
    };
    const auto stopCheck = [&] {
        if (shouldStop && shouldStop())
            requestStop();
        if (!m_isStopRequested)
            return false;
        setOutcome(Outcome::of(OutcomeKind::stopped), path);
        ++counts.stopped;
        return true;
    };

    if (context.confirmAdmission) {
        const std::optional<std::string> refused = co_await context.confirmAdmission();
        if (!self)
            co_return true;
        if (refused)
            co_return stopWith(*refused);
    }
    if (stopCheck())
        co_return true;
    auto reading = QtConcurrent::run(&blockingMetadataQueue(), [store = context.store, path] {
        return store.performExpectingState(
            {.value = coreapi::ScanWorklistOperation::ReadState{.key = "libraryReceipt:" + path}});
    });
    const ScanWorklistStore::Result<std::optional<std::string>> note = co_await std::move(reading);
    if (!self)
        co_return true;
    if (note.failure)
        co_return stopWith(note.failure->description());
    std::optional<ScanLibraryReceipt> receipt;
    if (note.value && *note.value) {
        receipt = decodeReceipt(**note.value);
        if (!receipt)
            co_return stopWith("The saved note that this library was already added could not be read.");
    }
    if (stopCheck())
        co_return true;
    const ScanWorklistStore::Header& header = context.store.header();
    if (receipt) {
        if (receipt->version == 1 && receipt->jobID == header.jobID && receipt->incarnation == header.receiptIncarnation &&
            receipt->path == path) {
            setOutcome(Outcome::skipped(std::string("Added by an earlier run of this scan, so it was not read again") +
                                        kWholeMachineSeparator + receipt->detail),
                       path);
            assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
            std::set<std::string> unverified = m_savedUnverifiedLibraryPaths;
            unverified.erase(path);
            assign(m_savedUnverifiedLibraryPaths, unverified);
            assign(m_currentPosition, position + 1);
            co_return true;
        }
        co_return stopWith("The saved note that this library was already added belongs to a different scan.");
    }
    if (requiresPreparedAccess) {
        if (!context.preparedAccess || !context.preparedAccess->paths.count(path))
            co_return settleFailed(
                "Ovelmere had not confirmed that it could read this library before the scan began.");
        if (const auto failure = context.preparedAccess->failures.find(path);
            failure != context.preparedAccess->failures.end())
            co_return settleFailed(failure->second);
    }
    auto checking = QtConcurrent::run(&blockingMetadataQueue(), [store = context.store, path, kind = candidate.kindLabel,
                                                                  tm = m_services.timeMachineEvidence] {
        return savedLibraryRefusal(store, path, kind, tm);
    });
    const std::optional<std::string> refusal = co_await std::move(checking);
    if (!self)
        co_return true;
    if (stopCheck())
        co_return true;
    if (refusal)
        co_return settleFailed(*refusal);
    auto owing = QtConcurrent::run(&blockingMetadataQueue(), [store = context.store] {
        return store.performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = "followUpOwed", .value = "true"}});
    });
    const std::optional<ScanWorklistStore::Failure> owed = co_await std::move(owing);
    if (!self)
        co_return true;
    if (owed)
        co_return stopWith(owed->description());
    co_return stopCheck();
}

QCoro::Task<void> WholeMachineLibraryOrchestrator::recordSavedImport(Candidate candidate, int position,
                                                                     std::string text, std::string detail,
                                                                     RunCounts& counts, bool receiptEligible,
                                                                     int64_t added,
                                                                     std::optional<std::vector<ScanLibraryThumbnailSource>>
                                                                         thumbnailSources)
{
    QPointer self(this);
    const SavedRunContext context = *m_savedRunContext;
    const std::string& path = candidate.path;
    if (!receiptEligible) {
        setOutcome(Outcome::failed("Ovelmere could not confirm that everything in this library was added. Resume "
                                   "Saved Scan will read it again. " +
                                   text),
                   path);
        ++counts.failed;
        assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
        assign(m_currentPosition, position + 1);
        co_return;
    }
    const auto noteNotSaved = [&](const std::string& error) {
        m_savedRunFailure = error;
        assign(m_isStopRequested, true);
        setOutcome(Outcome::failed("The library was added, but the note that it is done could not be saved, so it "
                                   "will be read again when you resume: " +
                                   error),
                   path);
        ++counts.failed;
        assign(m_addedByLibrariesThisRun, std::optional<int64_t>());
        assign(m_currentPosition, position + 1);
    };
    if (context.confirmAdmission) {
        const std::optional<std::string> refused = co_await context.confirmAdmission();
        if (!self)
            co_return;
        if (refused) {
            noteNotSaved(*refused);
            co_return;
        }
    }
    const ScanWorklistStore::Header& header = context.store.header();
    ScanLibraryReceipt receipt{.version = 1,
                               .jobID = header.jobID,
                               .incarnation = header.receiptIncarnation,
                               .path = path,
                               .completedAt = wholeMachineNow(),
                               .detail = detail,
                               .thumbnailSources = std::move(thumbnailSources)};
    auto writing = QtConcurrent::run(&blockingMetadataQueue(), [store = context.store, path, json = encodeReceipt(receipt)] {
        return store.performExpectingDone(
            {.value = coreapi::ScanWorklistOperation::WriteState{.key = "libraryReceipt:" + path, .value = json}});
    });
    const std::optional<ScanWorklistStore::Failure> written = co_await std::move(writing);
    if (!self)
        co_return;
    if (written) {
        noteNotSaved(written->description());
        co_return;
    }
    std::set<std::string> unverified = m_savedUnverifiedLibraryPaths;
    unverified.erase(path);
    assign(m_savedUnverifiedLibraryPaths, unverified);
    setOutcome(Outcome::imported(text), path);
    ++counts.imported;
    if (m_addedByLibrariesThisRun)
        assign(m_addedByLibrariesThisRun, std::optional<int64_t>(*m_addedByLibrariesThisRun + added));
    assign(m_currentPosition, position + 1);
}

QCoro::Task<WholeMachineLibraryOutcome> WholeMachineLibraryOrchestrator::importLightroomCatalog(
    Candidate candidate, LightroomImportCoordinator& coordinator, std::shared_ptr<WholeMachineImportCancelToken> token,
    bool requiresPreparedAccess, bool stepOption)
{
    if (isLightroomBusy(coordinator))
        co_return Outcome::failed("Another Lightroom import was already running.");
    QPointer<LightroomImportCoordinator> guard(&coordinator);
    coordinator.setPhase({LightroomImportPhaseKind::idle});
    coordinator.startImport({.catalog = candidate.path,
                             .stopToken = token,
                             .preventsCloudDownloads = requiresPreparedAccess,
                             .collectsThumbnailSources = stepOption});
    QPointer self(this);
    const auto stoppedWaiting = [this, self] {
        if (self)
            assign(m_isStopRequested, true);
        return Outcome::failed(kStoppedWaiting);
    };
    if (coordinator.phase().kind == LightroomImportPhaseKind::idle) {
        int polls = 0;
        while (true) {
            if (!co_await poll() || !guard)
                co_return stoppedWaiting();
            if (guard->phase().kind != LightroomImportPhaseKind::idle)
                break;
            if (++polls < kStartPolls)
                continue;
            if (guard->withdrawDeferredStart()) {
                if (!isLightroomBusy(*guard))
                    guard->setPhase({LightroomImportPhaseKind::idle});
                co_return Outcome::failed(kNeverStarted);
            }
            break;  // the deferred start had already gone ahead: follow it to its end
        }
    }
    while (!isLightroomFinished(guard->phase()))
        if (!co_await poll() || !guard)
            co_return stoppedWaiting();

    LightroomImportCoordinator& c = *guard;
    if (c.insertedImages() > 0 || c.updatedImages() > 0 || c.insertedVideos() > 0 || c.updatedVideos() > 0)
        assign(m_didWriteRowsInAnyLibrary, true);
    Outcome outcome;
    const LightroomImportPhase phase = c.phase();
    if (phase.kind == LightroomImportPhaseKind::failed) {
        outcome = Outcome::failed(phase.failureMessage);
    } else if (phase.kind == LightroomImportPhaseKind::cancelled) {
        outcome = Outcome::of(OutcomeKind::stoppedMidway);
    } else {
        std::vector<std::string> parts{"Photos added: " + groupedInteger(c.insertedImages()) +
                                       kWholeMachineSeparator + "Photos updated: " + groupedInteger(c.updatedImages()) +
                                       kWholeMachineSeparator + "Videos added: " + groupedInteger(c.insertedVideos()) +
                                       kWholeMachineSeparator + "Videos updated: " + groupedInteger(c.updatedVideos()) +
                                       kWholeMachineSeparator +
                                       "Keywords carried over: " + groupedInteger(c.keywordsAssigned()) +
                                       kWholeMachineSeparator +
                                       "Collections carried over: " + groupedInteger(c.collectionsAssigned())};
        if (requiresPreparedAccess) {
            const PreviewLiftSummary& lift = c.previewLiftSummary();
            for (std::string& line :
                 liftIssueLines(lift.packageIssue, lift.onlineOnly, lift.damaged, lift.readFail, std::nullopt, "Previews"))
                parts.push_back(std::move(line));
        }
        const std::string joined = joinParts(parts);
        if (c.rolledBackRecords() != 0)
            outcome = Outcome::failed(catalogWriteFailureStatusLine(c.rolledBackRecords()) + kWholeMachineSeparator +
                                      joined);
        else
            outcome = Outcome::imported(joined);
    }
    if (!isLightroomBusy(c))
        c.setPhase({LightroomImportPhaseKind::idle});
    co_return outcome;
}

QCoro::Task<WholeMachineLibraryOutcome> WholeMachineLibraryOrchestrator::importApplePhotosLibrary(
    Candidate candidate, ApplePhotosImportCoordinator& coordinator, std::shared_ptr<WholeMachineImportCancelToken>,
    bool requiresPreparedAccess, bool stepOption)
{
    // The Apple Photos import has no stop token and never defers its start behind another
    // writer; a stop of the run takes effect between libraries.
    if (isBusy(coordinator.phase()))
        co_return Outcome::failed("Another Apple Photos import was already running.");
    QPointer<ApplePhotosImportCoordinator> guard(&coordinator);
    coordinator.setPhase(ApplePhotosImportPhase::idle);
    coordinator.startImport(candidate.path, {.skipsOnlineOnlyPreviews = requiresPreparedAccess,
                                             .recordsThumbnailSources = stepOption});
    QPointer self(this);
    const auto stoppedWaiting = [this, self] {
        if (self)
            assign(m_isStopRequested, true);
        return Outcome::failed(kStoppedWaiting);
    };
    if (coordinator.phase() == ApplePhotosImportPhase::idle) {
        int polls = 0;
        while (true) {
            if (!co_await poll() || !guard)
                co_return stoppedWaiting();
            if (guard->phase() != ApplePhotosImportPhase::idle)
                break;
            if (++polls < kStartPolls)
                continue;
            if (!isBusy(guard->phase()))
                guard->setPhase(ApplePhotosImportPhase::idle);
            co_return Outcome::failed(kNeverStarted);
        }
    }
    while (!isAppleFinished(guard->phase()))
        if (!co_await poll() || !guard)
            co_return stoppedWaiting();

    ApplePhotosImportCoordinator& c = *guard;
    if (c.insertedAssets() > 0 || c.updatedAssets() > 0)
        assign(m_didWriteRowsInAnyLibrary, true);
    Outcome outcome;
    if (c.phase() == ApplePhotosImportPhase::failed) {
        outcome = Outcome::failed(c.failureMessage());
    } else if (c.phase() == ApplePhotosImportPhase::cancelled) {
        outcome = Outcome::of(OutcomeKind::stoppedMidway);
    } else {
        const int64_t videos = c.videoCount();
        std::vector<std::string> parts{
            "Added: " + groupedInteger(c.insertedAssets()) + " (" + groupedInteger(videos) + " of them " +
            (videos == 1 ? "is a video" : "are videos") + ")" + kWholeMachineSeparator +
            "Updated: " + groupedInteger(c.updatedAssets()) + kWholeMachineSeparator +
            "Stored on this computer: " + groupedInteger(c.localCount()) + kWholeMachineSeparator +
            "Stored only in iCloud: " + groupedInteger(c.cloudOnlyCount())};
        if (requiresPreparedAccess) {
            const ApplePhotosLiftSummary& lift = c.liftSummary();
            for (std::string& line : liftIssueLines(lift.packageIssue, lift.onlineOnly, lift.damaged, lift.readFail,
                                                    lift.noDerivative, "Preview pictures"))
                parts.push_back(std::move(line));
        }
        const std::string joined = joinParts(parts);
        if (c.rolledBackRecords() != 0)
            outcome = Outcome::failed(catalogWriteFailureStatusLine(c.rolledBackRecords()) + kWholeMachineSeparator +
                                      joined);
        else
            outcome = Outcome::imported(joined);
    }
    if (!isBusy(c.phase()))
        c.setPhase(ApplePhotosImportPhase::idle);
    co_return outcome;
}

// Progress

void WholeMachineLibraryOrchestrator::startProgressFollower(const LightroomImportCoordinator* lightroom,
                                                            const ApplePhotosImportCoordinator* applePhotos, int total)
{
    stopProgressFollower();
    m_progressTask = std::make_unique<QTimer>();
    m_progressTask->setInterval(kProgressIntervalMs);
    QPointer<const LightroomImportCoordinator> lr(lightroom);
    QPointer<const ApplePhotosImportCoordinator> ap(applePhotos);
    const auto tick = [this, lr, ap, total] {
        if (!m_isRunning) {
            stopProgressFollower();
            return;
        }
        refreshProgress(lr.data(), ap.data(), total);
    };
    connect(m_progressTask.get(), &QTimer::timeout, this, tick);
    m_progressTask->start();
    tick();
}

void WholeMachineLibraryOrchestrator::stopProgressFollower()
{
    if (m_progressTask)
        m_progressTask.release()->deleteLater();
}

void WholeMachineLibraryOrchestrator::refreshProgress(const LightroomImportCoordinator* lightroom,
                                                      const ApplePhotosImportCoordinator* applePhotos, int total)
{
    if (total < 1)
        return;
    double fraction = 0;
    std::string detail = std::string("starting") + kEllipsis;
    if (lightroom && (lightroom->isPreparingPostImport() || lightroom->phase().isRunning())) {
        fraction = lightroom->progressFraction();
        detail = groupedInteger(lightroom->processed()) + " of " + groupedInteger(lightroom->total());
    } else if (applePhotos && isBusy(applePhotos->phase())) {
        fraction = applePhotos->progressFraction();
        detail = groupedInteger(applePhotos->processed()) + " of " + groupedInteger(applePhotos->total());
    }
    const int position = std::min(total, m_currentPosition);
    assign(m_progressFraction, std::min(1.0, (std::min(fraction, 1.0) + position) / total));
    std::string text = "Library " + groupedInteger(std::min(m_currentPosition + 1, total)) + " of " +
                       groupedInteger(total);
    if (!m_currentName.empty())
        text += ": " + m_currentName;
    text += "\n" + detail;
    if (m_isStopRequested)
        text += std::string("\nStopping at the next safe point") + kEllipsis;
    assign(m_progressText, text);
}

void WholeMachineLibraryOrchestrator::composeCompletionTexts(int imported, int failed, int stopped)
{
    const bool followUp = imported >= 1 || m_didWriteRowsInAnyLibrary;
    assign(m_completionHeadline,
           WholeMachineLibraryReport::headline(imported, failed, stopped, m_isStopRequested, followUp));
    assign(m_completionReportText, WholeMachineLibraryReport::report(m_candidates, followUp));
}

void WholeMachineLibraryOrchestrator::startPostImportFollowUp(std::optional<std::string> statusJobIdentity)
{
    ++m_deferredPostImportPreparations;
    emit changed();
    // Not awaited: the run composes its completion texts right away.
    runPostImportFollowUp(m_services.thumbnailFollowUp, std::move(statusJobIdentity));
}

QCoro::Task<void> WholeMachineLibraryOrchestrator::runPostImportFollowUp(WholeMachineThumbnailFollowUp followUp,
                                                                         std::optional<std::string> statusJobIdentity)
{
    QPointer self(this);
    ++m_deferredPostImportReads;
    emit changed();
    // The pass is the application's: it is asked for even when the orchestrator went away.
    if (followUp.loadWholeLibraryRecords) {
        FollowUpRecords read;
        try {
            read = co_await followUp.loadWholeLibraryRecords();
        } catch (const std::exception& error) {
            read.error = std::string(error.what());
        }
        if (!read.error) {
            if (followUp.startWholeCatalogueThumbnailPass)
                followUp.startWholeCatalogueThumbnailPass(std::move(read.records), std::move(statusJobIdentity));
        } else if (followUp.reportOwedThumbnailPass) {
            followUp.reportOwedThumbnailPass(WholeMachineThumbnailFollowUp::kOwedRoute, *read.error);
        }
    }
    if (!self)
        co_return;
    --m_deferredPostImportReads;
    --m_deferredPostImportPreparations;
    emit changed();
}

}  // namespace ovelmere
