/*
 * Draws the import dialog from a content struct that is computed afresh from the coordinator at
 * every redraw. The constructor builds the fixed widgets once; after that the coordinator's
 * changed signal and, while the estimated bar is running, a 100 ms timer both lead to refresh(),
 * which fills and shows or hides them. Summary rows and smart-collection rows are created
 * dynamically, so the last drawn texts are kept and the rows are rebuilt only when these differ.
 * Done and Escape both end in finish(), which closes the dialog only when no import is active.
 */
#include "app/lightroom/LightroomImportSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/TextScale.h"
#include "app/lightroom/LightroomImportCoordinator.h"
#include "app/lightroom/LightroomImportSheetContent.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"

namespace ovelmere {

namespace {

// Reading a catalog: the bar fills to 90 % over these seconds, then waits for the count.
constexpr double kReadingEstimateSeconds = 3;

// Word wrap is on for every label made here; a caller that wants one line per entry turns it off
// again, as the smart-collection rows do.
QLabel* label(QWidget* parent, const QString& accessibleName, TextStyle style)
{
    auto* made = new QLabel(parent);
    made->setWordWrap(true);
    made->setTextFormat(Qt::PlainText);  // catalog and collection names are shown as written
    made->setAccessibleName(accessibleName);
    made->setFont(scaledFont(style));
    return made;
}

// The grey of texts that explain rather than report.
void makeSecondary(QLabel* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
}

// A summary symbol drawn as text, so that it shows without an icon theme, and what it says aloud.
struct SummarySymbol {
    const char* name;
    const char* glyph;
    const char* spoken;
};

// The names are the keys that the sheet content puts into summarySymbols. A key without an entry
// here gives a row with an empty symbol column.
constexpr SummarySymbol kSummarySymbols[] = {
    {"exclamationmark.triangle", "\u26A0", "Warning"},
    {"photo", "\u25A3", "Photos"},
    {"film", "\u25B6", "Videos"},
    {"tag", "\u2691", "Keywords"},
    {"rectangle.stack", "\u2750", "Collections"},
    {"bolt.square", "\u26A1", "Previews"},
    {"info.circle", "\u24D8", "Information"},
    {"photo.on.rectangle", "\u29C9", "Sidecars"},
    {"line.3.horizontal.decrease.circle", "\u2261", "Smart collections"},
};

// An unknown or empty name leaves the label without text, but it still gets its fixed width, so
// the text beside it stays aligned with the other rows.
QLabel* symbolLabel(const QString& name, QWidget* parent)
{
    auto* made = new QLabel(parent);
    made->setObjectName(name);
    made->setFont(scaledFont(TextStyle::callout));  // as tall as the line beside it
    for (const SummarySymbol& symbol : kSummarySymbols)
        if (name == QLatin1String(symbol.name)) {
            // The glyphs lie outside Latin-1 and need UTF-8 decoding; the names and spoken words
            // are plain ASCII.
            made->setText(QString::fromUtf8(symbol.glyph));
            made->setAccessibleName(QString::fromLatin1(symbol.spoken));
        }
    made->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The width comes from the font height, not from the glyph, so all symbols form one column: a
    // height of 16 gives 20 for each.
    made->setFixedWidth(made->fontMetrics().height() + 4);
    return made;
}

}  // namespace

// The coordinator is held by reference and must outlive the sheet. The closing refresh() uses
// nearly every widget, so it has to stay after all of them are created.
LightroomImportSheet::LightroomImportSheet(LightroomImportCoordinator& coordinator, QWidget* parent)
    : QDialog(parent)
    , m_coordinator(coordinator)
{
    setWindowModality(Qt::WindowModal);
    setAccessibleName(QStringLiteral("Lightroom import"));
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    m_title = label(this, QStringLiteral("Title"), TextStyle::headline);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_step = label(this, QStringLiteral("Step"), TextStyle::callout);
    makeSecondary(m_step);
    // Both bars, estimated and counted, in the shared progress green.
    m_bar = makeProgressBar(0, true, this);
    m_bar->setAccessibleName(QStringLiteral("Import progress"));
    m_count = label(this, QStringLiteral("Count"), TextStyle::caption);
    m_count->setFont(monospacedDigitFont(m_count->font()));  // a climbing count does not shift
    makeSecondary(m_count);
    m_message = label(this, QStringLiteral("Message"), TextStyle::callout);
    m_summary = new QWidget(this);
    m_summary->setAccessibleName(QStringLiteral("Summary"));
    auto* summaryLayout = new QVBoxLayout(m_summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(6);
    m_summaryRows = new QVBoxLayout;
    m_summaryRows->setSpacing(6);
    summaryLayout->addLayout(m_summaryRows);
    // The smart collections, a row each 3 points apart, scroll inside at most 150 points with
    // their scroll bar always shown.
    m_smartCollections = new QWidget;
    m_smartCollections->setAccessibleName(QStringLiteral("Smart collections"));
    m_smartCollectionRows = new QVBoxLayout(m_smartCollections);
    m_smartCollectionRows->setContentsMargins(0, 0, 0, 0);
    m_smartCollectionRows->setSpacing(3);
    m_smartCollectionRows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_smartCollectionsArea = new QScrollArea(m_summary);
    m_smartCollectionsArea->setAccessibleName(QStringLiteral("Smart collections"));
    // The scroll area takes ownership of the list widget, which is why that was created without a
    // parent. QScrollArea wants the widget's layout in place before this call.
    m_smartCollectionsArea->setWidget(m_smartCollections);
    m_smartCollectionsArea->setWidgetResizable(true);
    m_smartCollectionsArea->setFrameShape(QFrame::NoFrame);
    m_smartCollectionsArea->setMaximumHeight(150);
    m_smartCollectionsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    summaryLayout->addWidget(m_smartCollectionsArea);
    // While the import runs: the step, the bar and the count, 8 points apart.
    m_progress = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_step, m_bar, m_count})
        progressLayout->addWidget(widget);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_title, m_progress, m_message, m_summary})
        layout->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setAccessibleName(QStringLiteral("Done"));
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
    connect(m_done, &QPushButton::clicked, this, &LightroomImportSheet::finish);
    // The estimate moves with time alone, without any signal from the coordinator, so it needs its
    // own redraws. The timer is only created here; refresh() starts and stops it.
    m_estimateTicks = new QTimer(this);
    m_estimateTicks->setInterval(100);
    connect(m_estimateTicks, &QTimer::timeout, this, &LightroomImportSheet::refresh);
    connect(&m_coordinator, &LightroomImportCoordinator::changed, this, &LightroomImportSheet::refresh);
    refresh();
}

// Can be called at any time and repeatedly. The content is taken once per call, so all widgets
// show the same moment.
void LightroomImportSheet::refresh()
{
    const LightroomImportSheetContent content = lightroomImportSheetContent(m_coordinator);
    m_title->setText(content.title);
    m_step->setText(content.stepLabel);
    m_step->setVisible(!content.stepLabel.isEmpty());
    m_bar->setVisible(content.showsEstimatedBar || content.showsProgressBar);
    if (content.showsEstimatedBar) {
        // The clock is started only once; restarting it at each redraw would keep the elapsed time
        // near 0 and the bar would not advance.
        if (!m_estimateStarted.isValid())
            m_estimateStarted.start();
        const double elapsed = static_cast<double>(m_estimateStarted.elapsed()) / 1000.0;
        // QProgressBar counts in whole numbers, so fractions are scaled to thousandths: 0.4567
        // becomes 456. A value outside the range is ignored by the bar.
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(
            estimatedProgressValue(elapsed, kReadingEstimateSeconds, content.estimatedBarComplete) * 1000));
    } else if (content.showsProgressBar) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(static_cast<int>(content.progressFraction * 1000));
    }
    if (content.showsEstimatedBar && !content.estimatedBarComplete) {
        // Starting a running QTimer begins its interval anew, so changes arriving faster than
        // every 100 ms would keep putting off the tick.
        if (!m_estimateTicks->isActive())
            m_estimateTicks->start();
    } else {
        m_estimateTicks->stop();
    }
    m_count->setText(content.countLine);
    m_count->setVisible(!content.countLine.isEmpty());
    m_message->setText(content.message);
    // The empty style sheet takes the error colour away again when a later message is not an
    // error.
    m_message->setStyleSheet(content.messageIsError ? QStringLiteral("color: #ff6b6b;") : QString());
    m_message->setVisible(!content.message.isEmpty());
    showSummary(content.summaryLines, content.summarySymbols, content.smartCollectionLine);
    m_summary->setVisible(!content.summaryLines.isEmpty());
    // Hides the whole block once none of its parts has anything to show, so that it takes no space
    // above the outcome.
    m_progress->setVisible(!content.stepLabel.isEmpty() || content.showsEstimatedBar || content.showsProgressBar ||
                           !content.countLine.isEmpty());
    if (content.smartCollectionRows != m_shownSmartCollectionRows) {
        m_shownSmartCollectionRows = content.smartCollectionRows;
        // takeAt() only detaches the item from the layout. The label still belongs to
        // m_smartCollections and would stay visible there, so both are deleted.
        while (QLayoutItem* item = m_smartCollectionRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& text : content.smartCollectionRows) {
            QLabel* row = label(m_smartCollections, QStringLiteral("Smart collection"), TextStyle::caption);
            makeSecondary(row);
            row->setWordWrap(false);
            row->setText(text);
            m_smartCollectionRows->addWidget(row);
        }
    }
    m_smartCollectionsArea->setVisible(!content.smartCollectionRows.isEmpty());
    m_done->setVisible(content.showsDone);
}

void LightroomImportSheet::showSummary(const QStringList& lines, const QStringList& symbols, int dividerBefore)
{
    // Lines, symbols and divider position are joined into one list as the comparison key: 5 lines
    // with 5 symbols give 11 entries. A change in any of them rebuilds all rows.
    QStringList shown = lines;
    shown << symbols << QString::number(dividerBefore);
    if (shown == m_shownSummary)
        return;
    m_shownSummary = shown;
    while (QLayoutItem* item = m_summaryRows->takeAt(0)) {
        // An item is either a row layout or the divider. Deleting a layout leaves its widgets
        // alive as children of m_summary, so the row's parts are deleted first; for a row,
        // item->widget() is null and its delete does nothing.
        if (QLayout* row = item->layout())
            while (QLayoutItem* part = row->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // With dividerBefore 4 the divider lands between the fourth and fifth row; -1 matches no
        // index and draws none.
        if (i == dividerBefore) {
            auto* divider = new QFrame(m_summary);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setForegroundRole(QPalette::Mid);
            divider->setAccessibleName(QStringLiteral("Divider"));
            m_summaryRows->addWidget(divider);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbolLabel(i < symbols.size() ? symbols[i] : QString(), m_summary));
        QLabel* text = label(m_summary, QStringLiteral("Summary line"), TextStyle::callout);
        text->setText(lines[i]);
        row->addWidget(text, 1);
        m_summaryRows->addLayout(row);
    }
}

// QDialog also calls this when the window is closed by its frame. Returning without hiding the
// dialog makes Qt ignore that close.
void LightroomImportSheet::reject()
{
    if (m_coordinator.isImportActive())
        return;  // Escape does nothing while the import is busy
    finish();
}

void LightroomImportSheet::finish()
{
    // Checked again now: the import may have become active since the button was drawn.
    if (m_coordinator.isImportActive())
        return;
    // The phase is set before accept() emits the dialog's closing signals. Escape ends here too,
    // so both ways out give the Accepted result.
    m_coordinator.setPhase({LightroomImportPhaseKind::idle});
    QDialog::accept();
}

}  // namespace ovelmere
