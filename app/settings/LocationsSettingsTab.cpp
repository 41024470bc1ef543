/*
 * Builds a settings page of four stacked rows and keeps the folder rows in step with what is
 * stored. The constructor calls a builder for each folder row, which makes the widgets, wires the
 * clicks and leaves the layout to locationRow. A click goes to a service or to the preferences,
 * and the row is then redrawn from the stored state, not from the folder picked. The removable and
 * Copy To rows redraw on signals of their services; the Apple Photos row has no such signal and is
 * read again after a change and on show. A null removableImport or copyTo leaves its row with
 * disabled buttons.
 */
#include "app/settings/LocationsSettingsTab.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/applephotos/ApplePhotosDownloadFolder.h"
#include "app/export/CopyToDestinationService.h"
#include "app/fileimport/removable/RemovableDestinationClear.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/infrastructure/files/CopyDestinationBookmarkStore.h"
#include "app/infrastructure/files/DestinationFolderChoice.h"
#include "app/settings/SettingsControls.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// Plain text is forced because a QLabel otherwise guesses the format, and a folder name such as
// "a<b>c" could be drawn as markup. Word wrap lets a long path break instead of widening the tab.
QLabel* pathLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// The rows share button titles, so the accessible name puts the row first: "Copy To Destination:
// Clear" can be told from the Clear of the removable row by a screen reader.
QPushButton* button(const QString& title, const QString& row, QWidget* parent)
{
    auto* pushButton = new QPushButton(title, parent);
    pushButton->setAccessibleName(row + QStringLiteral(": ") + title);
    return pushButton;
}

// Title, value, buttons and help, top to bottom.
QWidget* locationRow(const QString& title, QWidget* value, const std::vector<QWidget*>& buttons, const QString& help,
                     QWidget* parent)
{
    // The value and the buttons may arrive with another parent; adding them to the layouts moves
    // them under this row, which owns them from then on. The nested button line does this once it
    // is added to the column.
    auto* row = new QWidget(parent);
    row->setAccessibleName(title);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    column->addWidget(headingLabel(title, row));
    if (value)
        column->addWidget(value);
    // An empty list adds no line at all, so the Copy Organization row, which passes {}, has no
    // blank gap between its toggle and its help text.
    if (!buttons.empty()) {
        auto* line = new QHBoxLayout;
        for (QWidget* widget : buttons)
            line->addWidget(widget);
        // The stretch takes the spare width, so the buttons keep their own size at the start of
        // the line.
        line->addStretch(1);
        column->addLayout(line);
    }
    column->addWidget(captionLabel(help, row));
    return row;
}

}  // namespace

void showPathOrNotSet(QLabel* label, const QString& path)
{
    // An empty path is the sign for "none". The text is set before the accessible name, which is
    // read back from the label and would otherwise keep the previous path.
    label->setText(path.isEmpty() ? QStringLiteral("(not set)") : path);
    label->setForegroundRole(path.isEmpty() ? QPalette::PlaceholderText : QPalette::WindowText);
    label->setAccessibleName(label->text());
}

// The preferences are kept by reference and must outlive the tab. The services are stored before
// the body runs because the row builders read them at once. The two service rows fill themselves
// in, but applePhotosRow does not, so the refresh at the end gives it its first text and button
// state and has to come after that row is built.
LocationsSettingsTab::LocationsSettingsTab(platform::Preferences& preferences, Services services, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_services(std::move(services))
{
    setAccessibleName(QStringLiteral("Locations"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(removableRow());
    column->addWidget(copyToRow());
    auto* organize = new BoundToggle(QStringLiteral("Organize and date order"), preferences, "copyOrganizeByDate", this);
    column->addWidget(locationRow(
        QStringLiteral("Copy Organization"), organize, {},
        QStringLiteral("When on, Copy To sorts files into year / month / day folders at the destination. When off, files "
                       "are copied straight into the chosen folder with no sub-folders. Either way, a file that would "
                       "overwrite a different image is automatically renamed, never replaced. This does not delete any "
                       "files on disk."),
        this));
    column->addWidget(applePhotosRow());
    column->addStretch(1);
    refreshApplePhotosFolder();
}

QWidget* LocationsSettingsTab::removableRow()
{
    const QString title = QStringLiteral("Removable-Storage Import Destination");
    m_removableValue = pathLabel(this);
    m_removableSet = button(QStringLiteral("Set\u2026"), title, this);
    m_removableClear = button(QStringLiteral("Clear"), title, this);
    connect(m_removableSet, &QPushButton::clicked, this, &LocationsSettingsTab::setRemovableDestination);
    connect(m_removableClear, &QPushButton::clicked, this, &LocationsSettingsTab::clearRemovableDestination);
    // Both signals lead to the same redraw, since the buttons depend on the running state as well
    // as on the path.
    if (RemovableStorageImportService* service = m_services.removableImport) {
        connect(service, &RemovableStorageImportService::isRunningChanged, this, &LocationsSettingsTab::showRemovable);
        connect(service, &RemovableStorageImportService::destinationDisplayPathChanged, this,
                &LocationsSettingsTab::showRemovable);
    }
    // The signals report later changes only, so the first state is drawn by hand. This needs the
    // label and both buttons to exist already, as showRemovable uses them unchecked.
    showRemovable();
    return locationRow(title, m_removableValue, {m_removableSet, m_removableClear},
                       QStringLiteral("The destination is remembered across launches. The next \"Import from Removable "
                                      "Storage\u2026\" reuses this folder silently; clear it to force a fresh choice. "
                                      "This does not delete any files on disk."),
                       this);
}

QWidget* LocationsSettingsTab::copyToRow()
{
    const QString title = QStringLiteral("Copy To Destination");
    m_copyToValue = pathLabel(this);
    m_copyToSet = button(QStringLiteral("Set\u2026"), title, this);
    m_copyToClear = button(QStringLiteral("Clear"), title, this);
    connect(m_copyToSet, &QPushButton::clicked, this, &LocationsSettingsTab::setCopyToDestination);
    // Nothing is redrawn here: the row follows defaultDisplayPathChanged, so it keeps its path for
    // as long as the service reports no change.
    connect(m_copyToClear, &QPushButton::clicked, this, [this] {
        if (m_services.copyTo)
            m_services.copyTo->clearDefaultDestination(window());
    });
    if (CopyToDestinationService* service = m_services.copyTo)
        connect(service, &CopyToDestinationService::defaultDisplayPathChanged, this, &LocationsSettingsTab::showCopyTo);
    showCopyTo();
    return locationRow(title, m_copyToValue, {m_copyToSet, m_copyToClear},
                       QStringLiteral("When set, Copy To opens at this folder. You can still choose a different folder "
                                      "for any single copy without changing this default. This does not delete any "
                                      "files on disk."),
                       this);
}

QWidget* LocationsSettingsTab::applePhotosRow()
{
    const QString title = QStringLiteral("Apple Photos Download Folder");
    // The path and its "(default)" note share one small widget, because locationRow takes a single
    // value widget.
    auto* value = new QWidget(this);
    auto* stack = new QVBoxLayout(value);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    m_applePhotosValue = pathLabel(value);
    m_applePhotosDefault = captionLabel(QStringLiteral("(default)"), value);
    stack->addWidget(m_applePhotosValue);
    stack->addWidget(m_applePhotosDefault);
    m_applePhotosSet = button(QStringLiteral("Set\u2026"), title, this);
    m_applePhotosReset = button(QStringLiteral("Reset to Default"), title, this);
    connect(m_applePhotosSet, &QPushButton::clicked, this, &LocationsSettingsTab::setApplePhotosFolder);
    // No signal tells this row that the preferences changed, so without the refresh it would go on
    // showing the folder that was just reset.
    connect(m_applePhotosReset, &QPushButton::clicked, this, [this] {
        resetApplePhotosDownloadFolder(m_preferences);
        refreshApplePhotosFolder();
    });
    return locationRow(title, value, {m_applePhotosSet, m_applePhotosReset},
                       QStringLiteral("Where Ovelmere saves edited or downloaded copies of Apple Photos originals, kept "
                                      "separate from your Copy To destination so they never mix in. Defaults to "
                                      "~/Downloads/Ovelmere. This does not delete any files on disk."),
                       this);
}

// The stored folder can stop resolving while the tab is hidden, so it is read again on show rather
// than trusted from construction.
void LocationsSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshApplePhotosFolder();
}

// Set needs a service that is idle; Clear also needs a path. Idle without a destination gives Set
// on and Clear off, and a running import turns both off, so the destination can't be changed from
// here in the middle of it.
void LocationsSettingsTab::showRemovable()
{
    const RemovableStorageImportService* service = m_services.removableImport;
    const QString path = service ? QFile::decodeName(service->destinationDisplayPath().c_str()) : QString();
    const bool running = service && service->isRunning();
    showPathOrNotSet(m_removableValue, path);
    m_removableSet->setEnabled(service && !running);
    m_removableClear->setEnabled(service && !running && !path.isEmpty());
}

// Unlike the removable row, this one has no running state to respect: Set depends on the service
// alone, Clear on the service and a non-empty path.
void LocationsSettingsTab::showCopyTo()
{
    const QString path = m_services.copyTo ? m_services.copyTo->defaultDisplayPath() : QString();
    showPathOrNotSet(m_copyToValue, path);
    m_copyToSet->setEnabled(m_services.copyTo != nullptr);
    m_copyToClear->setEnabled(m_services.copyTo && !path.isEmpty());
}

void LocationsSettingsTab::refreshApplePhotosFolder()
{
    // Example: an override is stored but its bookmark no longer resolves. This first answer is
    // true, reading the path drops the bookmark, and the second answer is false, so the row shows
    // the note and disables Reset.
    const bool chosen = hasApplePhotosDownloadOverride(m_preferences);
    const QString path = QFile::decodeName(applePhotosDownloadDisplayPath(m_preferences).c_str());
    m_applePhotosValue->setText(path);
    m_applePhotosValue->setAccessibleName(path);
    // Asked after the path: reading it drops a bookmark that no longer resolves.
    const bool override = chosen && hasApplePhotosDownloadOverride(m_preferences);
    m_applePhotosDefault->setVisible(!override);
    m_applePhotosReset->setEnabled(override);
}

// Lets the injected chooser stand in for the modal panel. An empty result means that no folder was
// picked, and the callers then change nothing.
std::optional<std::string> LocationsSettingsTab::chooseFolder(const QString& message, const QString& prompt,
                                                              const std::optional<std::string>& startingAt)
{
    if (m_services.chooseFolder)
        return m_services.chooseFolder(message, prompt, startingAt);
    // The qualification is needed: the plain name finds this member, which hides the free function
    // and takes no parent window.
    return ovelmere::chooseFolder(message, prompt, startingAt, window());
}

void LocationsSettingsTab::setRemovableDestination()
{
    if (!m_services.removableImport)
        return;
    const std::optional<std::string> folder = chooseFolder(
        QStringLiteral("Select a destination folder for removable-storage imports"), QStringLiteral("Set Destination"),
        std::nullopt);
    // A folder no record can be made of is not remembered, and nothing is said.
    if (folder && m_services.removableImport->rememberDestination(*folder))
        m_preferences.synchronize();
}

void LocationsSettingsTab::clearRemovableDestination()
{
    if (!m_services.removableImport)
        return;
    // The question comes before any change, so declining leaves both the destination and the
    // preferences as they were.
    if (!confirmClearingRemovableDestination(window()))
        return;
    m_services.removableImport->forgetDestination();
    m_preferences.synchronize();
}

// Needs the bookmark store as well as the service, because the chooser is built on a reference to
// the store.
void LocationsSettingsTab::setCopyToDestination()
{
    CopyToDestinationService* service = m_services.copyTo;
    if (!service || !m_services.copyDestinations)
        return;
    std::optional<std::string> start;
    // The panel starts at the current default if it still resolves; otherwise start stays empty
    // and no starting folder is asked for.
    if (const std::optional<std::filesystem::path> current = service->resolveDefaultDestination())
        start = current->string();
    DestinationFolderChooser chooser{.store = *m_services.copyDestinations, .notice = service->notice(), .parent = window()};
    // An injected chooser replaces just the panel step. chooseDestinationFolder still runs around
    // it with the same store and notice.
    if (m_services.chooseFolder)
        chooser.panel = m_services.chooseFolder;
    const std::optional<std::string> folder =
        chooseDestinationFolder(chooser, start, QStringLiteral("Choose a default destination for Copy To"),
                                QStringLiteral("Use This Folder"), true);
    if (!folder)
        return;
    // The flag as it stands now, after any notice of the chooser: a default that is not set is
    // always said so here, also after the Copy To list notice of this same "Set…".
    service->setDefaultDestination(*folder, service->notice().claimed(), window());
}

void LocationsSettingsTab::setApplePhotosFolder()
{
    const std::optional<std::string> folder =
        chooseFolder(QStringLiteral("Choose a folder for edited copies of Apple Photos"), QStringLiteral("Choose"),
                     std::nullopt);
    if (!folder)
        return;
    // A folder no bookmark can be made of is not remembered, and nothing is said.
    setApplePhotosDownloadFolder(m_preferences, *folder);
    // Reads the folder back from the preferences instead of showing the one picked, so a folder
    // that was not remembered never appears as if it were.
    refreshApplePhotosFolder();
}

}  // namespace ovelmere
