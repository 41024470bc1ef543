/*
 * Shows the shared search progress through a status item and hides itself when there is nothing to
 * show. Every changed signal leads to refresh, which reads the whole progress anew, converts it to
 * the item's own state type and passes it on. Control goes the other way only for Stop, which is
 * handed to the progress object; the strip keeps no search state of its own.
 */
#include "app/gallery/faces/FaceSearchProgressStrip.h"

#include <chrono>

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/gallery/faces/FaceRecognitionSearchProgress.h"
#include "app/operationlog/strip/FaceSearchProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

namespace {

FaceSearchPhase statusPhase(FaceRecognitionSearchProgress::Phase phase)
{
    switch (phase) {
    case FaceRecognitionSearchProgress::Phase::preparing: return FaceSearchPhase::preparing;
    case FaceRecognitionSearchProgress::Phase::comparing: return FaceSearchPhase::comparing;
    case FaceRecognitionSearchProgress::Phase::finishing: return FaceSearchPhase::finishing;
    case FaceRecognitionSearchProgress::Phase::complete: return FaceSearchPhase::complete;
    }
    return FaceSearchPhase::preparing;
}

// The status item measures the creep against the wall clock; the search keeps a steady one.
FaceSearchProgressState stateOf(const FaceRecognitionSearchProgress& progress)
{
    // The two clocks have unrelated zero points, so only the elapsed time is carried over: a
    // search begun 3 s ago at wall time 1000.0 gets the start 997.0. It is worked out again on
    // each refresh, so a changed system clock is taken into account at the next one.
    const double sinceStart =
        std::chrono::duration<double>(FaceRecognitionSearchProgress::Clock::now() - progress.startedAt()).count();
    return {.isSearching = progress.isSearching(),
            .phase = statusPhase(progress.phase()),
            .comparedReferenceFaces = progress.compared(),
            .totalReferenceFaces = progress.total(),
            .stopRequested = progress.stopRequested(),
            .startedAtSeconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - sinceStart};
}

}  // namespace

FaceSearchProgressStrip::FaceSearchProgressStrip(FaceRecognitionSearchProgress& progress, double textScale,
                                                 QWidget* parent)
    : QWidget(parent)
    , m_progress(progress)
{
    setObjectName(QStringLiteral("faceSearchProgressStrip"));
    setAccessibleName(QStringLiteral("Face search progress"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback uses the progress by reference, so that object has to outlive the strip. A
    // click that comes when stopping is not possible is dropped by requestStop.
    m_status = new FaceSearchProgressStatus(textScale, [this] { m_progress.requestStop(); }, this);
    layout->addWidget(m_status);
    connect(&m_progress, &FaceRecognitionSearchProgress::changed, this, &FaceSearchProgressStrip::refresh);
    // The signal reports only later changes, so a strip made while a search is already running
    // needs this first call to appear.
    refresh();
}

QLabel* FaceSearchProgressStrip::label() const { return m_status->text(); }

QPushButton* FaceSearchProgressStrip::stopButton() const { return m_status->stopButton(); }

QProgressBar* FaceSearchProgressStrip::bar() const { return m_status->bar(); }

void FaceSearchProgressStrip::refresh()
{
    const bool shown = m_progress.isSearching() || m_progress.isShowingCompletion();
    setVisible(shown);
    // After a reset the phase is back at preparing, so a hidden strip can't pass it on as it
    // stands.
    FaceSearchProgressState state = stateOf(m_progress);
    // Out of sight the bar needs no clock.
    if (!shown)
        state.phase = FaceSearchPhase::complete;
    m_status->setState(state);
}

}  // namespace ovelmere
