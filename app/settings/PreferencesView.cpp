/*
 * Builds the settings window and keeps its text size, its minimum size and its selected tab in
 * step with the preferences and with requests from elsewhere. The constructor creates the pages,
 * adds them in the order of the Tab enum, and then applies the text scale to the finished widget
 * tree. A change of the text size preference runs the same scaling again and refits the window.
 * Requests for the Backup tab arrive either as a signal or as a pending flag read when the window
 * is shown, and both routes clear the request. Restoring defaults writes through the store, whose
 * observers bring the bound controls up to date.
 */
#include "app/settings/PreferencesView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/export/CopyToDestinationService.h"
#include "app/fileimport/removable/RemovableStorageImportService.h"
#include "app/settings/BrowserSettingsTab.h"
#include "app/settings/PhotosSettingsTab.h"
#include "app/settings/PreferenceDefaults.h"
#include "app/settings/PreferenceEnums.h"
#include "app/settings/SettingsControls.h"
#include "app/settings/SettingsTabRequests.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

constexpr QSize kMinimumSize(560, 500);

// The keys the window binds that "Restore Defaults" writes back, in order; the text size is
// bound too but stays.
constexpr const char* kRestoredKeys[] = {
    "showFileExtensions",     "showDuplicates",      "showRawJpegPairsAsOne",       "collapseSimilarPhotos",
    "resizedExportVisibleOnly", "addEditedPhotosToCatalogue", "imagesPerPage",      "browseRecordsPerPage",
    "browseShowThumbnails",   "browseThumbnailSide", "browseHideDuplicates",        "browseCollapseSimilarPhotos",
    "browseColumns",          "dateOrdering",        "photosMediaTypeDefault",      "browseMediaTypeDefault",
    "defaultJpegEditor",      "defaultRawEditor",    "copyOrganizeByDate",
};

// Finds a key by a linear search of the defaults table. A key without an entry gives JSON null,
// which restoreDefaults would then store, so each key it restores needs an entry in the table.
nlohmann::json registeredDefault(const std::string& key)
{
    for (const RegisteredDefault& entry : registeredPreferenceDefaults())
        if (entry.key == key)
            return entry.value;
    return nullptr;
}

// The scroll area takes ownership of the content, which is why the pages can be created without a
// parent. It also takes over the page's accessible name, so the name must be set before this call.
QScrollArea* scrolling(QWidget* content, QWidget* parent)
{
    QScrollArea* area = settingsScrollArea(parent);
    area->setWidget(content);
    area->setAccessibleName(content->accessibleName());
    return area;
}

}  // namespace

// The location services are used twice, by the Locations tab and by restoreDefaults, so they are
// copied; the keyword, editor and backup services are moved on to their single user.
PreferencesView::PreferencesView(platform::Preferences& preferences, Services services, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_requests(services.requests)
    , m_locationServices(services.locations)
{
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
    setMinimumSize(kMinimumSize);
    resize(560, 660);

    auto* root = new QVBoxLayout(this);
    root->setSpacing(12);
    m_tabs = new QTabWidget(this);
    m_tabs->setAccessibleName(QStringLiteral("Settings tabs"));
    m_tabs->setDocumentMode(true);
    // Every tab title shows whole at every text size; the window widens for them instead. The
    // titles take the smaller subheadline style, so six of them fit the width of a small screen
    // at the largest size.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideNone);
    // This only tags the tab bar; the smaller font arrives with applyTextSize at the end of the
    // constructor.
    setTextStyle(m_tabs->tabBar(), TextStyle::subheadline);
    root->addWidget(m_tabs, 1);

    m_photos = new PhotosSettingsTab(preferences);
    m_browser = new BrowserSettingsTab(preferences);
    m_keywords = new KeywordManagementSettingsView(std::move(services.keywords));
    auto* keywordsPage = new QWidget;
    keywordsPage->setAccessibleName(QStringLiteral("Keywords"));
    auto* keywordsColumn = new QVBoxLayout(keywordsPage);
    keywordsColumn->addWidget(settingsSection(QStringLiteral("Keywords"), {m_keywords}, keywordsPage), 1);
    m_editors = new EditorsSettingsTab(preferences, std::move(services.editors));
    m_locations = new LocationsSettingsTab(preferences, services.locations);
    BackupRestoreSettingsTab::Services backupServices = std::move(services.backup);
    // The backup tab gets the same request object this window listens to, whatever the caller put
    // in that field.
    backupServices.requests = &m_requests;
    m_backup = new BackupRestoreSettingsTab(preferences, std::move(backupServices));

    // Tries the first theme icon name and falls back to the second when the current theme lacks
    // it.
    const auto icon = [](const char* name, const char* fallback) {
        return QIcon::fromTheme(QString::fromLatin1(name), QIcon::fromTheme(QString::fromLatin1(fallback)));
    };
    // The order of these calls must match the Tab enum, because the indices serve as tags: Backup
    // is added sixth and so has index 5, the value of backup.
    m_tabs->addTab(scrolling(m_photos, m_tabs), icon("image-x-generic", "folder-pictures"), QStringLiteral("Photos"));
    m_tabs->addTab(scrolling(m_browser, m_tabs), icon("x-office-spreadsheet", "view-list-details"), QStringLiteral("Browser"));
    m_tabs->addTab(keywordsPage, icon("tag", "bookmark-new"), QStringLiteral("Keywords"));
    m_tabs->addTab(scrolling(m_editors, m_tabs), icon("accessories-text-editor", "document-edit"), QStringLiteral("Editors"));
    m_tabs->addTab(scrolling(m_locations, m_tabs), icon("folder", "inode-directory"), QStringLiteral("Locations"));
    m_tabs->addTab(m_backup, icon("drive-harddisk", "media-floppy"), QStringLiteral("Backup"));
    // Tells the backup page whether it is the visible one on each switch: index 5 passes true, any
    // other index false.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { m_backup->setSelected(index == backup); });
    connect(m_keywords, &KeywordManagementSettingsView::catalogueDidChange, this, &PreferencesView::catalogueDidChange);

    auto* footer = new QHBoxLayout;
    m_restoreDefaults = new QPushButton(QStringLiteral("Restore Defaults"), this);
    m_restoreDefaults->setAccessibleName(m_restoreDefaults->text());
    footer->addWidget(m_restoreDefaults);
    footer->addStretch(1);
    root->addLayout(footer);
    connect(m_restoreDefaults, &QPushButton::clicked, this, &PreferencesView::restoreDefaults);

    // Connected after the Backup tab's own handler, which acts only while it is already shown.
    connect(&m_requests, &SettingsTabRequests::openBackupRestoreSettingsTab, this, [this] {
        // Cleared at once, so the next showEvent does not find the request still pending and jump
        // to the tab again.
        m_requests.clearBackupTabRequest();
        setSelectedSettingsTab(backup);
    });
    new PreferenceWatch(preferences, "textSizePreference", [this] { applyTextSize(); }, this);
    // Runs after all pages exist, since the scale is applied to the widgets present at that
    // moment.
    applyTextSize();
}

// Fits again because the screen and the size hints may have changed since the last fit. A request
// made while the window was not showing is picked up here from its pending flag.
void PreferencesView::showEvent(QShowEvent* event)
{
    fitToText();
    if (m_requests.backupTabPending()) {
        m_requests.clearBackupTabRequest();
        setSelectedSettingsTab(backup);
    }
    QWidget::showEvent(event);
}

int PreferencesView::selectedSettingsTab() const
{
    return m_tabs->currentIndex();
}

void PreferencesView::setSelectedSettingsTab(int tag)
{
    m_tabs->setCurrentIndex(tag);
}

void PreferencesView::applyTextSize()
{
    m_textScale = uiTextScaleForStored(m_preferences.integerValue("textSizePreference"));
    // Goes before the base font is set: it gives the window itself the scaled body font, which the
    // next lines replace with the settings size. At medium, scale 1.25, that is 16.25 points.
    applyTextScale(this, m_textScale);
    QFont base = font();
    base.setPointSizeF(settingsBaseFontSize(m_textScale));
    setFont(base);
    fitToText();
}

void PreferencesView::fitToText()
{
    // Never below 560 × 500, and never below what the tab titles and the widest rows need at
    // this text size (within the screen); a larger size grows the window at once.
    QSize needed = minimumSizeHint().expandedTo(kMinimumSize);
    // The screen limit is itself raised to 560 × 500, so the floor wins on a tiny screen. A needed
    // width of 1400 becomes 1280 on a screen 1280 wide, but a screen 500 wide still gives 560.
    if (const QScreen* screen = this->screen())
        needed = needed.boundedTo(screen->availableGeometry().size().expandedTo(kMinimumSize));
    // Raising the minimum enlarges a window that is smaller; lowering it leaves the window's
    // current size alone.
    setMinimumSize(needed);
}

// Writes the defaults as stored values instead of removing the keys. The steps before the last one
// change the store without calling synchronize here; the final storePreference does that for them
// all.
void PreferencesView::restoreDefaults()
{
    for (const char* key : kRestoredKeys)
        m_preferences.set(key, registeredDefault(key));
    // With the import service present, the service forgets the destination itself; without it, the
    // stored key is removed directly.
    if (RemovableStorageImportService* removable = m_locationServices.removableImport)
        removable->forgetDestination();
    else
        m_preferences.remove(kRemovableImportDestinationKey);
    m_preferences.remove(CopyToDestinationService::kDefaultKey);
    // The service is optional. When present, its displayed path is cleared along with the key.
    if (CopyToDestinationService* copyTo = m_locationServices.copyTo)
        copyTo->setDefaultDisplayPath(QString());
    // Written last, and with it everything above reaches the file.
    storePreference(m_preferences, "backupCollisionPolicy", registeredDefault("backupCollisionPolicy"));
}

}  // namespace ovelmere
