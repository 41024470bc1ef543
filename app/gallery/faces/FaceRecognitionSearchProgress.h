#pragma once

#include <chrono>
#include <cstdint>

#include <QObject>
#include <QString>

class QTimer;

namespace ovelmere {

// The progress of the face search that runs, shared by every search so that a newer run takes
// over from an older one: `begin()` hands out a new generation, and a run updates or resets the
// progress only while its generation is current. After `complete` the finished state shows for
// 0.75 s, then clears itself unless a newer search began. Main thread.
class FaceRecognitionSearchProgress : public QObject {
    Q_OBJECT
public:
    enum class Phase { preparing, comparing, finishing, complete };
    using Run = uint64_t;
    using Clock = std::chrono::steady_clock;

    explicit FaceRecognitionSearchProgress(QObject* parent = nullptr);

    bool isSearching() const { return m_isSearching; }
    bool isShowingCompletion() const { return m_isShowingCompletion; }
    uint64_t generation() const { return m_generation; }
    bool stopRequested() const { return m_stopRequested; }
    Phase phase() const { return m_phase; }
    int64_t total() const { return m_total; }
    int64_t compared() const { return m_compared; }
    Clock::time_point startedAt() const { return m_startedAt; }
    // The run is searching and no newer run began.
    bool isCurrent(Run run) const { return m_isSearching && m_generation == run; }

    Run begin();
    void beginComparing(Run run, int64_t total);
    // The compared count never passes the total.
    void advance(Run run, int64_t count);
    void beginFinishing(Run run);
    void complete(Run run);
    void reset();

    // Stop is offered while a search compares or gathers and no stop was asked.
    bool canStop() const;
    // The Stop button: the run notices before its next core call.
    void requestStop();
    // The bar's value at `now`, 0…1: a creep to 0.09 while preparing, 0.1…0.9 while comparing.
    double progressFraction(Clock::time_point now) const;
    // The strip's line, given both counts already formatted.
    QString statusText(const QString& compared, const QString& total) const;

signals:
    void changed();

private:
    // What views see; `changed` is sent only when an operation altered it.
    struct Observed {
        bool searching;
        bool showingCompletion;
        Phase phase;
        int64_t compared;
        int64_t total;
        bool stopRequested;
        Clock::time_point startedAt;
        bool operator==(const Observed&) const = default;
    };
    Observed observed() const;
    void notifyIfChanged(const Observed& before);
    void cancelCompletionHold();

    bool m_isSearching = false;
    bool m_isShowingCompletion = false;
    bool m_stopRequested = false;
    uint64_t m_generation = 0;
    Phase m_phase = Phase::preparing;
    int64_t m_total = 0;
    int64_t m_compared = 0;
    Clock::time_point m_startedAt = Clock::now();
    QTimer* m_completionHold = nullptr;
    Run m_heldRun = 0;
};

}  // namespace ovelmere
