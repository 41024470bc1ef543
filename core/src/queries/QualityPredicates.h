#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queries/QueryPredicate.h"

namespace ovelmere::core::query {

// How several threshold conditions combine.
enum class ThresholdMode { anyOf, allOf, exactlyOne };

struct ThresholdModeText {
    ThresholdMode mode = ThresholdMode::anyOf;
    std::string list{};  // the conditions after the mode prefix
};

// Reads an optional "mode=<word>;" prefix (or/any, all/and, one/xor/exactly_one); none
// when the prefix is there but malformed. Without a ";" the mode is anyOf.
std::optional<ThresholdModeText> thresholdMode(std::string_view value);

// "(column IS NOT NULL AND column <sign> q)" with q the column's (decile - 1)/10 quantile
// over the catalogue; none for a decile outside 1-10 or an unknown comparison word.
std::optional<std::string> decilePredicate(std::string_view column, std::string_view op, int decile);

// Joins conditions by mode; "(FALSE)" for none.
std::string combineThresholds(const std::vector<std::string>& conditions, ThresholdMode mode);

// Face capture quality: "best=80, min=40" with an optional mode prefix.
std::string faceQualityPredicate(const QueryPredicate& predicate);

// Focus scores ranked within the catalogue, by subject list and level, or by thresholds.
std::string focusQualityPredicate(const QueryPredicate& predicate);

// Focus level 1-10 of a number: 1-10 as is, 11-100 as a percentage.
std::optional<int> focusQualityLevel(double number);

// The focus score column of a subject word.
std::optional<std::string_view> focusSubjectColumn(std::string_view word);

}  // namespace ovelmere::core::query
