/*
 * Shows a running face search as a bar, a status line and a Stop button on a grey row under a
 * separator. Each state that arrives is stored, then the text, the button and the bar are drawn
 * from it. While the search prepares, a timer redraws the bar between states from the stored state
 * and the current time.
 */
#include "app/operationlog/strip/FaceSearchProgressStatus.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

FaceSearchProgressStatus::FaceSearchProgressStatus(double textScale, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent)
    , m_onStop(std::move(onStop))
{
    setAccessibleName(QStringLiteral("Face search"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    outer->addWidget(separator);
    auto* row = new QWidget(this);
    // A plain child widget paints no background of its own, so without this the grey set below
    // would not show.
    row->setAutoFillBackground(true);
    QPalette grey = row->palette();
    grey.setColor(QPalette::Window, QColor(81, 81, 81));
    row->setPalette(grey);
    auto* layout = new QHBoxLayout(row);
    // Kept for setTextScale, because layout() returns the outer layout and not this row's.
    m_row = layout;
    layout->setContentsMargins(scaled(12, textScale), scaled(7, textScale), scaled(12, textScale), scaled(7, textScale));
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, row);
    m_bar->setAccessibleName(QStringLiteral("Face search progress"));
    m_text = makeCalloutLabel(textScale, row);
    m_stop = new StripPauseButton(
        QStringLiteral("Stop"), QStringLiteral("Stop face search"),
        QStringLiteral("Stops after the comparison already running. Nothing is saved, and the photos on screen stay as "
                       "they are."),
        QStringLiteral("Stop this face search. Nothing is saved, and the photos on screen stay as they are."), textScale,
        row);
    layout->addWidget(m_bar);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_stop);
    outer->addWidget(row);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (!m_state.canStop())
            return;
        if (m_onStop)
            m_onStop();
        // The request shows at once; a second quick press finds it already made.
        FaceSearchProgressState asked = m_state;
        // The state is copied after the callback has run, so a state set by the callback itself is
        // kept and just the flag is added.
        asked.stopRequested = true;
        setState(asked);
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &FaceSearchProgressStatus::refreshBar);
}

void FaceSearchProgressStatus::setTextScale(double textScale)
{
    // The base sizes 12, 7 and 180 repeat those of the constructor and must change together with
    // them.
    m_row->setContentsMargins(scaled(12, textScale), scaled(7, textScale), scaled(12, textScale), scaled(7, textScale));
    m_row->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text});
    m_stop->setTextScale(textScale);
}

void FaceSearchProgressStatus::setState(const FaceSearchProgressState& progress)
{
    m_state = progress;
    const QString text = QString::fromStdString(
        progress.statusLine(formattedCount(progress.comparedReferenceFaces), formattedCount(progress.totalReferenceFaces)));
    m_text->setText(text);
    m_text->setAccessibleName(text);
    m_stop->setVisible(progress.canStop());
    // Only while preparing does the bar depend on the clock.
    if (progress.phase == FaceSearchPhase::preparing)
        m_timer->start();
    else
        m_timer->stop();
    // Drawn here as well as on the timer: outside preparing no tick follows, and start() on a
    // running timer begins its 100 ms anew.
    refreshBar();
}

void FaceSearchProgressStatus::refreshBar()
{
    // The clock is passed in seconds since the epoch, with the milliseconds as the fraction.
    setProgressFraction(*m_bar, m_state.progressFraction(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
}

}  // namespace ovelmere
