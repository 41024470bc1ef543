#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/Connection.h"
#include "lib/FocusAnalysisResult.h"

namespace ovelmere::core {

// The text "People" keywords live under; a person's keyword path is "People" U+001F name.
inline constexpr const char* kPeopleKeywordRoot = "People";

struct FaceReplacementFailure {
    int64_t targetImageId = 0;
    std::string reason{};
};

// Replaces the faces of the result's algorithm version on every target (inside the caller's
// transaction): the old observations, their assignments, cluster memberships and vectors
// (queued for deletion) go; a named person's face-made People keyword becomes a user keyword
// where no face of that person is left. A complete result then inserts its observations on
// every target, `analyzed_image_id` naming the source.
std::optional<FaceReplacementFailure> replaceFaceObservationsForTargets(Connection& connection,
                                                                        const FocusAnalysisResult& result,
                                                                        const std::vector<int64_t>& targets,
                                                                        bool complete);

}  // namespace ovelmere::core
