/*
 * Turns the search runner's state into two strip widgets: a progress row with a Stop button, and a
 * dismissible message for one tab. Both are passive: their owner pushes a state through
 * setState(), and clicks go back through the callbacks given at construction. The progress row
 * keeps a copy of the last state so that its timer can move the bar between pushes while the
 * search waits. The message row reads the outcome of its own tab and hides when there is none.
 */
#include "app/operationlog/strip/SemanticSearchStripStatus.h"

#include <limits>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {
namespace {

std::string countOf(uint64_t count)
{
    // A count above the signed maximum would not survive the cast below, so it is capped first:
    // 2^63 becomes 9223372036854775807, while 1500 passes unchanged.
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return formattedCount(static_cast<int64_t>(std::min(count, largest)));
}

}  // namespace

std::string semanticSearchText(const SemanticSearchRunnerState& runner)
{
    return runner.statusText(countOf(runner.doneCount), countOf(runner.totalCount));
}

SemanticSearchStripStatus::SemanticSearchStripStatus(double textScale, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Search"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setToolTip(QStringLiteral("Shows how far along the search is."));
    m_bar->setAccessibleName(QStringLiteral("Search progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_stop = new StripPauseButton(QStringLiteral("Stop"), QStringLiteral("Stop the search"), QString(),
                                  QStringLiteral("Stops this search. The photos on screen stay as they are."), textScale,
                                  this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_stop);
    // The callback moves into the connection's lambda, so nothing else has to keep it. An empty
    // std::function throws when called, hence the test.
    connect(m_stop, &QPushButton::clicked, this, [onStop = std::move(onStop)] {
        if (onStop)
            onStop();
    });
    m_timeline = new QTimer(this);
    m_timeline->setInterval(100);
    connect(m_timeline, &QTimer::timeout, this, &SemanticSearchStripStatus::redrawBar);
}

// The base sizes 12 and 180 repeat the constructor's; change them in both places, or the row would
// jump at the next scale change.
void SemanticSearchStripStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text});
    m_stop->setTextScale(textScale);
}

bool SemanticSearchStripStatus::isTimelineRunning() const
{
    return m_timeline->isActive();
}

void SemanticSearchStripStatus::setState(const SemanticSearchRunnerState& runner)
{
    // Copied before redrawBar() runs, now and on later ticks, because the bar is drawn from
    // m_state alone.
    m_state = runner;
    const QString text = QString::fromStdString(semanticSearchText(runner));
    m_text->setText(text);
    m_text->setAccessibleName(text);
    // Hiding Stop once a stop is asked for keeps a second request from being sent while the search
    // winds down.
    m_stop->setVisible(runner.isSearching && !runner.stopRequested);
    // Only the waiting phases move with the clock; the others follow the counts.
    if (runner.phase == SemanticSearchPhase::loadingModel || runner.phase == SemanticSearchPhase::starting)
        m_timeline->start();
    else
        m_timeline->stop();
    // Needed in every phase: with the timer stopped, no tick would bring the bar its new value.
    redrawBar();
}

void SemanticSearchStripStatus::redrawBar()
{
    // The clock is passed in seconds with its fraction kept: 1500 ms becomes 1.5.
    setProgressFraction(*m_bar, m_state.progressFraction(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
}

SemanticSearchOutcomeStatus::SemanticSearchOutcomeStatus(double textScale, SemanticSearchTab tab,
                                                         std::function<void(SemanticSearchTab)> onDismiss,
                                                         QWidget* parent)
    : QWidget(parent)
    , m_tab(tab)
{
    setAccessibleName(QStringLiteral("Search message"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_symbol = makeSymbolLabel(QStringLiteral("info.circle"), this);
    m_message = new LineLimitedLabel(2, this);
    m_message->setFont(scaledFont(TextStyle::callout, textScale));
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the search message"), this);
    m_dismiss->setToolTip(QStringLiteral("Dismisses this search message."));
    layout->addWidget(m_symbol);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_dismiss);
    connect(m_dismiss, &QPushButton::clicked, this, [this, onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss(m_tab);
    });
    // An explicit hide also keeps the row from appearing along with its parent; setState() shows
    // it once this tab has a message.
    setVisible(false);
}

void SemanticSearchOutcomeStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    setCalloutFont(textScale, {m_message, m_dismiss});
}

void SemanticSearchOutcomeStatus::setState(const SemanticSearchRunnerState& runner)
{
    const auto& outcome = m_tab == SemanticSearchTab::browse ? runner.browseOutcome : runner.galleryOutcome;
    setVisible(outcome.has_value());
    if (!outcome)
        return;
    const QString symbol = outcome->isProblem ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("info.circle");
    // Object name, spoken name and glyph change together, as makeSymbolLabel() first set them;
    // otherwise a screen reader would announce the former meaning.
    m_symbol->setObjectName(symbol);
    m_symbol->setAccessibleName(symbolSpokenName(symbol));
    m_symbol->setText(symbolGlyph(symbol));
    m_message->setText(QString::fromStdString(outcome->message));
    m_message->setAccessibleName(m_message->text());
}

}  // namespace ovelmere
