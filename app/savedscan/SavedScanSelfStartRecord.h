#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace ovelmere {

namespace platform {
class Preferences;
}

// The preference that stops a saved scan which keeps ending the process from taking itself up
// at every launch. Read and written on the main thread only.
struct SavedScanSelfStartRecord {
    struct Position {
        int64_t rank = 0;    // 0 to 4, see rankOf()
        int64_t photos = 0;  // photos and videos in the catalogue when it was taken
        bool operator==(const Position&) const = default;
        // Where the saved scan stands from its "phase", "analysisStage" and "followUpOwed".
        static int64_t rankOf(const std::optional<std::string>& phase, const std::optional<std::string>& analysisStage,
                            bool followUpOwed);
        // Got further: a greater rank or more photos.
        bool isBeyond(const Position& earlier) const { return rank > earlier.rank || photos > earlier.photos; }
    };

    static constexpr const char* kPreferenceKey = "savedScanSelfStartRecord";
    // A run that lived this long before it ended the process gets its try back.
    static constexpr double kForgivenLifeSeconds = 180;
    static constexpr int64_t kTriesLimit = 2;

    std::string jobID{};
    int64_t triesWithoutProgress = 0;
    bool running = false;
    std::optional<double> startedAt{};  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<double> aliveAt{};
    std::optional<Position> positionAtStart{};
    bool startedUnderDebugger = false;
    bool operator==(const SavedScanSelfStartRecord&) const = default;

    // Absent when nothing is stored or it does not decode. save() writes the preferences file
    // through at once: the record must outlive a run that ends the process.
    static std::optional<SavedScanSelfStartRecord> load(const platform::Preferences& preferences);
    void save(platform::Preferences& preferences) const;
    std::string encode() const;
    static std::optional<SavedScanSelfStartRecord> decode(const std::string& bytes);

    // Now, in seconds since 2001-01-01 00:00:00 UTC.
    static double now();

    // Rule 1: settles an earlier run of `jobID` at launch; any other or unreadable record is
    // replaced by a fresh one. Saves in every case and answers the settled record.
    static SavedScanSelfStartRecord settleAtLaunch(platform::Preferences& preferences, const std::string& jobID,
                                                   const Position& current);
    // Rule 2: whether the job may take itself up with this record.
    bool mayTakeItselfUp() const { return triesWithoutProgress < kTriesLimit; }
    // Rule 3: records a self-start (after settling as rule 1 does).
    static SavedScanSelfStartRecord recordSelfStart(platform::Preferences& preferences, const std::string& jobID,
                                                    const Position& current, double startedAt, bool underDebugger);
    // Rule 4: the user started or resumed the job.
    static void recordUserStart(platform::Preferences& preferences, const std::string& jobID);
    // Rule 5: a self-started run stopped. `stoppedByCoordinator`: stopped before its end.
    // `currentJobID`: the saved scan's job now (absent: none).
    static void settleRunEnd(platform::Preferences& preferences, const std::string& jobID, bool stoppedByCoordinator,
                             bool finished, const std::optional<std::string>& currentJobID,
                             const std::optional<Position>& current);
    // Rule 6: quitting during a self-started run gives the try back.
    static void settleQuit(platform::Preferences& preferences, const std::string& jobID);
};

// A debugger or tracer is attached to this process (TracerPid in /proc/self/status).
bool isDebuggerAttached();

// Writes a self-start message to the system log, category "Scan".
void logSelfStart(const std::string& message, bool isError);

// Keeps the record's "aliveAt" fresh while a self-started run of one job is under way. Ends by
// itself when the record no longer says that job is running. The interval is counted on the wall
// clock, which runs on while the machine sleeps: a short timer looks at it, so a wake past the
// interval beats at once. Main thread.
class SavedScanHeartbeat : public QObject {
    Q_OBJECT
public:
    // Seconds since 2001-01-01 00:00:00 UTC.
    using WallClock = std::function<double()>;

    explicit SavedScanHeartbeat(platform::Preferences& preferences, int intervalMs = 60'000, QObject* parent = nullptr);
    void setWallClock(WallClock now) { m_now = std::move(now); }
    void start(const std::string& jobID);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    // One beat: sets "aliveAt" to now, or stops when the record no longer says the job runs.
    void beat();

private:
    static constexpr int kLookMs = 1000;

    // Sets "aliveAt" to now; answers false, writing nothing, once the record no longer says the job runs.
    bool refresh();
    // Beats once the wall clock says the interval has passed since the last beat or the start.
    void look();
    void waitForNextLook();

    platform::Preferences& m_preferences;
    int m_intervalMs;
    QTimer m_timer;
    std::string m_jobID;
    WallClock m_now;
    double m_dueAt = 0;
};

// The launch's one question whether a saved scan carries on by itself at this start. The hook
// is installed by the application object; a question asked before it is there waits for it
// 40 times 50 ms. Main thread.
class SavedScanCarriesOn {
public:
    using Hook = std::function<QCoro::Task<bool>()>;
    void installHook(Hook hook) { m_hook = std::move(hook); }
    QCoro::Task<bool> ask();

private:
    Hook m_hook{};
    bool m_asked = false;
};

}  // namespace ovelmere
