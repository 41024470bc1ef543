/*
 * Turns the published state of culling, the search index and film-negative detection into strips
 * placed in the status stack. The constructor builds the strips once and puts them in their
 * places; from then on each change signal makes follow read a whole snapshot and decide what
 * shows. For each service a running pass wins over the summary or notice of an earlier one.
 * Buttons only call the supplied actions, so a strip goes away when the service publishes a new
 * state and not at the click itself.
 */
#include "app/browse/status/BrowseServiceStrips.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/browse/status/BrowseStatusStack.h"
#include "app/browse/status/CullingStatusLine.h"
#include "app/gallery/panes/GalleryLongJobStrips.h"
#include "app/gallery/panes/GalleryResultLines.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/processingstatus/ProcessingServiceStates.h"
#include "app/operationlog/processingstatus/ProcessingStatusSources.h"
#include "app/operationlog/strip/NegativeDetectionStripStatus.h"
#include "app/operationlog/strip/SearchIndexStripStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

namespace {

// Runs an action that may have been left unset; calling an empty std::function would throw
// std::bad_function_call.
void call(const std::function<void()>& action)
{
    if (action)
        action();
}

// The browse strips' frame: 12 at the sides and 6 above, items 10 apart, 190-point bars and
// bordered buttons; a grouping with no fraction yet runs the whole bar.
constexpr int kItemSpacing = 10;
const QMargins kStripMargins(12, 6, 12, 0);
const LongJobStripLook kCullingStripLook{
    .barWidth = 190, .spacing = kItemSpacing, .margins = kStripMargins, .spinnerWhenUnknown = false,
    .borderlessButton = false};

}  // namespace

BrowseServiceStrips::BrowseServiceStrips(BrowseStatusStack& stack, ProcessingStatusSources& sources, Actions actions,
                                         double textScale, QObject* parent)
    : QObject(parent)
    , m_stack(stack)
    , m_actions(std::move(actions))
    , m_textScale(textScale)
{
    m_culling = new GalleryLongJobStrip(textScale, nullptr, kCullingStripLook);
    m_culling->setAccessibleName(QStringLiteral("Intelligent Culling"));
    connect(m_culling, &GalleryLongJobStrip::buttonClicked, this, [this] { call(m_actions.stopCulling); });

    // The last pass's summary: its symbol, its line and a dismiss button.
    m_cullingSummary = new QWidget;
    auto* row = new QHBoxLayout(m_cullingSummary);
    row->setContentsMargins(kStripMargins);
    auto* symbol = new QLabel(m_cullingSummary);
    // No member holds this label; follow finds it again by this name to change its picture.
    symbol->setObjectName(QStringLiteral("cullingSummarySymbol"));
    m_cullingSummaryText = new QLabel(m_cullingSummary);
    m_cullingSummaryText->setWordWrap(true);
    styleCullingSummary();
    auto* dismiss = new QPushButton(m_cullingSummary);
    dismiss->setFlat(true);
    // The style's own close icon stands in where the icon theme has none of this name.
    dismiss->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                      dismiss->style()->standardIcon(QStyle::SP_DialogCloseButton)));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    connect(dismiss, &QPushButton::clicked, this, [this] { call(m_actions.dismissCullingSummary); });
    row->addWidget(symbol);
    // The stretch gives the wrapping text the spare width and keeps the dismiss button at the far
    // edge.
    row->addWidget(m_cullingSummaryText, 1);
    row->addWidget(dismiss);
    m_cullingSummary->hide();

    m_searchIndex = new SearchIndexStripStatus(textScale, [this] { call(m_actions.pauseSearchIndex); });
    // The slot holds a fixed place in the stack, so a notice made later still appears between the
    // search index and the negatives.
    m_searchFailureSlot = makeStripSlot();
    m_negatives = new NegativeDetectionStripStatus(textScale, [this] { call(m_actions.cancelNegativeDetection); });
    m_negativeSummarySlot = makeStripSlot();
    // Culling reports above the description-search strips; the search index and negatives below them.
    for (QWidget* strip : {static_cast<QWidget*>(m_culling), m_cullingSummary}) {
        // Hidden explicitly before it is inserted, because a layout shows a newly added child
        // unless it was hidden on purpose. The insertion also makes the stack the strip's parent,
        // and so its owner.
        strip->hide();
        // The stack moves its mark with each insertion, so the summary lands below the running
        // strip.
        stack.insertStripAfterJobStrips(strip);
    }
    for (QWidget* strip : {static_cast<QWidget*>(m_searchIndex), m_searchFailureSlot, static_cast<QWidget*>(m_negatives),
                           m_negativeSummarySlot}) {
        strip->hide();
        // Each strip goes in directly above the page row, which leaves them in the order of this
        // list.
        stack.addStripAbovePageRow(strip);
    }
    // With this object as context the connection ends when either side is destroyed. The stack and
    // the sources are not owned here.
    connect(&sources, &ProcessingStatusSources::changed, this, [this, &sources] { follow(sources.snapshot()); });
    // Shows a pass or a summary that was there before the signal was connected.
    follow(sources.snapshot());
}

void BrowseServiceStrips::setTextScale(double textScale)
{
    // Kept for the notices follow makes later; the culling summary, which lives on, is restyled at
    // once.
    m_textScale = textScale;
    styleCullingSummary();
}

void BrowseServiceStrips::styleCullingSummary()
{
    // Gap and font follow the scale, while the frame's margins stay as the constructor set them.
    m_cullingSummary->layout()->setSpacing(scaled(kItemSpacing, m_textScale));
    m_cullingSummaryText->setFont(scaledFont(TextStyle::callout, m_textScale));
}

// Runs on every change signal, whichever service it came from, and is also the first fill. A
// service with no state in the snapshot hides both its running strip and its summary.
void BrowseServiceStrips::follow(const ProcessingStatusSnapshot& snapshot)
{
    // Culling: the running pass, else its last summary.
    const bool analyzing = snapshot.culling && snapshot.culling->isAnalyzing;
    m_culling->setVisible(analyzing);
    if (analyzing) {
        LongJobStripContent content = intelligentCullingStrip(*snapshot.culling);
        // The shared content is kept except for its text, which gives way to the status line
        // worded for culling.
        content.text = cullingStatusLine(*snapshot.culling);
        m_culling->setContent(content);
    }
    // A new pass hides an earlier summary even if the snapshot still carries it. Otherwise the
    // summary stays until the service drops lastSummary.
    const bool summarised = !analyzing && snapshot.culling && snapshot.culling->lastSummary;
    m_cullingSummary->setVisible(summarised);
    if (summarised) {
        const CullingSummary& summary = *snapshot.culling->lastSummary;
        // The wording action gets the stage as an optional, so it has to cope with none. Without
        // that action the raw stage is used, or an empty text when the pass has no failure stage.
        const QString stage = m_actions.cullingStageText ? m_actions.cullingStageText(summary.failureStage)
                                                         : QString::fromStdString(summary.failureStage.value_or(""));
        const GalleryResultLine line = cullingSummaryCountsLine(summary, snapshot.culling->totalCandidateCount, stage);
        m_cullingSummaryText->setText(line.text);
        m_cullingSummaryText->setAccessibleName(line.text);
        auto* symbol = m_cullingSummary->findChild<QLabel*>(QStringLiteral("cullingSummarySymbol"));
        symbol->setPixmap(QIcon::fromTheme(line.symbol).pixmap(16, 16));
    }

    // The search index: the running build, else the notice of a failed one.
    const bool building = snapshot.search && snapshot.search->isBuilding;
    m_searchIndex->setVisible(building);
    if (building)
        m_searchIndex->setState(*snapshot.search);
    // While a build runs the earlier failure counts as none, so its notice is taken down.
    const std::optional<std::string> failure =
        !building && snapshot.search ? snapshot.search->lastFailureNotice : std::nullopt;
    // The notice is rebuilt only when its text differs, or each progress signal would replace the
    // widget and its button under the user's pointer. Going from a text to none is a difference
    // too and clears the slot.
    if (failure != m_shownFailure) {
        m_shownFailure = failure;
        fillStripSlot(m_searchFailureSlot, m_searchFailure,
                 failure ? new SearchIndexFailureStatus(m_textScale, *failure,
                                                        [this] { call(m_actions.dismissSearchIndexFailure); })
                         : nullptr);
    }

    // Film-negative detection: the running pass, else the summary of the last one.
    const bool detecting = snapshot.negatives && snapshot.negatives->isRunning;
    m_negatives->setVisible(detecting);
    if (detecting)
        m_negatives->setState(*snapshot.negatives);
    // Copied out of the snapshot, so the value can be kept for the comparison below after the
    // snapshot is gone.
    const std::optional<NegativeDetectionSummary> summary =
        !detecting && snapshot.negatives ? snapshot.negatives->lastSummary : std::nullopt;
    // Compared as a whole value, as with the failure notice: equal summaries keep their widget. At
    // the start both sides may be empty, and then nothing is built.
    if (summary != m_shownSummary) {
        m_shownSummary = summary;
        fillStripSlot(m_negativeSummarySlot, m_negativeSummary,
                 summary ? new NegativeDetectionSummaryStatus(m_textScale, *summary,
                                                              [this] { call(m_actions.dismissNegativeSummary); })
                         : nullptr);
    }
}

}  // namespace ovelmere
