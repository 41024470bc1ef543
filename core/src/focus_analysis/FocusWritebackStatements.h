#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "focus_analysis/FocusAnalysisResult.h"
#include "sql/Connection.h"

// The set-based statements of the focus writeback: a chunk's values are appended to scratch
// tables (FocusWritebackStaging) and each statement joins them, so a chunk of results costs
// a handful of statements instead of several per photo. All run inside the caller's
// transaction; the replacement of faces needs the targets staged by updateFocusColumns.
namespace ovelmere::core {

// The scratch table of the staged targets: position, target, source, then the values written
// (`focus_algorithm_version`, `focus_analysis_attempt_id` and the other `images` column names).
inline constexpr std::string_view kFocusTargetStage = "focus_writeback_targets";

// One result and the rows it is written to (the source first as planned, then partners).
struct FocusWritebackPlan {
    const FocusAnalysisResult* result = nullptr;
    std::vector<int64_t> targets{};
};

// A failed statement, named after the pair it concerns.
struct FocusStatementFailure {
    int64_t sourceImageId = 0;
    int64_t targetImageId = 0;
    std::string reason{};
};

// One staged target and the rows of it the focus-column UPDATE wrote.
struct FocusTargetWrite {
    const FocusAnalysisResult* result = nullptr;
    int64_t target = 0;
    uint64_t writtenRows = 0;
};

// The outcome of the focus-column UPDATE: every target in plan order, the count the UPDATE
// itself reported for all of them together, and whether the rows were read back with index
// scans off (when not, a row of a target may have gone unseen).
struct FocusColumnsUpdate {
    std::vector<FocusTargetWrite> writes{};
    uint64_t reportedRows = 0;
    bool readWithoutIndex = false;
};

// Stages every target of `plans` (in plan order) and writes the focus and face columns of
// all of them in one UPDATE. A result that is not complete writes NULL scores and counts;
// `focus_basis` defaults to "unknown". Each target's written rows are then read back from
// the table with index scans off: its rows carrying this transaction's stamp of its attempt
// id. The staged targets stay for the steps below until dropFocusWritebackStages.
std::variant<FocusColumnsUpdate, FocusStatementFailure> updateFocusColumns(
    Connection& connection, const std::vector<FocusWritebackPlan>& plans);

// Drops the scratch tables of the steps here.
Status dropFocusWritebackStages(Connection& connection);

// Replaces the faces of each plan's result version on its targets: the old observations and
// what hangs on them go (assignments, cluster memberships, stored vectors queued for
// deletion; a named person's face-made People keyword becomes a user keyword where no face
// of that person is left), then a complete result's observations are inserted on every
// target, `analyzed_image_id` naming the source.
std::optional<FocusStatementFailure> replaceFaceObservationsForPlans(Connection& connection,
                                                                     const std::vector<FocusWritebackPlan>& plans);

// Puts each complete plan's automatic keywords (trimmed, blank ones dropped, sorted and
// unique) on its targets as active one-level keywords of origin 2: an active row lacking
// the bit gains it, a missing one is inserted with the photo's video flag.
std::optional<FocusStatementFailure> mergeAutomaticKeywordsForPlans(Connection& connection,
                                                                    const std::vector<FocusWritebackPlan>& plans);

// The automatic keywords a result stores: trimmed, blank ones dropped, sorted and unique.
std::vector<std::string> normalisedAutomaticKeywords(const std::vector<std::string>& labels);

}  // namespace ovelmere::core
