/*
 * Builds the widgets that fill the Scan Everything sheet at its various stages, each from one
 * snapshot of the state. Small helpers make labels, stacks, panels and bars, and the stage
 * functions put them together in columns under the given parent, which owns them. The state is
 * only read while building. Controls report a user's change to the model through lambdas that hold
 * the model by reference and copies of paths and run ids, so the model must outlive the widgets.
 * Nothing here updates a body later: a new state is shown by building anew.
 */
#include "app/wholemachine/sheet/WholeMachineSheetBodies.h"

#include <algorithm>
#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/infrastructure/widgets/MiddleElidedLabel.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/wholemachine/ingest/WholeMachineProgressText.h"
#include "app/wholemachine/sheet/WholeMachineReportBody.h"
#include "app/wholemachine/sheet/WholeMachineRoundedPanel.h"
#include "app/wholemachine/sheet/WholeMachineSheetPalette.h"
#include "app/wholemachine/sheet/WholeMachineSheetTexts.h"

namespace ovelmere::WholeMachineSheetBodies {

namespace {

namespace P = WholeMachineSheetPalette;
using Style = P::TextStyle;
using Phase = DrivesPhase;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// The background is the colour the label will lie on: kCard straight on the sheet, kPanel inside a
// rounded panel. A caller that moves a label between the two must change it too.
QLabel* text(const std::string& content, Style style, const QColor& colour, const QColor& background, double scale,
             QWidget* parent, bool wrap = true)
{
    auto* label = new QLabel(q(content), parent);
    // Names and paths come from disks and catalogs, so they must not be read as markup: a drive
    // called "<b>A</b>" is shown with its brackets.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    P::styleLabel(label, style, scale, colour, background);
    label->setAccessibleName(q(content));
    return label;
}

// The dynamic property that links heading() to the factory below: one sets it on a label, the
// other looks for it when an accessible interface is made.
constexpr char kHeadingProperty[] = "ovelmereAccessibleHeading";

// Asked for every class of a widget's hierarchy in turn: a label marked as a heading answers with
// the heading role and keeps its accessible name.
QAccessibleInterface* headingAccessibleFactory(const QString&, QObject* object)
{
    // Null passes the object on to Qt's other factories, so unmarked widgets keep their usual
    // interface. A widget without the property gives an invalid value, which reads as false. The
    // widget check also makes the cast below valid.
    if (!object || !object->isWidgetType() || !object->property(kHeadingProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Heading);
}

// A title a screen reader announces as a heading, so that a reader can move from group to group.
QLabel* heading(const std::string& content, const QColor& colour, double scale, QWidget* parent)
{
    // The factory serves the whole process, so only the first heading installs it.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(headingAccessibleFactory); });
    QLabel* label = text(content, Style::headline, colour, P::kCard, scale, parent);
    // The mark must be set before the query below, because the factory decides by it when the
    // interface is made.
    label->setProperty(kHeadingProperty, true);
    // A face made while the label was built (a reader was listening) is dropped, so that the
    // next query makes the heading's.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
    if (face && face->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
    return label;
}

// A bare container without margins, vertical unless told otherwise. Its layout is a QBoxLayout,
// which add() and the direct casts further down rely on for stretches and alignment.
QWidget* stack(QWidget* parent, int spacing, QBoxLayout::Direction direction = QBoxLayout::TopToBottom)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QBoxLayout(direction, widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The cast is unchecked, so the container must have a box layout, as those from stack() and
// panel() do. Adding also makes the container the child's parent, whatever parent the child was
// built with.
void add(QWidget* container, QWidget* child)
{
    static_cast<QBoxLayout*>(container->layout())->addWidget(child);
}

// A rounded background with an empty vertical layout, so that rows added to it touch one another
// and the dividers run its full width.
QWidget* panel(QWidget* parent, const char* name)
{
    auto* frame = new WholeMachineRoundedPanel(P::kPanel, 6, parent);
    frame->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return frame;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A child widget does not fill its background by default; without this the line would take up
    // its pixel of height but show no colour.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, P::kDivider);
    line->setPalette(palette);
    return line;
}

QProgressBar* bar(double fraction, const QString& name, QWidget* parent)
{
    QProgressBar* progress = makeProgressBar(0, true, parent);
    // Both width limits are reset, so that any width makeProgressBar gave the bar cannot keep it
    // from filling the column. The height stays fixed.
    progress->setMinimumWidth(0);
    progress->setMaximumWidth(QWIDGETSIZE_MAX);
    progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setProgressFraction(*progress, fraction);
    progress->setAccessibleName(name);
    return progress;
}

// The default start is taken anew at each call. A caller whose body is rebuilt while the same wait
// goes on must pass the stored start, or the estimate would begin again from now. In the vertical
// form the label is placed before the bar.
EstimatedProgressStatus* estimated(const std::string& label, double seconds, Qt::Orientation axis, int width, int spacing,
                                   QWidget* parent, QDateTime startedAt = QDateTime::currentDateTime())
{
    auto* status = new EstimatedProgressStatus(q(label), seconds, axis, width, spacing, std::move(startedAt), parent);
    status->setAccessibleName(q(label));
    if (axis == Qt::Vertical)
        status->placeLabelFirst();
    return status;
}

QPushButton* dialogButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    applyCancelDialogButtonStyle(*button);
    button->setAccessibleName(title);
    return button;
}

// One drive in three columns: what to do with it and what is going on there, its name with path
// and access trouble, and its kind with capacity. A Time Machine drive gets a fixed text in place
// of the menu, so no choice for it can reach the model from here.
QWidget* driveRow(const WholeMachineSheetState& state, const WholeMachineVolume& volume, WholeMachineSheetModel& model,
                  double scale, QWidget* parent)
{
    const bool timeMachine = volume.kind == WholeMachineVolumeKind::timeMachine;
    auto* row = new QWidget(parent);
    row->setToolTip(q(wholeMachineDriveRowTooltip(volume)));
    row->setAccessibleName(q(volume.displayName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);

    QWidget* choice = stack(row, 4);
    // Fixed, so that the names start at the same place in every row, and scaled with the text: at
    // scale 1 the width is 227 pixels, as 250 / 1.1 is 227.27 and the cast drops the fraction.
    choice->setFixedWidth(static_cast<int>(250 * scale / 1.1));
    if (timeMachine) {
        add(choice, text("Never scanned", Style::caption, P::kMuted, P::kPanel, scale, choice));
    } else {
        auto* menu = new QComboBox(choice);
        for (const auto value : {WholeMachineDriveChoice::dontScan, WholeMachineDriveChoice::scan,
                                 WholeMachineDriveChoice::scanAndLookForCatalogs})
            menu->addItem(q(wholeMachineChoiceText(value)), static_cast<int>(value));
        // A drive without a stored choice is shown as not scanned; showing it stores nothing.
        const auto current = state.driveChoices.find(volume.rootPath);
        const auto shown = current == state.driveChoices.end() ? WholeMachineDriveChoice::dontScan : current->second;
        // Found by the stored value and not by position, so the order of the items above can
        // change without selecting the wrong one.
        menu->setCurrentIndex(menu->findData(static_cast<int>(shown)));
        menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        menu->setFont(P::font(Style::callout, scale));
        menu->setAccessibleName(q("How to scan " + volume.displayName));
        menu->setToolTip(QStringLiteral(
            "Don't scan leaves this drive out. Scan adds its photos and videos. Scan and look for catalogs also finds "
            "the Apple Photos libraries and Lightroom catalogs on it."));
        // Copied, because the volume belongs to the state the row was built from and may be gone
        // when the user picks an item.
        const std::string root = volume.rootPath;
        // The activated signal comes only from a user's pick, so setting the index above tells the
        // model nothing. A new value in the enum needs an item above to be pickable; the cast back
        // relies on each item holding its enum value as an int.
        QObject::connect(menu, &QComboBox::activated, menu, [&model, menu, root](int) {
            model.setDriveChoice(static_cast<WholeMachineDriveChoice>(menu->currentData().toInt()), root);
        });
        add(choice, menu);
        if (const auto activity = state.driveActivity.find(volume.rootPath); activity != state.driveActivity.end()) {
            const WholeMachineActivityLine line = wholeMachineActivityLine(activity->second, volume.kind);
            // A line with an estimate gets a timed bar, one without gets plain text.
            if (line.estimateSeconds) {
                // The clock of a connecting or searching line runs from its first showing.
                const std::string kind = activity->second.kind == WholeMachineDriveActivity::Kind::connecting
                                             ? "connecting"
                                             : "searching";
                EstimatedProgressStatus* status =
                    estimated(line.text, *line.estimateSeconds, Qt::Vertical, static_cast<int>(230 * scale / 1.1), 3,
                              choice, model.activityLineShownAt(volume.rootPath, kind));
                P::styleLabel(status->labelView(), Style::caption, scale, P::kSecondary, P::kPanel);
                add(choice, status);
            } else {
                // Also called below when the drive has no activity at all, so that the model keeps
                // a remembered start only for a drive whose timed line is on show.
                model.forgetActivityLine(volume.rootPath);
                add(choice, text(line.text, Style::caption, P::kSecondary, P::kPanel, scale, choice));
            }
        } else {
            model.forgetActivityLine(volume.rootPath);
        }
    }
    // Aligned to the top like the other two columns, so that the menu stays level with the name
    // when status lines make another column taller.
    layout->addWidget(choice, 0, Qt::AlignTop);

    QWidget* names = stack(row, 2);
    add(names, text(volume.displayName, Style::body, timeMachine ? P::kMuted : P::kPrimary, P::kPanel, scale, names));
    QLabel* path = text(volume.rootPath, Style::caption, P::kMuted, P::kPanel, scale, names, false);
    // Shortened after styling, because the label's font decides what fits into 320 pixels. The
    // middle goes, so the start and the last folder stay readable. The accessible name was set by
    // text() and still holds the whole path.
    path->setText(path->fontMetrics().elidedText(q(volume.rootPath), Qt::ElideMiddle, 320));
    add(names, path);
    // Only results that mean the drive could not be used add a line under the name; any other
    // status leaves the row as it is. driveResultRow() uses amber for the same three.
    for (const WholeMachineDriveResult& result : state.results)
        if (result.rootPath == volume.rootPath &&
            (result.status == WholeMachineGrantStatus::notGranted || result.status == WholeMachineGrantStatus::unavailable ||
             result.status == WholeMachineGrantStatus::unverifiedSource))
            add(names, text(result.statusLabel(), Style::caption, P::kAmber, P::kPanel, scale, names));
    // The only column with a stretch, so it takes the width the other two leave.
    layout->addWidget(names, 1, Qt::AlignTop);

    QWidget* kind = stack(row, 2);
    QLabel* kindText = text(wholeMachineKindText(volume.kind), Style::caption, timeMachine ? P::kAmber : P::kSecondary,
                            P::kPanel, scale, kind);
    kindText->setAlignment(Qt::AlignRight);
    add(kind, kindText);
    QLabel* capacity = text(wholeMachineCapacityText(volume), Style::caption, P::kMuted, P::kPanel, scale, kind);
    capacity->setAlignment(Qt::AlignRight);
    add(kind, capacity);
    layout->addWidget(kind, 0, Qt::AlignTop);
    return row;
}

// One caption line in muted grey, shortened in the middle to the width its column is given, so
// that a long path or drive name never widens the row.
MiddleElidedLabel* middleElided(const std::string& content, double scale, QWidget* parent)
{
    auto* label = new MiddleElidedLabel(q(content), parent);
    P::styleLabel(label, Style::caption, scale, P::kMuted, P::kPanel);
    return label;
}

// One catalog: tick, path and detail on the left, kind, drive and date on the right. An entry that
// cannot be imported still gets its row, with the tick disabled and the detail in amber, so that
// the user sees why it is left out.
QWidget* catalogueRow(const WholeMachineSheetState& state, const WholeMachineCatalogueCandidate& candidate,
                      WholeMachineSheetModel& model, double scale, bool changeable, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setToolTip(q(candidate.path + "\n" + candidate.detailText));
    row->setAccessibleName(q(candidate.displayName + ", " + candidate.kindLabel));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    QWidget* leading = stack(row, 2);
    auto* tick = new QCheckBox(q(candidate.displayName), leading);
    // Selection is kept by path, so two catalogs with the same display name are ticked
    // independently.
    tick->setChecked(state.libraries.selectedPaths.count(candidate.path) > 0);
    tick->setEnabled(candidate.isEligible && changeable);
    tick->setFont(P::font(Style::body, scale));
    tick->setAccessibleName(q("Import " + candidate.displayName));
    QPalette palette = tick->palette();
    // A tick box is not a label and does not go through styleLabel, so its text colour is set in
    // the palette, chosen to be readable on the panel.
    palette.setColor(QPalette::WindowText, P::readableOn(candidate.isEligible ? P::kPrimary : P::kMuted, P::kPanel));
    tick->setPalette(palette);
    const std::string path = candidate.path;
    // Settled while the row is built and copied into the lambda: a click is passed on only if the
    // list could be changed then and the state was looking for catalogs at this path.
    const bool passedOn = changeable && wholeMachineIsLookingForCatalogs(state, path);
    // The clicked signal, unlike toggled, does not fire for setChecked, so drawing the stored
    // selection is never mistaken for a user's change.
    QObject::connect(tick, &QCheckBox::clicked, tick, [&model, path, passedOn](bool on) {
        if (passedOn)
            model.setCatalog(path, on);
    });
    add(leading, tick);
    add(leading, middleElided(candidate.path, scale, leading));
    add(leading, text(candidate.detailText, Style::caption, candidate.isEligible ? P::kSecondary : P::kAmber, P::kPanel,
                      scale, leading));
    const bool ticked = state.libraries.selectedPaths.count(candidate.path) > 0;
    // Access matters only for a catalog that is to be imported, so an unticked row shows neither a
    // failure nor a running check. The same goes for stages other than choosing and done.
    if ((state.phase == Phase::choosing || state.phase == Phase::done) && ticked) {
        const auto failures = selectedAccessFailures(state.libraries.accessFailures, state.libraries.selectedPaths);
        // A known failure wins over the running check, so its reason stays in view while the other
        // ticked catalogs are still being checked.
        if (const auto failure = failures.find(candidate.path); failure != failures.end())
            add(leading, text(failure->second, Style::caption, P::kAmber, P::kPanel, scale, leading));
        else if (state.libraries.isCheckingSelectedAccess)
            add(leading, text("Checking catalog access\u2026", Style::caption, P::kSecondary, P::kPanel, scale, leading));
    }
    layout->addWidget(leading, 1);
    QWidget* trailing = stack(row, 2);
    add(trailing, text(candidate.kindLabel, Style::caption, P::kSecondary, P::kPanel, scale, trailing));
    add(trailing, middleElided(candidate.volumeName, scale, trailing));
    if (candidate.modifiedText)
        add(trailing, text("Modified " + *candidate.modifiedText, Style::caption, P::kMuted, P::kPanel, scale, trailing));
    layout->addWidget(trailing, 0, Qt::AlignTop);
    return row;
}

}  // namespace

// No start time is passed, so the estimate of two seconds runs from the moment this body is built,
// and a rebuild would start it again.
QWidget* loading(double scale, QWidget* parent)
{
    EstimatedProgressStatus* status = estimated("Reading the drives that are mounted right now.", 2, Qt::Horizontal,
                                                static_cast<int>(180 * scale / 1.1), 10, parent);
    P::styleLabel(status->labelView(), Style::callout, scale, P::kSecondary, P::kCard);
    return status;
}

// Grows in two steps. The drive list, the refresh button and the search message are shown from the
// start; the access lines, the download choice and the catalog list follow only once the library
// search has finished.
QWidget* choosing(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent)
{
    QWidget* body = stack(parent, 10);
    add(body, text("Choose the drives to scan and the catalogs to import.", Style::callout, P::kSecondary, P::kCard, scale, body));
    QWidget* drives = panel(body, "wholeMachineDriveList");
    drives->setAccessibleName(QStringLiteral("Drives"));
    for (const WholeMachineVolume& volume : state.volumes) {
        add(drives, driveRow(state, volume, model, scale, drives));
        add(drives, divider(drives));
    }
    add(body, drives);
    add(body, text("Looking for catalogs finds Apple Photos libraries and Lightroom catalogs on that drive, so you can "
                   "choose which to import.",
                   Style::caption, P::kSecondary, P::kCard, scale, body));
    QPushButton* refresh = dialogButton(QStringLiteral("Refresh Drives"), body);
    refresh->setEnabled(!state.isFindingLibraries && !state.hasDriveWorkInFlight && !state.backupRestoreBlocksWriters);
    // A copy, so that a late click still names the run this body was drawn for and the model can
    // tell it from a newer one.
    const std::string runID = state.runID;
    QObject::connect(refresh, &QPushButton::clicked, refresh, [&model, runID] { model.refreshDrives(runID); });
    // add() has no alignment, and a button added without one would stretch across the whole
    // column.
    static_cast<QBoxLayout*>(body->layout())->addWidget(refresh, 0, Qt::AlignLeft);
    if (!state.librarySearchMessage.empty())
        add(body, text(state.librarySearchMessage, Style::callout, P::kSecondary, P::kCard, scale, body));
    // Everything below depends on the finished search, so the body ends here until then and a
    // later build adds the rest.
    if (!state.librarySearchFinished)
        return body;
    // No lines means that there is nothing to ask for, and the button is left out with them.
    if (const auto lines = wholeMachineGrantPanelLines(state); !lines.empty()) {
        QWidget* grant = stack(body, 6);
        for (const std::string& line : lines)
            add(grant, text(line, Style::callout, P::kSecondary, P::kCard, scale, grant));
        QPushButton* again = dialogButton(QStringLiteral("Grant Access"), grant);
        QObject::connect(again, &QPushButton::clicked, again, [&model] { model.grantAccessAgain(); });
        static_cast<QBoxLayout*>(grant->layout())->addWidget(again, 0, Qt::AlignLeft);
        add(body, grant);
    }
    QWidget* downloads = stack(body, 4);
    auto* allow = new QCheckBox(QStringLiteral("Allow downloads when needed to create missing thumbnails"), downloads);
    allow->setChecked(state.materializeForMissingThumbnails);
    allow->setAccessibleName(allow->text());
    allow->setFont(P::font(Style::body, scale));
    QObject::connect(allow, &QCheckBox::clicked, allow, [&model](bool on) { model.setMaterializeForMissingThumbnails(on); });
    add(downloads, allow);
    add(downloads, text("Available thumbnails are reused. Downloads use network data and local disk space.", Style::caption,
                        P::kSecondary, P::kCard, scale, downloads));
    add(body, downloads);
    // The false leaves out the long closing text on how the import proceeds, which review() asks
    // for with true.
    if (!wholeMachineVisibleCandidates(state).empty())
        add(body, catalogueList(state, model, scale, false, body));
    return body;
}

// Shows how many drives have been checked. It takes no model, as the user has nothing to press in
// this body.
QWidget* granting(const WholeMachineSheetState& state, double scale, QWidget* parent)
{
    QWidget* body = stack(parent, 8);
    add(body, text("Checking each drive, and asking your permission for any Ovelmere cannot read yet.", Style::callout,
                   P::kSecondary, P::kCard, scale, body));
    // A total of zero gives an empty bar and no division by zero. The conversion to double keeps
    // the fraction: 3 of 4 gives 0.75, where whole numbers would give 0. More completed than
    // expected still draws a full bar.
    const double fraction = state.progressTotal < 1 ? 0 : std::min(1.0, double(state.progressCompleted) / double(state.progressTotal));
    add(body, bar(fraction, QStringLiteral("Drive access progress"), body));
    add(body, text(std::to_string(state.progressCompleted) + " of " + std::to_string(state.progressTotal) + " drives checked",
                   Style::caption, P::kMuted, P::kCard, scale, body));
    return body;
}

// The fraction and the progress text are taken ready-made from the state; this body does no
// measuring of its own.
QWidget* discovering(const WholeMachineSheetState& state, double scale, QWidget* parent)
{
    QWidget* body = stack(parent, 8);
    add(body, text("Reading folder listings only, no photo is being opened, and nothing is being downloaded or added to "
                   "your library.",
                   Style::callout, P::kSecondary, P::kCard, scale, body));
    add(body, bar(state.discoveryProgressFraction, QStringLiteral("Scan progress"), body));
    add(body, text(state.discoveryProgressText, Style::caption, P::kMuted, P::kCard, scale, body));
    add(body, text("The bar is paced by the measured startup-disk rate, about five minutes for a startup disk.",
                   Style::caption, P::kMuted, P::kCard, scale, body));
    return body;
}

// Puts the result of the search in reading order: what went wrong, what was found, the catalogs to
// import, each drive's outcome, the cloud offer, and last the full report. A part with nothing to
// say is left out, but the panels for drive results and report are always made.
QWidget* review(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent)
{
    QWidget* body = stack(parent, 10);
    // An empty banner means there is nothing to warn of, so the advice on resuming is left out as
    // well.
    if (const std::string banner = wholeMachineDoneBanner(state); !banner.empty()) {
        add(body, text(banner, Style::callout, P::kAmber, P::kCard, scale, body));
        add(body, text("Only fully saved folders will be processed. Resume Saved Scan retries unfinished folders at their "
                       "saved paths. Choose New Scan to look for renamed or newly visible entries.",
                       Style::callout, P::kPrimary, P::kCard, scale, body));
    }
    if (!state.discoveryHeadline.empty())
        add(body, text(state.discoveryHeadline, Style::callout, P::kPrimary, P::kCard, scale, body));
    if (!state.libraries.candidates.empty())
        add(body, catalogueList(state, model, scale, true, body));
    QWidget* results = panel(body, "wholeMachineDriveResults");
    results->setAccessibleName(QStringLiteral("Drive results"));
    for (const WholeMachineDriveResult& result : state.results)
        add(results, driveResultRow(result, scale, results));
    add(body, results);
    if (state.cloudOffer.hasCloudOffer())
        add(body, cloudOffer(state, model, scale, body));
    QWidget* report = panel(body, "wholeMachineReportPanel");
    add(report, new WholeMachineReportBody(state.discoveryReportText, scale, report));
    add(body, report);
    add(body, text(wholeMachinePermissionPanelText(state.panelsPresented, state.fallbackPanelsPresented), Style::caption,
                   P::kMuted, P::kCard, scale, body));
    return body;
}

// Both the bar and its caption come from the libraries part of the state, apart from the figures
// that addingPhotos() draws for loose photos.
QWidget* libraryImport(const WholeMachineSheetState& state, double scale, QWidget* parent)
{
    QWidget* body = stack(parent, 8);
    add(body, text("Reading each library and adding its photos to your catalog.", Style::callout, P::kSecondary, P::kCard,
                   scale, body));
    add(body, bar(state.libraries.progressFraction, QStringLiteral("Library import progress"), body));
    add(body, text(state.libraries.progressText, Style::caption, P::kMuted, P::kCard, scale, body));
    return body;
}

// Serves two situations: photos being added while the scan is still finding more, and photos being
// added from a finished scan. The first can only show an estimate, the second a measured bar; the
// caption and the tally are the same for both.
QWidget* addingPhotos(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent)
{
    QWidget* body = stack(parent, 8);
    add(body, text(state.isStreamingDiscovery ? state.discoveryProgressText
                                              : "Adding eligible photos and videos that are new to your library.",
                   Style::callout, P::kSecondary, P::kCard, scale, body));
    if (state.isStreamingDiscovery) {
        // The start comes from the model, so that rebuilding this body during the scan does not
        // send the ten-second estimate back to the beginning.
        EstimatedProgressStatus* streaming = estimated("Estimated scan progress", 10, Qt::Vertical, 0, 8, body,
                                                       model.activityLineShownAt(kStreamingEstimateKey, "streaming"));
        P::styleLabel(streaming->labelView(), Style::caption, scale, P::kSecondary, P::kCard);
        add(body, streaming);
    } else {
        // The estimate is no longer on show, so its remembered start is dropped, as driveRow()
        // does for a drive.
        model.forgetActivityLine(kStreamingEstimateKey);
        add(body, bar(state.ingest.progressFraction, QStringLiteral("Adding progress"), body));
    }
    // A second bar appears only when downloads are part of this run and at least one file is
    // expected. The fraction is capped, so 1.2 is drawn as a full bar.
    if ((state.ingest.hasCloudPlan || state.ingest.materializeForMissingThumbnails) && state.ingest.downloadExpectedFiles >= 1)
        add(body, bar(std::min(1.0, state.ingest.downloadFraction), QStringLiteral("Download progress"), body));
    add(body, text(state.ingest.progressText, Style::caption, P::kMuted, P::kCard, scale, body));
    QLabel* tally = text(wholeMachineSoFarLine(state.ingest.added, state.ingest.alreadyInLibrary,
                                               state.ingest.totalMetadataFailures),
                         Style::caption, P::kSecondary, P::kCard, scale, body);
    tally->setObjectName(QStringLiteral("wholeMachineSoFarLine"));
    add(body, tally);
    return body;
}

// Shows the whole report once there is one. The result can be null, so the caller must check it
// before adding it to a layout.
QWidget* finished(const WholeMachineSheetState& state, double scale, QWidget* parent)
{
    // Tested before the report kind, so a report that already exists is held back while thumbnails
    // and analysis are still running.
    if (state.isProcessingFollowUp)
        return text("Thumbnails and analysis are still in progress. The report will appear when processing ends.",
                    Style::callout, P::kPrimary, P::kCard, scale, parent);
    if (state.reportKind == WholeMachineReportKind::none)
        return nullptr;
    QWidget* report = panel(parent, "wholeMachineReportPanel");
    add(report, new WholeMachineReportBody(state.wholeReportText, scale, report));
    return report;
}

QWidget* failure(const WholeMachineSheetState& state, double scale, QWidget* parent)
{
    QLabel* message = text(state.failureMessage, Style::callout, P::kRed, P::kCard, scale, parent);
    // Selectable by mouse and keyboard, so that the user can copy the message.
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return message;
}

// Used by choosing() and by review(), with done as the only difference: it adds the closing
// explanation. The visible candidates are worked out once and then sorted under headings, with
// Select All and a count above them.
QWidget* catalogueList(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, bool done,
                       QWidget* parent)
{
    QWidget* list = stack(parent, 8);
    list->setObjectName(QString::fromLatin1(kLibrarySelectionName));
    list->setAccessibleName(QStringLiteral("Catalogs found"));
    // The rows get this same value, so the ticks and Select All are locked together, in the other
    // stages and also while libraries are still being searched for.
    const bool changeable = (state.phase == Phase::choosing || state.phase == Phase::done) && !state.isFindingLibraries;
    const auto visible = wholeMachineVisibleCandidates(state);
    // With nothing but unsupported catalogs in view, Select All would have nothing to select and
    // is disabled.
    const bool anyEligible = std::any_of(visible.begin(), visible.end(), [](const auto& c) { return c.isEligible; });

    QWidget* header = stack(list, 8, QBoxLayout::LeftToRight);
    add(header, text("Catalogs found", Style::body, P::kPrimary, P::kCard, scale, header, false));
    auto* all = new QCheckBox(QStringLiteral("Select All"), header);
    all->setChecked(wholeMachineSelectAllIsOn(state));
    all->setEnabled(anyEligible && changeable);
    all->setToolTip(QStringLiteral("Select every catalog shown here."));
    all->setAccessibleName(QStringLiteral("Select All"));
    // The value was copied when the list was built, so this guard speaks for the state that was
    // drawn, not for the one at the time of the click.
    QObject::connect(all, &QCheckBox::clicked, all, [&model, changeable](bool on) {
        if (changeable)
            model.setAllCatalogsSelected(on);
    });
    add(header, all);
    static_cast<QBoxLayout*>(header->layout())->addStretch(1);
    add(header, text(wholeMachineCatalogueCountText(state), Style::caption, P::kMuted, P::kCard, scale, header, false));
    add(list, header);

    QWidget* groupStack = stack(list, 12);
    using Kind = WholeMachineCatalogueCandidate::Kind;
    // Sets the order of the groups on screen. A candidate is shown only under a kind named here,
    // so a new kind needs an entry or its catalogs will be missing from the list.
    const std::pair<Kind, const char*> groups[] = {{Kind::applePhotosLibrary, "Apple Photos"},
                                                   {Kind::lightroomCatalog, "Lightroom Catalogs"},
                                                   {Kind::unsupported, "Unsupported Catalogs"}};
    for (const auto& [kind, title] : groups) {
        // Pointers into visible, which is constant and lives until the function returns; the rows
        // copy what their lambdas need, so none of these pointers outlives it.
        std::vector<const WholeMachineCatalogueCandidate*> members;
        for (const auto& candidate : visible)
            if (candidate.kind == kind)
                members.push_back(&candidate);
        // A kind without catalogs gets no heading, so a screen reader does not stop at an empty
        // group.
        if (members.empty())
            continue;
        QWidget* group = stack(groupStack, 4);
        const QColor titleColour = kind == Kind::applePhotosLibrary ? QColor(255, 105, 97)
                                   : kind == Kind::lightroomCatalog ? QColor(100, 170, 255)
                                                                    : P::kPrimary;
        add(group, heading(title, titleColour, scale, group));
        QWidget* rows = panel(group, "wholeMachineCatalogueRows");
        for (const auto* candidate : members) {
            add(rows, catalogueRow(state, *candidate, model, scale, changeable, rows));
            add(rows, divider(rows));
        }
        add(group, rows);
        add(groupStack, group);
    }
    add(list, groupStack);
    if (done)
        add(list, text("The ticked libraries are imported first, one after another, and then the eligible loose photos and "
                       "videos on the drives you chose are added. A library you leave unticked is not imported. A large "
                       "catalog can take a long time. You can stop at any point; a library that stopped part-way keeps "
                       "what it read and starts again from the beginning next time, and stopping during a library ends "
                       "the whole run. Thumbnails, culling and face indexing run once, at the end, for whatever was added.",
                       Style::callout, P::kSecondary, P::kCard, scale, list));
    return list;
}

// Lists the drives with cloud-only photos and then ends in one of three ways: a tick to download
// them, a note that they cannot be offered now, or a note that there is nothing new. Ticking only
// records consent in the model; no download is started here.
QWidget* cloudOffer(const WholeMachineSheetState& state, WholeMachineSheetModel& model, double scale, QWidget* parent)
{
    const WholeMachineCloudOffer& offer = state.cloudOffer;
    QWidget* section = stack(parent, 8);
    section->setAccessibleName(QStringLiteral("Photos that live only in the cloud"));
    add(section, text("Photos that live only in the cloud", Style::body, P::kPrimary, P::kCard, scale, section));
    QWidget* drives = panel(section, "wholeMachineCloudRows");
    for (const WholeMachineCloudOfferRoot& root : offer.roots) {
        QWidget* row = stack(drives, 2);
        // Set on the widget, because the layout from stack() has no margins of its own; the layout
        // keeps within both.
        row->setContentsMargins(8, 6, 8, 6);
        row->setToolTip(q(root.rootPath + "\n" + wholeMachineVerdictSentence(root.disk)));
        row->setAccessibleName(q(root.displayName + ": " + wholeMachineOfferRowFigure(root)));
        QWidget* first = stack(row, 10, QBoxLayout::LeftToRight);
        add(first, text(root.displayName, Style::body, root.isOffered() ? P::kPrimary : P::kMuted, P::kPanel, scale, first, false));
        static_cast<QBoxLayout*>(first->layout())->addStretch(1);
        add(first, text(wholeMachineOfferRowFigure(root), Style::caption, P::kSecondary, P::kPanel, scale, first, false));
        add(row, first);
        // The verdict on disk space matters only if this drive has something to download. It is
        // muted when there is room and amber for every other verdict.
        if (root.eligibleCount >= 1)
            add(row, text(wholeMachineVerdictSentence(root.disk), Style::caption,
                          root.disk == WholeMachineDiskVerdict::room ? P::kMuted : P::kAmber, P::kPanel, scale, row));
        // This note and the three below are independent of one another, so one drive can carry
        // several, or none.
        if (const auto note = root.alreadyCataloguedNote())
            add(row, text(*note, Style::caption, P::kMuted, P::kPanel, scale, row));
        if (root.countIsApproximate)
            add(row, text("\u26a0\ufe0f These could not all be checked against your library one by one, so this split is "
                          "Ovelmere's best estimate.",
                          Style::caption, P::kAmber, P::kPanel, scale, row));
        if (root.damagedCount >= 1)
            add(row, text(std::to_string(root.damagedCount) +
                              " more here are damaged or were never uploaded. They hold no picture data anywhere, so they "
                              "are not part of this offer.",
                          Style::caption, P::kMuted, P::kPanel, scale, row));
        if (!root.completedFully)
            add(row, text("This drive was not looked through completely, so this is what was found so far, not a final count.",
                          Style::caption, P::kAmber, P::kPanel, scale, row));
        add(drives, row);
        add(drives, divider(drives));
    }
    add(section, drives);
    // Room for part of the offer is enough to show the tick. Otherwise the next test tells files
    // that lack room from an offer with nothing left to download, so that the closing note gives
    // the right reason.
    if (offer.hasRoomForCloudOffer()) {
        auto* tick = new QCheckBox(q(wholeMachineDownloadToggleLabel(offer)), section);
        tick->setChecked(state.cloudDownloadConsented);
        tick->setAccessibleName(tick->text());
        tick->setToolTip(QStringLiteral(
            "Ovelmere downloads these from your cloud service to this computer, then adds them to your library. Files "
            "already on this computer are skipped. Leave this unticked and they are left in the cloud and listed in the "
            "report."));
        // The box starts from the stored consent, and setChecked does not fire clicked, so
        // building the section never gives or withdraws consent by itself.
        QObject::connect(tick, &QCheckBox::clicked, tick, [&model](bool on) { model.setCloudDownloadConsented(on); });
        add(section, tick);
        // Files that report no size add nothing to the figure in the tick's label, so their number
        // is stated separately. With none of them the warning is left out.
        if (const int64_t zero = offer.offeredZeroByteFileCount(); zero >= 1)
            add(section, text("\u26a0\ufe0f " + std::to_string(zero) +
                                  " of those do not report a size, so the real download is larger than the figure above "
                                  "by however much they weigh, an amount your computer cannot know until it asks for them.",
                              Style::caption, P::kAmber, P::kCard, scale, section));
        add(section, text("Leave this unticked and nothing is downloaded: those photos stay in the cloud, are listed in the "
                          "report, and are picked up automatically the next time you run Scan Everything after "
                          "downloading them yourself. You can stop a download at any point, whatever arrived is kept.",
                          Style::callout, P::kSecondary, P::kCard, scale, section));
    } else if (offer.cloudFilesWithoutRoom() >= 1) {
        add(section, text("These cannot be offered for download right now, the reason is on each drive above. They are "
                          "left in the cloud and listed in the report.",
                          Style::callout, P::kSecondary, P::kCard, scale, section));
    } else {
        add(section, text("There is nothing new to download, every cloud-only photo found is already in your library. "
                          "Right-click any of them and choose Materialize to bring their bytes back to this computer "
                          "whenever you want.",
                          Style::callout, P::kSecondary, P::kCard, scale, section));
    }
    return section;
}

// One line for a drive's outcome: name, access line and status. Name and status are kept on one
// line and whole; the access line between them gives way when the row is narrow.
QWidget* driveResultRow(const WholeMachineDriveResult& result, double scale, QWidget* parent)
{
    QWidget* row = stack(parent, 10, QBoxLayout::LeftToRight);
    row->setContentsMargins(8, 4, 8, 4);
    row->setAccessibleName(q(result.displayName + ": " + result.statusLabel()));
    add(row, text(result.displayName, Style::body, P::kPrimary, P::kPanel, scale, row, false));
    // Shortened to what the name and the status leave of the row, at the row's text size.
    auto* access = new MiddleElidedLabel(q(result.accessLine()), row);
    P::styleLabel(access, Style::caption, scale, P::kMuted, P::kPanel);
    add(row, access);
    // The stretch takes the spare width, which puts the status at the right edge of the row.
    static_cast<QBoxLayout*>(row->layout())->addStretch(1);
    // Muted is the fallback: green is for drives that can be read, amber for those that could not
    // be used, and a status in neither group, including one added later, stays grey.
    QColor colour = P::kMuted;
    if (result.status == WholeMachineGrantStatus::alreadyReadable || result.status == WholeMachineGrantStatus::grantedNow)
        colour = P::kProgressGreen;
    else if (result.status == WholeMachineGrantStatus::notGranted || result.status == WholeMachineGrantStatus::unavailable ||
             result.status == WholeMachineGrantStatus::unverifiedSource)
        colour = P::kAmber;
    add(row, text(result.statusLabel(), Style::caption, colour, P::kPanel, scale, row, false));
    return row;
}

}  // namespace ovelmere::WholeMachineSheetBodies
