/*
 * Builds the English sentences and count phrases that tell a user about backups, restores and
 * merges. The functions keep no state and turn numbers into text, choosing the singular for
 * exactly 1 and the plural otherwise, 0 included. The item, photo-and-video and file counts group
 * their digits with commas, while the merge and restore phrases print them plain. A count that is
 * not known is put into words instead of being shown as 0.
 */
#include "app/backup/BackupPhrases.h"

#include "app/infrastructure/files/FileByteCount.h"

namespace ovelmere {
namespace {

// No grouping: 1234 stays "1234", where groupedCountText gives "1,234".
std::string plain(uint64_t n)
{
    return std::to_string(n);
}

std::string counted(uint64_t n, const char* singular, const char* plural)
{
    return plain(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace

std::string groupedCountText(uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is left. For 12345 that is at i = 2,
        // with 5 - 2 = 3 digits to go, giving "12,345". The test on i keeps 123 from starting with
        // a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string itemCountPhrase(std::optional<uint64_t> images, std::optional<uint64_t> videos)
{
    // One unknown part makes the whole unknown, as the other part alone would understate the
    // total.
    if (!images || !videos)
        return "an unknown number of items";
    const uint64_t sum = *images + *videos;
    return sum == 1 ? "1 item" : groupedCountText(sum) + " items";
}

std::string photoVideoCountPhrase(std::optional<uint64_t> images, std::optional<uint64_t> videos)
{
    if (!images || !videos)
        return "an unknown number of photos and videos";
    const uint64_t sum = *images + *videos;
    return sum == 1 ? "1 photo or video" : groupedCountText(sum) + " photos and videos";
}

std::string fileCountPhrase(std::optional<int64_t> files)
{
    // A negative number is treated as unknown, which also keeps the cast to unsigned below from
    // wrapping to a huge count.
    if (!files || *files < 0)
        return "an unknown number of files";
    return *files == 1 ? "1 file" : groupedCountText(static_cast<uint64_t>(*files)) + " files";
}

std::string mergePreviewAddedPhrase(uint64_t count)
{
    return counted(count, "photo", "photos") + " from the backup will be added to your catalog.";
}

std::string mergePreviewKeepCurrentPhrase(uint64_t count)
{
    // Both sentences are written out because the verb and "version" change along with the noun,
    // which `counted` cannot do.
    return count == 1 ? "1 photo exists in both \u2014 your current version will be kept unchanged."
                      : plain(count) + " photos exist in both \u2014 your current versions will be kept unchanged.";
}

std::string mergePreviewBackupWinsPhrase(uint64_t count)
{
    return count == 1
               ? "1 photo exists in both \u2014 the backup's version (ratings, keywords, faces) will replace your current one."
               : plain(count)
                     + " photos exist in both \u2014 the backup's versions (ratings, keywords, faces) will replace your current ones.";
}

std::string mergePreviewCollisionPhrase(uint64_t count)
{
    return count == 1 ? "1 photo exists in both catalogs" : plain(count) + " photos exist in both catalogs";
}

std::string mergeAddedPhrase(uint64_t count)
{
    return counted(count, "photo", "photos") + " added from the backup.";
}

std::string mergeKeptCurrentPhrase(uint64_t count)
{
    return count == 1 ? "1 photo exists in both \u2014 your current version was kept."
                      : plain(count) + " photos exist in both \u2014 your current versions were kept.";
}

std::string mergeUsedBackupPhrase(uint64_t count)
{
    return count == 1 ? "1 photo exists in both \u2014 the backup's version was used."
                      : plain(count) + " photos exist in both \u2014 the backup's versions were used.";
}

std::string restoredThumbnailsPhrase(int64_t count)
{
    // Takes a signed count, so it does not go through `counted`, whose parameter is unsigned.
    return std::to_string(count) + " " + (count == 1 ? "thumbnail" : "thumbnails") + " copied into the cache.";
}

std::string restoredBookmarksPhrase(int64_t count)
{
    return std::to_string(count) + " " + (count == 1 ? "folder-access bookmark" : "folder-access bookmarks") + " restored.";
}

std::string mergeCameAlongPhrase(uint64_t keywordRows, uint64_t persons, uint64_t savedQueries)
{
    // Each count picks its own form: 1, 2 and 0 give "1 keyword entry, 2 people, and 0 saved
    // queries came along."
    return counted(keywordRows, "keyword entry", "keyword entries") + ", " + counted(persons, "person", "people") + ", and "
           + counted(savedQueries, "saved query", "saved queries") + " came along.";
}

std::string mergeFaceRecordsPhrase(uint64_t faceObservations, uint64_t faceEmbeddings)
{
    // The two numbers are independent, so 1 and 3 give "1 face record merged (3 face-search
    // vectors copied)."
    return counted(faceObservations, "face record", "face records") + " merged ("
           + counted(faceEmbeddings, "face-search vector", "face-search vectors") + " copied).";
}

std::string byteCountText(int64_t bytes)
{
    return fileByteCountText(bytes);
}

}  // namespace ovelmere
