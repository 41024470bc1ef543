#include "catalogue/DestinationFamily.h"

#include "catalogue/CatalogueSchema.h"
#include "sql/SqlLists.h"

namespace ovelmere::core {

namespace {

// Characters that SIMILAR TO would read as pattern syntax.
constexpr std::string_view kPatternSpecials = "$()*+.?[\\]^{|}";

std::string escapedPattern(std::string_view fileName)
{
    std::string pattern;
    pattern.reserve(fileName.size() * 2);
    for (char c : fileName) {
        if (kPatternSpecials.find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

}  // namespace

std::string buildDestinationFamilyPredicate(std::string_view path, std::string_view fileName)
{
    // The same directory expression that wrote directory_path, so a path without "/" finds the
    // files whose folder is the empty text.
    return "directory_path = " + directoryPathExpression(quoteTextLiteral(path)) +
           " AND (file_name = " + quoteTextLiteral(fileName) +
           " OR file_name SIMILAR TO " + quoteTextLiteral("[0-9][0-9]_version_" + escapedPattern(fileName)) + ")";
}

}  // namespace ovelmere::core
