/*
 * Shows the search index in three widgets: a progress item, a failure notice and a one-line note.
 * Free functions turn a SearchIndexState into text or a fraction, and the setState methods put the
 * result on screen. The progress item swaps between a counted bar and an estimated one, for the
 * phases in which it shows no counts; m_estimate and m_estimatePhase are set and cleared together
 * for that. The failure notice takes its message once, at construction.
 */
#include "app/operationlog/strip/SearchIndexStripStatus.h"

#include <algorithm>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "app/infrastructure/widgets/LineLimitedLabel.h"
#include "app/infrastructure/widgets/TextScale.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/operationlog/strip/StripItemStyle.h"

namespace ovelmere {

// The order of the tests is the order of precedence: cancelling hides the phase, and the finding
// and loading phases hide a pause. Counts appear in the last two texts, held within 0 and the
// total, so 250 of 200 reads as 200 of 200.
std::string searchIndexProgressText(const SearchIndexState& s)
{
    const int64_t total = std::max<int64_t>(s.totalCount, 0);
    const int64_t done = std::min(total, std::max<int64_t>(s.processedCount, 0));
    const std::string p = formattedCount(done) + " of " + formattedCount(total);
    if (s.isCancelling)
        return "Pausing the search index… finishing the photos in progress";
    if (s.phase == SearchIndexPhase::finding)
        return "Finding photos to index…";
    if (s.phase == SearchIndexPhase::loadingModel)
        return "Loading the search model…";
    if (s.pausedFor)
        return "Search index paused while " + *s.pausedFor + " runs — " + p + " · it continues on its own";
    return "Building search index… " + p;
}

double searchIndexFraction(const SearchIndexState& s)
{
    if (s.totalCount < 1)
        return 0;
    // The cap keeps the bar in range when more photos are processed than were counted: 50 of 200
    // gives 0.25, 250 of 200 gives 1.
    return std::min(double(std::max<int64_t>(s.processedCount, 0)) / double(s.totalCount), 1.0);
}

std::optional<std::string> semanticIndexNoteText(const SearchIndexState& s)
{
    // A known count wins over the flags below: 1 gives "1 photo not indexed yet", 2 gives "2
    // photos not indexed yet".
    if (const auto count = s.notIndexedCount())
        return formattedCount(*count) + (*count == 1 ? " photo" : " photos") + " not indexed yet";
    if (s.isBuilding) {
        if (s.phase == SearchIndexPhase::finding || s.phase == SearchIndexPhase::loadingModel)
            return "some photos not indexed yet";
        // Comes before the isIndexOwed test, so a build in any other phase without a count shows
        // no note, even when an index is owed.
        return std::nullopt;
    }
    if (s.isIndexOwed)
        return "some photos not indexed yet";
    return std::nullopt;
}

SearchIndexStripStatus::SearchIndexStripStatus(double textScale, std::function<void()> onPause, QWidget* parent)
    : QWidget(parent)
    , m_textScale(textScale)
    , m_onPause(std::move(onPause))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(12, textScale));
    m_bar = makeProgressBar(scaled(180, textScale), true, this);
    m_bar->setToolTip(QStringLiteral("Photos checked so far out of the photos the search index still needed."));
    m_bar->setAccessibleName(QStringLiteral("Search index progress"));
    m_text = makeCalloutLabel(textScale, this);
    m_pause = new StripPauseButton(
        QStringLiteral("Pause"), QStringLiteral("Pause building the search index"), QString(),
        QStringLiteral("Pauses building the search index. Photos already indexed are kept, and the rest is indexed the "
                       "next time it runs — at the next launch, or from File ▸ Build Search Index."),
        textScale, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    layout->addWidget(m_pause);
    connect(m_pause, &QPushButton::clicked, this, [this] {
        if (m_onPause)
            m_onPause();
    });
}

void SearchIndexStripStatus::setState(const SearchIndexState& search)
{
    const bool estimated = search.phase == SearchIndexPhase::finding || search.phase == SearchIndexPhase::loadingModel;
    // An estimate belongs to one phase. Going from finding to loadingModel deletes the old bar and
    // lets the next block make a new one, while a repeated state of the same phase keeps the
    // running bar instead of starting it over.
    if (!estimated || m_estimatePhase != search.phase) {
        delete m_estimate;
        m_estimatePhase.reset();
    }
    if (estimated && !m_estimate) {
        const bool finding = search.phase == SearchIndexPhase::finding;
        auto* estimate = new EstimatedProgressStatus(QString(), finding ? 10.0 : 6.0, Qt::Horizontal,
                                                     scaled(180, m_textScale), 0, QDateTime::currentDateTimeUtc(), this);
        estimate->setToolTip(finding ? QStringLiteral("Finding the photos that still need a search-index entry.")
                                     : QStringLiteral("Loading the search model and checking that it works on this "
                                                      "computer."));
        estimate->setAccessibleName(QStringLiteral("Estimated progress"));
        // Position 0 puts the estimate where the counted bar stands, which is hidden meanwhile.
        static_cast<QHBoxLayout*>(layout())->insertWidget(0, estimate);
        // A child made after its parent is on screen stays hidden until it is shown explicitly.
        estimate->show();
        m_estimate = estimate;
        m_estimatePhase = search.phase;
    }
    m_bar->setVisible(!estimated);
    // The hidden bar is kept up to date too, so it has the right value when the estimate goes
    // away.
    setProgressFraction(*m_bar, searchIndexFraction(search));
    const QString text = QString::fromStdString(searchIndexProgressText(search));
    m_text->setText(text);
    m_text->setAccessibleName(text);
    setAccessibleName(text);
    // A pause already under way cannot be asked for a second time; the button comes back with the
    // next state that is not cancelling.
    m_pause->setEnabled(!search.isCancelling);
}

void SearchIndexStripStatus::setTextScale(double textScale)
{
    m_textScale = textScale;  // for the estimate of a later phase
    layout()->setSpacing(scaled(12, textScale));
    m_bar->setFixedWidth(scaled(180, textScale));
    // A running estimate is resized in place, since a new one would count from the current time
    // again.
    if (m_estimate)
        m_estimate->bar()->setFixedWidth(scaled(180, textScale));
    setCalloutFont(textScale, {m_text});
    m_pause->setTextScale(textScale);
}

SearchIndexFailureStatus::SearchIndexFailureStatus(double textScale, const std::string& message,
                                                   std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(scaled(8, textScale));
    m_text = new LineLimitedLabel(2, this);
    m_text->setFont(scaledFont(TextStyle::callout, textScale));
    m_text->setText(QString::fromStdString(message) + QStringLiteral(" · check View ▸ Logging"));
    m_text->setAccessibleName(m_text->text());
    m_dismiss = makeDismissButton(textScale, QStringLiteral("Dismiss the search index notice"), this);
    m_dismiss->setToolTip(QStringLiteral("Dismisses this search index notice. The details stay in View ▸ Logging."));
    layout->addWidget(makeSymbolLabel(QStringLiteral("exclamationmark.triangle"), this));
    layout->addWidget(m_text, 1);
    layout->addWidget(m_dismiss);
    setAccessibleName(QStringLiteral("Search index notice"));
    // The click just runs the callback. The notice neither hides nor deletes itself here, so
    // taking it off the screen is up to the callback's owner.
    connect(m_dismiss, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
}

void SearchIndexFailureStatus::setTextScale(double textScale)
{
    layout()->setSpacing(scaled(8, textScale));
    // The dismiss button is passed along with the text so that both keep the same callout size.
    setCalloutFont(textScale, {m_text, m_dismiss});
}

SemanticIndexNote::SemanticIndexNote(double textScale, QWidget* parent)
    : LineLimitedLabel(1, parent)
{
    setFont(scaledFont(TextStyle::body, textScale));
    setForegroundRole(QPalette::PlaceholderText);
    // Stays out of sight until setState has a note to show.
    hide();
}

void SemanticIndexNote::setTextScale(double textScale)
{
    setFont(scaledFont(TextStyle::body, textScale));
}

void SemanticIndexNote::setState(const SearchIndexState& search)
{
    const auto note = semanticIndexNoteText(search);
    setText(note ? QString::fromStdString(*note) : QString());
    // Reads the label's text back, so it has to follow setText. Without a note both are empty and
    // the label is hidden.
    setAccessibleName(text());
    setVisible(note.has_value());
}

}  // namespace ovelmere
