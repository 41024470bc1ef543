#pragma once

#include <string>
#include <vector>

#include <QString>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

// The distinct keyword texts, trimmed, that the query's keyword conditions name, in order.
std::vector<std::string> queryKeywordLabels(const std::vector<coreapi::QueryPredicate>& predicates);

struct KeywordRemovalQuestion {
    QString text{};
    QString informativeText{};
};
KeywordRemovalQuestion keywordRemovalQuestion(const std::vector<std::string>& keywords, size_t photoCount);

// Asks before keywords are removed ("Cancel", "Remove"); false at once for no keywords.
bool confirmKeywordRemoval(const std::vector<std::string>& keywords, size_t photoCount, QWidget* parent);

}  // namespace ovelmere
