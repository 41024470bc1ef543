/*
 * Turns the image catalogue into a plan of what can be built now and announces changes through
 * stateChanged. present() reads the records, reclassify() runs a quick pass on a blocking queue
 * and then a refinement, and build() maps the resulting paths back to the records present() kept.
 * Coroutines suspend between these steps, so a QPointer tells a resumed one whether the object
 * still exists, and m_reclassifyGeneration tells it whether a newer check has begun. The launch
 * check reads the catalogue on its own and publishes only a notice count.
 */
#include "app/thumbnails/plan/ThumbnailBuildPlanCoordinator.h"

#include <algorithm>
#include <limits>

#include <QPointer>

#include <qcoro/qcorotimer.h>

#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/thumbnails/cache/ThumbnailCatalogue.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

namespace Preflight = ThumbnailBuildPreflight;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr uint32_t kPage = 5000;

int64_t clampedSize(uint64_t size)
{
    return size > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(size);
}

// The error_code overload keeps a failed lookup from throwing; it yields false, so a folder that
// can't be looked up lands in the missing list.
bool pathExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

ThumbnailBuildPlanCoordinator::ThumbnailBuildPlanCoordinator(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

// Emits only on a real change, and after the field holds the new value, because slots such as the
// sheet's refresh() read it back during the emit.
template <typename T>
void ThumbnailBuildPlanCoordinator::assign(T& field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit stateChanged();
}

void ThumbnailBuildPlanCoordinator::setDownloadCloud(bool value) { assign(m_downloadCloud, value); }
void ThumbnailBuildPlanCoordinator::setIsPresenting(bool value) { assign(m_isPresenting, value); }
void ThumbnailBuildPlanCoordinator::setLaunchCloudNoticeCount(int64_t value) { assign(m_launchCloudNoticeCount, value); }

void ThumbnailBuildPlanCoordinator::setPlan(Preflight::Plan plan)
{
    // Every assignment of the plan is announced.
    m_plan = std::move(plan);
    emit stateChanged();
}

double ThumbnailBuildPlanCoordinator::checkingEstimate(size_t records)
{
    if (records == 0)
        return 1.0;
    return std::clamp(static_cast<double>(records) / 50'000.0, 1.0, 60.0);
}

double ThumbnailBuildPlanCoordinator::refiningEstimate(size_t pending)
{
    if (pending == 0)
        return 2.0;
    return std::clamp(static_cast<double>(pending) / 5'000.0, 2.0, 600.0);
}

bool ThumbnailBuildPlanCoordinator::hasAnythingToShow() const
{
    return m_plan.ready > 0 || m_plan.noAccess > 0 || m_plan.driveAbsent > 0 || m_plan.cloud > 0 || m_plan.damaged > 0 ||
           m_plan.unknown > 0 || m_plan.missing > 0;
}

bool ThumbnailBuildPlanCoordinator::cloudFitsOnDisk() const
{
    if (m_plan.cloud < 1 || !m_plan.freeSpace || m_plan.cloudBytesKnown == kMax)
        return false;
    int64_t left = 0;
    if (__builtin_sub_overflow(m_plan.freeSpace->availableImportant, m_plan.cloudBytesKnown, &left))
        return false;
    // Keeps 15% of the volume free, capped at 200 billion bytes: a volume of 1 trillion reserves
    // 150 billion, one of 2 trillion reserves 200 billion. With 1 trillion in total, 200 billion
    // available and 100 billion to fetch, 100 billion would be left and the answer is false.
    const auto reserve = std::min<int64_t>(static_cast<int64_t>(static_cast<double>(m_plan.freeSpace->total) * 0.15),
                                           200'000'000'000);
    return left >= reserve;
}

int64_t ThumbnailBuildPlanCoordinator::buildCount() const
{
    return m_plan.ready + (m_downloadCloud && cloudFitsOnDisk() ? m_plan.cloud : 0);
}

// Mirrors buildCount(): online-only photos count there when chosen and fitting, otherwise here.
// With 40 ready, 10 online-only and nothing else, the pair is 50 and 0, or 40 and 10.
int64_t ThumbnailBuildPlanCoordinator::skippedCount() const
{
    const int64_t skipped = m_plan.noAccess + m_plan.driveAbsent + m_plan.missing + m_plan.damaged + m_plan.unknown;
    return skipped + (m_downloadCloud && cloudFitsOnDisk() ? 0 : m_plan.cloud);
}

QCoro::Task<void> ThumbnailBuildPlanCoordinator::present(Trigger trigger)
{
    if (m_isPresenting)
        co_return;
    const QPointer<ThumbnailBuildPlanCoordinator> self(this);
    assign(m_trigger, trigger);
    std::vector<coreapi::ImageRecord> records = co_await m_services.catalogue.loadAllImageRecords();
    if (!self)  // deleted at quit while the catalogue was read
        co_return;
    m_records = std::move(records);
    m_recordTuples.clear();
    m_recordTuples.reserve(m_records.size());
    for (const coreapi::ImageRecord& record : m_records)
        m_recordTuples.push_back({record.filePath, clampedSize(record.fileSize)});
    emit stateChanged();
    co_await reclassify(false);
    if (!self)
        co_return;
    if (hasAnythingToShow())
        setIsPresenting(true);
}

// With whileShowing the checking flag drops after the quick pass, so the open sheet gets its
// buttons back while the refinement runs; otherwise it stays up until the refinement is merged.
QCoro::Task<void> ThumbnailBuildPlanCoordinator::reclassify(bool whileShowing)
{
    const QPointer<ThumbnailBuildPlanCoordinator> self(this);
    const int64_t generation = ++m_reclassifyGeneration;
    emit stateChanged();
    std::set<std::string> granted = m_services.grantedRoots ? m_services.grantedRoots() : std::set<std::string>{};
    // The estimate is stored before the flag is raised, as the sheet builds its progress display
    // from it when the flag's signal arrives.
    assign(m_checkingEstimateSeconds, checkingEstimate(m_recordTuples.size()));
    assign(m_isReclassifying, true);

    // Copies the inputs, so the worker never touches members.
    auto quickPass = [records = m_recordTuples, granted = std::move(granted)] {
        Preflight::Plan plan = Preflight::quickPlan(records, granted);
        std::vector<std::string> grantable;
        std::vector<std::string> missing;
        for (const std::string& root : plan.rootsNeedingAccess)
            (pathExists(root) ? grantable : missing).push_back(root);
        return std::make_tuple(std::move(plan), std::move(grantable), std::move(missing));
    };
    auto checking = runOnBlockingMetadataQueue(std::move(quickPass));
    auto [quick, grantable, missing] = co_await checking;
    if (!self)
        co_return;
    // Copied, not moved: the refinement still needs quick.pendingRecords and the merge needs quick
    // itself.
    setPlan(quick);
    assign(m_grantableRoots, std::move(grantable));
    assign(m_missingRoots, std::move(missing));
    if (whileShowing)
        assign(m_isReclassifying, false);

    assign(m_refiningEstimateSeconds, refiningEstimate(quick.pendingRecords.size()));
    // A new pass ID makes the sheet restart its progress display, so the estimate above must be in
    // place first.
    ++m_refinePassID;
    m_isRefiningCloud = true;
    emit stateChanged();
    const Preflight::Refinement refinement = co_await Preflight::refine(quick.pendingRecords);
    if (!self || m_reclassifyGeneration != generation)
        co_return;  // a newer check owns the flags
    m_readyRecords = refinement.readyRecords;
    setPlan(Preflight::merged(std::move(quick), refinement));
    assign(m_isRefiningCloud, false);
    if (!whileShowing)
        assign(m_isReclassifying, false);
}

QCoro::Task<void> ThumbnailBuildPlanCoordinator::grantAccess()
{
    const QPointer<ThumbnailBuildPlanCoordinator> self(this);
    // A copy, since a check that runs while a prompt is awaited can replace m_grantableRoots.
    const std::vector<std::string> roots = m_grantableRoots;
    for (const std::string& root : roots) {
        if (!self)
            co_return;
        if (m_services.promptForAccess)
            co_await m_services.promptForAccess(root);
    }
    if (self)
        co_await reclassify(true);
}

QCoro::Task<void> ThumbnailBuildPlanCoordinator::runLaunchCloudCheck()
{
    if (m_isLaunchCloudCheckRunning)
        co_return;
    m_isLaunchCloudCheckRunning = true;
    // Deleted at quit while a read is under way: each resumption checks before touching a member.
    const QPointer<ThumbnailBuildPlanCoordinator> self(this);
    const int64_t generation = m_reclassifyGeneration;
    const std::function<bool()> materializeRunning = m_services.materializeRunning;
    const bool materializingAtStart = materializeRunning && materializeRunning();
    // A download that starts or stops while the catalogue is read makes the count unreliable.
    auto materializeFlipped = std::make_shared<bool>(false);
    struct Watch {
        QMetaObject::Connection connection;
        ~Watch() { QObject::disconnect(connection); }
    } watch;
    // The callback holds only copies and a shared flag, never this, so it does not depend on the
    // coordinator still existing.
    if (m_services.observeMaterialize && materializeRunning)
        watch.connection = m_services.observeMaterialize([materializeRunning, materializingAtStart, materializeFlipped] {
            if (materializeRunning() != materializingAtStart)
                *materializeFlipped = true;
        });

    std::vector<Preflight::RecordTuple> tuples;
    int64_t after = 0;
    while (true) {
        const std::vector<coreapi::ImagePathSize> page = co_await m_services.catalogue.imagePathsAndSizesAfter(after, kPage);
        if (!self)
            co_return;
        if (page.empty())
            break;
        for (const coreapi::ImagePathSize& entry : page)
            tuples.push_back({entry.filePath, clampedSize(entry.fileSize)});
        // Paging resumes after the last ID seen, so IDs must rise; one that does not could repeat
        // reads without end. 12,000 rows with IDs 1 to 12,000 come as pages of 5,000, 5,000 and
        // 2,000, then an empty one.
        if (page.back().id <= after)
            break;
        after = page.back().id;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
    }
    std::set<std::string> granted = m_services.grantedRoots ? m_services.grantedRoots() : std::set<std::string>{};
    const Preflight::Plan full = co_await Preflight::plan(std::move(tuples), std::move(granted));
    if (!self)
        co_return;

    const bool materializingNow = m_services.materializeRunning && m_services.materializeRunning();
    // Comparing the start and end states alone would miss a download that both began and ended in
    // between; the flag catches it. The count is also dropped when the sheet is open or a
    // reclassify() began meanwhile.
    if (!m_isPresenting && !isMaterializing() && m_reclassifyGeneration == generation && !materializingAtStart &&
        !materializingNow && !*materializeFlipped) {
        // After 40 was dismissed, a count of 40 or fewer stays hidden, while 45 shows 45.
        const int64_t dismissed = m_services.preferences.integerValue(kDismissedKey);
        setLaunchCloudNoticeCount(full.cloud > dismissed ? full.cloud : 0);
    }
    m_isLaunchCloudCheckRunning = false;
}

QCoro::Task<void> ThumbnailBuildPlanCoordinator::runLaunchCheckOnce()
{
    if (m_launchCheckStarted)
        co_return;
    m_launchCheckStarted = true;
    co_await runLaunchCloudCheck();
}

void ThumbnailBuildPlanCoordinator::dismissLaunchCloudNotice()
{
    // Saved before the reset, or zero would be stored.
    m_services.preferences.setInteger(kDismissedKey, m_launchCloudNoticeCount);
    setLaunchCloudNoticeCount(0);
}

void ThumbnailBuildPlanCoordinator::build()
{
    setIsPresenting(false);
    std::set<std::string> paths;
    for (const Preflight::RecordTuple& ready : m_readyRecords)
        paths.insert(ready.path);
    if (m_downloadCloud && cloudFitsOnDisk())
        for (const Preflight::RecordTuple& cloud : m_plan.cloudRecords)
            paths.insert(cloud.path);
    std::vector<coreapi::ImageRecord> records;
    // Filtering the full list keeps the catalogue's order and every record that shares a chosen
    // path.
    for (const coreapi::ImageRecord& record : m_records)
        if (paths.contains(record.filePath))
            records.push_back(record);
    if (!records.empty())
        emit buildRequested(std::move(records));
}

}  // namespace ovelmere
