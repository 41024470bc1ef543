/*
 * Lays out a settings page whose controls are each tied to a preference key, in an Appearance
 * section and a Photos section. The constructor does all the work: it turns the enum lists into
 * choice items, hands these to bound controls, and wraps the controls in rows with help text. The
 * tab keeps no members for them and connects no signals itself, so reading and storing a value is
 * left to the bound controls and the preferences object they were given.
 */
#include "app/settings/PhotosSettingsTab.h"

#include <QVBoxLayout>

#include "app/settings/PreferenceEnums.h"
#include "app/settings/SettingsControls.h"

namespace ovelmere {
namespace {

// Pairs a bound toggle with its help text, so that the list of rows below stays short. The callers
// pass string literals as keys, which stay valid for the whole run of the program, however long
// the toggle holds on to the pointer.
QWidget* toggleRow(platform::Preferences& preferences, const char* key, const QString& title, const QString& help,
                   QWidget* parent)
{
    return settingsRow(new BoundToggle(title, preferences, key), help, parent);
}

}  // namespace

// The choice lists are built first, because the bound controls take them over when they are made.
// The preferences are passed on to the controls by reference, so they have to outlive the tab.
PhotosSettingsTab::PhotosSettingsTab(platform::Preferences& preferences, QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Photos"));
    auto* column = new QVBoxLayout(this);

    // Each item joins the text shown with the raw value that stands for it in the preferences. The
    // segments follow the order of allTextSizePreferences, so a size added there turns up here
    // without a change to this code.
    std::vector<BoundChoiceItem> sizes;
    for (TextSizePreference size : allTextSizePreferences)
        sizes.push_back({displayName(size), rawValue(size)});
    auto* textSize = new BoundButtonGroup(QStringLiteral("Text size"), preferences, "textSizePreference",
                                          std::move(sizes), BoundButtonGroup::Look::segments);
    // The object name gives the control a fixed handle for lookups such as findChild, apart from
    // the visible title, which can then be reworded freely.
    textSize->setObjectName(QStringLiteral("textSizePicker"));
    column->addWidget(settingsSection(
        QStringLiteral("Appearance"),
        {settingsRow(titledControl(QStringLiteral("Text size"), textSize, this),
                     QStringLiteral("Scales the text across Ovelmere's panels and this Settings window \u2014 even "
                                    "Small reads a little larger than stock; Medium, Large, and Extra Large step up."),
                     this)},
        this));

    std::vector<BoundChoiceItem> pageSizes;
    // The number is both label and value: 25 becomes an item reading "25" with the value 25.
    // Offering another page size takes no more than another entry in this list.
    for (int size : {10, 25, 50, 100, 200, 500})
        pageSizes.push_back({QString::number(size), size});
    std::vector<BoundChoiceItem> orderings;
    for (DateOrdering ordering : allDateOrderings)
        orderings.push_back({displayName(ordering), rawValue(ordering)});
    std::vector<BoundChoiceItem> media;
    for (MediaTypePreference type : allMediaTypePreferences)
        media.push_back({displayName(type), rawValue(type)});
    // The item lists are moved into the controls, so pageSizes, orderings and media must not be
    // read after these statements.
    auto* pageSize = new BoundChoice(QStringLiteral("Images per page"), preferences, "imagesPerPage", std::move(pageSizes));
    pageSize->setObjectName(QStringLiteral("imagesPerPagePicker"));
    auto* dateOrdering = new BoundChoice(QStringLiteral("Date ordering"), preferences, "dateOrdering", std::move(orderings));
    auto* mediaShown = new BoundChoice(QStringLiteral("Media shown"), preferences, "photosMediaTypeDefault", std::move(media));
    // The rows are listed in the order they are handed to the section. The key strings tie a
    // control to its stored value: renaming one here alone would cut the control off from the
    // value already saved and from code that reads the old key.
    column->addWidget(settingsSection(
        QStringLiteral("Photos"),
        {toggleRow(preferences, "collapseSimilarPhotos", QStringLiteral("Collapse similar photos"),
                   QStringLiteral("When enabled, similar-photo groups are shown as a single stack in the photo grid."),
                   this),
         toggleRow(preferences, "resizedExportVisibleOnly", QStringLiteral("Copy Resized exports only visible photos"),
                   QStringLiteral("When enabled, Copy Resized exports exactly the tiles you can see \u2014 a collapsed "
                                  "similar-photo stack exports its visible photo only. When disabled, a collapsed stack "
                                  "exports every photo in the stack. RAW+JPEG pairs always export as one photo either "
                                  "way."),
                   this),
         toggleRow(preferences, "addEditedPhotosToCatalogue", QStringLiteral("Add edited photos to the catalog"),
                   QStringLiteral("When enabled, a new editor-saved photo is added to the catalog and the tagging sheet "
                                  "is shown. When disabled, a full save still writes the photo and recipe sidecar, but "
                                  "does not add a new catalog record or show the tagging sheet. Replacing an existing "
                                  "cataloged file always refreshes that row so it continues to describe the saved "
                                  "pixels."),
                   this),
         toggleRow(preferences, "showFileExtensions", QStringLiteral("Show file extensions in filenames"),
                   QStringLiteral("When enabled, file extensions are shown beneath each thumbnail."), this),
         toggleRow(preferences, "showDuplicates", QStringLiteral("Show Duplicates"),
                   QStringLiteral("When enabled, all duplicate copies of an image are shown. When disabled, only one "
                                  "copy is shown per duplicate group."),
                   this),
         settingsRow(titledControl(QStringLiteral("Images per page"), pageSize, this),
                     QStringLiteral("Number of images shown per page in the gallery. Larger values mean fewer page "
                                    "changes but slower initial render."),
                     this),
         settingsRow(titledControl(QStringLiteral("Date ordering"), dateOrdering, this),
                     QStringLiteral("Controls how the Dates sidebar orders years, months, and days."), this),
         settingsRow(titledControl(QStringLiteral("Media shown"), mediaShown, this),
                     QStringLiteral("Which media the gallery and its sidebars show at launch. The live toggle at the "
                                    "top of the gallery overrides this for the session."),
                     this)},
        this));
    // The stretch takes up the spare height, so the two sections stay together at the top when the
    // window is taller than they are.
    column->addStretch(1);
}

}  // namespace ovelmere
