/*
 * Estimates how far a mask search has come and shows it as one fraction that never falls within a
 * run. A request becomes a plan of steps per key; the reporter flattens that plan, prices its
 * steps from the shared timing and moves a cursor as they finish, feeding measured durations back
 * for later runs. The editor model's drive function takes a snapshot, passes it through the ramp
 * and publishes the result to the model's property and the progress display. The reporter has to
 * be in place before beginSegmentationProgress(), and finishing or cancelling drops it again.
 */
#include "app/editor/model/EditorSegmentationProgress.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "EditingCore/ConversionModels/MaskKind.h"
#include "app/editor/model/FloatingImageEditorModel.h"

namespace ovelmere {

using editing::MaskKind;
using Step = EditorSegmentationStep;

namespace {

double secondsBetween(EditorSegmentationClock::time_point from, EditorSegmentationClock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

double defaultSegmentationSeconds(Step step)
{
    switch (step) {
    case Step::modelLoad: return 1.6;
    case Step::photometricAnalysis: return 0.06;
    case Step::detrInference: return 0.2;
    case Step::tierComposition: return 0.1;
    case Step::sceneResolution: return 0.16;
    case Step::sceneAnalysisWait: return 1.0;
    case Step::visionSubject: return 0.45;
    case Step::delivery: return 0.12;
    }
    return 0;
}

// ---------------------------------------------------------------- timing

EditorSegmentationTiming& EditorSegmentationTiming::shared()
{
    static auto* timing = new EditorSegmentationTiming();  // lives until exit
    return *timing;
}

double EditorSegmentationTiming::expectedSeconds(Step step) const
{
    const std::lock_guard lock(m_lock);
    const auto found = m_observed.find(step);
    return found != m_observed.end() ? found->second : defaultSegmentationSeconds(step);
}

void EditorSegmentationTiming::record(Step step, double seconds)
{
    // The finite check matters because NaN passes both comparisons, and once blended in it would
    // keep the step's average NaN for the rest of the process.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 120)
        return;
    const std::lock_guard lock(m_lock);
    const auto found = m_observed.find(step);
    const double current = found != m_observed.end() ? found->second : defaultSegmentationSeconds(step);
    // The default seeds the average, so a first modelLoad measured at 2.6 s gives 0.7 * 1.6 + 0.3
    // * 2.6 = 1.9 s.
    m_observed[step] = 0.7 * current + 0.3 * seconds;
}

bool EditorSegmentationTiming::modelResolved() const
{
    const std::lock_guard lock(m_lock);
    return m_modelResolved;
}

void EditorSegmentationTiming::setModelResolved()
{
    const std::lock_guard lock(m_lock);
    m_modelResolved = true;
}

// ---------------------------------------------------------------- plan and message

EditorSegmentationPlan segmentationProgressPlan(const EditorSegmentationRequest& request, bool sceneAnalysisReady,
                                                bool sceneAnalysisInFlight, const EditorSegmentationTiming& timing)
{
    EditorSegmentationPlan plan;
    if (request.empty())
        return plan;
    const bool modelResolved = timing.modelResolved();
    // Turns true at the first key that carries the analysis, so its cost is counted once however
    // many keys share the result.
    bool analysisPlanned = sceneAnalysisReady;
    for (const EditorSegmentationKey& key : request) {
        const bool analysisKey = needsSceneAnalysis(key);
        if (!analysisKey) {
            // Scene regions get here when their tokens are empty, unknown or name no class.
            plan.push_back(editing::isSceneRegion(key.kind) ? std::vector{Step::delivery}
                                                            : std::vector{Step::visionSubject, Step::delivery});
            continue;
        }
        if (analysisPlanned) {
            plan.push_back({Step::delivery});
            continue;
        }
        analysisPlanned = true;
        if (sceneAnalysisInFlight) {
            plan.push_back({Step::sceneAnalysisWait, Step::delivery});
            continue;
        }
        // With the default durations and an unresolved model this list has 14 steps worth 0.06 +
        // 1.6 + 10 * 0.2 + 0.16 + 0.12 = 3.94 s; without the load it has 13 worth 2.34 s.
        std::vector<Step> steps{Step::photometricAnalysis};
        if (!modelResolved)
            steps.push_back(Step::modelLoad);
        // Separate entries let the cursor move during inference, since complete() consumes one
        // entry per call.
        steps.insert(steps.end(), 10, Step::detrInference);
        steps.push_back(Step::sceneResolution);
        steps.push_back(Step::delivery);
        plan.push_back(std::move(steps));
    }
    return plan;
}

QString segmentationProgressMessage(const EditorSegmentationRequest& request)
{
    if (request.empty())
        return QStringLiteral("Finding the mask in this photograph…");
    if (request.size() > 1)
        return QStringLiteral("Finding %1 masks in this photograph…").arg(request.size());
    const MaskKind kind = request.begin()->kind;
    if (kind == MaskKind::subject || kind == MaskKind::background)
        return QStringLiteral("Finding the subject in this photograph…");
    if (kind == MaskKind::sky)
        return QStringLiteral("Finding the sky in this photograph…");
    const std::string_view name = editing::displayName(kind);
    return QStringLiteral("Finding the ") + QString::fromUtf8(name.data(), qsizetype(name.size())).toLower() +
           QStringLiteral(" in this photograph…");
}

// ---------------------------------------------------------------- reporter

EditorSegmentationProgressReporter::EditorSegmentationProgressReporter(EditorSegmentationTiming& timing, Clock now)
    : m_timing(timing), m_now(now ? std::move(now) : Clock([] { return EditorSegmentationClock::now(); })),
      m_started(m_now()), m_cursorAt(m_started)
{
}

// Flattens the plan into one step list plus each key's exclusive end: {visionSubject, delivery}
// and {delivery} give three steps and the boundaries 2 and 3. Durations are fixed here, so
// measurements recorded during the run don't shift its total. m_started stays at the construction
// time.
void EditorSegmentationProgressReporter::begin(const EditorSegmentationPlan& plan)
{
    std::vector<Step> kinds;
    std::vector<double> durations;
    std::vector<int64_t> boundaries;
    for (const std::vector<Step>& steps : plan) {
        for (Step step : steps) {
            kinds.push_back(step);
            durations.push_back(m_timing.expectedSeconds(step));
        }
        boundaries.push_back(int64_t(kinds.size()));
    }
    const auto now = m_now();
    const std::lock_guard lock(m_lock);
    m_kinds = std::move(kinds);
    m_durations = std::move(durations);
    m_boundaries = std::move(boundaries);
    m_cursor = 0;
    m_keyIndex = 0;
    m_cursorAt = now;
}

void EditorSegmentationProgressReporter::advanceKeyIndexLocked()
{
    // A loop rather than a single step, because a key without steps shares its boundary with the
    // key before it and has to be passed as well.
    while (m_keyIndex < int64_t(m_boundaries.size()) && m_boundaries[std::size_t(m_keyIndex)] <= m_cursor)
        ++m_keyIndex;
}

void EditorSegmentationProgressReporter::advance()
{
    Step step;
    double elapsed;
    {
        const auto now = m_now();
        const std::lock_guard lock(m_lock);
        // Once the plan is spent, further calls neither move the cursor nor record a duration.
        if (m_cursor >= int64_t(m_kinds.size()))
            return;
        step = m_kinds[std::size_t(m_cursor)];
        elapsed = secondsBetween(m_cursorAt, now);
        ++m_cursor;
        m_cursorAt = now;
        advanceKeyIndexLocked();
    }
    m_timing.record(step, elapsed);
}

// Searches only from the cursor to the current key's end, so a late or unplanned step can't push
// the run into another key. All the time since the cursor last moved is recorded for the named
// step, even if planned steps were skipped on the way.
void EditorSegmentationProgressReporter::complete(Step step)
{
    double elapsed;
    {
        const auto now = m_now();
        const std::lock_guard lock(m_lock);
        if (m_keyIndex >= int64_t(m_boundaries.size()))
            return;
        const int64_t end = m_boundaries[std::size_t(m_keyIndex)];
        int64_t position = m_cursor;
        // With the 14-step plan and the cursor at 1 (modelLoad), a detrInference report matches
        // position 2 and leaves the cursor at 3; the load counts as done without being measured.
        while (position < end && m_kinds[std::size_t(position)] != step)
            ++position;
        if (position >= end)
            return;
        elapsed = secondsBetween(m_cursorAt, now);
        m_cursor = position + 1;
        m_cursorAt = now;
        advanceKeyIndexLocked();
    }
    m_timing.record(step, elapsed);
}

// Jumps to the key's end without recording anything, as the skipped steps have no durations of
// their own. Completing a key's last step already moves on to the next key, so calling this after
// that closes the following one.
void EditorSegmentationProgressReporter::finishKey()
{
    const auto now = m_now();
    const std::lock_guard lock(m_lock);
    if (m_keyIndex >= int64_t(m_boundaries.size())) {
        m_cursor = int64_t(m_kinds.size());
        return;
    }
    m_cursor = std::max(m_cursor, m_boundaries[std::size_t(m_keyIndex)]);
    m_cursorAt = now;
    advanceKeyIndexLocked();
}

// Restarts the clock of the current step without moving the cursor, which keeps earlier waiting
// time out of the next measurement.
void EditorSegmentationProgressReporter::jobStarted()
{
    const auto now = m_now();
    const std::lock_guard lock(m_lock);
    m_cursorAt = now;
}

EditorSegmentationSnapshot EditorSegmentationProgressReporter::snapshot() const
{
    const auto now = m_now();
    const std::lock_guard lock(m_lock);
    EditorSegmentationSnapshot snapshot;
    snapshot.expectedTotal = std::accumulate(m_durations.begin(), m_durations.end(), 0.0);
    const auto done = std::min<std::size_t>(std::size_t(m_cursor), m_durations.size());
    snapshot.expectedDone = std::accumulate(m_durations.begin(), m_durations.begin() + std::ptrdiff_t(done), 0.0);
    // Zero once the cursor has passed the last step; the ramp relies on its own floor to divide in
    // that case.
    snapshot.currentExpected = m_cursor < int64_t(m_durations.size()) ? m_durations[std::size_t(m_cursor)] : 0;
    // The clock is read before the lock is taken, so another thread may have set a later
    // m_cursorAt meanwhile; the clamp hides that small negative span.
    snapshot.currentElapsed = std::max(0.0, secondsBetween(m_cursorAt, now));
    snapshot.elapsed = std::max(0.0, secondsBetween(m_started, now));
    return snapshot;
}

int64_t EditorSegmentationProgressReporter::cursor() const
{
    const std::lock_guard lock(m_lock);
    return m_cursor;
}

int64_t EditorSegmentationProgressReporter::keyIndex() const
{
    const std::lock_guard lock(m_lock);
    return m_keyIndex;
}

// ---------------------------------------------------------------- ramp

double EditorSegmentationRamp::update(const EditorSegmentationSnapshot& snapshot, EditorSegmentationClock::time_point now)
{
    // Written as a negation so that NaN is caught along with the zero total of an empty plan.
    if (!(snapshot.expectedTotal > 0))
        return published;
    const double t = std::max(0.0, snapshot.currentElapsed);
    // The running step approaches its full share but never reaches it, and counts half when its
    // expected time is up. With total 4, done 1, current 2 and t 2 the estimate is 1 + 2 * 2 / 4 =
    // 2, so the target is 0.45. The 0.04 floor prevents 0 / 0.
    const double estimate = snapshot.expectedDone + snapshot.currentExpected * t / (t + std::max(snapshot.currentExpected, 0.04));
    double fraction = estimate / snapshot.expectedTotal;
    fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    const double target = 0.9 * fraction;
    // The tail starts once, when the steps are spent or the elapsed time reaches the expected
    // total, whichever comes first. Starting from the larger of the published value and the target
    // avoids a jump back.
    if (!tailStartedAt && (fraction >= 1 || snapshot.expectedTotal <= snapshot.elapsed)) {
        tailStartedAt = now;
        tailBase = std::max(published, target);
    }
    double tail = 0;
    if (tailStartedAt) {
        const double u = std::max(0.0, secondsBetween(*tailStartedAt, now));
        // Half the remaining way is covered after half the expected total, but no sooner than 1.5
        // s: from base 0.9 with total 4, u = 2 gives 0.9 + 0.095 * 0.5 = 0.9475.
        tail = tailBase + (0.995 - tailBase) * u / (u + std::max(0.5 * snapshot.expectedTotal, 1.5));
    }
    // Including the previous value keeps the bar from moving back when a new estimate is lower.
    published = std::min(std::max({published, target, tail}), 0.995);
    return published;
}

// ---------------------------------------------------------------- the editor's operation

namespace {
const QString kMaskSearchComplete = QStringLiteral("Mask search complete.");
}

void FloatingImageEditorModel::setSegmentationProgress(std::optional<double> fraction)
{
    if (m_segmentationProgress == fraction)
        return;
    m_segmentationProgress = fraction;
    emit segmentationProgressChanged();
}

// Ends any earlier operation before starting the new one. The ramp must be cleared too, or its
// last published value would become the floor of this run.
void FloatingImageEditorModel::beginSegmentationProgress(const QString& message)
{
    m_segmentationProgressDriver.stop();
    m_editorProgress.end(m_segmentationProgressToken);
    m_segmentationRamp = {};
    m_segmentationProgressMessage = message;
    setSegmentationProgress(0.0);
    m_segmentationProgressToken = m_editorProgress.begin(EditorProgressKind::segmentation, EditorProgressMode::reported, message,
                                                         kMaskSearchComplete, std::chrono::milliseconds(2400));
    // Needs the token assigned just above; without it the call would only stop the driver.
    driveSegmentationProgress();
    m_segmentationProgressDriver.start();
}

void FloatingImageEditorModel::driveSegmentationProgress()
{
    if (!m_segmentationProgressToken || !m_segmentationReporter) {
        m_segmentationProgressDriver.stop();
        return;
    }
    const double fraction = m_segmentationRamp.update(m_segmentationReporter->snapshot(), EditorSegmentationClock::now());
    setSegmentationProgress(fraction);
    m_editorProgress.update(m_segmentationProgressToken, std::nullopt, fraction);
}

// The token is cleared as it is handed over, so a later drive call finds none and stops instead of
// updating a finished operation.
void FloatingImageEditorModel::finishSegmentationProgress()
{
    m_segmentationProgressDriver.stop();
    m_segmentationReporter.reset();
    setSegmentationProgress(std::nullopt);
    m_editorProgress.finish(std::exchange(m_segmentationProgressToken, std::nullopt), kMaskSearchComplete,
                            EditorProgressOutcome::success);
}

// Ends the operation without the completion text or a success outcome.
void FloatingImageEditorModel::cancelSegmentationProgress()
{
    m_segmentationProgressDriver.stop();
    m_segmentationReporter.reset();
    setSegmentationProgress(std::nullopt);
    m_editorProgress.end(std::exchange(m_segmentationProgressToken, std::nullopt));
    m_segmentationRamp = {};
}

}  // namespace ovelmere
