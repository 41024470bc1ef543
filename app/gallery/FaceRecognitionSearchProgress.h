#pragma once

#include <cstdint>

#include <QObject>

namespace ovelmere {

// The progress of the face search that runs, shared by every search so that a newer run takes
// over from an older one: `begin()` hands out a new generation, and a run updates or resets the
// progress only while its generation is current. Main thread.
class FaceRecognitionSearchProgress : public QObject {
    Q_OBJECT
public:
    enum class Phase { preparing, comparing, finishing, complete };
    using Run = uint64_t;

    explicit FaceRecognitionSearchProgress(QObject* parent = nullptr);

    bool isSearching() const { return m_isSearching; }
    uint64_t generation() const { return m_generation; }
    bool stopRequested() const { return m_stopRequested; }
    Phase phase() const { return m_phase; }
    int64_t total() const { return m_total; }
    int64_t compared() const { return m_compared; }
    // The run is searching and no newer run began.
    bool isCurrent(Run run) const { return m_isSearching && m_generation == run; }

    Run begin();
    void setTotal(int64_t total, Run run);
    // The compared count never passes the total.
    void addCompared(int64_t count, Run run);
    void beginFinishing(Run run);
    void complete(Run run);
    void reset();
    // The Stop button: the run notices before its next core call.
    void requestStop();

signals:
    void changed();

private:
    bool m_isSearching = false;
    bool m_stopRequested = false;
    uint64_t m_generation = 0;
    Phase m_phase = Phase::preparing;
    int64_t m_total = 0;
    int64_t m_compared = 0;
};

}  // namespace ovelmere
