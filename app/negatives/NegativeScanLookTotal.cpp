/*
 * Keeps the running scan-look counts in the preferences as one JSON object and decides which of
 * them a new pass may build on. load validates what save wrote, and starting compares the loaded
 * total with the current catalogue and, in ticket mode, with the ticket. starting writes nothing
 * itself, so its answer lasts only once save is called on it.
 */
#include "app/negatives/NegativeScanLookTotal.h"

#include <nlohmann/json.hpp>

#include "platform/prefs/Preferences.h"

namespace ovelmere::negatives {

std::optional<NegativeScanLookTotal> NegativeScanLookTotal::load(const platform::Preferences& preferences)
{
    const std::optional<nlohmann::json> stored = preferences.value(kPreferenceKey);
    if (!stored || !stored->is_object())
        return std::nullopt;
    const nlohmann::json& d = *stored;
    // contains comes first because operator[] on a const JSON object requires the key to exist.
    const auto text = [&](const char* key) { return d.contains(key) && d[key].is_string(); };
    const auto integer = [&](const char* key) { return d.contains(key) && d[key].is_number_integer(); };
    if (!text("incarnation") || !text("fileIdentity") || !integer("complete") || !integer("detected"))
        return std::nullopt;
    NegativeScanLookTotal total{.catalogIncarnation = d["incarnation"].get<std::string>(),
                                .catalogFileIdentity = d["fileIdentity"].get<std::string>(),
                                .completeCount = d["complete"].get<int64_t>(),
                                .detectedCount = d["detected"].get<int64_t>()};
    if (total.completeCount < 0 || total.detectedCount < 0)
        return std::nullopt;
    // The ticket fields are optional: a missing or wrongly typed one stays unset and does not
    // reject the record.
    if (text("jobID"))
        total.jobID = d["jobID"].get<std::string>();
    if (integer("generation"))
        total.generation = d["generation"].get<int64_t>();
    return total;
}

// Unset ticket fields are left out rather than written as null, so load brings them back as unset.
void NegativeScanLookTotal::save(platform::Preferences& preferences) const
{
    nlohmann::json d = {{"incarnation", catalogIncarnation},
                        {"fileIdentity", catalogFileIdentity},
                        {"complete", completeCount},
                        {"detected", detectedCount}};
    if (jobID)
        d["jobID"] = *jobID;
    if (generation)
        d["generation"] = *generation;
    preferences.set(kPreferenceKey, std::move(d));
}

std::optional<NegativeScanLookTotal> NegativeScanLookTotal::starting(const std::optional<NegativeScanLookTotal>& stored,
                                                                     Mode mode, const std::string& incarnation,
                                                                     const std::string& fileIdentity,
                                                                     const std::string& ticketJobID,
                                                                     int64_t ticketGeneration)
{
    // Both identifiers must match; counts from another catalogue are never carried over.
    const bool belongs =
        stored && stored->catalogIncarnation == incarnation && stored->catalogFileIdentity == fileIdentity;
    const NegativeScanLookTotal fresh{.catalogIncarnation = incarnation, .catalogFileIdentity = fileIdentity};
    switch (mode) {
    case Mode::none: return std::nullopt;
    // Without a matching total there is nothing to continue, so the answer is empty, whereas fresh
    // mode then starts from zero.
    case Mode::continueLook: return belongs ? stored : std::nullopt;
    case Mode::fresh: return belongs ? *stored : fresh;
    case Mode::ticket: {
        NegativeScanLookTotal ticketTotal = fresh;
        ticketTotal.jobID = ticketJobID;
        ticketTotal.generation = ticketGeneration;
        // A total without ticket fields may be adopted by the first ticket, which tags it. Stored
        // counts 40 and 3 without a tag carry over to generation 2; tagged with generation 1, they
        // are dropped and the ticket starts at 0 and 0.
        const bool untagged = belongs && !stored->jobID && !stored->generation;
        const bool sameTicket = belongs && stored->jobID == ticketJobID && stored->generation == ticketGeneration;
        if (untagged || sameTicket) {
            ticketTotal.completeCount = stored->completeCount;
            ticketTotal.detectedCount = stored->detectedCount;
        }
        return ticketTotal;
    }
    }
    return std::nullopt;
}

}  // namespace ovelmere::negatives
