/*
 * Turns the progress of long jobs into strip contents and draws them. The free functions are pure:
 * each reads a service's state and returns a bar kind, a fraction, a text and perhaps a button
 * title. The widget takes such a value through setContent and maps it onto a progress bar with a
 * range of 0 to 1000, a label and a button. Only the estimated bar moves between updates, driven
 * by a timer and a clock that setContent starts and stops. Button clicks are passed on as a
 * signal, so the widget itself cancels nothing.
 */
#include "app/gallery/panes/GalleryLongJobStrips.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/infrastructure/widgets/TextScale.h"

namespace ovelmere {

namespace {

QString fmt(int64_t count)
{
    return QString::fromStdString(formattedCount(count));
}

double cappedFraction(int64_t done, int64_t total)
{
    // A total below 1 means nothing to measure yet and gives an empty bar, which also avoids a
    // division by zero. Otherwise 3 of 4 gives 0.75, and 7 of 5 is held at 1.0.
    if (total < 1)
        return 0;
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

QString applePhotosPhaseText(ApplePhotosPhase phase)
{
    switch (phase) {
    case ApplePhotosPhase::preparing: return QStringLiteral("Reading Apple Photos…");
    case ApplePhotosPhase::removingSharedAlbumRecords: return QStringLiteral("Removing shared-album records…");
    case ApplePhotosPhase::liftingThumbnails: return QStringLiteral("Lifting thumbnails…");
    case ApplePhotosPhase::importingKeywords: return QStringLiteral("Importing keywords…");
    case ApplePhotosPhase::importingAlbums: return QStringLiteral("Importing albums…");
    default: return QStringLiteral("Importing Apple Photos…");
    }
}

QString lightroomPhaseText(LightroomPhase phase)
{
    switch (phase) {
    case LightroomPhase::importingKeywords: return QStringLiteral("Importing Lightroom keywords...");
    case LightroomPhase::importingCollections: return QStringLiteral("Importing Lightroom collections...");
    case LightroomPhase::importingSmartCollections: return QStringLiteral("Converting Lightroom smart collections...");
    case LightroomPhase::liftingPreviews: return QStringLiteral("Lifting Lightroom previews...");
    case LightroomPhase::cataloguingSidecars: return QStringLiteral("Cataloging RAW+JPEG sidecars...");
    default: return QStringLiteral("Importing Lightroom...");
    }
}

bool groupingStageRuns(SimilarGroupingStage stage)
{
    // Idle and complete are left out: cancelling outside the grouping phase then reads as
    // cancelling the culling run, not as stopping the grouping.
    return stage == SimilarGroupingStage::loadingCandidates || stage == SimilarGroupingStage::buildingFeatureprints ||
           stage == SimilarGroupingStage::comparing || stage == SimilarGroupingStage::writing;
}

QString groupingBase(const CullingState& state)
{
    return state.isCancelling ? QStringLiteral("Stopping similar-photo grouping")
                              : QStringLiteral("Grouping similar photos");
}

}  // namespace

LongJobStripContent applePhotosImportStrip(const ApplePhotosImportState& state)
{
    // No button title is set, so setContent hides the button, and the bar kind stays at its
    // default, a fraction.
    return {.fraction = cappedFraction(state.processed, state.total),
            .text = applePhotosPhaseText(state.phase) + QLatin1Char(' ') + fmt(state.processed) +
                    QStringLiteral(" of ") + fmt(state.total)};
}

LongJobStripContent lightroomImportStrip(const LightroomImportState& state)
{
    return {.fraction = cappedFraction(state.processed, state.total),
            .text = lightroomPhaseText(state.phase) + QLatin1Char(' ') + fmt(state.processed) + QStringLiteral(" of ") +
                    fmt(state.total)};
}

QString similarGroupingComparisonText(const CullingState& state)
{
    // The total is raised to the count when it lags behind, so 12 comparisons against a total of
    // 10 read "12 of 12". The text serves the writing stage too, which keeps the last comparison
    // counts on screen.
    QString text = groupingBase(state) + QStringLiteral("… comparing ") + fmt(state.similarComparisonCount) +
                   QStringLiteral(" of ") + fmt(std::max(state.similarComparisonCount, state.similarComparisonTotal));
    if (state.similarGroupMemberCount >= 1)
        text += QStringLiteral(" · ") + fmt(state.similarGroupMemberCount) + QStringLiteral(" stack records");
    return text;
}

QString intelligentCullingStripText(const CullingState& state)
{
    // A cancelled run still counts as grouping while a grouping stage is active, whatever the
    // phase says, so the text reads "Stopping similar-photo grouping" with that stage's counts.
    const bool grouping = state.phase == CullingPhase::groupingSimilarPhotos ||
                          (state.isCancelling && groupingStageRuns(state.similarGroupingStage));
    if (grouping) {
        const QString base = groupingBase(state);
        switch (state.similarGroupingStage) {
        case SimilarGroupingStage::idle:
            // No stage has begun, so the line falls back to the number of photos analyzed: the
            // candidate total if known, else the processed count.
            return base + QStringLiteral("… ") +
                   fmt(state.totalCandidateCount >= 1 ? state.totalCandidateCount : state.processedCount()) +
                   QStringLiteral(" analyzed");
        case SimilarGroupingStage::loadingCandidates: return base + QStringLiteral("… loading candidates");
        case SimilarGroupingStage::buildingFeatureprints:
            return base + QStringLiteral("… featureprints ") + fmt(state.similarFeaturePrintCount) +
                   QStringLiteral(" of ") + fmt(std::max(state.similarFeaturePrintCount, state.similarCandidateCount));
        case SimilarGroupingStage::comparing:
        case SimilarGroupingStage::writing: return similarGroupingComparisonText(state);
        case SimilarGroupingStage::complete:
            return base + QStringLiteral("… wrote ") + fmt(state.similarGroupMemberCount) +
                   QStringLiteral(" stack records");
        }
    }
    // Reached only when no grouping text was returned, so this covers cancelling during the
    // analysis itself.
    if (state.isCancelling)
        return QStringLiteral("Cancelling Intelligent Culling... finishing current checkpoint");
    const int64_t processed = state.processedCount();
    // Before the first chunk is finished a count would stay at 0, so the chunk's size is shown
    // instead: with a chunk of 50 the line ends in "starting first 50". Once anything is
    // processed, the counts below take over.
    if (processed == 0 && state.currentChunkCount >= 1)
        return QStringLiteral("Running Intelligent Culling… starting first ") + fmt(state.currentChunkCount);
    // Here the processed count is capped, not the total raised: 120 processed of 100 candidates
    // reads "100 of 100". Without a total the bare count is shown.
    QString counted = state.totalCandidateCount >= 1
                          ? fmt(std::min(processed, state.totalCandidateCount)) + QStringLiteral(" of ") +
                                fmt(state.totalCandidateCount)
                          : fmt(processed);
    QString text = QStringLiteral("Running Intelligent Culling… ") + counted + QStringLiteral(" processed");
    if (state.skippedCount >= 1)
        text += QStringLiteral(" · ") + fmt(state.skippedCount) + QStringLiteral(" skipped");
    return text;
}

LongJobStripContent intelligentCullingStrip(const CullingState& state)
{
    LongJobStripContent content{.text = intelligentCullingStripText(state),
                                .buttonTitle = state.isCancelling ? QStringLiteral("Stop Now") : QStringLiteral("Cancel")};
    if (state.phase == CullingPhase::groupingSimilarPhotos) {
        // The grouping phase may have no fraction to give. The spinner then stands in for the bar,
        // and the 0 stored beside it is not drawn.
        const std::optional<double> fraction = state.progressFraction();
        content.bar = fraction ? LongJobStripContent::Bar::fraction : LongJobStripContent::Bar::spinner;
        content.fraction = fraction.value_or(0);
    } else {
        content.fraction = cappedFraction(state.processedCount(), state.totalCandidateCount);
    }
    return content;
}

QString faceIndexStripText(const FaceIndexState& state, int64_t embeddedFaces)
{
    if (state.totalFaces < 1)
        return QStringLiteral("Finding faces to index…");
    // Only the processed count is capped at the total; the embedded count is shown as passed in.
    return QStringLiteral("Building face recognition index… ") + fmt(std::min(state.processedFaces, state.totalFaces)) +
           QStringLiteral(" of ") + fmt(state.totalFaces) + QStringLiteral(" faces processed · ") + fmt(embeddedFaces) +
           QStringLiteral(" embedded");
}

LongJobStripContent faceIndexStrip(const FaceIndexState& state, int64_t embeddedFaces)
{
    // Tests the same limit as faceIndexStripText, so the bar leaves its estimate in the same
    // update in which the text changes from finding faces to counting them.
    return {.bar = state.totalFaces < 1 ? LongJobStripContent::Bar::estimated : LongJobStripContent::Bar::fraction,
            .fraction = cappedFraction(state.processedFaces, state.totalFaces),
            .text = faceIndexStripText(state, embeddedFaces),
            .buttonTitle = QStringLiteral("Cancel"),
            .buttonHelp = QStringLiteral("Stops building the face recognition index. Faces already indexed are kept, "
                                         "and the rest is indexed the next time it runs.")};
}

LongJobStripContent materializeStrip(const MaterializeProgress& progress, bool applePhotosDownload)
{
    // Not capped: the bar and the counts show what the service reports.
    const double fraction =
        progress.totalCount >= 1 ? double(progress.processedCount) / double(progress.totalCount) : 0;
    return {.fraction = fraction,
            .text = (applePhotosDownload ? QStringLiteral("Downloading from iCloud… ") : QStringLiteral("Materializing… ")) +
                    fmt(progress.processedCount) + QStringLiteral(" of ") + fmt(progress.totalCount),
            .buttonTitle = QStringLiteral("Cancel")};
}

LongJobStripContent exportStrip(const CopyProgressState& progress, bool resized)
{
    // Caps the shown count at the total, so 12 of 10 reads "10 of 10"; the max below keeps a
    // negative count from showing and gives 0.
    const int64_t shown = std::min(progress.processedFiles, progress.totalFiles);
    return {.fraction = cappedFraction(progress.processedFiles, progress.totalFiles),
            .text = (resized ? QStringLiteral("Exporting resized copies… ") : QStringLiteral("Zipping… ")) +
                    fmt(std::max<int64_t>(shown, 0)) + QStringLiteral(" of ") + fmt(progress.totalFiles),
            .buttonTitle = QStringLiteral("Cancel")};
}

namespace {

constexpr double kEstimatedSeconds = 10;

int scaledWidth(double points, double scale)
{
    // Rounds to the nearest pixel instead of cutting off: 180 points at a scale of 1.25 give 225.
    return static_cast<int>(std::lround(points * scale));
}

}  // namespace

GalleryLongJobStrip::GalleryLongJobStrip(double textScale, QWidget* parent, LongJobStripLook look)
    : QWidget(parent)
    , m_look(look)
    , m_textScale(textScale)
    , m_estimateTimer(new QTimer(this))
    , m_bar(new QProgressBar(this))
    , m_text(new QLabel(this))
    , m_button(new QPushButton(this))
{
    setObjectName(QStringLiteral("galleryLongJobStrip"));
    // Passing the widget installs the layout at once. setTextScale below reads it through
    // layout(), so the row must exist before that call.
    auto* row = new QHBoxLayout(this);
    if (m_look.margins)
        row->setContentsMargins(*m_look.margins);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Progress"));
    m_button->setFlat(m_look.borderlessButton);
    setTextScale(textScale);
    m_estimateTimer->setInterval(100);
    connect(m_estimateTimer, &QTimer::timeout, this, &GalleryLongJobStrip::showEstimate);
    row->addWidget(m_bar);
    // The stretch of 1 gives the text the width left over by the fixed-width bar and the button.
    row->addWidget(m_text, 1);
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &GalleryLongJobStrip::buttonClicked);
}

void GalleryLongJobStrip::setTextScale(double textScale)
{
    // Stored first because barWidth reads the member, not the argument; set later, the bar would
    // keep the width of the previous scale.
    m_textScale = textScale;
    layout()->setSpacing(scaledWidth(m_look.spacing, textScale));
    m_bar->setFixedWidth(barWidth());
    const QFont callout = scaledFont(TextStyle::callout, textScale);
    m_text->setFont(callout);
    m_button->setFont(callout);
}

void GalleryLongJobStrip::setContent(const LongJobStripContent& content)
{
    // Must be set before the width is taken, since barWidth narrows the bar for a spinner and
    // widens it again afterwards.
    m_spinner = content.bar == LongJobStripContent::Bar::spinner;
    m_bar->setFixedWidth(barWidth());
    if (content.bar == LongJobStripContent::Bar::estimated) {
        // The clock starts only when it is not already running, so repeated estimated updates
        // continue the same fill instead of jumping back to zero.
        if (!m_estimateClock.isValid())
            m_estimateClock.start();
        m_bar->setRange(0, 1000);
        // Draws the value at once, without waiting up to 100 ms for the first timer tick with an
        // old value on the bar.
        showEstimate();
        m_estimateTimer->start();
    } else {
        // Invalidating the clock makes a later estimate start from zero, and stopping the timer
        // keeps showEstimate from overwriting the real value set below.
        m_estimateClock.invalidate();
        m_estimateTimer->stop();
        if (content.bar == LongJobStripContent::Bar::fraction) {
            m_bar->setRange(0, 1000);
            // Clamped again because materializeStrip passes its fraction uncapped: 12 of 10
            // arrives as 1.2 and is drawn as a full 1000, while its text still shows the reported
            // counts.
            m_bar->setValue(static_cast<int>(std::lround(std::clamp(content.fraction, 0.0, 1.0) * 1000)));
        } else {
            // An equal minimum and maximum of 0 puts QProgressBar into its busy animation. Both
            // spinner and busy contents end here and differ only in width.
            m_bar->setRange(0, 0);  // no fraction known yet
        }
    }
    m_text->setText(content.text);
    m_text->setAccessibleName(content.text);
    setAccessibleName(content.text);
    m_button->setVisible(!content.buttonTitle.isEmpty());
    m_button->setText(content.buttonTitle);
    m_button->setAccessibleName(content.buttonTitle);
    m_button->setToolTip(content.buttonHelp);
}

int GalleryLongJobStrip::barWidth() const
{
    // The narrow 24 points apply only if the content is a spinner and the look allows one;
    // otherwise the look's full width stays, even without a fraction.
    return scaledWidth(m_spinner && m_look.spinnerWhenUnknown ? 24 : m_look.barWidth, m_textScale);
}

void GalleryLongJobStrip::showEstimate()
{
    // Fills to nine tenths over the estimate and waits there until real counts arrive.
    const double elapsed = m_estimateClock.isValid() ? m_estimateClock.elapsed() / 1000.0 : 0;
    // Example: 5 s give 0.45, drawn as 450 of 1000; from 10 s on the value stays at 0.9, drawn as
    // 900, so an estimate never looks finished.
    const double value = std::min(elapsed * 0.9 / kEstimatedSeconds, 0.9);
    m_bar->setValue(static_cast<int>(std::lround(value * 1000)));
}

QString GalleryLongJobStrip::text() const
{
    return m_text->text();
}

}  // namespace ovelmere
