/*
 * Turns the result of an index build into one line of text, and measures the folder that holds the
 * vectors. The line is built as a list of parts, so a part with nothing to report is left out
 * before the separators go in. The measured size is a value the caller can pass on as
 * `onDiskBytes`; the summary function itself touches no files.
 */
#include "app/search/SearchIndexSummaryLine.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "app/infrastructure/files/FileByteCount.h"
#include "app/infrastructure/notices/ChosenItemNotices.h"
#include "platform/files/AppFolders.h"

namespace ovelmere::search {

std::string searchIndexSummaryLine(const SearchIndexSummary& summary, std::optional<uint64_t> vectorCount,
                                   std::optional<int64_t> onDiskBytes, double elapsedSeconds)
{
    std::vector<std::string> parts;
    switch (summary.outcome) {
    case SearchIndexRunOutcome::clean: parts.push_back("Search index built"); break;
    case SearchIndexRunOutcome::cancelled: parts.push_back("Search index paused"); break;
    // A failed run uses its own message as the title and falls back to fixed words when it has
    // none.
    case SearchIndexRunOutcome::failed: parts.push_back(summary.failureMessage.value_or("Search index stopped")); break;
    }
    parts.push_back(formattedCount(summary.storedCount) + " of " + formattedCount(summary.attemptedCount) +
                    " photos indexed");
    if (summary.missingThumbnailCount > 0)
        parts.push_back(formattedCount(summary.missingThumbnailCount) +
                        " with no cached thumbnail (listed below; they stay on the to-do list)");
    if (summary.unreadableThumbnailCount > 0)
        parts.push_back(formattedCount(summary.unreadableThumbnailCount) + " unreadable thumbnails");
    if (summary.embeddingFailedCount > 0)
        parts.push_back(formattedCount(summary.embeddingFailedCount) + " photo" +
                        (summary.embeddingFailedCount == 1 ? "" : "s") + " could not be indexed");
    if (summary.droppedRemovedCount > 0)
        parts.push_back(formattedCount(summary.droppedRemovedCount) +
                        " removed from the catalog while the index ran (not stored)");
    // The size on disk is shown only beside a vector count; without the count it is dropped.
    if (vectorCount) {
        // Clamped before the cast, so a count above 9223372036854775807 cannot turn negative.
        const auto limited = int64_t(std::min<uint64_t>(*vectorCount, uint64_t(std::numeric_limits<int64_t>::max())));
        std::string part = formattedCount(limited) + " vectors in the index";
        if (onDiskBytes)
            part += " (" + fileByteCountText(*onDiskBytes) + " on disk)";
        parts.push_back(part);
    }
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.0f s", elapsedSeconds);
    parts.push_back(seconds);

    std::string line;
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i ? " · " : "") + parts[i];
    return line;
}

std::optional<int64_t> imageEmbeddingsOnDiskBytes(const std::filesystem::path& folder)
{
    std::error_code error;
    // An unreadable subfolder is passed over rather than ending the walk.
    std::filesystem::recursive_directory_iterator entries(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    if (error)
        return std::nullopt;
    int64_t total = 0;
    bool found = false;
    for (auto it = std::filesystem::begin(entries); it != std::filesystem::end(entries); it.increment(error)) {
        if (error)
            break;
        // A separate error code keeps one file's failure from being taken for a failure of the
        // walk.
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError)
            continue;
        const uintmax_t size = it->file_size(entryError);
        // A failed size query returns the largest unsigned value, so it is counted as 0 bytes; the
        // file still counts as found.
        total += entryError ? 0 : int64_t(size);
        found = true;
    }
    // Tells a folder of empty files, which gives 0, from one with no files, which gives nothing.
    return found ? std::optional<int64_t>(total) : std::nullopt;
}

std::filesystem::path vectorStoreFolder()
{
    return platform::applicationDataFolder() / "vector-store";
}

}  // namespace ovelmere::search
