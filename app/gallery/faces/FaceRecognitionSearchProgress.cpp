/*
 * Holds the state of one face search in plain fields and works out the bar's fraction and the
 * status text from them on demand. Each operation that edits the fields takes a snapshot first and
 * hands it to notifyIfChanged at the end, so one operation sends at most one signal itself. The
 * steps run from begin through beginComparing, advance and beginFinishing to complete; those that
 * take a run do nothing once it is no longer current.
 */
#include "app/gallery/faces/FaceRecognitionSearchProgress.h"

#include <algorithm>
#include <cmath>

#include <QTimer>

namespace ovelmere {

namespace {

constexpr int kCompletionHoldMilliseconds = 750;

}  // namespace

FaceRecognitionSearchProgress::Observed FaceRecognitionSearchProgress::observed() const
{
    return {m_isSearching, m_isShowingCompletion, m_phase, m_compared, m_total, m_stopRequested, m_startedAt};
}

// Comes after the last field is written, so slots that read the getters see the finished state and
// not a half-made one.
void FaceRecognitionSearchProgress::notifyIfChanged(const Observed& before)
{
    if (!(observed() == before))
        emit changed();
}

FaceRecognitionSearchProgress::FaceRecognitionSearchProgress(QObject* parent)
    : QObject(parent), m_completionHold(new QTimer(this))
{
    m_completionHold->setSingleShot(true);
    m_completionHold->setInterval(kCompletionHoldMilliseconds);
    connect(m_completionHold, &QTimer::timeout, this, [this] {
        // The held run is compared as well, so a timeout can clear only the completion it was
        // started for.
        if (m_isShowingCompletion && !m_isSearching && m_generation == m_heldRun)
            reset();
    });
}

void FaceRecognitionSearchProgress::cancelCompletionHold()
{
    m_completionHold->stop();
}

FaceRecognitionSearchProgress::Run FaceRecognitionSearchProgress::begin()
{
    const Observed before = observed();
    cancelCompletionHold();
    ++m_generation;
    m_isSearching = true;
    m_isShowingCompletion = false;
    m_phase = Phase::preparing;
    m_compared = 0;
    m_total = 0;
    m_stopRequested = false;
    m_startedAt = Clock::now();
    notifyIfChanged(before);
    return m_generation;
}

void FaceRecognitionSearchProgress::beginComparing(Run run, int64_t total)
{
    if (!isCurrent(run))
        return;
    const Observed before = observed();
    m_phase = Phase::comparing;
    // A negative total counts as 0, which keeps the upper bound in advance from going below zero.
    m_total = std::max<int64_t>(total, 0);
    m_compared = 0;
    notifyIfChanged(before);
}

void FaceRecognitionSearchProgress::advance(Run run, int64_t count)
{
    if (!isCurrent(run))
        return;
    const Observed before = observed();
    // With 8 of 10 compared, a count of 5 gives 10, not 13; a negative count adds nothing, so the
    // bar never moves back.
    m_compared = std::min(m_total, m_compared + std::max<int64_t>(count, 0));
    notifyIfChanged(before);
}

void FaceRecognitionSearchProgress::beginFinishing(Run run)
{
    if (!isCurrent(run))
        return;
    const Observed before = observed();
    m_phase = Phase::finishing;
    notifyIfChanged(before);
}

void FaceRecognitionSearchProgress::complete(Run run)
{
    if (!isCurrent(run))
        return;
    const Observed before = observed();
    // From here isCurrent fails for this run too, so a late advance or a second complete is
    // ignored.
    m_isSearching = false;
    m_isShowingCompletion = true;
    m_phase = Phase::complete;
    m_compared = m_total;
    m_stopRequested = false;
    m_heldRun = run;
    m_completionHold->start();
    notifyIfChanged(before);
}

// Takes no run, so it ends whichever search is current. The generation stays as it is; clearing
// the searching flag is enough to make that run's later calls do nothing.
void FaceRecognitionSearchProgress::reset()
{
    const Observed before = observed();
    cancelCompletionHold();
    m_isSearching = false;
    m_isShowingCompletion = false;
    m_phase = Phase::preparing;
    m_compared = 0;
    m_total = 0;
    m_stopRequested = false;
    notifyIfChanged(before);
}

bool FaceRecognitionSearchProgress::canStop() const
{
    return m_isSearching && m_phase != Phase::finishing && m_phase != Phase::complete && !m_stopRequested;
}

void FaceRecognitionSearchProgress::requestStop()
{
    if (!canStop())
        return;
    const Observed before = observed();
    m_stopRequested = true;
    notifyIfChanged(before);
}

double FaceRecognitionSearchProgress::progressFraction(Clock::time_point now) const
{
    switch (m_phase) {
    case Phase::preparing: {
        const double elapsed = std::chrono::duration<double>(now - m_startedAt).count();
        // The negated test also catches NaN, which a plain `elapsed <= 0` would let through.
        if (!(elapsed > 0) || !std::isfinite(elapsed))
            return 0;
        // After 1 s this gives 0.045; from 2 s on it stays at 0.09, just below the 0.1 where
        // comparing starts.
        return 0.1 * std::min(0.45 * elapsed, 0.9);
    }
    case Phase::comparing:
        if (m_total < 1)
            return 0.1;
        // 25 of 100 faces give 0.1 + 0.8 * 0.25 = 0.3. The check above keeps the division away
        // from a zero total.
        return 0.1 + 0.8 * static_cast<double>(std::clamp<int64_t>(m_compared, 0, m_total)) / static_cast<double>(m_total);
    case Phase::finishing:
        return 0.9;
    case Phase::complete:
        return 1.0;
    }
    return 0;
}

QString FaceRecognitionSearchProgress::statusText(const QString& compared, const QString& total) const
{
    // A requested stop takes precedence over the phase text until complete, reset or a new begin
    // clears the flag.
    if (m_stopRequested)
        return QStringLiteral("Face search: stopping\u2026");
    switch (m_phase) {
    case Phase::preparing:
        return QStringLiteral("Face search: getting ready\u2026");
    case Phase::comparing:
        return QStringLiteral("Face search: compared %1 of %2 %3\u2026")
            .arg(compared, total, m_total == 1 ? QStringLiteral("reference face") : QStringLiteral("reference faces"));
    case Phase::finishing:
        return QStringLiteral("Face search: showing the results\u2026");
    case Phase::complete:
        return QStringLiteral("Face search: done");
    }
    return {};
}

}  // namespace ovelmere
