/*
 * Shows the state of a run in a strip that follows the sheet model. Each changed signal runs
 * refresh, which reads the whole state again and either hides the strip or updates its widgets.
 * The buttons act on m_runID, the run that refresh last saw. The estimated bar is the one part
 * that lives across refreshes with a clock of its own, so it is replaced only when its label
 * changes.
 */
#include "app/wholemachine/sheet/WholeMachineProgressStrip.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/wholemachine/sheet/WholeMachineSheetModel.h"
#include "app/wholemachine/sheet/WholeMachineSheetPalette.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

namespace ovelmere {

namespace {

namespace P = WholeMachineSheetPalette;
constexpr int kFinishedDetailLines = 3;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The first `lines` lines the label would show at its width, with an ellipsis when cut.
QString firstLines(const QString& text, const QFontMetrics& metrics, int width, int lines)
{
    // Wraps greedily, one line per pass: fits holds the last word end that is still within the
    // width. If only "alpha be" of "alpha beta" fits, fits stays at 5, the line is "alpha" and
    // "beta" is left for the next pass. Text left after the last pass brings the ellipsis.
    QString shown;
    QString rest = text;
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        int fits = 0;
        for (int end = 1; end <= rest.size(); ++end) {
            // Tested before the width, so a line break ends the line without being measured;
            // trimmed() then drops it.
            if (rest[end - 1] == QLatin1Char('\n')) {
                fits = end;
                break;
            }
            if (metrics.horizontalAdvance(rest.left(end)) > width)
                break;
            if (end == rest.size() || rest[end] == QLatin1Char(' '))
                fits = end;
        }
        if (fits == 0)
            fits = rest.size();
        shown += (line ? QStringLiteral("\n") : QString()) + rest.left(fits).trimmed();
        rest = rest.mid(fits).trimmed();
    }
    return rest.isEmpty() ? shown : shown + QStringLiteral("\u2026");
}

}  // namespace

// The model is held by reference and must outlive the strip.
WholeMachineProgressStrip::WholeMachineProgressStrip(WholeMachineSheetModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("wholeMachineProgressStrip"));
    setAccessibleName(QStringLiteral("Scan Everything progress"));
    P::applyDarkPalette(this, P::kCard);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 8, 16, 8);
    m_column->setSpacing(4);
    auto* first = new QHBoxLayout;
    m_label = new QLabel(this);
    m_label->setAccessibleName(QStringLiteral("Scan Everything stage"));
    first->addWidget(m_label);
    first->addStretch(1);
    m_report = new QPushButton(QStringLiteral("Details"), this);
    m_report->setAccessibleName(QStringLiteral("Details"));
    m_stop = new QPushButton(QStringLiteral("Stop"), this);
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    first->addWidget(m_report);
    first->addWidget(m_stop);
    m_column->addLayout(first);
    m_detail = new QLabel(this);
    m_detail->setWordWrap(true);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAccessibleName(QStringLiteral("Scan Everything details"));
    m_column->addWidget(m_detail);
    m_bar = makeProgressBar(0, true, this);
    // Lifting both width limits lets the bar stretch with the column, whatever width it was made
    // with.
    m_bar->setMinimumWidth(0);
    m_bar->setMaximumWidth(QWIDGETSIZE_MAX);
    m_bar->setAccessibleName(QStringLiteral("Scan Everything progress bar"));
    m_column->addWidget(m_bar);
    // The run ID is read at the click, not at the connection, so both buttons go to the run shown
    // last.
    connect(m_report, &QPushButton::clicked, this, [this] { m_model.requestPresentation(m_runID, true); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.stopRun(m_runID); });
    connect(&m_model, &WholeMachineSheetModel::changed, this, &WholeMachineProgressStrip::refresh);
    // The signal reports only later changes, so the first state is read here; an idle model leaves
    // the strip hidden.
    refresh();
}

WholeMachineProgressStrip* WholeMachineProgressStrip::placeAtFoot(QMainWindow& window, WholeMachineSheetModel& model)
{
    // Taking the widget out first hands it over alive; setCentralWidget would otherwise delete it
    // when the column replaces it. The layout then makes the column its parent, and the stretch of
    // 1 gives it the height that the strip does not need. A window without content gets the strip
    // alone.
    QWidget* content = window.takeCentralWidget();
    auto* column = new QWidget(&window);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content, 1);
    auto* strip = new WholeMachineProgressStrip(model, column);
    layout->addWidget(strip);
    window.setCentralWidget(column);
    return strip;
}

QString WholeMachineProgressStrip::phaseLabel() const
{
    return m_label->text();
}

QString WholeMachineProgressStrip::detailText() const
{
    return m_detail->text();
}

void WholeMachineProgressStrip::refresh()
{
    const WholeMachineSheetState state = m_model.state();
    m_runID = state.runID;
    if (state.phase == DrivesPhase::idle) {
        // An estimated bar shown again later starts its own clock afresh.
        delete m_estimated;
        m_estimated = nullptr;
        // If the old label stayed, the same estimate after an idle phase would compare equal below
        // and no bar would be built.
        m_estimateLabel.clear();
        hide();
        return;
    }
    const double scale = wholeMachineTextScale(state.textSizePreference);
    m_label->setText(q(wholeMachineStripPhaseLabel(state)));
    P::styleLabel(m_label, P::TextStyle::callout, scale, P::kPrimary, P::kCard);
    // Bold is applied to the font the label has after styling, so this must follow styleLabel.
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);

    const QString title = q(wholeMachineStripReportButtonTitle(state));
    m_report->setText(title);
    m_report->setAccessibleName(title);
    const bool stopping = wholeMachineStripIsStopping(state);
    m_stop->setVisible(wholeMachineStripShowsStop(state));
    m_stop->setText(stopping ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop"));
    m_stop->setAccessibleName(m_stop->text());
    // The button can stay visible but disabled: once a stop is under way, and while imports are
    // being finalized.
    m_stop->setEnabled(!stopping && !state.isFinalizingImports);

    // Styling comes before the text because the cut below measures with the label's font.
    P::styleLabel(m_detail, P::TextStyle::caption, scale, P::kSecondary, P::kCard);
    const QString detail = q(wholeMachineStripDetailText(state));
    // The floor of 200 keeps a label that has no real width yet from being cut against almost
    // nothing.
    const int width = std::max(200, m_detail->width());
    // Only a finished run's detail is cut to kFinishedDetailLines; the tooltip keeps all of it in
    // every phase.
    m_detail->setText(state.phase == DrivesPhase::finished
                          ? firstLines(detail, m_detail->fontMetrics(), width, kFinishedDetailLines)
                          : detail);
    m_detail->setToolTip(detail);

    const auto value = wholeMachineStripProgressValue(state);
    m_bar->setVisible(value.has_value());
    if (value)
        setProgressFraction(*m_bar, *value);
    const auto estimate = wholeMachineStripEstimateLabel(state);
    const QString estimateLabel = estimate ? q(*estimate) : QString();
    // Refreshes that bring the same label leave the bar alone, so its start time holds and the
    // estimate goes on. A different label starts a new bar from now, and a missing estimate, seen
    // as an empty label, just removes the old one.
    if (estimateLabel != m_estimateLabel) {
        delete m_estimated;
        m_estimated = nullptr;
        if (estimate) {
            auto* estimated = new EstimatedProgressStatus(estimateLabel, 10, Qt::Vertical, 0, 8,
                                                          QDateTime::currentDateTime(), this);
            estimated->setAccessibleName(estimateLabel);
            estimated->placeLabelFirst();
            m_estimated = estimated;
            m_column->addWidget(m_estimated);
        }
        m_estimateLabel = estimateLabel;
    }
    // Undoes the hide() of an earlier idle phase.
    show();
}

}  // namespace ovelmere
