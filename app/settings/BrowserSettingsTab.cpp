#include "app/settings/BrowserSettingsTab.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/browse/table/BrowseColumnsEditor.h"
#include "app/settings/PreferenceEnums.h"
#include "app/settings/SettingsControls.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

BrowserSettingsTab::BrowserSettingsTab(platform::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Browser"));
    std::vector<BoundChoiceItem> pageSizes;
    for (int size : {25, 50, 100, 250, 500, 750, 1000, 1500})
        pageSizes.push_back({QString::number(size), size});
    std::vector<BoundChoiceItem> media;
    for (MediaTypePreference type : allMediaTypePreferences)
        media.push_back({displayName(type), rawValue(type)});
    auto* pageSize = new BoundChoice(QStringLiteral("Records per page"), preferences, "browseRecordsPerPage",
                                     std::move(pageSizes));
    pageSize->setObjectName(QStringLiteral("browseRecordsPerPagePicker"));
    auto* mediaShown = new BoundChoice(QStringLiteral("Media shown"), preferences, "browseMediaTypeDefault", std::move(media));

    auto* columnsBlock = new QWidget(this);
    auto* columnsLayout = new QVBoxLayout(columnsBlock);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->addWidget(headingLabel(QStringLiteral("Columns"), columnsBlock));
    m_columns = new BrowseColumnsEditor(preferences, columnsBlock);
    m_columns->setAccessibleName(QStringLiteral("Columns"));
    columnsLayout->addWidget(m_columns);
    // The editor stores its choice in the store; the file follows at once.
    platform::Preferences* store = &preferences;
    new PreferenceWatch(preferences, "browseColumns", [store] { store->synchronize(); }, m_columns);

    auto* column = new QVBoxLayout(this);
    column->addWidget(settingsSection(
        QStringLiteral("Browse"),
        {settingsRow(titledControl(QStringLiteral("Records per page"), pageSize, this),
                     QStringLiteral("Number of records shown per page in the Browse table. Larger pages show more at "
                                    "once but render more slowly; for finding specific records, use the Filter."),
                     this),
         settingsRow(titledControl(QStringLiteral("Media shown"), mediaShown, this),
                     QStringLiteral("Which media the Browse table shows at launch. The live toggle in the Browse bar "
                                    "overrides this for the session."),
                     this),
         settingsRow(new BoundToggle(QStringLiteral("Show thumbnails"), preferences, "browseShowThumbnails"),
                     QStringLiteral("Show a thumbnail of each image in the Browse table. Set the size with the Size "
                                    "slider at the bottom right of Browse; larger sizes make taller rows. Cloud-only "
                                    "files show a placeholder until downloaded."),
                     this),
         settingsRow(columnsBlock,
                     QStringLiteral("The info columns shown in the Browse table, between the filter's columns and "
                                    "the rest. Add appends a field; Delete removes the selected row(s); Clear leaves "
                                    "only Photo, ID, and File Name; Default restores the exposure set."),
                     this),
         settingsRow(new BoundToggle(QStringLiteral("Hide duplicates"), preferences, "browseHideDuplicates"),
                     QStringLiteral("When enabled, the Browse table collapses each duplicate group to a single row. "
                                    "Independent of the Photos gallery's duplicate setting."),
                     this),
         settingsRow(new BoundToggle(QStringLiteral("Collapse similar photos"), preferences, "browseCollapseSimilarPhotos"),
                     QStringLiteral("When enabled, similar-photo groups are shown as a single stack row in the Browse "
                                    "table. Independent of the Photos gallery's setting."),
                     this)},
        this));
    column->addStretch(1);
}

}  // namespace ovelmere
