#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "queries/QueryPredicate.h"
#include "queries/SqlFragment.h"

// Query predicates to SQL conditions over `images`. Every text that comes from a predicate
// is bound as a parameter of the fragment; numbers are written by the compiler itself. A
// predicate that cannot be compiled gives "(FALSE)", never an error: a query whose
// conditions are all incomplete finds nothing rather than everything.
namespace ovelmere::core::query {

// What a compilation depends on besides the predicate: today's local date for
// "date_in_last".
struct CompileContext {
    std::chrono::year_month_day today{};
};
CompileContext currentCompileContext();

// One predicate's condition, always parenthesised. An unknown kind writes one line to
// standard error and gives "(FALSE)".
SqlFragment criterionPredicate(const QueryPredicate& predicate, const CompileContext& context);
SqlFragment criterionPredicate(const QueryPredicate& predicate);

// As criterionPredicate; with `collapseRawJpeg`, a name, extension or kind condition that a
// hidden RAW partner meets also selects the JPEG or HEIF that stands for the pair.
SqlFragment criterionWithRawPartner(const QueryPredicate& predicate, bool collapseRawJpeg,
                                    const CompileContext& context);

// Folds the predicates strictly left to right: connector i joins predicate i + 1; a missing
// connector is `and`, surplus ones are ignored; `xor` counts a NULL side as false. Empty
// for no predicates.
SqlFragment buildFilterPredicateForView(std::span<const QueryPredicate> predicates,
                                        std::span<const Connector> connectors, bool collapseRawJpeg,
                                        const CompileContext& context);
SqlFragment buildFilterPredicateForView(std::span<const QueryPredicate> predicates,
                                        std::span<const Connector> connectors, bool collapseRawJpeg);

// The query and the scope, each folded, joined by AND; whichever is non-empty alone.
SqlFragment buildScopedFilterPredicateForView(std::span<const QueryPredicate> predicates,
                                              std::span<const Connector> connectors,
                                              std::span<const QueryPredicate> scopePredicates,
                                              std::span<const Connector> scopeConnectors, bool collapseRawJpeg);

// LIKE pattern text matching `text` literally with ESCAPE '\'.
std::string likeEscape(std::string_view text);

// Files inside the folder `path` (a trailing "/" is ignored), on whole folder names:
// "/a/Photos" never takes "/a/Photos Backup". Files in a photo-library package below the
// folder are left out unless the folder itself is inside such a package.
SqlFragment pathPrefixPredicate(std::string_view path);

// The semantic search a query is ordered by: the last "looks_like" or "similar_to"
// predicate that forms a complete search, with its position and result key.
struct SemanticOrdering {
    size_t position = 0;
    std::string key{};
};
std::optional<SemanticOrdering> semanticOrderingCondition(std::span<const QueryPredicate> predicates);

// Whether an ordered id list is cut at the display cap: the ordering search is the last
// predicate and is alone, has no connector before it, or is joined by `and`.
bool semanticDisplayCapApplies(std::span<const QueryPredicate> predicates, std::span<const Connector> connectors);

inline constexpr size_t kSemanticDisplayCap = 10000;

}  // namespace ovelmere::core::query
