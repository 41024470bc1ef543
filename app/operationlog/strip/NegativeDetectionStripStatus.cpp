/*
 * Shows a film-negative detection run while it works and, in a second widget, the summary once it
 * has ended. Free functions turn the state into a line of text, a bar fraction or a symbol name,
 * and the widgets just display the results. The running item is updated through setState, whereas
 * the summary is fixed when its widget is built.
 */
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

std::string negativeDetectionProgressText(const NegativeDetectionState& n)
{
    const int64_t total = std::max<int64_t>(n.totalCandidateCount, 0);
    // The count is kept between 0 and the total, so 120 checked of 100 reads "100 of 100".
    const int64_t done = std::min(total, std::max<int64_t>(n.checkedCount(), 0));
    const std::string p = formattedCount(done) + " of " + formattedCount(total);
    // Tested before the total, so a run that is stopping says so even when it has no candidates
    // yet.
    if (n.isCancelling)
        return "Stopping film-negative detection… finishing the photos in progress";
    if (n.totalCandidateCount < 1)
        return "Finding film negatives…";
    std::vector<std::string> held;
    if (n.holdsFaceIndexPaused)
        held.push_back("face indexing");
    if (n.holdsSearchIndexPaused)
        held.push_back("the search index");
    // Passes held back by this run are named when nothing pauses the run, or when the reason is
    // one of these two index passes. Any other reason falls through to the lines below. The
    // reasons are compared as exact text, so a changed wording at their source would silently pick
    // another line.
    if (!held.empty()
        && (!n.pausedFor || *n.pausedFor == "face recognition indexing" || *n.pausedFor == "the search index build")) {
        // With both held this gives "face indexing and the search index"; with one, just its name.
        std::string joined;
        for (const std::string& pass : held)
            joined += (joined.empty() ? "" : " and ") + pass;
        return "Finding film negatives… " + p + " · " + joined + " will resume afterwards";
    }
    // Needs its own sentence ahead of the general one, which would read "paused while an owed
    // search index build runs".
    if (n.pausedFor && *n.pausedFor == "an owed search index build")
        return "Film-negative detection is waiting for the search index to be built — " + p
             + " checked · it continues on its own afterwards";
    // The reason goes into the sentence as it is, so it has to read well between "while" and
    // "runs".
    if (n.pausedFor)
        return "Film-negative detection paused while " + *n.pausedFor + " runs — " + p + " checked · it continues on its own";
    std::string text = "Finding film negatives… " + p;
    if (n.detectedCount > 0)
        text += " · " + formattedCount(n.detectedCount) + " found";
    return text;
}

double negativeDetectionFraction(const NegativeDetectionState& n)
{
    if (n.totalCandidateCount < 1)
        return 0;
    // Capped at 1 because the checked count may exceed the total: 120 of 100 gives 1.0, not 1.2.
    return std::min(double(n.checkedCount()) / double(n.totalCandidateCount), 1.0);
}

NegativeDetectionStripStatus::NegativeDetectionStripStatus(double textScale, std::function<void()> onCancel,
                                                           QWidget* parent)
    : QWidget(parent)
    , m_onCancel(std::move(onCancel))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setAccessibleName(QStringLiteral("Film-negative detection progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_cancel = makeBorderlessButton(QStringLiteral("Cancel"), textScale, this);
    m_cancel->setToolTip(QStringLiteral("Stops film-negative detection. Photos already checked keep their results; a "
                                        "whole-catalog pass picks up where it stopped the next time it runs."));
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_cancel);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
}

void NegativeDetectionStripStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    m_text->setFont(scaledFont(TextStyle::callout, textScale));
    m_cancel->setFont(scaledFont(TextStyle::callout, textScale));
}

// The button changes here and not on the click, so Cancel stays enabled until a state with
// isCancelling arrives.
void NegativeDetectionStripStatus::setState(const NegativeDetectionState& detection)
{
    const QString text = QString::fromStdString(negativeDetectionProgressText(detection));
    m_text->setText(text);
    m_text->setAccessibleName(text);
    setAccessibleName(text);  // one element combining its children
    setProgressFraction(*m_bar, negativeDetectionFraction(detection));
    m_cancel->setEnabled(!detection.isCancelling);
}

// The order decides when several fields are set: a cancelled run that also has a failure message
// shows the triangle, and a notice outranks both.
std::string negativeDetectionSummarySymbol(const NegativeDetectionSummary& summary)
{
    if (summary.notice)
        return "clock";
    if (summary.failureMessage)
        return "exclamationmark.triangle";
    if (summary.wasCancelled)
        return "xmark.circle";
    return "checkmark.circle";
}

// The summary is read here and not kept, so another summary needs a new widget. Dismiss calls the
// callback and leaves removing the widget to it.
NegativeDetectionSummaryStatus::NegativeDetectionSummaryStatus(double textScale, const NegativeDetectionSummary& summary,
                                                               std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_symbol = makeSymbolLabel(QString::fromStdString(negativeDetectionSummarySymbol(summary)), this);
    m_message = makeCalloutLabel(textScale, this);
    m_message->setText(QString::fromStdString(summary.message));
    m_message->setWordWrap(true);
    m_message->setAccessibleName(m_message->text());
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the film-negative detection summary"), this);
    m_dismiss->setToolTip(QStringLiteral("Dismisses this film-negative detection summary."));
    layout->addWidget(m_symbol);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_dismiss);
    setAccessibleName(QStringLiteral("Film-negative detection summary"));
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
}

void NegativeDetectionSummaryStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    m_message->setFont(scaledFont(TextStyle::callout, textScale));
    m_dismiss->setFont(scaledFont(TextStyle::callout, textScale));
}

}  // namespace ovelmere
