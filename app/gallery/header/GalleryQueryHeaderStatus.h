#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// What the query header shows beside the query sentence.
struct QueryHeaderStatus {
    std::optional<QString> countPhrase{};  // "1,204 photos", "best 300 of 900 photos"
    QString countCapHelp{};                // empty when no cap applies
    bool seedOnly = false;                 // a "similar to" search found only the seed (and its pair)
    std::map<int64_t, std::string> seedNamesByID{};
    bool operator==(const QueryHeaderStatus&) const = default;
};

// The gallery state the header status is made from; the page loader writes the counts.
struct QueryHeaderInputs {
    std::optional<uint64_t> uncappedMatchCount{};
    std::optional<uint64_t> matchDisplayCap{};
    std::optional<uint64_t> similarMembershipCount{};
    std::map<int64_t, std::string> seedNamesByID{};
    std::map<int64_t, std::string> seedPathsByID{};
    std::optional<int64_t> similarSeedID{};
    std::vector<coreapi::ImageRecord> pageImages{};
    std::unordered_map<int64_t, coreapi::SimilarPhotoStackSummary> similarStackSummaries{};
    coreapi::MediaType mediaType = coreapi::MediaType::both;
    std::optional<std::string> faceSearchTitle{};
    std::vector<int64_t> faceSearchResultIDs{};
    std::optional<std::vector<int64_t>> faceSearchRefinedIDs{};
};

QueryHeaderStatus queryHeaderStatus(const QueryHeaderInputs& inputs);

// The seed of the query's semantic condition (its last "looks_like" or "similar_to" one) when that
// is a "similar to" one; none otherwise or when the seed is not a number.
std::optional<int64_t> similarSeedOf(const std::vector<coreapi::QueryPredicate>& predicates);

}  // namespace ovelmere
