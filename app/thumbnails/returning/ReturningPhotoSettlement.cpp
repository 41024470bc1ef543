/*
 * Sends a page's observations to the catalogue and sorts the answers into restored photos, kept
 * work and a possible whole-library check. An answer is used only if it matches its slice ticket
 * by ticket; otherwise the slice is halved and sent again, which narrows a failure down to single
 * photos. Results gather in one ReturnSettlement, which is given up if the road is cancelled
 * between slices.
 */
#include "app/thumbnails/returning/ReturningPhotoSettlement.h"

#include <nlohmann/json.hpp>

#include "app/thumbnails/cache/ThumbnailCatalogue.h"

namespace ovelmere {

namespace {

using Disposition = coreapi::ScanReturnDisposition;

// Accepts any non-empty array of strings, so ["/mnt/a"] gives /mnt/a here although the reading
// side insists on two entries. Malformed text gives nothing instead of throwing.
std::optional<std::string> sourceRoot(const std::string& sourceKey)
{
    const nlohmann::json key = nlohmann::json::parse(sourceKey, nullptr, false);
    if (!key.is_array() || key.empty())
        return std::nullopt;
    for (const nlohmann::json& part : key)
        if (!part.is_string())
            return std::nullopt;
    return key.front().get<std::string>();
}

// Outcomes are paired with observations by position, so a wrong count or a swapped ticket would
// credit one photo with another's result.
bool trusted(const coreapi::PendingReturnResult& answer, const std::vector<coreapi::ObservedScanReturn>& slice)
{
    if (answer.errorMessage || answer.outcomes.size() != slice.size())
        return false;
    for (size_t index = 0; index < slice.size(); ++index)
        if (answer.outcomes[index].ticket != slice[index].ticket)
            return false;
    return true;
}

void apply(const coreapi::ScanReturnOutcome& outcome, const coreapi::ObservedScanReturn& observation,
           ReturnSettlement& settlement)
{
    switch (outcome.disposition) {
    case Disposition::readPending:
    case Disposition::sourceChanged:
    case Disposition::ticketMismatch: ++settlement.keptCount; return;
    case Disposition::restaged:
        settlement.handled.insert({observation.sourceKey, observation.filePath});
        ++settlement.keptCount;
        return;
    case Disposition::alreadyPresent:
    case Disposition::superseded:
        if (observation.label)
            settlement.needsWholeLibraryCheck = true;
        return;
    case Disposition::restored:
    case Disposition::differentPhoto:
    case Disposition::savedDateUnknown:
        // Image 7 with key ["/mnt/a","id1"] is stored as restored[7] = "/mnt/a". Without an image
        // id or a readable root no thumbnail can be assigned, so the photo is kept instead.
        if (const std::optional<std::string> root = sourceRoot(observation.sourceKey); outcome.imageId && root) {
            settlement.restored[*outcome.imageId] = *root;
            return;
        }
        ++settlement.keptCount;
        settlement.needsWholeLibraryCheck = true;
        return;
    }
    // Reached only by a disposition value outside the cases above, which counts as kept.
    ++settlement.keptCount;
}

}  // namespace

QCoro::Task<std::optional<ReturnSettlement>> settleReturningPhotos(ThumbnailCatalogue& catalogue,
                                                                   std::vector<coreapi::ObservedScanReturn> observations,
                                                                   std::string bindingKey,
                                                                   std::function<bool()> cancelled)
{
    ReturnSettlement settlement;
    if (observations.empty())
        co_return settlement;
    // Slices as (start, count); the back is sent next.
    std::vector<std::pair<size_t, size_t>> slices{{0, observations.size()}};
    while (!slices.empty()) {
        const auto [start, count] = slices.back();
        slices.pop_back();
        if (cancelled && cancelled())
            co_return std::nullopt;
        const std::vector<coreapi::ObservedScanReturn> slice(
            observations.begin() + static_cast<std::ptrdiff_t>(start),
            observations.begin() + static_cast<std::ptrdiff_t>(start + count));
        const coreapi::PendingReturnResult answer = co_await catalogue.finishPendingScanReturns(bindingKey, slice);
        if (!trusted(answer, slice)) {
            if (count == 1) {
                ++settlement.keptCount;
                settlement.needsWholeLibraryCheck = true;
                continue;
            }
            // The first half is pushed last so that it goes next, keeping list order. Five
            // observations split into (0, 2), then (2, 3). For 32 observations the worst case is
            // 63 calls.
            const size_t half = count / 2;
            slices.push_back({start + half, count - half});
            slices.push_back({start, half});
            continue;
        }
        for (size_t index = 0; index < count; ++index)
            apply(answer.outcomes[index], slice[index], settlement);
    }
    co_return settlement;
}

}  // namespace ovelmere
