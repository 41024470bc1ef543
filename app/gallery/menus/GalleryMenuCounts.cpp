/*
 * Works out, from the selected records and the number of ids selected off the page, the counts,
 * targets and scope text that selection commands use. The functions keep no state between calls
 * and read just their arguments, so a caller can ask again whenever the selection changes.
 * Off-page ids arrive as a bare number, so neither copy count can look up their stack or file
 * type.
 */
#include "app/gallery/menus/GalleryMenuCounts.h"

#include <algorithm>
#include <filesystem>

namespace ovelmere {

bool isGalleryVideoPath(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (extension.empty())
        return false;
    // `extension()` keeps the leading dot, so ".MOV" becomes "MOV" here and "mov" below.
    extension.erase(0, 1);
    // The parameter is `unsigned char` because `std::tolower` is undefined for the negative values
    // a plain `char` can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return extension == "mov" || extension == "mp4" || extension == "m4v" || extension == "mxf";
}

std::optional<int64_t> wholeStackCopyCount(bool collapseSimilarPhotos,
                                           const std::vector<coreapi::ImageRecord>& selectedInDisplayOrder,
                                           size_t offPageCount,
                                           const std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary>& summaries,
                                           const std::set<int64_t>& expandedGroupIDs)
{
    if (!collapseSimilarPhotos)
        return std::nullopt;
    // With 1 off-page id, 2 plain records and a collapsed stack of 3, `count` ends at 3 and
    // `stacked` at 3, giving 6.
    auto count = static_cast<int64_t>(offPageCount);
    int64_t stacked = 0;
    bool anyStack = false;
    for (const coreapi::ImageRecord& record : selectedInDisplayOrder) {
        const auto found = summaries.find(record.id);
        // A stack of one, or one whose group is expanded, counts as a plain photo.
        if (found != summaries.end() && found->second.logicalCount > 1 &&
            !expandedGroupIDs.contains(found->second.groupId)) {
            stacked += found->second.logicalCount;
            anyStack = true;
        } else {
            ++count;
        }
    }
    if (!anyStack)
        return std::nullopt;
    return count + stacked;
}

int64_t resizedCopyCount(const std::vector<coreapi::ImageRecord>& selectedInDisplayOrder, size_t offPageCount,
                         coreapi::MediaType mediaType)
{
    const auto stills = std::count_if(selectedInDisplayOrder.begin(), selectedInDisplayOrder.end(),
                                      [](const coreapi::ImageRecord& record) { return !isGalleryVideoPath(record.filePath); });
    return stills + (mediaType == coreapi::MediaType::videosOnly ? 0 : static_cast<int64_t>(offPageCount));
}

std::vector<coreapi::ImageRecord> commandTargetRecords(const std::map<std::string, coreapi::ImageRecord>& selectionRecords,
                                                       const coreapi::ImageRecord& clicked)
{
    if (selectionRecords.empty())
        return {clicked};
    std::vector<coreapi::ImageRecord> records;
    for (const auto& entry : selectionRecords)
        records.push_back(entry.second);
    // The map yields its records in key order, and the stable sort keeps that order for names that
    // compare equal.
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return fileManagerOrderLess(QString::fromStdString(a.filePath), QString::fromStdString(b.filePath));
    });
    return records;
}

QString countedTitle(const QString& title, int64_t count)
{
    return title + QStringLiteral(" (") + QString::number(count) + QStringLiteral(")");
}

std::optional<GallerySelectionScope> analysisScopeForSelection(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return std::nullopt;
    // The set both sorts and drops repeats: {9, 4, 9} gives the text "4,9".
    const std::set<int64_t> unique(ids.begin(), ids.end());
    GallerySelectionScope scope;
    for (int64_t id : unique) {
        if (!scope.text.empty())
            scope.text += ',';
        scope.text += std::to_string(id);
        scope.ids.push_back(id);
    }
    return scope;
}

}  // namespace ovelmere
