/*
 * Supplies the value each user preference reads as before anyone has written it, and the value
 * types of other areas' state keys. The table is the one source of those defaults: it is flattened
 * into a single JSON object for the store, and the settings window looks entries up in it when it
 * restores them. The kinds object travels beside it but carries types instead of defaults.
 * registerPreferenceDefaults ties both together and finishes by normalizing the two stored editor
 * choices, so it has to run before other code reads these keys.
 */
#include "app/settings/PreferenceDefaults.h"

#include "app/browse/table/BrowseInfoColumn.h"
#include "app/settings/EditorChoices.h"
#include "platform/prefs/Preferences.h"

namespace ovelmere {

// Runs the default columns through the serializer, so the registered text keeps the format that
// serializer writes instead of repeating it by hand.
std::string defaultBrowseColumnsText()
{
    return serializeBrowseColumns(defaultBrowseColumns());
}

const std::vector<RegisteredDefault>& registeredPreferenceDefaults()
{
    // A function-local static is initialized once even when several threads arrive together, and
    // the returned reference stays valid afterwards. The literal's type becomes the JSON type:
    // 64.0 is held as a floating-point number and 50 as an integer, so dropping the ".0" would
    // change the registered type.
    static const std::vector<RegisteredDefault> table = {
        {"showFileExtensions", false},
        {"showDuplicates", false},
        {"showRawJpegPairsAsOne", true},
        {"collapseSimilarPhotos", true},
        {"resizedExportVisibleOnly", true},
        {"copyJpegHalvesOnly", false},
        {"addEditedPhotosToCatalogue", true},
        {"resizedCustomUseOriginalSize", false},
        {"resizedCustomLongEdge", 2000},
        {"resizedCustomFormat", "jpeg"},
        {"resizedCustomQuality", 100},
        {"resizedCustomConvertToSRGB", true},
        {"resizedCustomStripGPS", false},
        {"resizedCustomStripAllMetadata", false},
        {"editorSaveFormat", "jpegMax"},
        {"editorSaveSize", "original"},
        {"editorSaveLongEdge", 0},
        {"editorSaveQuality", 100},
        {"editorSaveStripAllMetadata", false},
        {"imagesPerPage", 50},
        {"browseRecordsPerPage", 100},
        {"browseShowThumbnails", true},
        {"browseThumbnailSide", 64.0},
        {"browseHideDuplicates", true},
        {"browseCollapseSimilarPhotos", true},
        {"browseColumns", defaultBrowseColumnsText()},
        {"dateOrdering", 0},
        {"defaultJpegEditor", ""},
        {"defaultRawEditor", ""},
        {"copyOrganizeByDate", false},
        {"photosMediaTypeDefault", 2},
        {"browseMediaTypeDefault", 2},
        {"textSizePreference", 0},
        {"floatingViewerExifPlacement", 0},
        {"backupCollisionPolicy", "currentWins"},
    };
    return table;
}

nlohmann::json registeredPreferenceDefaultsObject()
{
    // Starting from an explicit object means that even an empty table would give {} and not JSON
    // null.
    nlohmann::json object = nlohmann::json::object();
    for (const RegisteredDefault& entry : registeredPreferenceDefaults())
        object[entry.key] = entry.value;
    return object;
}

// The values here are samples whose type matters, not defaults to be read. A key therefore has to
// be listed under the sample its readers expect: a count under the integer 0, a rate under the
// floating-point 0.0.
nlohmann::json storedStateKindsObject()
{
    const nlohmann::json flag = false;
    const nlohmann::json count = 0;
    const nlohmann::json rate = 0.0;
    const nlohmann::json text = "";
    // The array holds one string because an empty array could not show what its elements are.
    const nlohmann::json texts = nlohmann::json::array({""});
    const nlohmann::json bookmark = {{"$data", ""}};  // bytes, as setData() stores them
    // The key names are part of the stored format, as in the table above.
    return {
        {"thumbnailBuildInProgress", flag},
        {"cullingPassPending", flag},
        {"similarGroupingBackstopPending", flag},
        {"faceIndexPassPending", flag},
        {"faceIndexModelRetryOwed", flag},
        {"searchIndexPassPending", flag},
        {"negativeDetectionPassPending", flag},
        {"postRestoreSourceAuditPending", flag},
        {"canonicalFaceEmbeddingCleanupDone", flag},
        {"thumbnailStampBackfillDone", flag},
        {"editorHistogramShowsRGB", flag},
        {"thumbnailStampBackfillLastID", count},
        {"thumbnailStampBackfillStamped", count},
        {"thumbnailStampBackfillStalledID", count},
        {"thumbnailStampBackfillStalledStrikes", count},
        {"lastDismissedCloudNoticeCount", count},
        {"editorSavePendingCloseoutRecords.unreadableLaunchCount", count},
        {"scanThroughputFilesPerSecond", rate},
        {"helpTextScale", rate},
        {"searchIndexModelUnavailableStamp", text},
        {"searchIndexAutomaticSkipLoggedStamp", text},
        {"searchIndexWalkedVersion", text},
        {"negativeDetectionWalkedVersion", text},
        {"editorColorGradingFocus", text},
        {"editorToneCurveAdjustMode", text},
        {"copyImportUnfinishedRuns", texts},
        {"copyToDefaultDestinationBookmark", bookmark},
        {"removableImportDestinationBookmark", bookmark},
        {"applePhotosDownloadDestinationBookmark", bookmark},
        {"backupLocationBookmark", bookmark},
        {"scannedDirectoryBookmark", bookmark},
    };
}

// Registers defaults and kinds first, so that the editor normalization already works on a store
// that knows both keys.
void registerPreferenceDefaults(platform::Preferences& preferences)
{
    preferences.registerDefaults(registeredPreferenceDefaultsObject());
    preferences.registerKinds(storedStateKindsObject());
    normalizeStoredEditor(preferences, "defaultJpegEditor");
    normalizeStoredEditor(preferences, "defaultRawEditor");
}

}  // namespace ovelmere
