#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

#include "EditingCore/SceneAnalysis/SceneAnalysisProgress.h"
#include "app/editor/model/EditorSegmentationTypes.h"

namespace ovelmere {

using editing::EditorSegmentationStep;
using EditorSegmentationClock = std::chrono::steady_clock;

// What a step is expected to take before any run of this process measured it.
double defaultSegmentationSeconds(EditorSegmentationStep step);

// The step durations measured in this process, and whether the scene model's first load is
// behind it. Kept in memory only; every member takes the lock.
class EditorSegmentationTiming {
public:
    static EditorSegmentationTiming& shared();

    // The learned duration, else the default.
    double expectedSeconds(EditorSegmentationStep step) const;
    // Folds a measurement in (0.7 old + 0.3 new); ignores any outside (0, 120) seconds.
    void record(EditorSegmentationStep step, double seconds);
    bool modelResolved() const;
    void setModelResolved();

private:
    mutable std::mutex m_lock;
    std::map<EditorSegmentationStep, double> m_observed{};
    bool m_modelResolved = false;
};

// The steps each key of a run goes through, in key order.
using EditorSegmentationPlan = std::vector<std::vector<EditorSegmentationStep>>;

// The plan of a request: the one key that needs a new scene analysis carries its steps (or the
// wait for the analysis already running); the other analysis keys only deliver.
EditorSegmentationPlan segmentationProgressPlan(const EditorSegmentationRequest& request, bool sceneAnalysisReady,
                                                bool sceneAnalysisInFlight,
                                                const EditorSegmentationTiming& timing = EditorSegmentationTiming::shared());
// "Finding the sky in this photograph…", "Finding 3 masks in this photograph…" and so on.
QString segmentationProgressMessage(const EditorSegmentationRequest& request);

// Seconds, at the moment the snapshot was taken.
struct EditorSegmentationSnapshot {
    double expectedTotal = 0;
    double expectedDone = 0;
    double currentExpected = 0;
    double currentElapsed = 0;
    double elapsed = 0;
    bool operator==(const EditorSegmentationSnapshot&) const = default;
};

// Where one segmentation run stands in its plan: told by the run and the scene analysis which
// steps finished, read by the window's progress driver. Any thread; one lock guards it, and
// durations are recorded after it is released.
class EditorSegmentationProgressReporter : public editing::SceneAnalysisProgress {
public:
    using Clock = std::function<EditorSegmentationClock::time_point()>;

    explicit EditorSegmentationProgressReporter(EditorSegmentationTiming& timing = EditorSegmentationTiming::shared(),
                                                Clock now = {});

    void begin(const EditorSegmentationPlan& plan);
    // The step at the cursor finished.
    void advance();
    // A named step of the current key finished; a step not among its remaining ones does nothing.
    void complete(EditorSegmentationStep step) override;
    // The current key's mask was delivered.
    void finishKey();
    void jobStarted() override;
    EditorSegmentationSnapshot snapshot() const;

    int64_t cursor() const;
    int64_t keyIndex() const;

private:
    void advanceKeyIndexLocked();

    EditorSegmentationTiming& m_timing;
    Clock m_now;
    mutable std::mutex m_lock;
    EditorSegmentationClock::time_point m_started;
    std::vector<EditorSegmentationStep> m_kinds{};
    std::vector<double> m_durations{};
    std::vector<int64_t> m_boundaries{};
    int64_t m_cursor = 0;
    int64_t m_keyIndex = 0;
    EditorSegmentationClock::time_point m_cursorAt;
};

// Turns snapshots into a fraction that never moves back: up to 0.9 by the plan, then a tail that
// creeps towards 0.995 once the plan is spent. Main thread.
struct EditorSegmentationRamp {
    double published = 0;
    std::optional<EditorSegmentationClock::time_point> tailStartedAt{};
    double tailBase = 0;

    double update(const EditorSegmentationSnapshot& snapshot, EditorSegmentationClock::time_point now);
};

}  // namespace ovelmere
