/*
 * Mirrors the shared search progress in a label, a bar and a button. Each `changed` signal, and
 * each tick of the timer during the preparing phase, makes `refresh()` read the state again as a
 * whole. Stop goes the other way, straight to the progress object, whose own signal then brings
 * the strip up to date.
 */
#include "app/gallery/FaceSearchProgressStrip.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/gallery/FaceRecognitionSearchProgress.h"

namespace ovelmere {

namespace {

// The bar counts in whole steps, so a fraction of 0.3337 shows as 334 of 1000.
constexpr int kBarSteps = 1000;

}  // namespace

FaceSearchProgressStrip::FaceSearchProgressStrip(FaceRecognitionSearchProgress& progress, QWidget* parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_label(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_stop(new QPushButton(QStringLiteral("Stop"), this))
{
    setObjectName(QStringLiteral("faceSearchProgressStrip"));
    setAccessibleName(QStringLiteral("Face search progress"));
    m_bar->setTextVisible(false);
    m_bar->setRange(0, kBarSteps);
    m_bar->setMaximumWidth(220);
    m_bar->setAccessibleName(QStringLiteral("Face search progress"));
    m_stop->setAccessibleName(QStringLiteral("Stop face search"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(m_label, 1);
    row->addWidget(m_bar);
    row->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, &m_progress, &FaceRecognitionSearchProgress::requestStop);
    // While the search gets ready its bar creeps with time alone.
    m_creep = new QTimer(this);
    m_creep->setInterval(100);
    connect(m_creep, &QTimer::timeout, this, &FaceSearchProgressStrip::refresh);
    connect(&m_progress, &FaceRecognitionSearchProgress::changed, this, &FaceSearchProgressStrip::refresh);
    // Comes last because `refresh()` uses the timer; it sets the strip's visibility before the
    // first signal.
    refresh();
}

void FaceSearchProgressStrip::refresh()
{
    const bool shown = m_progress.isSearching() || m_progress.isShowingCompletion();
    setVisible(shown);
    const bool preparing = shown && m_progress.phase() == FaceRecognitionSearchProgress::Phase::preparing;
    // Starting a running `QTimer` begins its interval again, so updates closer together than 100
    // ms would keep it from firing; hence the check.
    if (preparing && !m_creep->isActive())
        m_creep->start();
    else if (!preparing)
        m_creep->stop();
    // The timer is dealt with before this return, so a hidden strip does not keep ticking.
    if (!shown)
        return;
    const QLocale locale;
    m_label->setText(m_progress.statusText(locale.toString(static_cast<qlonglong>(m_progress.compared())),
                                           locale.toString(static_cast<qlonglong>(m_progress.total()))));
    m_label->setAccessibleName(m_label->text());
    m_bar->setValue(static_cast<int>(
        std::lround(m_progress.progressFraction(FaceRecognitionSearchProgress::Clock::now()) * kBarSteps)));
    m_stop->setVisible(m_progress.canStop());
}

}  // namespace ovelmere
