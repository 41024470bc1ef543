#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/thumbnails/plan/ThumbnailBuildPreflight.h"

namespace ovelmere {

namespace platform {
class Preferences;
}
class ThumbnailCatalogue;

// Holds the plan behind the "Build Thumbnails" sheet: collects the catalogue's records, runs the
// preflight's quick pass and then its file-class pass, re-checks after grants and reconnected
// drives, and decides whether the sheet is shown. Once per launch it counts online-only photos
// for the status strip's notice. Main thread; the file checks run in the preflight's pools.
class ThumbnailBuildPlanCoordinator : public QObject {
    Q_OBJECT
public:
    enum class Trigger { manual, afterImport, afterScan };
    static constexpr const char* kDismissedKey = "lastDismissedCloudNoticeCount";

    struct Services {
        ThumbnailCatalogue& catalogue;
        platform::Preferences& preferences;
        // The folders this process has activated.
        std::function<std::set<std::string>()> grantedRoots;
        // Asks the user for one folder, modally; the answer reaches the plan through grantedRoots.
        std::function<QCoro::Task<void>(std::string folder)> promptForAccess;
        // Whether the Materialize service downloads originals now; empty: it never does.
        std::function<bool()> materializeRunning{};
        // Calls back on each change of the Materialize service's state until the connection is cut;
        // empty, or an invalid connection: nothing to follow.
        std::function<QMetaObject::Connection(std::function<void()> changed)> observeMaterialize{};
    };

    explicit ThumbnailBuildPlanCoordinator(Services services, QObject* parent = nullptr);

    QCoro::Task<void> present(Trigger trigger);
    QCoro::Task<void> reclassify(bool whileShowing);
    QCoro::Task<void> grantAccess();
    // Counts the online-only photos for the launch notice; refused while a check is under way.
    QCoro::Task<void> runLaunchCloudCheck();
    // The launch's check: the first call runs it, every later call on this coordinator returns at once.
    QCoro::Task<void> runLaunchCheckOnce();
    bool launchCheckStarted() const { return m_launchCheckStarted; }
    void dismissLaunchCloudNotice();
    // The sheet's Build: ends the presentation and hands the records that can be built now on.
    void build();
    // The sheet's Cancel.
    void cancel() { setIsPresenting(false); }

    // The preferences the plan reads; the sheet takes its text size from them.
    const platform::Preferences& preferences() const { return m_services.preferences; }
    const ThumbnailBuildPreflight::Plan& plan() const { return m_plan; }
    Trigger trigger() const { return m_trigger; }
    bool isPresenting() const { return m_isPresenting; }
    const std::vector<std::string>& grantableRoots() const { return m_grantableRoots; }
    const std::vector<std::string>& missingRoots() const { return m_missingRoots; }
    bool isReclassifying() const { return m_isReclassifying; }
    bool isRefiningCloud() const { return m_isRefiningCloud; }
    bool isLaunchCloudCheckRunning() const { return m_isLaunchCloudCheckRunning; }
    double checkingEstimateSeconds() const { return m_checkingEstimateSeconds; }
    double refiningEstimateSeconds() const { return m_refiningEstimateSeconds; }
    int64_t refinePassID() const { return m_refinePassID; }
    int64_t reclassifyGeneration() const { return m_reclassifyGeneration; }
    const std::vector<ThumbnailBuildPreflight::RecordTuple>& recordTuples() const { return m_recordTuples; }
    bool downloadCloud() const { return m_downloadCloud; }
    bool isMaterializing() const { return false; }
    int64_t launchCloudNoticeCount() const { return m_launchCloudNoticeCount; }

    void setDownloadCloud(bool value);
    void setIsPresenting(bool value);
    void setLaunchCloudNoticeCount(int64_t value);
    // Only for the plan a test or the launch check wants shown.
    void setPlan(ThumbnailBuildPreflight::Plan plan);

    bool hasAnythingToShow() const;
    bool cloudFitsOnDisk() const;
    int64_t buildCount() const;
    int64_t skippedCount() const;

    static double checkingEstimate(size_t records);
    static double refiningEstimate(size_t pending);

signals:
    void stateChanged();
    // Build was pressed with these records ready (the online-only ones too when chosen and they fit).
    void buildRequested(std::vector<coreapi::ImageRecord> records);

private:
    template <typename T>
    void assign(T& field, T value);

    Services m_services;
    ThumbnailBuildPreflight::Plan m_plan{};
    std::vector<ThumbnailBuildPreflight::RecordTuple> m_readyRecords{};
    std::vector<coreapi::ImageRecord> m_records{};  // as present() read them
    Trigger m_trigger = Trigger::manual;
    bool m_isPresenting = false;
    std::vector<std::string> m_grantableRoots{};
    std::vector<std::string> m_missingRoots{};
    bool m_isReclassifying = false;
    bool m_isRefiningCloud = false;
    double m_checkingEstimateSeconds = 1.0;
    double m_refiningEstimateSeconds = 2.0;
    int64_t m_refinePassID = 0;
    int64_t m_reclassifyGeneration = 0;
    std::vector<ThumbnailBuildPreflight::RecordTuple> m_recordTuples{};
    bool m_downloadCloud = false;
    int64_t m_launchCloudNoticeCount = 0;
    bool m_isLaunchCloudCheckRunning = false;
    bool m_launchCheckStarted = false;
};

}  // namespace ovelmere
