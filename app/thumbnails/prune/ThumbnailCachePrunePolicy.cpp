#include "app/thumbnails/prune/ThumbnailCachePrunePolicy.h"

#include <cstdio>

#include <QLocale>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere::ThumbnailCachePrunePolicy {

namespace {

// Singular words exactly for 1; 0 and negative counts take the plural.
const char* pick(int64_t count, const char* singular, const char* plural)
{
    return count == 1 ? singular : plural;
}

std::string count(int64_t value) { return formattedCount(value); }

}  // namespace

std::string_view reasonValue(Reason reason)
{
    switch (reason) {
    case Reason::hiddenName: return "hidden_name";
    case Reason::unrecognisedName: return "unrecognised_name";
    case Reason::notAFile: return "not_a_file";
    }
    return "";
}

std::optional<Reason> reasonFromValue(std::string_view value)
{
    for (Reason reason : {Reason::hiddenName, Reason::unrecognisedName, Reason::notAFile})
        if (reasonValue(reason) == value)
            return reason;
    return std::nullopt;
}

bool isThumbnailName(std::string_view name)
{
    if (name.size() != 68 || name.substr(64) != ".png")
        return false;
    for (char c : name.substr(0, 64))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string thumbnailName(const std::string& path)
{
    return ThumbnailCacheBuilder::cacheFileName(path);
}

std::string catalogueReadNote(int64_t entries, double seconds)
{
    char time[64];
    std::snprintf(time, sizeof time, "%.1f", seconds);
    return " Read " + count(entries) + " catalog " + pick(entries, "entry", "entries") + " in " + time + " s.";
}

std::string catalogueShortfallText(int64_t reported, int64_t read)
{
    return "The catalog reported " + count(reported) + " entries but " + count(read) +
           " were read, so the list of photos and videos in use could not be confirmed.";
}

std::string catalogueUnreadableText(const std::optional<std::string>& detail)
{
    const std::string text = "The list of catalog entries could not be read";
    return detail ? text + ": " + *detail : text + ".";
}

std::string checkingText(int64_t cached)
{
    return "Checking " + count(cached) + " cached " + pick(cached, "thumbnail", "thumbnails") + "\u2026";
}

std::string measuringText(int64_t unused)
{
    return "Measuring " + count(unused) + " unused " + pick(unused, "thumbnail", "thumbnails") + "\u2026";
}

std::string moreUnrecognisedText(int64_t n)
{
    return count(n) + " more " + pick(n, "item", "items") + " in the thumbnail folder " + pick(n, "is", "are") +
           " not recognised and " + pick(n, "was", "were") + " left alone.";
}

std::optional<std::string> alsoFoundText(int64_t unrecognised)
{
    if (unrecognised < 1)
        return std::nullopt;
    if (unrecognised == 1)
        return "Ovelmere also found 1 other item in the thumbnail folder that it does not recognise. It is left alone "
               "and is listed in View \u25B8 Logging.";
    return "Ovelmere also found " + count(unrecognised) +
           " other items in the thumbnail folder that it does not recognise. Those are left alone and are listed in "
           "View \u25B8 Logging.";
}

TitledText confirmation(int64_t unused, int64_t bytes, int64_t unrecognised)
{
    TitledText text;
    text.title = "Delete " + count(unused) + " unused " + pick(unused, "thumbnail", "thumbnails") + "?";
    text.message = "These are cached thumbnails for photos and videos that are no longer in your catalog. Deleting " +
                   std::string(pick(unused, "it", "them")) + " frees " + fileByteCountText(bytes) + ".";
    text.message += "\n\nYour photos, videos, catalog, and settings are not touched. If one of those photos comes "
                    "back, Ovelmere builds its thumbnail again.";
    if (auto also = alsoFoundText(unrecognised))
        text.message += "\n\n" + *also;
    text.message += "\n\nThis cannot be undone.";
    return text;
}

std::string deletingText(int64_t done, int64_t total)
{
    return "Deleting " + count(done) + " of " + count(total) + "\u2026";
}

std::string moreUndeletedText(int64_t n)
{
    return count(n) + " more unused " + pick(n, "thumbnail", "thumbnails") + " could not be deleted.";
}

std::string changedSinceMeasureText(int64_t n)
{
    return count(n) + " unused " + pick(n, "thumbnail", "thumbnails") + " changed after " +
           pick(n, "it was", "they were") + " measured and " + pick(n, "was", "were") + " left in place.";
}

std::string catalogueChangedText(const std::string& reason)
{
    return "The catalog changed while unused thumbnails were being deleted (" + reason +
           "), so the rest were left in place.";
}

std::string undeletedSuffix(int64_t n)
{
    if (n < 1)
        return "";
    return " " + count(n) + " could not be deleted \u2014 see View \u25B8 Logging.";
}

std::string removedText(int64_t deleted, int64_t bytes, int64_t failures)
{
    return "Removed " + count(deleted) + " unused " + pick(deleted, "thumbnail", "thumbnails") + " \u00B7 " +
           fileByteCountText(bytes) + " reclaimed." + undeletedSuffix(failures);
}

std::string declinedText(int64_t unused, int64_t bytes)
{
    return count(unused) + " unused " + pick(unused, "thumbnail", "thumbnails") + " (" + fileByteCountText(bytes) +
           ") could be removed; you chose not to this time.";
}

std::string nothingFoundText(int64_t cached, int64_t catalogued)
{
    return "Ovelmere checked " + count(cached) + " cached " + pick(cached, "thumbnail", "thumbnails") + " against " +
           count(catalogued) + " catalog " + pick(catalogued, "entry", "entries") + " and found none it can remove.";
}

TitledText nothingToPrune(int64_t cached, int64_t catalogued, int64_t unrecognised)
{
    TitledText text{.title = "Nothing to prune", .message = nothingFoundText(cached, catalogued)};
    if (auto also = alsoFoundText(unrecognised))
        text.message += "\n\n" + *also;
    return text;
}

std::string nothingToRemoveText(int64_t cached)
{
    return "Checked " + count(cached) + " cached " + pick(cached, "thumbnail", "thumbnails") + " \u2014 none to remove.";
}

}  // namespace ovelmere::ThumbnailCachePrunePolicy
