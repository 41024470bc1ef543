/*
 * Decides when a failing folder bookmark may be pruned, and converts and trims the records of
 * pruned ones. evaluate runs through its conditions in order and returns the first that forbids
 * pruning, with a reason in words; it leans on resolveErrorMeansTargetGone for the error and on
 * spanText for the wording. The remaining functions stand apart: a JSON form for one record, the
 * provider folder of a cloud path, and the size limit of the shelf. Nothing here keeps state or
 * touches the disk.
 */
#include "app/folders/access/BookmarkPrunePolicy.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/prefs/Preferences.h"

namespace ovelmere {
namespace {

// The size check keeps "/" itself whole. Only one slash goes: "/a//" becomes "/a/".
std::string withoutOneTrailingSlash(std::string text)
{
    if (text.size() >= 2 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

nlohmann::json encodePrunedBookmarkRecord(const PrunedBookmarkRecord& record)
{
    // The time is written as fractional seconds in a double, which for present dates resolves
    // about a quarter of a microsecond; finer clock ticks are rounded.
    return {{"path", record.path},
            {"bookmarkData", platform::encodeBase64(record.bookmarkData)},
            {"prunedAt", std::chrono::duration<double>(record.prunedAt.time_since_epoch()).count()},
            {"reason", record.reason},
            {"failureCount", record.failureCount}};
}

std::optional<PrunedBookmarkRecord> decodePrunedBookmarkRecord(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // This has to come before the type checks: operator[] on a const JSON object requires the key
    // to exist.
    for (const char* key : {"path", "bookmarkData", "prunedAt", "reason", "failureCount"})
        if (!value.contains(key))
            return std::nullopt;
    // `prunedAt` may be a whole or a fractional number, but `failureCount` must be stored as an
    // integer, so 3.0 is refused.
    if (!value["path"].is_string() || !value["bookmarkData"].is_string() || !value["prunedAt"].is_number()
        || !value["reason"].is_string() || !value["failureCount"].is_number_integer())
        return std::nullopt;
    auto data = platform::decodeBase64(value["bookmarkData"].get<std::string>());
    if (!data)
        return std::nullopt;
    const auto since = std::chrono::duration<double>(value["prunedAt"].get<double>());
    return PrunedBookmarkRecord{
        .path = value["path"].get<std::string>(),
        .bookmarkData = std::move(*data),
        .prunedAt = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(since)),
        .reason = value["reason"].get<std::string>(),
        .failureCount = value["failureCount"].get<int64_t>(),
    };
}

namespace BookmarkPrunePolicy {

// The order fixes which reason is reported when several apply. Two failures give "missing on 2 of
// 3 launches"; three within 7200 seconds pass the count but stop at the span, with "only over 2
// hours"; three over 90000 seconds allow the prune, with "25 hours" in the reason.
PruneDecision evaluate(const BookmarkFailure& failure, bool isLaunchPass, bool volumeIsMounted,
                       bool targetStillPresent, int64_t consecutiveFailures, double failureSpanSeconds)
{
    if (!isLaunchPass)
        return {"only the launch pass may prune", false};
    if (!volumeIsMounted)
        return {"volume not mounted", false};
    if (targetStillPresent)
        return {"target still present; failure is transient or an identity problem", false};
    // Domain and code are filled only for a failed resolution, so the other kinds must leave
    // before the error is looked at.
    if (failure.kind != BookmarkFailure::Kind::resolveFailed)
        return {"activation failure is never proof the target is gone", false};
    if (!resolveErrorMeansTargetGone(failure.domain, failure.code))
        return {"resolve failed with " + failure.domain + " " + std::to_string(failure.code)
                    + ", which does not mean the target is gone",
                false};
    const std::string count = std::to_string(consecutiveFailures);
    if (consecutiveFailures < kLaunchesBeforePrune)
        return {"missing on " + count + " of " + std::to_string(kLaunchesBeforePrune) + " launches", false};
    if (!(failureSpanSeconds >= kSecondsBeforePrune))  // a non-finite span never proves a day passed
        return {"missing on " + count + " launches, but only over " + spanText(failureSpanSeconds)
                    + " — three launches in one bad morning are one bad morning",
                false};
    return {"target missing on a mounted volume for " + count + " consecutive launches over "
                + spanText(failureSpanSeconds),
            true};
}

// A code counts only within its own domain: 2 is accepted for NSPOSIXErrorDomain but not for
// NSCocoaErrorDomain. An unlisted domain gives false, which keeps the bookmark.
bool resolveErrorMeansTargetGone(const std::string& domain, int64_t code)
{
    if (domain == "NSCocoaErrorDomain")
        return code == 4 || code == 260;
    if (domain == "NSPOSIXErrorDomain")
        return code == 2;
    if (domain == "NSURLErrorDomain")
        return code == -1100;
    return false;
}

std::string spanText(double seconds)
{
    // Converting a non-finite value to an integer is undefined, so it must not reach the casts
    // below.
    if (!std::isfinite(seconds))
        return "under a minute";
    const auto hours = static_cast<int64_t>(std::trunc(seconds / 3600));
    // Units are truncated and start at two, which avoids a singular form: 7199 seconds reads "119
    // minutes", 7200 reads "2 hours" and 119 reads "under a minute".
    if (hours >= 2)
        return std::to_string(hours) + " hours";
    const auto minutes = static_cast<int64_t>(std::trunc(seconds / 60));
    if (minutes >= 2)
        return std::to_string(minutes) + " minutes";
    return "under a minute";
}

// With home "/Users/me/", the path "/Users/me/Library/CloudStorage//Prov/Photos" gives
// "/Users/me/Library/CloudStorage/Prov". The CloudStorage folder itself belongs to no provider and
// gives nothing.
std::optional<std::string> cloudStorageProviderRoot(const std::string& path, const std::string& homeDirectory)
{
    if (homeDirectory.empty())
        return std::nullopt;
    const std::string cloudRoot = withoutOneTrailingSlash(homeDirectory) + "/Library/CloudStorage";
    const std::string trimmed = withoutOneTrailingSlash(path);
    const std::string prefix = cloudRoot + "/";
    if (!trimmed.starts_with(prefix))
        return std::nullopt;
    const std::string rest = trimmed.substr(prefix.size());
    // Skips extra slashes before the provider's name; a rest made up of slashes alone, or empty,
    // has no name.
    const size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos)
        return std::nullopt;
    // Without a further slash, find returns npos and substr stops at the end of the text, so the
    // last component is taken whole.
    const std::string first = rest.substr(start, rest.find('/', start) - start);
    if (first.empty())
        return std::nullopt;
    return cloudRoot + "/" + first;
}

std::vector<PrunedBookmarkRecord> trimShelf(std::vector<PrunedBookmarkRecord> shelf)
{
    if (shelf.size() <= kShelfCapacity)
        return shelf;
    // Positions are sorted rather than records, so that the shelf order can be restored after the
    // newest have been chosen.
    std::vector<size_t> order(shelf.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (shelf[a].prunedAt != shelf[b].prunedAt)
            return shelf[a].prunedAt > shelf[b].prunedAt;
        // A higher position wins a tie: of 201 records with the same time, the one at position 0
        // is dropped.
        return a > b;
    });
    order.resize(kShelfCapacity);
    // Back to ascending positions, which is the shelf's own order.
    std::sort(order.begin(), order.end());
    std::vector<PrunedBookmarkRecord> kept;
    kept.reserve(order.size());
    for (size_t index : order)
        kept.push_back(std::move(shelf[index]));
    return kept;
}

}  // namespace BookmarkPrunePolicy
}  // namespace ovelmere
