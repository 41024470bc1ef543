#include "app/settings/BackupRestoreSettingsTab.h"

#include <algorithm>

#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "app/backup/AdditiveRestore.h"
#include "app/backup/BackupRestoreService.h"
#include "app/infrastructure/queues/BlockingFileQueues.h"
#include "app/launch/DialogButtonStyles.h"
#include "app/operationlog/processingstatus/EstimatedProgressStatus.h"
#include "app/settings/BackupListRow.h"
#include "app/settings/SetAsideCopyRow.h"
#include "app/settings/SettingsControls.h"
#include "app/settings/ThumbnailCachePruneSection.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr char kPolicyKey[] = "backupCollisionPolicy";

QWidget* block(QWidget* parent, QVBoxLayout*& column)
{
    auto* widget = new QWidget(parent);
    column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    return widget;
}

QPushButton* primaryButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    button->setDefault(true);
    applyPrimaryDialogButtonStyle(*button);
    return button;
}

QLabel* secondaryText(const QString& text, QWidget* parent)
{
    QLabel* label = captionLabel(text, parent);
    setTextStyle(label, TextStyle::body);
    return label;
}

BackupRestoreService::CollisionPolicy policyFor(const std::string& stored)
{
    if (stored == "backupWins")
        return BackupRestoreService::CollisionPolicy::backupWins;
    if (stored == "ask")
        return BackupRestoreService::CollisionPolicy::ask;
    return BackupRestoreService::CollisionPolicy::currentWins;
}

}  // namespace

BackupRestoreSettingsTab::BackupRestoreSettingsTab(platform::Preferences& preferences, Services services, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_services(std::move(services))
{
    setAccessibleName(QStringLiteral("Backup"));
    if (BackupRestoreService* service = m_services.backup) {
        if (!m_services.scanSetAside)
            m_services.scanSetAside = [support = service->locations().applicationSupport()] {
                return scanSetAsideCopies(support);
            };
        m_lastLocation = service->backupLocationDisplayPath();
        m_lastBackingUp = service->isBackingUp();
    }
    if (!m_services.measure)
        m_services.measure = [](const std::filesystem::path& folder) { return setAsideSize(folder); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = settingsScrollArea(this);
    m_scroll->setAccessibleName(QStringLiteral("Backup and restore settings"));
    outer->addWidget(m_scroll);
    m_sectionScroll = new QPropertyAnimation(m_scroll->verticalScrollBar(), "value", this);
    m_sectionScroll->setDuration(250);
    m_sectionScroll->setEasingCurve(QEasingCurve::InOutCubic);
    auto* form = new QWidget(m_scroll);
    auto* column = new QVBoxLayout(form);
    column->setSpacing(12);
    if (m_services.backup) {
        m_backupBlock = makeLocationBlock();
        column->addWidget(m_backupBlock);
        column->addWidget(makePolicyBlock(preferences));
        column->addWidget(makeBackUpBlock());
        m_restoreBlock = makeRestoreBlock();
        column->addWidget(m_restoreBlock);
        column->addWidget(makeSetAsideBlock());
        connect(m_services.backup, &BackupRestoreService::stateChanged, this, &BackupRestoreSettingsTab::serviceChanged);
    }
    if (m_services.prune)
        column->addWidget(new ThumbnailCachePruneSection(*m_services.prune, form));
    column->addStretch(1);
    m_scroll->setWidget(form);
    if (m_services.requests)
        connect(m_services.requests, &SettingsTabRequests::openBackupRestoreSettingsTab, this,
                &BackupRestoreSettingsTab::handleOpenRequest);
    showServiceState();
    showBackups();
    showSetAside();
}

// A walk still running goes on by itself on the shared size queue; its result goes nowhere.
BackupRestoreSettingsTab::~BackupRestoreSettingsTab() = default;

QWidget* BackupRestoreSettingsTab::makeLocationBlock()
{
    QVBoxLayout* column = nullptr;
    QWidget* widget = block(this, column);
    widget->setAccessibleName(QStringLiteral("Backup Location"));
    column->addWidget(headingLabel(QStringLiteral("Backup Location"), widget));
    m_locationPath = new QLabel(widget);
    m_locationPath->setWordWrap(true);
    m_locationPath->setTextFormat(Qt::PlainText);
    m_locationPath->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_locationPath);
    m_locationButton = new QPushButton(widget);
    column->addWidget(m_locationButton, 0, Qt::AlignLeft);
    connect(m_locationButton, &QPushButton::clicked, this, &BackupRestoreSettingsTab::chooseFolder);
    column->addWidget(captionLabel(QStringLiteral("Where backup files are stored. Each backup is one self-contained zip "
                                                  "named by date and time; multiple backups can live side by side."),
                                   widget));
    return widget;
}

QWidget* BackupRestoreSettingsTab::makePolicyBlock(platform::Preferences& preferences)
{
    QVBoxLayout* column = nullptr;
    QWidget* widget = block(this, column);
    const QString title = QStringLiteral("When a Photo Exists in Both");
    widget->setAccessibleName(title);
    column->addWidget(headingLabel(title, widget));
    column->addWidget(new BoundButtonGroup(title, preferences, kPolicyKey,
                                           {{QStringLiteral("Keep the photo in my current catalog"), "currentWins"},
                                            {QStringLiteral("Ask me at restore time"), "ask"},
                                            {QStringLiteral("Use the backup's version"), "backupWins"}},
                                           BoundButtonGroup::Look::radios, widget));
    column->addWidget(captionLabel(
        QStringLiteral("Applies to additive restores, when the same photo is in your current catalog and in the backup. "
                       "The winner keeps its whole record \u2014 rating, keywords, and named faces together. \"Ask me\" "
                       "asks once per restore, for all such photos at once."),
        widget));
    return widget;
}

QWidget* BackupRestoreSettingsTab::makeBackUpBlock()
{
    QVBoxLayout* column = nullptr;
    QWidget* widget = block(this, column);
    widget->setAccessibleName(QStringLiteral("Back Up"));
    column->addWidget(headingLabel(QStringLiteral("Back Up"), widget));
    m_backupCatalogue = primaryButton(QStringLiteral("Backup Catalog Only"), widget);
    m_backupThumbnails = primaryButton(QStringLiteral("Backup Catalog with Thumbnails"), widget);
    column->addWidget(m_backupCatalogue, 0, Qt::AlignLeft);
    column->addWidget(m_backupThumbnails, 0, Qt::AlignLeft);
    BackupRestoreService* service = m_services.backup;
    if (service) {
        connect(m_backupCatalogue, &QPushButton::clicked, this, [this] {
            m_locationTask = LocationTask::backup;
            backUpTask(BackupMode::catalogueOnly, ++m_locationTaskNumber);
        });
        connect(m_backupThumbnails, &QPushButton::clicked, this, [this] {
            m_locationTask = LocationTask::backup;
            backUpTask(BackupMode::withThumbnails, ++m_locationTaskNumber);
        });
    }
    m_backupStatus = captionLabel(QString(), widget);
    column->addWidget(m_backupStatus);
    column->addWidget(captionLabel(
        QStringLiteral("Catalog Only backs up the complete catalog, face-search vectors, settings, and folder-access "
                       "bookmarks. Catalog with Thumbnails also includes the regenerable thumbnail cache. Your original "
                       "photo and video files are never included \u2014 back them up separately."),
        widget));
    return widget;
}

QWidget* BackupRestoreSettingsTab::makeRestoreBlock()
{
    QVBoxLayout* column = nullptr;
    QWidget* widget = block(this, column);
    widget->setAccessibleName(QStringLiteral("Restore"));
    auto* header = new QHBoxLayout;
    header->addWidget(headingLabel(QStringLiteral("Restore"), widget));
    header->addStretch(1);
    m_refreshBackups = new QPushButton(QStringLiteral("Refresh"), widget);
    m_refreshBackups->setAccessibleName(QStringLiteral("Refresh backups"));
    m_refreshBackups->setFlat(true);
    header->addWidget(m_refreshBackups);
    column->addLayout(header);
    connect(m_refreshBackups, &QPushButton::clicked, this, [this] { refreshBackups(false); });
    m_restorePlaceholder = secondaryText(QString(), widget);
    column->addWidget(m_restorePlaceholder);
    m_backupsLoading = new EstimatedProgressStatus(QStringLiteral("Looking for backups\u2026"), 5, Qt::Horizontal, 120, 8,
                                                   QDateTime::currentDateTimeUtc(), widget);
    m_backupsLoading->setAccessibleName(QStringLiteral("Looking for backups\u2026"));
    m_backupsLoading->hide();
    column->addWidget(m_backupsLoading, 0, Qt::AlignLeft);

    m_restoreContent = new QWidget(widget);
    auto* content = new QVBoxLayout(m_restoreContent);
    content->setContentsMargins(0, 0, 0, 0);
    m_backupList = new QListWidget(m_restoreContent);
    m_backupList->setAccessibleName(QStringLiteral("Backups"));
    m_backupList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_backupList->setMinimumHeight(120);
    m_backupList->setMaximumHeight(180);
    content->addWidget(m_backupList);
    // Whatever moves the selection (a click, the arrow keys, an accessibility action) picks that
    // row; a click on the row already shown picked makes it the user's pick too.
    connect(m_backupList, &QListWidget::itemSelectionChanged, this, &BackupRestoreSettingsTab::adoptListSelection);
    connect(m_backupList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_manuallySelectedBackupID = QFile::encodeName(item->data(Qt::UserRole).toString()).toStdString();
        showPick();
    });
    auto* modes = new QWidget(m_restoreContent);
    modes->setAccessibleName(QStringLiteral("Restore mode"));
    auto* modeColumn = new QVBoxLayout(modes);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->addWidget(new QLabel(QStringLiteral("Restore mode"), modes));
    m_fullMode = new QRadioButton(QStringLiteral("Full restore \u2014 replace my current catalog"), modes);
    m_additiveMode = new QRadioButton(QStringLiteral("Additive restore \u2014 add the backup into my current catalog"), modes);
    for (QRadioButton* mode : {m_fullMode, m_additiveMode}) {
        mode->setAccessibleName(mode->text());
        modeColumn->addWidget(mode);
    }
    m_fullMode->setChecked(true);
    connect(m_fullMode, &QRadioButton::toggled, this, [this](bool on) { m_restoreFullMode = on; });
    content->addWidget(modes);
    m_restore = primaryButton(QStringLiteral("Restore\u2026"), m_restoreContent);
    content->addWidget(m_restore, 0, Qt::AlignLeft);
    connect(m_restore, &QPushButton::clicked, this, &BackupRestoreSettingsTab::restoreSelectedBackup);
    content->addWidget(captionLabel(
        QStringLiteral("Full restore returns Ovelmere to exactly the backed-up state and restarts the app; your current "
                       "state is set aside as a safety copy first. Additive restore adds the backup's photos and their "
                       "metadata into what you have now."),
        m_restoreContent));
    column->addWidget(m_restoreContent);
    return widget;
}

QWidget* BackupRestoreSettingsTab::makeSetAsideBlock()
{
    QVBoxLayout* column = nullptr;
    QWidget* widget = block(this, column);
    widget->setAccessibleName(QStringLiteral("Set-Aside Copies"));
    auto* header = new QHBoxLayout;
    header->addWidget(headingLabel(QStringLiteral("Set-Aside Copies"), widget));
    header->addStretch(1);
    m_refreshSetAside = new QPushButton(QStringLiteral("Refresh"), widget);
    m_refreshSetAside->setAccessibleName(QStringLiteral("Refresh set-aside copies"));
    m_refreshSetAside->setToolTip(QStringLiteral("Look again for copies Ovelmere set aside during a restore"));
    m_refreshSetAside->setFlat(true);
    header->addWidget(m_refreshSetAside);
    column->addLayout(header);
    connect(m_refreshSetAside, &QPushButton::clicked, this, &BackupRestoreSettingsTab::startSetAsideListing);
    column->addWidget(captionLabel(
        QStringLiteral("A full restore sets your previous catalog and settings aside before replacing them; your "
                       "thumbnails stay where they are and are never set aside. These copies are kept until you delete "
                       "them here. Your original photo and video files are never in one."),
        widget));
    m_setAsideFailure = captionLabel(QString(), widget);
    markAsWarning(m_setAsideFailure);
    column->addWidget(m_setAsideFailure);
    m_setAsidePlaceholder = secondaryText(QString(), widget);
    column->addWidget(m_setAsidePlaceholder);
    m_setAsideRows = new QWidget(widget);
    m_setAsideRowsLayout = new QVBoxLayout(m_setAsideRows);
    m_setAsideRowsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_setAsideRows);
    return widget;
}

void BackupRestoreSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_isVisible) {
        m_isVisible = true;
        tabShown();
    }
}

void BackupRestoreSettingsTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A window minimized by the window system still shows the tab: nothing it runs ends.
    if (event->spontaneous())
        return;
    m_isVisible = false;
    // A folder chooser still open, or a backup still being prepared, ends with the tab.
    if (m_services.backup && m_locationTask == LocationTask::folderChoice)
        m_services.backup->cancelFolderChoice();
    else if (m_services.backup && m_locationTask == LocationTask::backup)
        m_services.backup->cancelPreparingBackup();
    m_locationTask = LocationTask::none;
    // The running size walk stops at its next copy.
    ++m_setAsideWalkGeneration;
    m_isMeasuringSetAsideSizes = false;
    showSetAside();
}

void BackupRestoreSettingsTab::tabShown()
{
    if (m_services.backup) {
        refreshBackups(true);
        startSetAsideListing();
    }
    scrollToRequestedSection();
}

void BackupRestoreSettingsTab::setSelected(bool selected)
{
    const bool becameSelected = selected && !m_selected;
    m_selected = selected;
    if (becameSelected)
        scrollToRequestedSection();
}

void BackupRestoreSettingsTab::handleOpenRequest()
{
    // While the tab is hidden the window switches to it, and its showing does the work.
    if (!m_selected || !m_isVisible)
        return;
    tabShown();
}

void BackupRestoreSettingsTab::scrollToRequestedSection()
{
    if (!m_selected || !m_isVisible)
        return;
    // On the next turn, once the form has been laid out.
    QTimer::singleShot(0, this, [this] {
        if (!m_selected || !m_isVisible || !m_services.requests)
            return;
        const std::optional<BackupSettingsSection> section = m_services.requests->takeRequestedSection();
        if (!section)
            return;
        QWidget* target = *section == BackupSettingsSection::backup ? m_backupBlock : m_restoreBlock;
        if (!target)
            return;
        // The section's top edge at the top of the visible area, or as near as the form's end allows.
        QScrollBar* bar = m_scroll->verticalScrollBar();
        m_sectionScroll->stop();
        m_sectionScroll->setStartValue(bar->value());
        m_sectionScroll->setEndValue(std::clamp(target->y(), bar->minimum(), bar->maximum()));
        m_sectionScroll->start();
    });
}

void BackupRestoreSettingsTab::serviceChanged()
{
    BackupRestoreService* service = m_services.backup;
    const std::string location = service->backupLocationDisplayPath();
    const bool backingUp = service->isBackingUp();
    const bool locationChanged = location != m_lastLocation;
    const bool backupEnded = m_lastBackingUp && !backingUp;
    m_lastLocation = location;
    m_lastBackingUp = backingUp;
    if (locationChanged)
        refreshBackups(true);
    if (backupEnded)
        refreshBackups(false);
    showServiceState();
    // The rows stay: rebuilding them on every step of a backup would drop the list's keyboard
    // position and restart the bars of sizes still being measured.
    showPick();
    showSetAsideDeleteState();
}

void BackupRestoreSettingsTab::chooseFolder()
{
    m_locationTask = LocationTask::folderChoice;
    chooseFolderTask(m_services.backup->backupLocationDisplayPath(), ++m_locationTaskNumber);
}

QCoro::Task<void> BackupRestoreSettingsTab::backUpTask(BackupMode mode, int task)
{
    QPointer self(this);
    auto running = m_services.backup->backUp(mode, window());
    co_await running;
    if (self && m_locationTaskNumber == task)
        m_locationTask = LocationTask::none;
}

QCoro::Task<void> BackupRestoreSettingsTab::chooseFolderTask(std::string oldPath, int task)
{
    QPointer self(this);
    auto choosing = m_services.backup->chooseBackupFolder(BackupRestoreService::FolderPurpose::settings, window());
    const std::optional<std::filesystem::path> folder = co_await choosing;
    if (self && m_locationTaskNumber == task)
        m_locationTask = LocationTask::none;
    if (!self || !folder)
        co_return;
    // A changed path reloads through the service's change; the same one reloads here.
    if (folder->string() == oldPath)
        refreshBackups(true);
}

void BackupRestoreSettingsTab::refreshBackups(bool resetSelection)
{
    if (!m_services.backup)
        return;
    const int generation = ++m_backupRefreshGeneration;
    if (resetSelection) {
        m_manuallySelectedBackupID.reset();
        m_backups.clear();
    }
    if (m_services.backup->backupLocationDisplayPath().empty()) {
        m_backups.clear();
        m_manuallySelectedBackupID.reset();
        m_isLoadingBackups = false;
        showBackups();
        return;
    }
    m_isLoadingBackups = true;
    showBackups();
    listBackups(generation);
}

QCoro::Task<void> BackupRestoreSettingsTab::listBackups(int generation)
{
    QPointer self(this);
    auto listing = m_services.backup->listBackups();
    std::vector<BackupListEntry> entries = co_await listing;
    // Only the latest listing's answer is shown.
    if (!self || generation != m_backupRefreshGeneration)
        co_return;
    m_backups = std::move(entries);
    m_isLoadingBackups = false;
    showBackups();
    emit backupsLoaded();
}

void BackupRestoreSettingsTab::restoreSelectedBackup()
{
    if (m_isLoadingBackups || !m_services.backup)
        return;
    const std::optional<BackupListEntry> entry = restoreSelection(m_backups, m_manuallySelectedBackupID);
    if (!entry)
        return;
    if (m_restoreFullMode) {
        m_services.backup->requestFullRestore(*entry);
        return;
    }
    beginAdditiveRestore(*m_services.backup, *entry, policyFor(m_preferences.stringValue(kPolicyKey).value_or("")));
}

void BackupRestoreSettingsTab::startSetAsideListing()
{
    if (!m_services.scanSetAside)
        return;
    m_isLoadingSetAside = true;
    showSetAside();
    reloadSetAsideCopies();
}

QCoro::Task<void> BackupRestoreSettingsTab::reloadSetAsideCopies()
{
    QPointer self(this);
    auto listing = runOnBlockingMetadataQueue(m_services.scanSetAside);
    SetAsideScanResult result = co_await listing;
    if (!self)
        co_return;
    m_setAsideCopies = std::move(result.copies);
    m_setAsideListingFailure = std::move(result.listingFailure);
    std::set<std::string> listed;
    for (const SetAsideCopy& copy : m_setAsideCopies)
        listed.insert(copy.url.string());
    std::erase_if(m_setAsideSizes, [&](const auto& entry) { return !listed.contains(entry.first); });
    m_isLoadingSetAside = false;
    // A walk still running belongs to the old list: it stops at its next copy.
    const int generation = ++m_setAsideWalkGeneration;
    m_isMeasuringSetAsideSizes = false;
    showSetAside();
    if (m_isVisible)
        measureMissingSetAsideSizes(generation);
}

QCoro::Task<void> BackupRestoreSettingsTab::measureMissingSetAsideSizes(int generation)
{
    QPointer self(this);
    std::vector<SetAsideCopy> missing;
    for (const SetAsideCopy& copy : m_setAsideCopies)
        if (!m_setAsideSizes.contains(copy.url.string()))
            missing.push_back(copy);
    if (missing.empty())
        co_return;
    // A newer listing or the tab going away ends this walk: the value being measured is dropped.
    const auto current = [this, generation] { return generation == m_setAsideWalkGeneration && m_isVisible; };
    m_isMeasuringSetAsideSizes = true;
    showSetAside();
    for (const SetAsideCopy& copy : missing) {
        if (!current())
            co_return;
        auto measuring = QtConcurrent::run(&setAsideSizeQueue(), [measure = m_services.measure, folder = copy.url] {
            return measure(folder);
        });
        const int64_t size = co_await measuring;
        if (!self || !current())
            co_return;
        m_setAsideSizes[copy.url.string()] = size;
        showSetAside();
    }
    m_isMeasuringSetAsideSizes = false;
    showSetAside();
}

void BackupRestoreSettingsTab::deleteCopy(SetAsideCopy copy)
{
    deleteCopyTask(std::move(copy));
}

QCoro::Task<void> BackupRestoreSettingsTab::deleteCopyTask(SetAsideCopy copy)
{
    QPointer self(this);
    std::optional<int64_t> known;
    if (const auto found = m_setAsideSizes.find(copy.url.string()); found != m_setAsideSizes.end())
        known = found->second;
    auto deleting = m_services.backup->deleteSetAsideCopy(copy, known);
    const bool deleted = co_await deleting;
    if (!self)
        co_return;
    if (deleted)
        m_setAsideSizes.erase(copy.url.string());
    startSetAsideListing();
}

void BackupRestoreSettingsTab::showServiceState()
{
    BackupRestoreService* service = m_services.backup;
    if (!service)
        return;
    const QString path = QFile::decodeName(service->backupLocationDisplayPath().c_str());
    if (path.isEmpty()) {
        m_locationPath->setText(QStringLiteral(
            "Choose a folder with Set\u2026 below. For restore, choose the folder containing your existing backups."));
        m_locationPath->setForegroundRole(QPalette::PlaceholderText);
    } else {
        m_locationPath->setText(path);
        m_locationPath->setForegroundRole(QPalette::WindowText);
    }
    m_locationPath->setAccessibleName(m_locationPath->text());
    m_locationButton->setText(path.isEmpty() ? QStringLiteral("Set\u2026") : QStringLiteral("Change\u2026"));
    m_locationButton->setAccessibleName(QStringLiteral("Backup location: ") + m_locationButton->text());
    m_locationButton->setEnabled(!service->isBusy());
    m_backupCatalogue->setEnabled(!service->isBusy());
    m_backupThumbnails->setEnabled(!service->isBusy());
    const QString status = QString::fromStdString(service->statusText());
    m_backupStatus->setText(status);
    m_backupStatus->setAccessibleName(status);
    m_backupStatus->setVisible((service->isBackingUp() || service->isRestoring()) && !status.isEmpty());
}

void BackupRestoreSettingsTab::showBackups()
{
    BackupRestoreService* service = m_services.backup;
    if (!service)
        return;
    const bool noFolder = service->backupLocationDisplayPath().empty();
    const bool empty = noFolder || m_backups.empty();
    const bool looking = !noFolder && m_backups.empty() && m_isLoadingBackups;
    if (looking && m_backupsLoading->isHidden())
        m_backupsLoading->restart(5);  // each look starts from an empty bar
    m_backupsLoading->setVisible(looking);
    m_restorePlaceholder->setVisible(empty && !looking);
    m_restoreContent->setVisible(!empty);
    if (noFolder)
        m_restorePlaceholder->setText(QStringLiteral("Choose a backup folder above to see its backups here."));
    else if (m_backups.empty())
        m_restorePlaceholder->setText(QStringLiteral("No backups found in the backup folder yet."));
    m_restorePlaceholder->setAccessibleName(m_restorePlaceholder->text());

    {
        const QSignalBlocker quiet(m_backupList);
        m_backupList->clear();
        for (const BackupListEntry& entry : m_backups) {
            auto* item = new QListWidgetItem(m_backupList);
            item->setData(Qt::UserRole, QFile::decodeName(entry.url.c_str()));
            item->setData(Qt::AccessibleTextRole, QFile::decodeName(entry.fileName.c_str()));
            auto* row = new BackupListRow(entry, m_backupList);
            item->setSizeHint(row->sizeHint());
            m_backupList->setItemWidget(item, row);
            applyInheritedTextScale(row);
            item->setSizeHint(row->sizeHint());
        }
    }
    showPick();
}

void BackupRestoreSettingsTab::adoptListSelection()
{
    // A selection emptied (a Ctrl-click on the picked row) is ignored: the pick stays, and so does
    // its row.
    const QList<QListWidgetItem*> picked = m_backupList->selectedItems();
    if (!picked.isEmpty())
        m_manuallySelectedBackupID = QFile::encodeName(picked.front()->data(Qt::UserRole).toString()).toStdString();
    showPick();
}

void BackupRestoreSettingsTab::showPick()
{
    BackupRestoreService* service = m_services.backup;
    const std::optional<BackupListEntry> selection = restoreSelection(m_backups, m_manuallySelectedBackupID);
    {
        const QSignalBlocker quiet(m_backupList);
        for (int index = 0; index < m_backupList->count(); ++index) {
            QListWidgetItem* item = m_backupList->item(index);
            const std::string path = QFile::encodeName(item->data(Qt::UserRole).toString()).toStdString();
            item->setSelected(selection && selection->url.string() == path);
        }
    }
    m_refreshBackups->setEnabled(!m_isLoadingBackups && !service->backupLocationDisplayPath().empty());
    m_restore->setEnabled(!m_isLoadingBackups && selection && isRestorableBackup(*selection) && !service->isBusy());
}

void BackupRestoreSettingsTab::showSetAsideDeleteState()
{
    const bool busy = m_services.backup->isBackingUp() || m_services.backup->isRestoring();
    for (SetAsideCopyRow* row : m_setAsideRows->findChildren<SetAsideCopyRow*>())
        row->deleteButton()->setEnabled(!busy);
}

void BackupRestoreSettingsTab::showSetAside()
{
    if (!m_services.backup)
        return;
    m_refreshSetAside->setEnabled(!m_isLoadingSetAside && !m_isMeasuringSetAsideSizes);
    m_setAsideFailure->setVisible(m_setAsideListingFailure.has_value());
    if (m_setAsideListingFailure)
        m_setAsideFailure->setText(QStringLiteral("Ovelmere could not read the folder where it keeps set-aside copies, so "
                                                  "this list may be incomplete.\n") +
                                   QString::fromStdString(*m_setAsideListingFailure));
    m_setAsideFailure->setAccessibleName(m_setAsideFailure->text());
    const bool showPlaceholder = m_setAsideCopies.empty() && !m_setAsideListingFailure;
    m_setAsidePlaceholder->setVisible(showPlaceholder);
    m_setAsidePlaceholder->setText(m_isLoadingSetAside ? QStringLiteral("Looking for set-aside copies\u2026")
                                                       : QStringLiteral("No set-aside copies \u2014 nothing to reclaim."));
    m_setAsidePlaceholder->setAccessibleName(m_setAsidePlaceholder->text());
    // A row that still shows its copy and size stays, so a bar estimating a size that is still
    // being measured keeps running while the other rows fill in.
    std::vector<SetAsideCopyRow*> shown;
    for (int index = 0; index < m_setAsideRowsLayout->count(); ++index)
        if (auto* row = qobject_cast<SetAsideCopyRow*>(m_setAsideRowsLayout->itemAt(index)->widget()))
            shown.push_back(row);
    const bool busy = m_services.backup->isBackingUp() || m_services.backup->isRestoring();
    for (size_t index = 0; index < m_setAsideCopies.size(); ++index) {
        const SetAsideCopy& copy = m_setAsideCopies[index];
        std::optional<int64_t> size;
        if (const auto found = m_setAsideSizes.find(copy.url.string()); found != m_setAsideSizes.end())
            size = found->second;
        if (index < shown.size() && shown[index]->shows(copy, size)) {
            shown[index]->deleteButton()->setEnabled(!busy);
            continue;
        }
        if (index < shown.size())
            delete shown[index];  // its layout item goes with it
        QPointer self(this);
        auto* row = new SetAsideCopyRow(copy, size, busy, [self, copy] {
            if (self)
                self->deleteCopy(copy);
        }, m_setAsideRows);
        m_setAsideRowsLayout->insertWidget(static_cast<int>(index), row);
        applyInheritedTextScale(row);
    }
    for (size_t index = m_setAsideCopies.size(); index < shown.size(); ++index)
        delete shown[index];
}

}  // namespace ovelmere
