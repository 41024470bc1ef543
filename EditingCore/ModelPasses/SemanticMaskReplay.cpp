/*
 * Turns the matcher's verdict on a stored component into the instances, and the one mask, that it
 * names in a fresh analysis. resolvedMask gets the matching instances from resolvedInstances, then
 * takes the analysis's whole mask or joins the matched ones with unionMask; otherwise it returns a
 * blank mask with the status that explains it. A fixed table ties each status to its raw name and
 * message. No state is kept between calls.
 */
#include "EditingCore/ModelPasses/SemanticMaskReplay.h"

#include <algorithm>
#include <array>
#include <utility>

#include "EditingCore/ConversionModels/SemanticReplay.h"

namespace ovelmere::editing {
namespace {

struct StatusText {
    SemanticReplayStatus status;
    std::string_view raw;
    std::string_view message;
};
// The length is written by hand: a tenth row fails to compile, while a missing one leaves a
// value-initialised entry whose raw name is empty.
constexpr std::array<StatusText, 9> kStatusTexts{{
    {SemanticReplayStatus::resolved, "resolved", "Resolved"},
    {SemanticReplayStatus::noInstances, "noInstances", "No matching instances were found"},
    {SemanticReplayStatus::missingOrUnknownProvenance, "missingOrUnknownProvenance",
     "The stored mask provenance is missing or unsupported"},
    {SemanticReplayStatus::missingIdentityEvidence, "missingIdentityEvidence",
     "The stored mask has no reusable identity evidence"},
    {SemanticReplayStatus::unmatchedOrAmbiguous, "unmatchedOrAmbiguous", "The intended instance could not be matched safely"},
    {SemanticReplayStatus::personRegionModelUnavailable, "personRegionModelUnavailable", "The People region model is unavailable"},
    {SemanticReplayStatus::unsupportedPersonRegion, "unsupportedPersonRegion",
     "One or more stored People regions are not supported by this model"},
    {SemanticReplayStatus::requestedPersonRegionMissingOrLowConfidence, "requestedPersonRegionMissingOrLowConfidence",
     "The requested People regions were missing or could not be identified reliably"},
    {SemanticReplayStatus::partiallyResolvedPersonRegions, "partiallyResolvedPersonRegions",
     "Some requested People regions were missing or could not be identified reliably"},
}};

// Each status passed in must have a row, because the search result is dereferenced without a test
// for the end. A new enumerator therefore needs its row above.
const StatusText& textOf(SemanticReplayStatus status)
{
    return *std::find_if(kStatusTexts.begin(), kStatusTexts.end(), [status](const StatusText& t) { return t.status == status; });
}

}  // namespace

std::string_view rawValue(SemanticReplayStatus status)
{
    return textOf(status).raw;
}

std::string_view message(SemanticReplayStatus status)
{
    return textOf(status).message;
}

std::optional<SemanticReplayStatus> replayStatusFromRawValue(std::string_view raw)
{
    for (const StatusText& text : kStatusTexts)
        if (text.raw == raw)
            return text.status;
    return std::nullopt;
}

SemanticInstanceResolution resolvedInstances(const MaskComponent& component, const std::vector<SemanticMaskInstance>& instances)
{
    std::vector<SemanticReplay::DetectedInstance> detected;
    detected.reserve(instances.size());
    // Keeps the order of `instances`, since the indexes in the matcher's result are used below as
    // positions in that vector.
    for (const SemanticMaskInstance& instance : instances)
        detected.push_back({instance.mask.width, instance.mask.height, instance.mask.bytes, instance.anchor});
    const SemanticReplay::ReplayResult result = SemanticReplay::resolveInstances(component, detected);
    SemanticInstanceResolution resolution{{}, result.status};
    if (result.status == SemanticReplayStatus::resolved)
        for (const std::size_t index : result.instances)
            resolution.instances.push_back(instances[index]);
    return resolution;
}

SemanticMaskResolution resolvedMask(const MaskComponent& component, const SemanticInstanceAnalysis& analysis)
{
    const auto empty = [&](SemanticReplayStatus status) {
        return SemanticMaskResolution{blankMask(analysis.allInstancesMask.width, analysis.allInstancesMask.height), status};
    };
    // Tested before any matching, so a person component that names regions never falls back to the
    // whole person's mask.
    if (component.kind == MaskKind::person && !normalizedPersonRegions(component.personRegions).empty())
        return empty(SemanticReplayStatus::requestedPersonRegionMissingOrLowConfidence);
    SemanticInstanceResolution resolution = resolvedInstances(component, analysis.instances);
    if (resolution.status != SemanticReplayStatus::resolved)
        return empty(resolution.status);
    // Reached only after a successful match, so selectsAllDetectedPeople does not rescue a failed
    // one. With 3 of 3 people matched the whole mask is used; with 2 of 3, the union. Other kinds
    // go on to the union even when all their instances match.
    if (component.kind == MaskKind::person &&
        (component.selectsAllDetectedPeople || resolution.instances.size() == analysis.instances.size()))
        return {analysis.allInstancesMask, SemanticReplayStatus::resolved};
    std::vector<ByteMask> masks;
    // The resolution holds its own copies of the instances, so moving their masks out leaves the
    // analysis intact.
    for (SemanticMaskInstance& instance : resolution.instances)
        masks.push_back(std::move(instance.mask));
    if (std::optional<ByteMask> joined = unionMask(masks))
        return {std::move(*joined), SemanticReplayStatus::resolved};
    return empty(SemanticReplayStatus::unmatchedOrAmbiguous);
}

std::optional<ByteMask> unionMask(const std::vector<ByteMask>& masks)
{
    if (masks.empty())
        return std::nullopt;
    ByteMask joined = masks.front();
    const std::size_t size = std::size_t(joined.width) * std::size_t(joined.height);
    for (const ByteMask& mask : masks) {
        // The first mask is checked against itself too: this catches a byte count that does not
        // fit its own width and height before the loop below indexes it.
        if (mask.width != joined.width || mask.height != joined.height || mask.bytes.size() != size)
            return std::nullopt;
        // The maximum keeps soft edges and cannot overflow: 40 and 200 give 200.
        for (std::size_t i = 0; i < size; ++i)
            joined.bytes[i] = std::max(joined.bytes[i], mask.bytes[i]);
    }
    return joined;
}

}  // namespace ovelmere::editing
