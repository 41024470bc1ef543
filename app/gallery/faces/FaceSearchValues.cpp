/*
 * Turns the choices of a face search into the values it runs with and the words it is shown under:
 * a cosine threshold, names in comparable form, id lists without repeats and titles. The functions
 * keep no state between calls. A title grows in steps: the subjects are named first, a photo count
 * can be appended to that base, and a later count replaces the earlier one by cutting at the last
 * separator. Appending and cutting must therefore use the same separator.
 */
#include "app/gallery/faces/FaceSearchValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

#include <QStringList>

#include "app/infrastructure/notices/ChosenItemNotices.h"

namespace ovelmere {

// Cosines on the scale of the face index's net, whose vectors sit close together: on the demo
// photos different people reach 0.947 at the 95th percentile and 0.963 at most, while the same
// face in a resized, re-encoded copy stays above 0.987 (bench/faces).
double faceSearchThreshold(FaceRecognitionSearchBreadth breadth)
{
    switch (breadth) {
    case FaceRecognitionSearchBreadth::wide: return 0.93;
    case FaceRecognitionSearchBreadth::medium: return 0.95;
    case FaceRecognitionSearchBreadth::narrow: return 0.975;
    }
    // Reached only by a value outside the three enumerators, which then searches like medium.
    return 0.95;
}

QString faceSearchThresholdHelp(FaceRecognitionSearchBreadth breadth)
{
    // Two decimals, or three where two would round the threshold the search uses (0.975 is not 0.97).
    const double threshold = faceSearchThreshold(breadth);
    // 0.975 gives 97.5 against 98, so three decimals; 0.93 and 0.95 land on 93 and 95 but for
    // binary rounding error, which the tolerance absorbs.
    const bool twoDecimalsHold = std::abs(threshold * 100.0 - std::round(threshold * 100.0)) < 1e-9;
    return QStringLiteral("Cosine threshold ") + QString::asprintf(twoDecimalsHold ? "%.2f" : "%.3f", threshold);
}

QString faceSearchScopeLabel(FaceRecognitionSearchScope scope)
{
    return scope == FaceRecognitionSearchScope::allPhotos ? QStringLiteral("All Photos") : QStringLiteral("Current View");
}

std::optional<std::string> trimmedName(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    const QString text = QString::fromStdString(*name).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text.toStdString();
}

std::string personNameKey(const std::string& name)
{
    // Every Unicode white space separates words, a no-break space too.
    return QString::fromStdString(name).simplified().toLower().toStdString();
}

std::string subjectSeedDisplayTitle(const FaceSearchSubjectSeed& seed, bool refusedWhileBusy)
{
    return FaceSearchSubjectQuery{seed, refusedWhileBusy}.displayTitle();
}

std::vector<int64_t> uniqueIDsPreservingOrder(const std::vector<int64_t>& ids)
{
    // The set only answers whether an id was met before; the vector carries the order. {7, 3, 7,
    // 5} becomes {7, 3, 5}.
    std::set<int64_t> seen;
    std::vector<int64_t> unique;
    for (int64_t id : ids)
        if (seen.insert(id).second)
            unique.push_back(id);
    return unique;
}

std::vector<int64_t> uniqueImageIDs(const std::vector<coreapi::FaceSearchMatchRecord>& matches)
{
    std::vector<int64_t> ids;
    for (const coreapi::FaceSearchMatchRecord& match : matches)
        ids.push_back(match.imageId);
    return uniqueIDsPreservingOrder(ids);
}

std::vector<std::vector<int64_t>> referenceFaceBatches(const std::vector<int64_t>& ids)
{
    std::vector<std::vector<int64_t>> batches;
    // 60 ids give batches of 25, 25 and 10, the last one cut short by the min. An empty list gives
    // no batch at all.
    for (size_t start = 0; start < ids.size(); start += kFaceSearchSeedBatch)
        batches.emplace_back(ids.begin() + static_cast<ptrdiff_t>(start),
                             ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), start + kFaceSearchSeedBatch)));
    return batches;
}

std::string faceSearchSubjectsTitle(const std::vector<FaceRecognitionSeedGroup>& groups, int64_t faceCount,
                                    bool matchAll, bool refusedWhileBusy)
{
    if (groups.empty())
        return "Selected Face";
    if (groups.size() == 1)
        return subjectSeedDisplayTitle(groups.front().subjectSeed, refusedWhileBusy);
    // One group that fails the test turns the whole title to faces. While busy, isNamedPerson is
    // not consulted: only a FaceGroupSeed matched to an existing person counts.
    const bool allPeople = std::all_of(groups.begin(), groups.end(), [refusedWhileBusy](const auto& group) {
        if (!refusedWhileBusy)
            return group.isNamedPerson;
        const auto* seed = std::get_if<FaceGroupSeed>(&group.subjectSeed);
        return seed && seed->matchedExistingPerson;
    });
    // People are counted by group, faces by the caller's faceCount: two groups with five faces
    // read "2 People" or "5 Faces".
    const int64_t number = allPeople ? static_cast<int64_t>(groups.size()) : faceCount;
    return std::to_string(number) + (allPeople ? " People" : " Faces") + kTitleSeparator +
           (matchAll ? "All Together" : "Any Selected");
}

std::string faceSearchTitleForBase(const std::string& base, int64_t count)
{
    return base + kTitleSeparator + formattedCount(count) + (count == 1 ? " photo" : " photos");
}

std::string faceSearchTitleWithCount(const std::string& title, int64_t count)
{
    // Searching from the end keeps separators inside the base: "3 People · All Together · 12
    // photos" with a count of 9 becomes "3 People · All Together · 9 photos".
    const size_t separator = title.rfind(kTitleSeparator);
    return faceSearchTitleForBase(separator == std::string::npos ? title : title.substr(0, separator), count);
}

}  // namespace ovelmere
