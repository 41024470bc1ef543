#include "app/gallery/header/GalleryQueryHeaderStatus.h"

#include <charconv>
#include <filesystem>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {

namespace {

QString counted(uint64_t count)
{
    return QString::fromStdString(formattedCount(static_cast<int64_t>(count)));
}

std::optional<QString> countPhrase(const QueryHeaderInputs& inputs)
{
    if (!inputs.uncappedMatchCount)
        return std::nullopt;
    const uint64_t count = *inputs.uncappedMatchCount;
    QString noun;
    if (inputs.mediaType == coreapi::MediaType::stillsOnly)
        noun = count == 1 ? QStringLiteral("photo") : QStringLiteral("photos");
    else
        noun = count == 1 ? QStringLiteral("photo or video") : QStringLiteral("photos and videos");
    QString phrase = counted(count) + QLatin1Char(' ') + noun;
    if (inputs.matchDisplayCap && *inputs.matchDisplayCap < count)
        phrase = QStringLiteral("best ") + counted(*inputs.matchDisplayCap) + QStringLiteral(" of ") + phrase;
    return phrase;
}

std::string withoutExtension(const std::string& path)
{
    return (std::filesystem::path(path).parent_path() / std::filesystem::path(path).stem()).string();
}

bool seedOnly(const QueryHeaderInputs& inputs)
{
    if (!inputs.similarSeedID)
        return false;
    uint64_t matches = 0;
    if (inputs.faceSearchTitle) {
        for (const coreapi::ImageRecord& record : inputs.pageImages)
            if (auto found = inputs.similarStackSummaries.find(record.id);
                found != inputs.similarStackSummaries.end() && found->second.logicalCount > 1)
                return false;
        matches = inputs.faceSearchRefinedIDs ? inputs.faceSearchRefinedIDs->size() : inputs.faceSearchResultIDs.size();
    } else {
        if (!inputs.similarMembershipCount)
            return false;
        matches = *inputs.similarMembershipCount;
    }
    if (matches < 1 || matches > 2 || matches != inputs.pageImages.size())
        return false;
    std::optional<std::string> seedPath;
    for (const coreapi::ImageRecord& record : inputs.pageImages)
        if (record.id == *inputs.similarSeedID)
            seedPath = record.filePath;
    if (!seedPath)
        if (auto found = inputs.seedPathsByID.find(*inputs.similarSeedID); found != inputs.seedPathsByID.end())
            seedPath = found->second;
    if (!seedPath)
        return false;
    const std::string seedStem = withoutExtension(*seedPath);
    for (const coreapi::ImageRecord& record : inputs.pageImages)
        if (record.id != *inputs.similarSeedID && withoutExtension(record.filePath) != seedStem)
            return false;
    return true;
}

}  // namespace

std::optional<int64_t> similarSeedOf(const std::vector<coreapi::QueryPredicate>& predicates)
{
    for (auto predicate = predicates.rbegin(); predicate != predicates.rend(); ++predicate) {
        if (predicate->kind == "looks_like")
            return std::nullopt;
        if (predicate->kind != "similar_to")
            continue;
        if (!predicate->value)
            return std::nullopt;
        int64_t id = 0;
        const std::string& text = *predicate->value;
        if (std::from_chars(text.data(), text.data() + text.size(), id).ec == std::errc())
            return id;
        return std::nullopt;
    }
    return std::nullopt;
}

QueryHeaderStatus queryHeaderStatus(const QueryHeaderInputs& inputs)
{
    QueryHeaderStatus status{.countPhrase = countPhrase(inputs), .seedOnly = seedOnly(inputs),
                             .seedNamesByID = inputs.seedNamesByID};
    const uint64_t count = inputs.uncappedMatchCount.value_or(0);
    if (inputs.matchDisplayCap && *inputs.matchDisplayCap < count)
        status.countCapHelp = QStringLiteral("Showing the best ") + counted(*inputs.matchDisplayCap) +
                              QStringLiteral(" of ") + counted(count) + QStringLiteral(" matches.");
    return status;
}

}  // namespace ovelmere
