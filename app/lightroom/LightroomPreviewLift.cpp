/*
 * Turns the previews a Lightroom catalog already holds into this app's thumbnails. The index
 * beside the catalog is read into entries of uuid, digest and orientation, and a job carrying
 * those values then goes to liftPreview or liftDownloadedPreview. Both look for an existing
 * thumbnail, find the best level file for the job and hand it to writeUpright; only liftPreview
 * first asks whether the file's bytes are on this disk. Each photo ends in one bucket, which
 * countPreviewBucket adds to a summary. The functions share no state between calls.
 */
#include "app/lightroom/LightroomPreviewLift.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include <QThread>

#include "app/cloud/CloudFileClass.h"
#include "app/gallery/common/ImageHelpers.h"
#include "platform/imageio/ImageSource.h"

namespace ovelmere {

namespace {

constexpr int kThumbnailLongSidePx = 800;
// Equal to the thumbnail's long side, so a level that reaches it has enough pixels without being
// scaled up. Change the two together.
constexpr int64_t kPreviewSizeThreshold = 800;

// "file:" URI with everything but unreserved characters and "/" percent-encoded.
std::string fileUri(const std::filesystem::path& path)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file:";
    // Unsigned, because std::isalnum is undefined for negative values and the shifts below need 0
    // to 255. A space, 0x20, becomes "%20", and a "?" in a folder name becomes "%3F" instead of
    // starting the URI's query.
    for (const unsigned char c : path.native()) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

// A level's size: one optional sign, then digits and nothing else.
std::optional<int64_t> levelSize(std::string_view rest)
{
    // from_chars reads a "-" itself but no "+": after a "+" no second sign may follow.
    if (rest.starts_with('+')) {
        // "+800" gives 800, while "+-800" is turned away here, before from_chars could accept its
        // minus.
        rest.remove_prefix(1);
        if (rest.starts_with('-'))
            return std::nullopt;
    }
    // Catches a bare "+" as well as an empty rest.
    if (rest.empty())
        return std::nullopt;
    int64_t size = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), size);
    // from_chars stops at the first foreign character without an error, so "800.jpg" would pass as
    // 800 if the end were not compared. A number too large for int64_t comes back as an error.
    if (error != std::errc{} || end != rest.data() + rest.size())
        return std::nullopt;
    return size;
}

// stat follows symbolic links, so a link to a regular file counts. A missing or unreachable path
// answers false.
bool isRegularFile(const std::filesystem::path& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::filesystem::path previewsDatabasePath(const std::filesystem::path& catalog)
{
    // stem drops the last extension only: "My.Cat.lrcat" leads to "My.Cat Previews.lrdata".
    return catalog.parent_path() / (catalog.stem().native() + " Previews.lrdata") / "previews.db";
}

bool previewIndexNeedsAccess(const std::filesystem::path& database)
{
    struct stat status {};
    // stat needs no read permission on the file itself, so it tells an unreadable index from a
    // missing one. A missing index answers false.
    return ::stat(database.c_str(), &status) == 0 && ::access(database.c_str(), R_OK) != 0;
}

LightroomRead<std::vector<LightroomPreviewEntry>> readPreviewEntries(const std::filesystem::path& database)
{
    sqlite3* db = nullptr;
    // With immutable=1 SQLite takes no locks and looks for no changes, so reading leaves nothing
    // beside the database. The query is added after the encoding, so its "?" remains a separator.
    const std::string uri = fileUri(std::filesystem::absolute(database)) + "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK || !db) {
        // SQLite can hand back a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close, which accepts null.
        const std::string message = db ? sqlite3_errmsg(db) : "unknown error";
        sqlite3_close(db);
        return {.error = LightroomImportError{LightroomImportError::Kind::openFailed, "previews.db: " + message}};
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT CAST(imageId AS INTEGER), uuid, digest, orientation FROM ImageCacheEntry", -1,
                           &statement, nullptr)
        != SQLITE_OK) {
        // Built before the close, because the message text belongs to the connection.
        LightroomImportError error{LightroomImportError::Kind::prepareFailed, sqlite3_errmsg(db)};
        sqlite3_close(db);
        return {.error = std::move(error)};
    }
    LightroomRead<std::vector<LightroomPreviewEntry>> result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* uuid = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const auto* digest = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        // A NULL column gives a null pointer. The text lasts only until the next step, so the
        // entry's strings are filled within this pass.
        if (!uuid || !digest)
            continue;
        const auto* orientation = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        // A NULL orientation stays nullopt, which previewRotationDegrees later reads as no turn.
        result.value.push_back({sqlite3_column_int64(statement, 0), uuid, digest,
                                orientation ? std::optional<std::string>(orientation) : std::nullopt});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

std::optional<LightroomPreviewCandidate> pickPreviewLevel(const std::vector<LightroomPreviewCandidate>& candidates)
{
    // Sizes 320, 1024 and 2048 give 1024; 320 and 640 give 640. The strict comparisons below keep
    // the earlier of two equal sizes, and an empty list gives nullopt.
    const LightroomPreviewCandidate* atLeast = nullptr;
    const LightroomPreviewCandidate* below = nullptr;
    for (const LightroomPreviewCandidate& candidate : candidates) {
        if (candidate.size >= kPreviewSizeThreshold) {
            if (!atLeast || candidate.size < atLeast->size)
                atLeast = &candidate;
        } else if (!below || candidate.size > below->size) {
            below = &candidate;
        }
    }
    if (atLeast)
        return *atLeast;
    if (below)
        return *below;
    return std::nullopt;
}

std::optional<std::filesystem::path> previewFile(const std::filesystem::path& previewsFolder, const std::string& uuid,
                                                 const std::string& digest, bool preferLocal)
{
    // An empty uuid would make the path below collapse to the previews folder itself.
    if (uuid.empty())
        return std::nullopt;
    const std::filesystem::path folder = previewsFolder / uuid.substr(0, 1) / uuid.substr(0, 4);
    // The closing "_" keeps one digest from matching a longer one: "12" does not match a file of
    // digest "123".
    const std::string prefix = uuid + "-" + digest + "_";
    std::error_code error;
    std::filesystem::directory_iterator listing(folder, error);
    if (error)
        return std::nullopt;
    std::vector<LightroomPreviewCandidate> candidates;
    // The error code covers only the opening of the folder. Stepping to the next entry can still
    // throw, so callers must be ready for an exception.
    for (const std::filesystem::directory_entry& entry : listing) {
        const std::string name = entry.path().filename().native();
        // A name no longer than the prefix has no size after the "_".
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (const std::optional<int64_t> size = levelSize(std::string_view(name).substr(prefix.size())))
            candidates.push_back({*size, entry.path()});
    }
    const std::optional<LightroomPreviewCandidate> chosen = pickPreviewLevel(candidates);
    if (!chosen)
        return std::nullopt;
    // If the chosen 1024 level is not local but a 640 one is, the 640 one is returned. If no level
    // is local, the first choice stands, so the caller can still report it as online only.
    if (preferLocal && classifyCloudFile(chosen->file, std::nullopt, std::nullopt).fileClass != CloudFileClass::local) {
        std::vector<LightroomPreviewCandidate> local;
        for (const LightroomPreviewCandidate& candidate : candidates)
            if (classifyCloudFile(candidate.file, std::nullopt, std::nullopt).fileClass == CloudFileClass::local)
                local.push_back(candidate);
        if (const std::optional<LightroomPreviewCandidate> best = pickPreviewLevel(local))
            return best->file;
    }
    return chosen->file;
}

int previewRotationDegrees(const std::optional<std::string>& orientation)
{
    // A nullopt compares unequal to each code and falls through to 0.
    if (orientation == "DA")
        return 90;
    if (orientation == "CD")
        return 180;
    if (orientation == "BC")
        return 270;
    return 0;
}

namespace {

LightroomPreviewBucket writeUpright(const std::filesystem::path& preview, const LightroomPreviewJob& job,
                                    const std::filesystem::path& thumbnail)
{
    // The decoder applies the orientation stored in the preview file; the turn recorded in the
    // catalog is added afterwards.
    platform::DecodeResult decoded =
        platform::decodeImage(preview, {.maxPixelSize = kThumbnailLongSidePx, .applyOrientation = true});
    if (!decoded.image)
        return LightroomPreviewBucket::readFail;
    platform::RasterImage image = eightBitImage(std::move(*decoded.image));
    if (const int degrees = previewRotationDegrees(job.orientation) % 360; degrees != 0) {
        if (std::optional<platform::RasterImage> turned = rotatedImage(image, degrees))
            image = std::move(*turned);
    }
    // A thumbnail that could not be written is left for the builder, not counted as lifted.
    if (!writeThumbnailPNG(image, thumbnail, job.stamp))
        return LightroomPreviewBucket::readFail;
    return LightroomPreviewBucket::lifted;
}

}  // namespace

LightroomPreviewBucket liftPreview(const LightroomPreviewJob& job, const std::filesystem::path& previewsFolder,
                                   const ThumbnailFileFor& thumbnailFileFor, int64_t* onlineOnlyBytes,
                                   bool downloadsWithheld)
{
    const std::filesystem::path thumbnail = thumbnailFileFor(job.path);
    // The existing thumbnail is decoded only when downloads are withheld; otherwise its presence
    // is enough and costs no decode.
    if (isRegularFile(thumbnail) && (!downloadsWithheld || platform::decodeImage(thumbnail, {}).image))
        return LightroomPreviewBucket::cachedAlready;
    const std::optional<std::filesystem::path> preview =
        previewFile(previewsFolder, job.uuid, job.digest, downloadsWithheld);
    if (!preview)
        return LightroomPreviewBucket::noPreview;
    // Asked before decoding, since decoding needs the bytes and a placeholder's are not on this
    // disk.
    switch (classifyCloudFile(*preview, std::nullopt, std::nullopt).fileClass) {
    case CloudFileClass::placeholder: {
        if (onlineOnlyBytes) {
            std::error_code error;
            // This is the logical size from the file's metadata, so the contents are not read. A
            // failure reports 0.
            const auto size = std::filesystem::file_size(*preview, error);
            *onlineOnlyBytes = error ? 0 : static_cast<int64_t>(size);
        }
        return LightroomPreviewBucket::onlineOnly;
    }
    case CloudFileClass::damagedOrNeverUploaded:
    case CloudFileClass::unknownAllocation: return LightroomPreviewBucket::damaged;
    // A file that has vanished since the listing goes on to the decoder, and becomes readFail when
    // no image comes back.
    case CloudFileClass::local:
    case CloudFileClass::absent: break;
    }
    return writeUpright(*preview, job, thumbnail);
}

LightroomPreviewBucket liftDownloadedPreview(const LightroomPreviewJob& job, const std::filesystem::path& previewsFolder,
                                             const ThumbnailFileFor& thumbnailFileFor)
{
    const std::filesystem::path thumbnail = thumbnailFileFor(job.path);
    if (isRegularFile(thumbnail))
        return LightroomPreviewBucket::cachedAlready;
    // preferLocal stays false, so the level is chosen by size alone, as in liftPreview when
    // downloads are allowed.
    const std::optional<std::filesystem::path> preview = previewFile(previewsFolder, job.uuid, job.digest);
    if (!preview)
        return LightroomPreviewBucket::noPreview;
    return writeUpright(*preview, job, thumbnail);
}

int previewLiftWidth()
{
    // Four threads give 8, and twelve give 24.
    return std::max(8, 2 * QThread::idealThreadCount());
}

void countPreviewBucket(PreviewLiftSummary& summary, LightroomPreviewBucket bucket)
{
    // There is no default case, so a compiler can warn when a new bucket has no counter here.
    switch (bucket) {
    case LightroomPreviewBucket::onlineOnly: ++summary.onlineOnly; break;
    case LightroomPreviewBucket::lifted: ++summary.lifted; break;
    case LightroomPreviewBucket::cachedAlready: ++summary.cachedAlready; break;
    case LightroomPreviewBucket::noPreview: ++summary.noPreview; break;
    case LightroomPreviewBucket::readFail: ++summary.readFail; break;
    case LightroomPreviewBucket::damaged: ++summary.damaged; break;
    }
}

}  // namespace ovelmere
