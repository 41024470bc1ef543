/*
 * Turns the properties that could not be read from a video into warning events for the operation
 * log. A table ties each substitution bit to its reason code and message;
 * videoSubstitutionEvents() applies it to one path, and the functions for pending warnings build
 * on that for many. The cap keeps the first events up to its limit and counts the rest, a number
 * that videoWarningOverflowEvents() can put into one closing line.
 */
#include "app/scan/reading/OperationLogEvents.h"

#include <set>

namespace ovelmere {
namespace {

struct SubstitutionText {
    uint8_t bit;
    const char* reasonCode;
    const char* message;
};

// The order of the rows is the order of a video's events. A bit without a row here would produce
// no warning at all.
constexpr SubstitutionText kSubstitutionTexts[] = {
    {VideoMetadataSubstitutions::rotation, "video_rotation_unreadable",
     "Cataloged without rotation — this video's orientation could not be read, so it is shown unrotated."},
    {VideoMetadataSubstitutions::bitrate, "video_bitrate_unreadable",
     "Cataloged without a bitrate — this video reports a bitrate that could not be read."},
    {VideoMetadataSubstitutions::audioChannels, "video_audio_channels_unreadable",
     "Cataloged without channel count — this video's value could not be read."},
    {VideoMetadataSubstitutions::audioSampleRate, "video_audio_sample_rate_unreadable",
     "Cataloged without sample rate — this video's value could not be read."},
    {VideoMetadataSubstitutions::audioBitrate, "video_audio_bitrate_unreadable",
     "Cataloged without audio bitrate — this video's value could not be read."},
};

}  // namespace

void VideoSubstitutionWarningCap::append(std::vector<OperationLogEvent> more)
{
    for (OperationLogEvent& event : more) {
        // The limit counts events, not videos, and holds across calls because the events stay
        // stored. With one place left and three events arriving, the first is kept and
        // rowsSuppressed grows by two.
        if (events.size() < limit)
            events.push_back(std::move(event));
        else
            ++rowsSuppressed;
    }
}

std::vector<OperationLogEvent> videoSubstitutionEvents(const std::string& path, VideoMetadataSubstitutions substitutions)
{
    std::vector<OperationLogEvent> events;
    for (const SubstitutionText& text : kSubstitutionTexts) {
        if (substitutions.contains(text.bit))
            events.push_back({.severity = OperationLogSeverity::warning, .filePath = path,
                              .reasonCode = text.reasonCode, .message = text.message, .readsFileFacts = true});
    }
    return events;
}

std::vector<OperationLogEvent> videoWarningOverflowEvents(int64_t suppressed)
{
    // With nothing suppressed there is no closing line, so callers need not test the count first.
    if (suppressed < 1)
        return {};
    return {{.severity = OperationLogSeverity::warning,
             .reasonCode = "video_metadata_warning_overflow",
             .message = std::to_string(suppressed) + " further video metadata warning(s) are not listed individually — "
                        "only the first " + std::to_string(VideoSubstitutionWarningCap::limit) +
                        " are, so this log stays readable.",
             .readsFileFacts = true}};
}

std::vector<OperationLogEvent> videoSubstitutionWarnings(const std::vector<PendingVideoWarning>& pending,
                                                         const std::optional<std::vector<std::string>>& restrictedTo)
{
    // No restriction and an empty one differ: without a list every warning passes, while an empty
    // list lets none through. The set keeps each test cheap when both lists are long.
    std::optional<std::set<std::string>> allowed;
    if (restrictedTo)
        allowed.emplace(restrictedTo->begin(), restrictedTo->end());
    std::vector<OperationLogEvent> events;
    for (const PendingVideoWarning& warning : pending) {
        if (allowed && !allowed->contains(warning.path))
            continue;
        std::vector<OperationLogEvent> more = videoSubstitutionEvents(warning.path, warning.substitutions);
        events.insert(events.end(), more.begin(), more.end());
    }
    return events;
}

std::vector<OperationLogEvent> prefixedVideoWarningEvents(const std::vector<PendingVideoWarning>& pending)
{
    // No restriction is passed, so every pending warning is included; the prefix leaves open
    // whether its video was stored.
    std::vector<OperationLogEvent> events = videoSubstitutionWarnings(pending, std::nullopt);
    for (OperationLogEvent& event : events) {
        event.message = "If the library stored this video, the following warning applies.\n" + event.message;
        // Undoes the true that videoSubstitutionEvents() sets on each event.
        event.readsFileFacts = false;
    }
    return events;
}

std::string scanLookupFailedLine(const std::string& place, int64_t batches, const std::optional<std::string>& firstError)
{
    // The text states that the files were read again and added, which nothing here checks, so it
    // suits only callers that have done so after a failed lookup.
    return "Scan: the already-cataloged lookup failed for " + std::to_string(batches) + " batch(es) on " + place
         + ". Those files were read again and added, none was skipped. First error: "
         + firstError.value_or("not reported");
}

}  // namespace ovelmere
