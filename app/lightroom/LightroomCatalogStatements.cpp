/*
 * Holds the SQL text for reading a Lightroom catalog, put together at compile time by pasting two
 * macros into neighbouring string literals. Both macros rely on the aliases ai, fi, fo and rf, so
 * a statement has to introduce Adobe_images as ai before the joins. The row statements return the
 * path in pieces for C++ to join, while the lookups for keywords, labels, collections and sidecars
 * compose it in SQL. A change to one way of joining needs the same change in the other.
 */
#include "app/lightroom/LightroomCatalogStatements.h"

namespace ovelmere::lightroomsql {

// The composed path: SQLite's || gives NULL when any part is NULL, and such rows are skipped.
// It is joined as the row statements' paths are (lightroomFileParts), so that these rows name
// the same photos: a root that is not absolute gives NULL, a root without its closing "/" gets
// one, a folder loses its leading "/", and an empty extension adds no "." ("/p/README").
#define LR_FILE_PATH \
    "(CASE WHEN substr(rf.absolutePath, 1, 1) = '/' THEN rf.absolutePath || " \
    "CASE WHEN substr(rf.absolutePath, -1) = '/' THEN '' ELSE '/' END || " \
    "ltrim(fo.pathFromRoot, '/') || fi.baseName || " \
    "CASE WHEN fi.extension = '' THEN '' ELSE '.' || fi.extension END END)"

// Inner joins: an image whose file, folder or root row is missing drops out of counts and rows
// alike. The closing newline matters, because the next literal starts directly with WHERE or LEFT
// JOIN.
#define LR_FILE_JOINS \
    "JOIN AgLibraryFile fi ON ai.rootFile = fi.id_local\n" \
    "JOIN AgLibraryFolder fo ON fi.folder = fo.id_local\n" \
    "JOIN AgLibraryRootFolder rf ON fo.rootFolder = rf.id_local\n"

// Shares its joins and WHERE with kImageRows, so the total fits the rows that follow. A NULL
// fileFormat passes neither <> nor =, so such an image is counted here and in kVideoCount not at
// all.
const char* const kImageCount =
    "SELECT COUNT(*)\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "WHERE ai.fileFormat <> 'VIDEO' AND ai.masterImage IS NULL";

const char* const kVideoCount =
    "SELECT COUNT(*)\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "WHERE ai.fileFormat = 'VIDEO' AND ai.masterImage IS NULL";

// The left joins keep a photo that has no metadata and give NULL in those columns. Camera and lens
// are reached through ex, so without an ex row both are NULL too.
const char* const kImageRows =
    "SELECT rf.absolutePath, fo.pathFromRoot, fi.baseName, fi.extension,\n"
    "       ai.captureTime, ai.fileWidth, ai.fileHeight, ai.rating, ai.pick, ai.colorLabels, ai.bitDepth,\n"
    "       cam.value, lens.value,\n"
    "       ex.aperture, ex.shutterSpeed, ex.focalLength, ex.isoSpeedRating,\n"
    "       ex.gpsLatitude, ex.gpsLongitude,\n"
    "       ph.fileSize, fi.modTime\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "LEFT JOIN AgHarvestedExifMetadata ex ON ex.image = ai.id_local\n"
    "LEFT JOIN AgInternedExifCameraModel cam ON ex.cameraModelRef = cam.id_local\n"
    "LEFT JOIN AgInternedExifLens lens ON ex.lensRef = lens.id_local\n"
    "LEFT JOIN AgParsedImportHash ph ON ph.id_global = fi.id_global\n"
    "WHERE ai.fileFormat <> 'VIDEO' AND ai.masterImage IS NULL";

// Matches kImageRows up to colorLabels, then leaves out bitDepth and the camera columns: counted
// from 0, fileSize is column 10 here but 19 there.
const char* const kVideoRows =
    "SELECT rf.absolutePath, fo.pathFromRoot, fi.baseName, fi.extension,\n"
    "       ai.captureTime, ai.fileWidth, ai.fileHeight, ai.rating, ai.pick, ai.colorLabels,\n"
    "       ph.fileSize, fi.modTime,\n"
    "       vi.duration, vi.frame_rate, vi.has_audio\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "LEFT JOIN AgParsedImportHash ph ON ph.id_global = fi.id_global\n"
    "LEFT JOIN AgVideoInfo vi ON vi.image = ai.id_local\n"
    "WHERE ai.fileFormat = 'VIDEO' AND ai.masterImage IS NULL";

// Without an ORDER BY a child can arrive before its parent, so paths can be built only once all
// rows are read.
const char* const kKeywordTree = "SELECT id_local, name, parent FROM AgLibraryKeyword";

// One row per pair of photo and keyword. With no test on fileFormat, videos are included.
const char* const kKeywordAssignments =
    "SELECT " LR_FILE_PATH ", ki.tag\n"
    "FROM AgLibraryKeywordImage ki\n"
    "JOIN Adobe_images ai ON ki.image = ai.id_local\n" LR_FILE_JOINS
    "WHERE ai.masterImage IS NULL";

// The <> '' test drops NULL labels as well as empty ones. LOWER makes "Red" count as a standard
// colour and fall out, while "Rot" stays.
const char* const kCustomColorLabels =
    "SELECT " LR_FILE_PATH ", ai.colorLabels\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "WHERE ai.masterImage IS NULL\n"
    "  AND ai.colorLabels <> ''\n"
    "  AND LOWER(ai.colorLabels) NOT IN ('red','yellow','green','blue','purple')";

const char* const kCollectionTree = "SELECT id_local, name, parent, creationId FROM AgLibraryCollection";

const char* const kCollectionMemberships =
    "SELECT " LR_FILE_PATH ", ci.collection\n"
    "FROM AgLibraryCollectionImage ci\n"
    "JOIN Adobe_images ai ON ci.image = ai.id_local\n" LR_FILE_JOINS
    "WHERE ai.masterImage IS NULL";

const char* const kSmartCollections =
    "SELECT c.name, cc.content\n"
    "FROM AgLibraryCollection c\n"
    "JOIN AgLibraryCollectionContent cc ON cc.collection = c.id_local\n"
    "WHERE cc.owningModule = 'ag.library.smart_collection'\n"
    "ORDER BY c.name";

const char* const kImageFilesById =
    "SELECT ai.id_local, " LR_FILE_PATH ", fi.modTime\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "WHERE ai.fileFormat <> 'VIDEO' AND ai.masterImage IS NULL";

const char* const kJPEGSidecars =
    "SELECT " LR_FILE_PATH ", fi.sidecarExtensions\n"
    "FROM Adobe_images ai\n" LR_FILE_JOINS
    "WHERE ai.fileFormat <> 'VIDEO' AND ai.masterImage IS NULL\n"
    "  AND fi.sidecarExtensions IS NOT NULL AND fi.sidecarExtensions <> ''";

#undef LR_FILE_PATH
#undef LR_FILE_JOINS

}  // namespace ovelmere::lightroomsql
