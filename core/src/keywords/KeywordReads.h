#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/CoreApiRecords.h"
#include "sql/Connection.h"

namespace ovelmere::core {

// Reads of the keyword table. Direct operations under the catalogue lock; every failure
// answers an empty list with a line on standard error, and unreadable rows are dropped and
// counted under the operation's name.

using api::KeywordRow;
using api::KeywordNode;

// `origin`: OR of the origins of the rows counted.
using api::KeywordManagementRow;

// The condition of an origin word: "" and "both" none, "user", "auto", "face" their bit;
// nothing for any other word (the read then answers empty without SQL).
std::optional<std::string> keywordOriginCondition(const std::string& origin);

// Distinct labels of active rows.
std::vector<std::string> keywordLabels();

// Distinct (label, path) of active rows, by path, optionally of one origin.
std::vector<KeywordNode> keywordVocabularyImpl(Connection& connection, const std::string& origin);
std::vector<KeywordNode> keywordVocabulary();
std::vector<KeywordNode> keywordVocabularyForOrigin(const std::string& origin);

// Every path of the keyword manager with its counts, hidden rows included, by path. Without
// `includeCollections` paths with a collection row are left out; without `includeOrphaned`
// paths with only hidden, non-collection rows are.
std::vector<KeywordManagementRow> keywordManagementRowsImpl(Connection& connection, const std::string& origin,
                                                            bool includeCollections, bool includeOrphaned);
std::vector<KeywordManagementRow> keywordManagementRows(const std::string& origin, bool includeCollections,
                                                        bool includeOrphaned);

// The active rows of a photo by path, and its hidden rows newest hidden first.
std::vector<KeywordRow> keywordsForImage(int64_t imageId);
std::vector<KeywordRow> hiddenKeywordsForImage(int64_t imageId);

}  // namespace ovelmere::core
