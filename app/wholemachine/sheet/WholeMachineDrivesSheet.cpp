/*
 * Draws the Scan Everything sheet from the model's state: when the model signals a change, refresh
 * builds a new scrolled body and a new footer instead of editing the old ones. m_shown keeps the
 * state last drawn, which lets refresh skip an equal state and notice a new run or the end of
 * work. The run buttons remember the run ID they were built for and pass it on or compare it when
 * pressed. After a start the sheet may ask whether to minimize; m_startWindowChoice and then
 * m_pendingMinimizeRunID carry the answer to questionClosed, which ends the presentation and
 * minimizes the main window.
 */
#include "app/wholemachine/sheet/WholeMachineDrivesSheet.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/launch/DialogButtonStyles.h"
#include "app/wholemachine/sheet/WholeMachineReportActions.h"
#include "app/wholemachine/sheet/WholeMachineRoundedPanel.h"
#include "app/wholemachine/sheet/WholeMachineSheetBodies.h"
#include "app/wholemachine/sheet/WholeMachineSheetModel.h"
#include "app/wholemachine/sheet/WholeMachineSheetPalette.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

namespace ovelmere {

namespace {

namespace P = WholeMachineSheetPalette;
using Phase = DrivesPhase;
namespace Bodies = WholeMachineSheetBodies;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The title is also the accessible name and the text that button() searches for, so a new wording
// changes all three.
QPushButton* makeButton(const QString& title, bool primary, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    if (primary)
        applyPrimaryDialogButtonStyle(*button);
    else
        applyCancelDialogButtonStyle(*button);
    button->setAccessibleName(title);
    return button;
}

QLabel* note(const std::string& text, const QColor& colour, double scale, QWidget* parent)
{
    auto* label = new QLabel(q(text), parent);
    label->setWordWrap(true);
    // Left to itself, QLabel guesses the format, and text from the state that looks like HTML
    // would be drawn as markup instead of as written.
    label->setTextFormat(Qt::PlainText);
    P::styleLabel(label, P::TextStyle::caption, scale, colour, P::kCard);
    label->setAccessibleName(q(text));
    return label;
}

// The phases in which runButtons offers Hide. Idle, choosing, done, finished and failed wait for
// the user and are not among them.
bool isWorking(Phase phase)
{
    return phase == Phase::loading || phase == Phase::granting || phase == Phase::discovering ||
           phase == Phase::importingLibraries || phase == Phase::ingesting;
}

}  // namespace

// The model is held by reference and must outlive the sheet. The scroll area takes all spare
// height, so the title and footer stay in place while the body scrolls. The margins set here, 16
// around the card and 20 inside it, are counted again in rebuildFooter and must change together
// with it.
WholeMachineDrivesSheet::WholeMachineDrivesSheet(WholeMachineSheetModel& model, std::function<QWidget*()> mainWindow,
                                                 std::function<void(QWidget*)> minimize, QWidget* parent)
    : QWidget(parent), m_model(model), m_mainWindow(std::move(mainWindow)), m_minimize(std::move(minimize))
{
    setObjectName(QStringLiteral("wholeMachineDrivesSheet"));
    setAccessibleName(QStringLiteral("Scan Everything sheet"));
    setMinimumSize(420, 260);
    P::applyDarkPalette(this, P::kWindow);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* card = new WholeMachineRoundedPanel(P::kCard, 12, this);
    card->setObjectName(QStringLiteral("wholeMachineCard"));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_title = new QLabel(card);
    column->addWidget(m_title);
    m_scroll = new QScrollArea(card);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there from the start keeps the text width the same for short and long bodies,
    // so wrapped lines do not shift when the content grows.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setAccessibleName(QStringLiteral("Scan Everything details"));
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);
    auto* line = new QFrame(card);
    line->setFixedHeight(1);
    // The line is a plain frame one pixel high, seen only through its background; without the fill
    // the divider colour would not be painted.
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, P::kDivider);
    line->setPalette(linePalette);
    column->addWidget(line);
    m_footer = new QWidget(card);
    m_footerLayout = new QVBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(0, 0, 0, 0);
    m_footerLayout->setSpacing(8);
    column->addWidget(m_footer);
    connect(&m_model, &WholeMachineSheetModel::changed, this, &WholeMachineDrivesSheet::refresh);
    // The signal reports later changes only, so the first drawing is done by hand, once the title,
    // scroll area and footer exist.
    refresh();
}

// Reads the label, so it gives the title on screen, which is that of the state last drawn.
QString WholeMachineDrivesSheet::phaseTitle() const
{
    return m_title->text();
}

// The box deletes itself when closed, and the guarded pointer then gives null, so a caller must
// check the result.
QMessageBox* WholeMachineDrivesSheet::minimizeQuestion() const
{
    return m_question.data();
}

// isVisibleTo asks whether the button would show if the sheet did, so buttons are found even while
// the sheet is hidden. It also passes over old footer buttons that rebuildFooter has hidden but
// that are not deleted yet. With equal titles the first match is returned, and null when there is
// none.
QPushButton* WholeMachineDrivesSheet::button(const QString& title) const
{
    for (QPushButton* candidate : findChildren<QPushButton*>())
        if (candidate->text() == title && candidate->isVisibleTo(this))
            return candidate;
    return nullptr;
}

// The order matters: first the questions and answers of an ended run are dropped, then the parts
// are rebuilt, and only after that is the scroll position set. m_shown is replaced late, because
// the comparisons before it need the old state.
void WholeMachineDrivesSheet::refresh()
{
    const WholeMachineSheetState state = m_model.state();
    // An equal state leaves the widgets alone; rebuilding them would take away the keyboard focus
    // and interrupt a button being pressed.
    if (m_shown && *m_shown == state)
        return;
    const bool runChanged = m_shown && m_shown->runID != state.runID;
    const bool busyEnded = m_shown && m_shown->isBusy && !state.isBusy;
    if (runChanged) {
        // An answer or open question that already names the new run is kept; only one that belongs
        // to another run is dropped.
        if (m_startWindowChoice && *m_startWindowChoice != state.runID)
            m_startWindowChoice.reset();
        if (m_pendingMinimizeRunID && *m_pendingMinimizeRunID != state.runID)
            m_pendingMinimizeRunID.reset();
    }
    // Minimizing makes sense only while work is going on, so the end of the work clears both
    // values, whichever run they name.
    if (busyEnded) {
        m_pendingMinimizeRunID.reset();
        m_startWindowChoice.reset();
    }
    // The choice is already empty here, so the finished handler that reject() sets off at once
    // cannot store a run to minimize for.
    if (m_question && !m_startWindowChoice)
        m_question->reject();  // the question belongs to a run that is over or gone

    const double scale = wholeMachineTextScale(state.textSizePreference);
    QFont base = P::font(P::TextStyle::body, scale);
    setFont(base);
    m_title->setText(q(wholeMachinePhaseTitle(state)));
    P::styleLabel(m_title, P::TextStyle::headline, scale, P::kPrimary, P::kCard);
    // Going from discovering to done puts the view at the top, and so does leaving done. A change
    // within one phase, such as new progress while ingesting, keeps the place the user had
    // scrolled to.
    const bool enteredOrLeftDone = !m_shown || ((m_shown->phase == Phase::done) != (state.phase == Phase::done));
    // Read before rebuildBody, which swaps the scrolled widget and with it the range of the bar.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    rebuildBody(state);
    rebuildFooter(state);
    m_shown = state;
    // The size must be settled before the position is set: setValue cuts its argument to the bar's
    // present range, and a range that is still too short would lose the old place.
    m_scroll->widget()->adjustSize();
    m_scroll->verticalScrollBar()->setValue(enteredOrLeftDone ? 0 : scrolled);  // the report opens at its top
}

void WholeMachineDrivesSheet::rebuildBody(const WholeMachineSheetState& state)
{
    const double scale = wholeMachineTextScale(state.textSizePreference);
    // Made without a parent; setWidget at the end hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The notes about a saved scan stand above the body in every phase but finished.
    if (state.phase != Phase::finished) {
        if (!state.savedScanDescription.empty())
            layout->addWidget(note(state.savedScanDescription, P::kPrimary, scale, content));
        if (!state.savedReceiptSummary.empty())
            layout->addWidget(note(state.savedReceiptSummary, P::kPrimary, scale, content));
    }
    if (state.phase != Phase::ingesting)
        m_model.forgetActivityLine(Bodies::kStreamingEstimateKey);  // shown anew, it starts afresh
    QWidget* body = nullptr;
    // Idle shares the loading body. A phase without a case would leave body null, and the check
    // after the switch then adds nothing.
    switch (state.phase) {
    case Phase::idle:
    case Phase::loading: body = Bodies::loading(scale, content); break;
    case Phase::choosing: body = Bodies::choosing(state, m_model, scale, content); break;
    case Phase::granting: body = Bodies::granting(state, scale, content); break;
    case Phase::discovering: body = Bodies::discovering(state, scale, content); break;
    case Phase::done: body = Bodies::review(state, m_model, scale, content); break;
    case Phase::importingLibraries: body = Bodies::libraryImport(state, scale, content); break;
    case Phase::ingesting: body = Bodies::addingPhotos(state, m_model, scale, content); break;
    case Phase::finished: body = Bodies::finished(state, scale, content); break;
    case Phase::failed: body = Bodies::failure(state, scale, content); break;
    }
    if (body)
        layout->addWidget(body);
    if (state.reportKind != WholeMachineReportKind::none)
        layout->addWidget(note("This report is also kept in View \u25b8 Logging, so you can come back to it later without "
                               "saving anything.",
                               P::kMuted, scale, content));
    // Takes up the spare height when the body is shorter than the view, so the content stays at
    // the top instead of being spread out.
    layout->addStretch(1);
    // setWidget would delete the previous content at once, and this rebuild may have been started
    // by a signal from a widget inside it. Taking the content out first and deleting it later lets
    // that signal finish.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
}

// Builds up to three things from top to bottom: the catalog row, the report actions and the run
// buttons. The last two share a line if the width allows. resizeEvent calls this as well, so it
// must work from the passed state alone and be repeatable.
void WholeMachineDrivesSheet::rebuildFooter(const WholeMachineSheetState& state)
{
    // Later: a rebuild can come from inside a signal of one of these buttons.
    while (QLayoutItem* item = m_footerLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Frees only the layout's entry; the widget it held is deleted separately, once control is
        // back in the event loop.
        delete item;
    }
    const double scale = wholeMachineTextScale(state.textSizePreference);
    const auto visible = wholeMachineVisibleCandidates(state);
    if ((state.phase == Phase::choosing || state.phase == Phase::done) && !visible.empty()) {
        auto* row = new QWidget(m_footer);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(note(wholeMachineCatalogueSummaryText(state), P::kPrimary, scale, row), 1);
        // With candidates listed but none eligible there is nothing to choose, so the button says
        // View. The click is the same in both cases.
        const bool anyEligible = std::any_of(visible.begin(), visible.end(), [](const auto& c) { return c.isEligible; });
        QPushButton* scroll = makeButton(anyEligible ? QStringLiteral("Choose Catalogs") : QStringLiteral("View Catalogs"),
                                         false, row);
        connect(scroll, &QPushButton::clicked, this, &WholeMachineDrivesSheet::scrollToLibrarySelection);
        layout->addWidget(scroll);
        m_footerLayout->addWidget(row);
        // Widgets added to a parent already on screen stay hidden until something shows them, and
        // until then button() would pass over them. The same goes for the other show calls here.
        row->show();
    }
    QWidget* buttons = runButtons(state);
    if (state.reportKind == WholeMachineReportKind::none) {
        m_footerLayout->addWidget(buttons);
        buttons->show();
        return;
    }
    // One line when it fits, long labels before short ones; else the actions above the buttons.
    // The footer's width is the sheet's less the card's outer and inner margins.
    const int available = std::max(0, width() - 2 * 16 - 2 * 20);
    QWidget* actions = reportActions(state, false);
    if (actions->sizeHint().width() + buttons->sizeHint().width() + 16 > available) {
        // This row was built a moment ago and none of its signals can be running, so it is deleted
        // directly. Left alone, it would remain a child of the footer outside any layout.
        delete actions;
        actions = reportActions(state, true);
    }
    // Say 528 is available and the buttons need 300. Long actions of 340 make 656, so the short
    // ones are built; at 200 they make 516 and fit on one line, at 230 they make 546 and go above
    // the buttons.
    if (actions->sizeHint().width() + buttons->sizeHint().width() + 16 > available) {
        m_footerLayout->addWidget(actions);
        m_footerLayout->addWidget(buttons);
        actions->show();
        buttons->show();
        return;
    }
    auto* line = new QWidget(m_footer);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both rows were made as children of the footer. Moved under line, they are deleted with it at
    // the next rebuild, which only goes through the widgets in the footer's layout.
    actions->setParent(line);
    buttons->setParent(line);
    layout->addWidget(actions);
    layout->addWidget(buttons, 1);
    m_footerLayout->addWidget(line);
    line->show();
}

// A change of height alone rebuilds nothing, and without a report the footer has no arrangement
// that depends on the width. The footer is drawn from m_shown, so it matches the body on screen
// even if the model has moved on.
void WholeMachineDrivesSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The report actions' arrangement depends on the width.
    if (m_shown && m_shown->reportKind != WholeMachineReportKind::none && event->size().width() != event->oldSize().width())
        rebuildFooter(*m_shown);
}

QWidget* WholeMachineDrivesSheet::reportActions(const WholeMachineSheetState& state, bool shortLabels)
{
    auto* row = new QWidget(m_footer);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const WholeMachineReportKind kind = state.reportKind;
    // The click handlers keep their own copy of the text and kind, so they act on the report that
    // was shown when the row was built, and the state reference need not last.
    const std::string text = state.wholeReportText;
    QPushButton* copy = makeButton(shortLabels ? QStringLiteral("Copy") : QStringLiteral("Copy Report"), false, row);
    copy->setToolTip(QStringLiteral("Copy the WHOLE report, every drive and every line, not just the part you can see, so "
                                    "you can paste it into an email or a note."));
    connect(copy, &QPushButton::clicked, this, [text] { WholeMachineReportActions::copy(text); });
    QPushButton* save = makeButton(shortLabels ? QStringLiteral("Save\u2026") : QStringLiteral("Save Report\u2026"), false, row);
    save->setToolTip(QStringLiteral("Save the whole report as a plain text file you can keep, send, or open in any editor."));
    connect(save, &QPushButton::clicked, this, [this, kind, text] { WholeMachineReportActions::save(this, kind, text); });
    QPushButton* print = makeButton(QStringLiteral("Print\u2026"), false, row);
    print->setToolTip(QStringLiteral("Print the whole report."));
    connect(print, &QPushButton::clicked, this, [this, kind, text] { WholeMachineReportActions::print(this, kind, text); });
    layout->addWidget(copy);
    layout->addWidget(save);
    layout->addWidget(print);
    return row;
}

// Adds the buttons from left to right: saved scan, new scan, hide, then those of the phase. It
// also binds the keys: escape remembers the button that the Escape key presses and stays null
// where a phase has none. During follow-up work the buttons of the phase are left out.
QWidget* WholeMachineDrivesSheet::runButtons(const WholeMachineSheetState& state)
{
    auto* row = new QWidget(m_footer);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    // A copy, since the click handlers run long after the passed state may be gone.
    const std::string runID = state.runID;
    const Phase phase = state.phase;
    const bool followUp = state.isProcessingFollowUp;
    QPushButton* escape = nullptr;

    if (state.canResumeSavedScan) {
        QPushButton* saved = makeButton(QStringLiteral("Saved Scan"), false, row);
        saved->setToolTip(q(state.savedScanDescription));
        auto* menu = new QMenu(saved);
        QAction* resume = menu->addAction(QStringLiteral("Resume Saved Scan"));
        // The model's resume and retry calls take no run ID, so the handler compares it here; a
        // menu left open from a previous run then does nothing. The other buttons hand the ID to
        // the model.
        connect(resume, &QAction::triggered, this, [this, runID] {
            if (m_model.state().runID == runID)
                m_model.resumeSavedScan();
        });
        QAction* retry = menu->addAction(QStringLiteral("Retry Failed Saved Files"));
        // Retry needs both a saved worklist and at least one file marked to try again; otherwise
        // the entry is shown but disabled.
        retry->setEnabled(state.hasSavedWorklist && state.savedRetryableFileCount >= 1);
        connect(retry, &QAction::triggered, this, [this, runID] {
            if (m_model.state().runID == runID)
                m_model.retryFailedSavedFiles();
        });
        saved->setMenu(menu);
        layout->addWidget(saved);
    }
    if (!followUp && (phase == Phase::done || phase == Phase::finished || phase == Phase::failed)) {
        QPushButton* fresh = makeButton(QStringLiteral("New Scan"), false, row);
        fresh->setEnabled(state.canStartNewScan);
        connect(fresh, &QPushButton::clicked, this, [this, runID] { m_model.startNewScan(runID); });
        layout->addWidget(fresh);
    }
    // A finished phase with follow-up work still running gets Hide, but neither New Scan nor Close
    // Results.
    if (isWorking(phase) || followUp) {
        QPushButton* hide = makeButton(QStringLiteral("Hide"), false, row);
        hide->setToolTip(QStringLiteral("Hide the window while processing continues."));
        connect(hide, &QPushButton::clicked, this, [this, runID] { m_model.endPresentation(runID); });
        layout->addWidget(hide);
    }
    if (!followUp) {
        // This helper and the two after it capture by reference, which works only because they are
        // called before the function returns. The click handlers inside them capture this and the
        // run ID by value.
        const auto close = [&](const QString& title, bool primary) {
            QPushButton* button = makeButton(title, primary, row);
            connect(button, &QPushButton::clicked, this, [this, runID] { m_model.endPresentation(runID); });
            layout->addWidget(button);
            return button;
        };
        const auto go = [&] {
            QPushButton* button = makeButton(QStringLiteral("Go"), true, row);
            button->setDefault(true);
            button->setToolTip(q(wholeMachineGoHelpText(state)));
            connect(button, &QPushButton::clicked, this, [this, runID] { startRun(runID); });
            layout->addWidget(button);
            return button;
        };
        const auto stop = [&](const QString& tooltip) {
            const bool stopping = wholeMachineStopRequested(state);
            QPushButton* button = makeButton(stopping ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop"), false, row);
            // A stop can be asked for once: after that the button reads Stopping and is disabled.
            // It is disabled as well while imports are being finalized, when it keeps the title
            // Stop.
            button->setEnabled(!stopping && !state.isFinalizingImports);
            button->setToolTip(tooltip);
            connect(button, &QPushButton::clicked, this, [this, runID] { m_model.stopRun(runID); });
            layout->addWidget(button);
            return button;
        };
        switch (phase) {
        case Phase::idle:
        case Phase::failed: escape = close(QStringLiteral("Close"), false); break;
        // Loading and granting offer only Hide, and the Escape key has no button to press.
        case Phase::loading:
        case Phase::granting: break;
        case Phase::choosing: {
            QPushButton* cancel = makeButton(QStringLiteral("Cancel"), false, row);
            connect(cancel, &QPushButton::clicked, this, [this, runID] { m_model.cancelChoosing(runID); });
            layout->addWidget(cancel);
            escape = cancel;
            go()->setEnabled(wholeMachineCanStartScan(state));
            break;
        }
        case Phase::discovering:
            escape = stop(QStringLiteral("Stop scanning and keep saved progress. Resume Saved Scan continues the run."));
            break;
        case Phase::done:
            // With work to add, Go is enabled only if the prepared access matches the present
            // library selection. With nothing to add, Close Results becomes the default button in
            // place of Go.
            if (state.hasWorkToAdd) {
                escape = close(QStringLiteral("Close"), false);
                go()->setEnabled(state.libraries.preparedAccessMatchesSelection);
            } else {
                close(QStringLiteral("Close Results"), true)->setDefault(true);
            }
            break;
        case Phase::importingLibraries:
            escape = stop(QStringLiteral(
                "Stop importing. The library being read stops within a few thousand photos; everything already imported "
                "is kept, and any library that stopped part-way starts again from the beginning next time."));
            break;
        case Phase::ingesting: escape = stop(q(wholeMachineAddingStopHelpText(state))); break;
        case Phase::finished: close(QStringLiteral("Close Results"), true)->setDefault(true); break;
        }
    }
    if (escape) {
        // The shortcut belongs to the row and goes with it at the next rebuild. It works wherever
        // the focus is in the window. click() does nothing on a disabled button, so Escape has no
        // effect while a stop is under way.
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), row);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, escape, &QPushButton::click);
    }
    // Return presses the row's default button (Go, or Close Results), as a dialog's would.
    for (QPushButton* button : row->findChildren<QPushButton*>())
        if (button->isDefault())
            for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
                // Return and the keypad's Enter are separate keys in Qt, so each gets its own
                // shortcut.
                auto* shortcut = new QShortcut(QKeySequence(key), row);
                shortcut->setContext(Qt::WindowShortcut);
                connect(shortcut, &QShortcut::activated, button, [button] {
                    if (button->isEnabled())
                        button->click();
                });
            }
    return row;
}

// Starts the run only if the model still shows the run whose Go button was pressed. The state is
// read again after the start, because the start may have changed it, and the question is asked
// only when the started run is the current one and is busy.
void WholeMachineDrivesSheet::startRun(const std::string& runID)
{
    if (m_model.state().runID != runID)
        return;
    const std::optional<std::string> started = m_model.startAcceptedRun();
    if (!started)
        return;
    const WholeMachineSheetState state = m_model.state();
    if (*started == state.runID && state.isBusy)
        askToMinimize(*started);
}

void WholeMachineDrivesSheet::askToMinimize(const std::string& runID)
{
    // Set before the box exists: refresh closes an open question as soon as it finds this value
    // empty.
    m_startWindowChoice = runID;
    auto* question = new QMessageBox(this);
    question->setWindowModality(Qt::WindowModal);
    question->setText(QStringLiteral("Minimize Ovelmere while Scan Everything runs?"));
    question->setAccessibleName(QStringLiteral("Minimize Ovelmere while Scan Everything runs?"));
    QPushButton* minimize = question->addButton(QStringLiteral("Minimize"), QMessageBox::ActionRole);
    applyCancelDialogButtonStyle(*minimize);
    minimize->setAccessibleName(QStringLiteral("Minimize"));
    QPushButton* leave = question->addButton(QStringLiteral("Leave Open"), QMessageBox::AcceptRole);
    applyPrimaryDialogButtonStyle(*leave);
    leave->setAccessibleName(QStringLiteral("Leave Open"));
    // Leave Open is both the default and the escape button, so Return and Escape leave the window
    // as it is. Minimizing takes a deliberate press.
    question->setDefaultButton(leave);
    question->setEscapeButton(leave);
    P::applyDarkPalette(question, P::kCard);
    const double scale = wholeMachineTextScale(m_model.state().textSizePreference);
    question->setFont(P::font(P::TextStyle::body, scale));
    // The question itself in the headline style, wrapped as the box wraps its text; the buttons
    // keep the body text.
    if (auto* text = question->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        P::styleLabel(text, P::TextStyle::headline, scale, P::kPrimary, P::kCard);
    // A 20-point inset around the width the sheet allows on this screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the width is worked out from the text scale alone.
    const int width = static_cast<int>(wholeMachineMinimizeQuestionWidth(
        screen ? std::optional<double>(screen->availableGeometry().width()) : std::nullopt, scale));
    // QMessageBox sets its own size from its layout, so the width is forced by a spacer in a new
    // last row across all columns. For a width of 400 the spacer is 360, and the two margins of 20
    // make up the rest. The grid and the label looked up above are Qt's own inner parts; if either
    // is not found, that adjustment is skipped and the box still works.
    if (auto* grid = qobject_cast<QGridLayout*>(question->layout())) {
        grid->setContentsMargins(20, 20, 20, 20);
        grid->addItem(new QSpacerItem(width - 40, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      std::max(grid->columnCount(), 1));
    }
    question->setAttribute(Qt::WA_DeleteOnClose);
    // Minimize counts only if refresh has not emptied the choice in the meantime. The run ID is
    // moved to m_pendingMinimizeRunID before the choice is reset, and questionClosed then acts on
    // it.
    connect(question, &QMessageBox::finished, this, [this, question, minimize] {
        if (question->clickedButton() == minimize && m_startWindowChoice)
            m_pendingMinimizeRunID = *m_startWindowChoice;
        m_startWindowChoice.reset();
        questionClosed();
    });
    // Stored before the box opens, so a refresh while it is up can find and close it. open()
    // returns at once; the answer arrives through finished.
    m_question = question;
    question->open();
}

// Carries out a stored answer to minimize. Nothing happens if no answer is stored, the run has
// changed, its work has ended or there is no main window.
void WholeMachineDrivesSheet::questionClosed()
{
    if (!m_pendingMinimizeRunID)
        return;
    const std::string runID = *m_pendingMinimizeRunID;
    // Cleared before anything else is done, so one answer minimizes at most once, even if
    // endPresentation leads back into refresh.
    m_pendingMinimizeRunID.reset();
    const WholeMachineSheetState state = m_model.state();
    QWidget* window = m_mainWindow ? m_mainWindow() : nullptr;
    if (runID != state.runID || !state.isBusy || !window)
        return;
    m_model.endPresentation(runID);
    // A minimize function given to the constructor replaces the standard way. Without one, a
    // window that is already minimized is left alone.
    if (m_minimize)
        m_minimize(window);
    else if (!window->isMinimized())
        window->showMinimized();
}

// Does nothing when the present body has no library list, since the list is looked up by name in
// whatever content is shown.
void WholeMachineDrivesSheet::scrollToLibrarySelection()
{
    QWidget* content = m_scroll->widget();
    QWidget* list = content ? content->findChild<QWidget*>(QString::fromLatin1(Bodies::kLibrarySelectionName)) : nullptr;
    if (!list)
        return;
    // The top of the list within the content is the scroll value that brings it to the top of the
    // view: a list starting at y 240 gives 240. Near the end setValue stops at the bar's maximum,
    // and the list then shows lower down.
    m_scroll->verticalScrollBar()->setValue(list->mapTo(content, QPoint(0, 0)).y());
}

}  // namespace ovelmere
