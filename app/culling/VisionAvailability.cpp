/*
 * Builds the two user-facing texts about photos whose image analysis was unavailable, one for a
 * run that stopped early and one for the end of a run, both closing with the first failure if one
 * is known.
 */
#include "app/culling/VisionAvailability.h"

#include <vector>

namespace ovelmere::VisionAvailability {
namespace {

// The leading space is part of the result, so callers append it without checking; an absent or
// empty description adds nothing.
std::string firstFailure(const std::optional<std::string>& description)
{
    return description && !description->empty() ? " First failure: " + *description : std::string();
}

std::string photoCount(int64_t n)
{
    return n == 1 ? std::string("1 photo") : std::to_string(n) + " photos";
}

}  // namespace

std::string stopMessage(int64_t consecutivePhotos, const std::optional<std::string>& firstErrorDescription)
{
    return "Apple's image analysis was unavailable for " + std::to_string(consecutivePhotos) +
           " photos in a row, so Intelligent Culling stopped instead of working through the rest of the "
           "library; the photos it did not reach were left untouched. It will try again at the next launch." +
           firstFailure(firstErrorDescription);
}

// Each sentence appears only when its photo count is at least 1. With both counts at 0 only the
// failure suffix remains, so the text is empty if there is no description either.
std::string summaryMessage(int64_t unavailablePhotos, int64_t unavailableRequests,
                           const std::optional<std::string>& firstErrorDescription, int64_t deferredPhotos)
{
    std::vector<std::string> sentences;
    if (unavailablePhotos >= 1)
        sentences.push_back("Apple's image analysis was unavailable for " + photoCount(unavailablePhotos) +
                            " in this run, so they were left unanalysed and will be retried at the next launch. "
                            "Their focus and face values were not written. (" +
                            std::to_string(unavailableRequests) + " analysis request(s) could not run.)");
    if (deferredPhotos >= 1)
        sentences.push_back(photoCount(deferredPhotos) +
                            " that Apple's image analysis could not analyse earlier in this session were not tried "
                            "again in this run; they will be retried at the next launch.");
    std::string text;
    // The space goes in front of every sentence but the first, so either one can stand alone.
    for (const std::string& sentence : sentences)
        text += (text.empty() ? "" : " ") + sentence;
    return text + firstFailure(firstErrorDescription);
}

}  // namespace ovelmere::VisionAvailability
