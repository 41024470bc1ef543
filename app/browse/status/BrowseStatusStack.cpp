/*
 * Builds the column at the bottom of the browse tab: a divider, the footer, the job strips and the
 * page row, with places between them for strips added from outside. State comes in through
 * showState, and the user's choices go out as signals; neither page nor selection is changed here.
 * m_lastJobStrip and m_pageRow are the marks by which later strips find their place. Two size
 * pills are kept at the same size, and the row's width and the text scale choose which one shows.
 * A timer moves the estimated loading bar while a load lasts.
 */
#include "app/browse/status/BrowseStatusStack.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/browse/status/BrowseJobStrip.h"
#include "app/gallery/grid/GalleryBottomPillsLayout.h"
#include "app/gallery/grid/GalleryThumbnailSizePill.h"
#include "app/gallery/grid/PaginationPillView.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/launch/BeveledSizeSlider.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

namespace ovelmere {

namespace {

// The expected length of a load, in the same unit as the elapsed time it is passed with.
constexpr double kLoadingEstimateSeconds = 1.0;

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    return button;
}

}  // namespace

// The strips keep references to the jobs, so no entry may be null and the jobs have to outlive the
// strips' use of them. The strips stand in the order of the list.
BrowseStatusStack::BrowseStatusStack(const std::vector<BrowseJobProgress*>& jobs, double thumbnailSide,
                                     double textScale, QWidget* parent)
    : QWidget(parent)
    , m_textScale(textScale)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setObjectName(QStringLiteral("browseStatusStack"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    // The footer is the first mark, so that without jobs a strip inserted "after the job strips"
    // lands right under it.
    m_lastJobStrip = makeFooter();
    column->addWidget(m_lastJobStrip);
    for (BrowseJobProgress* job : jobs) {
        m_lastJobStrip = new BrowseJobStrip(*job, this, m_textScale);
        column->addWidget(m_lastJobStrip);
    }
    column->addWidget(makePageRow(thumbnailSide));
}

// The place is fixed, so a later strip goes above an earlier one: adding A and then B gives
// divider, footer, B, A. The mark of the last job strip is not moved.
void BrowseStatusStack::insertStripUnderFooter(QWidget* strip)
{
    // The divider and the footer come first.
    static_cast<QVBoxLayout*>(layout())->insertWidget(2, strip);
}

void BrowseStatusStack::insertStripAfterJobStrips(QWidget* strip)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // With divider 0, footer 1 and two job strips at 2 and 3, the new strip goes in at 4.
    column->insertWidget(column->indexOf(m_lastJobStrip) + 1, strip);
    // Moves the mark, so that the next strip goes below this one and calls keep their order.
    m_lastJobStrip = strip;
}

void BrowseStatusStack::addStripAbovePageRow(QWidget* strip)
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Inserting at the page row's own index pushes that row down, so the newest strip stands
    // nearest to it.
    column->insertWidget(column->indexOf(m_pageRow), strip);
}

QWidget* BrowseStatusStack::makeFooter()
{
    auto* footer = new QWidget(this);
    footer->setAccessibleName(QStringLiteral("Browse footer"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 6, 12, 0);
    row->setSpacing(8);
    m_countLabel = new QLabel(footer);
    m_loadingBar = makeProgressBar(0, true, footer);
    m_loadingBar->setAccessibleName(QStringLiteral("Loading"));
    m_loadingTimer = new QTimer(this);
    // Ten steps a second; the timer is only set up here, and showState starts and stops it.
    m_loadingTimer->setInterval(100);
    connect(m_loadingTimer, &QTimer::timeout, this, &BrowseStatusStack::refreshLoadingBar);
    m_loadingLabel = new QLabel(QStringLiteral("Loading\u2026"), footer);
    m_loadingLabel->setAccessibleName(m_loadingLabel->text());
    m_selectedLabel = new QLabel(footer);
    m_clearButton = smallButton(QStringLiteral("Clear"), footer);
    m_selectAllButton = smallButton(QStringLiteral("Select All"), footer);
    for (QLabel* label : {m_countLabel, m_loadingLabel, m_selectedLabel})
        label->setForegroundRole(QPalette::PlaceholderText);
    // Has to come after the bar, the labels and the buttons are made, since it uses them all
    // unchecked.
    applyFooterScale();
    row->addWidget(m_countLabel);
    row->addWidget(m_loadingBar);
    row->addWidget(m_loadingLabel);
    row->addStretch(1);
    row->addWidget(m_selectedLabel);
    row->addWidget(m_clearButton);
    row->addWidget(m_selectAllButton);
    connect(m_clearButton, &QPushButton::clicked, this, &BrowseStatusStack::clearRequested);
    connect(m_selectAllButton, &QPushButton::clicked, this, &BrowseStatusStack::selectAllRequested);
    return footer;
}

QWidget* BrowseStatusStack::makePageRow(double thumbnailSide)
{
    m_pageRow = new QWidget(this);
    m_pageRow->setAccessibleName(QStringLiteral("Page row"));
    // The row's width can change without any call to this class, so its resize events are watched
    // to choose the pill again.
    m_pageRow->installEventFilter(this);
    auto* row = new GalleryBottomPillsLayout(12 * m_textScale, 4 * m_textScale, true, m_pageRow);
    row->setContentsMargins(8, 0, 8, 0);
    // The wide pill and the compact one that stands in for it when the row is narrow; one shows.
    m_sizePills = new QWidget(m_pageRow);
    auto* pills = new QHBoxLayout(m_sizePills);
    pills->setContentsMargins(0, 0, 0, 0);
    const GalleryThumbnailSizePill::Range range = GalleryThumbnailSizePill::tableRange();
    m_wideSizePill = new GalleryThumbnailSizePill(false, m_textScale, m_sizePills, range);
    m_compactSizePill = new GalleryThumbnailSizePill(true, m_textScale, m_sizePills, range);
    m_compactSizePill->hide();
    pills->addWidget(m_wideSizePill);
    pills->addWidget(m_compactSizePill);
    for (GalleryThumbnailSizePill* pill : {m_wideSizePill, m_compactSizePill}) {
        // Set before the signal is connected, so the starting size is not reported as the user's
        // choice. The cast drops the fraction: 160.7 becomes 160.
        pill->setThumbnailSize(static_cast<int>(thumbnailSide));
        BeveledSizeSlider* slider = pill->slider();
        // Carries a new size over to the pill that is not in use, so a later switch between wide
        // and compact keeps it.
        connect(pill, &GalleryThumbnailSizePill::thumbnailSizeChanged, this, [this, pill, slider](int side) {
            GalleryThumbnailSizePill* other = pill == m_wideSizePill ? m_compactSizePill : m_wideSizePill;
            // The other slider is silenced while it takes the size, so that the copy does not come
            // back as another change.
            other->slider()->blockSignals(true);
            other->setThumbnailSize(side);
            other->slider()->blockSignals(false);
            // The drag flag tells the receiver whether further sizes may follow before
            // thumbnailDragEnded.
            emit thumbnailSideChosen(side, slider->isDragging());
        });
        connect(slider, &BeveledSizeSlider::dragEnded, this, &BrowseStatusStack::thumbnailDragEnded);
    }
    m_pagePill = new PaginationPillView(m_textScale, m_pageRow);
    connect(m_pagePill, &PaginationPillView::goTo, this, [this](int page) { emit pageRequested(page); });
    row->addWidget(m_sizePills);
    row->addWidget(m_pagePill);
    return m_pageRow;
}

void BrowseStatusStack::applyFooterScale()
{
    m_loadingBar->setFixedWidth(static_cast<int>(std::lround(120 * m_textScale)));
    const QFont callout = scaledFont(TextStyle::callout, m_textScale);
    for (QLabel* label : {m_countLabel, m_loadingLabel, m_selectedLabel})
        label->setFont(callout);
    for (QPushButton* button : {m_clearButton, m_selectAllButton})
        button->setFont(callout);
}

void BrowseStatusStack::setTextScale(double textScale)
{
    if (textScale == m_textScale)
        return;
    m_textScale = textScale;
    applyFooterScale();
    static_cast<GalleryBottomPillsLayout*>(m_pageRow->layout())->setGaps(12 * textScale, 4 * textScale);
    for (GalleryThumbnailSizePill* pill : {m_wideSizePill, m_compactSizePill})
        pill->setTextScale(textScale);
    m_pagePill->setTextScale(textScale);
    // Comes last because the choice rests on the pills' size hints, which the new scale changes
    // even when the row keeps its width.
    chooseSizePill();
}

bool BrowseStatusStack::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pageRow && event->type() == QEvent::Resize)
        chooseSizePill();
    // The resize is only observed; the base result lets the row handle it as usual.
    return QWidget::eventFilter(watched, event);
}

// With pills of 200 and 100 at scale 1 the need is 2 * (200 + 12) + 100 = 524. A row of 540 leaves
// 524 after the insets and fits; 539 does not.
bool BrowseStatusStack::wideSizePillFits(int rowWidth, int widePillWidth, int pagePillWidth, double textScale)
{
    // The wide row keeps the page pill centred: room for the size pill and the gap on both sides.
    const double gap = 12 * textScale;
    // The same side margin the page row has while thumbnails are shown.
    constexpr int inset = 8;
    return rowWidth - 2 * inset >= 2 * (widePillWidth + gap) + pagePillWidth;
}

void BrowseStatusStack::chooseSizePill()
{
    // The event filter is installed before the pills are made, so a resize in between has nothing
    // to choose from.
    if (!m_wideSizePill || !m_pagePill)
        return;
    const bool wide =
        wideSizePillFits(m_pageRow->width(), m_wideSizePill->sizeHint().width(), m_pagePill->sizeHint().width(),
                         m_textScale);
    // isHidden reads the pill's own flag, so this holds even while the row or the window is not on
    // screen, where isVisible would be false for both pills.
    if (wide == !m_wideSizePill->isHidden())
        return;
    m_wideSizePill->setVisible(wide);
    m_compactSizePill->setVisible(!wide);
    // The compact row no longer keeps the page pill centred.
    static_cast<GalleryBottomPillsLayout*>(m_pageRow->layout())->setKeepsPageCentered(wide);
}

BeveledSizeSlider* BrowseStatusStack::sizeSlider() const
{
    // The answer changes when the row switches pills, so ask again after a resize or a new scale
    // instead of keeping the pointer.
    return m_wideSizePill->isHidden() ? m_compactSizePill->slider() : m_wideSizePill->slider();
}

bool BrowseStatusStack::showsCompactSizePill() const
{
    return m_wideSizePill->isHidden();
}

// Sets both pills, so the hidden one is right when it takes over. Their sliders are silenced, as a
// size given from outside is no choice of the user's.
void BrowseStatusStack::setThumbnailSide(double side)
{
    for (GalleryThumbnailSizePill* pill : {m_wideSizePill, m_compactSizePill}) {
        pill->slider()->blockSignals(true);
        pill->setThumbnailSize(static_cast<int>(side));
        pill->slider()->blockSignals(false);
    }
}

// The clock is called unchecked, so it must not be empty. Start and elapsed time both come from
// it; changing it during a load would measure between two clocks.
void BrowseStatusStack::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void BrowseStatusStack::refreshLoadingBar()
{
    // A load begun 250 ms ago gives 0.25 seconds.
    const double elapsed = double(m_loadingStartedAt.msecsTo(m_clock())) / 1000.0;
    setProgressFraction(*m_loadingBar, estimatedProgressValue(elapsed, kLoadingEstimateSeconds, false));
}

QString BrowseStatusStack::countText() const
{
    return m_countLabel->text();
}

void BrowseStatusStack::showState(const State& state)
{
    m_currentPage = state.currentPage;
    m_countLabel->setText(QLocale().toString(static_cast<qulonglong>(state.totalCount)) + QStringLiteral(" images"));
    m_countLabel->setAccessibleName(m_countLabel->text());
    // Only the step into loading notes the start; a state shown again during the same load would
    // otherwise throw the bar back. It needs the old m_isLoading, so it stands before the
    // assignment.
    if (state.isLoading && !m_isLoading)
        m_loadingStartedAt = m_clock();
    m_isLoading = state.isLoading;
    // Done at once, so the bar does not show the last load's value until the first tick.
    refreshLoadingBar();
    // A running timer is left alone: restarting it would put off its tick, and states arriving
    // faster than every 100 ms would hold the bar still.
    if (!m_isLoading)
        m_loadingTimer->stop();
    else if (!m_loadingTimer->isActive())
        m_loadingTimer->start();
    m_loadingBar->setVisible(state.isLoading);
    m_loadingLabel->setVisible(state.isLoading);
    const bool anySelected = state.selectedCount > 0;
    m_selectedLabel->setText(QLocale().toString(static_cast<qulonglong>(state.selectedCount)) +
                             QStringLiteral(" selected"));
    m_selectedLabel->setAccessibleName(m_selectedLabel->text());
    m_selectedLabel->setVisible(anySelected);
    m_clearButton->setVisible(anySelected);
    m_selectAllButton->setEnabled(state.totalCount > 0);
    m_pagePill->setPages(static_cast<int>(state.currentPage), static_cast<int>(state.totalPages));
    // Hides the holder and not the pills, whose own hidden flags go on telling chooseSizePill and
    // sizeSlider which one was chosen.
    m_sizePills->setVisible(state.showThumbnails);
    // Without thumbnails the page pill stands alone, without the row's inset.
    m_pageRow->layout()->setContentsMargins(state.showThumbnails ? 8 : 0, 0, state.showThumbnails ? 8 : 0, 0);
}

}  // namespace ovelmere
