/*
 * Checks the size and form of texts handed in by callers and answers with either nothing or a
 * finished sentence about the first bound broken. A joined keyword path is counted, split and then
 * passed to the check for segments, so both forms obey the same rules. Callers that cannot return
 * the sentence pass it through refusedInput, which logs it and leaves them a plain yes or no. No
 * state is kept between calls.
 */
#include "boundary/InputBounds.h"

#include "keywords/KeywordPaths.h"
#include "support/Diagnostics.h"
#include "support/UnicodeText.h"

namespace ovelmere::core::boundary {

std::optional<std::string> pathRefusal(std::string_view path, std::string_view what)
{
    // Bytes are counted, not characters, and the bound itself is allowed: 4095 bytes pass and 4096
    // are refused.
    if (path.size() <= kLongestPathBytes)
        return std::nullopt;
    return std::string(what) + " is " + std::to_string(path.size()) + " bytes long; a path can be at most " +
           std::to_string(kLongestPathBytes) + " bytes.";
}

std::optional<std::string> nameRefusal(std::string_view name, std::string_view what)
{
    if (name.size() <= kLongestNameBytes)
        return std::nullopt;
    return std::string(what) + " is " + std::to_string(name.size()) + " bytes long; a name can be at most " +
           std::to_string(kLongestNameBytes) + " bytes.";
}

std::optional<std::string> keywordSegmentsRefusal(const std::vector<std::string>& segments, KeywordNames names)
{
    if (segments.size() > kDeepestKeywordPath)
        return "The keyword path has " + std::to_string(segments.size()) + " levels; a keyword path can have at most " +
               std::to_string(kDeepestKeywordPath) + ".";
    for (size_t level = 0; level < segments.size(); ++level) {
        const std::string& name = segments[level];
        const std::string where = "Level " + std::to_string(level + 1) + " of the keyword path";
        if (name.size() > kLongestKeywordNameBytes)
            return where + " is " + std::to_string(name.size()) + " bytes long; a keyword name can be at most " +
                   std::to_string(kLongestKeywordNameBytes) + " bytes.";
        // Stands after the length check so that names left to the store are still bounded in size.
        if (names == KeywordNames::leftToStore)
            continue;
        if (trimUnicodeWhiteSpace(name).empty())
            return where + " is empty or only white space; a keyword needs a name.";
        // Only a path given as a list can fail here, because splitting a joined path has already
        // removed each separator.
        if (name.find(kKeywordSeparator) != std::string::npos)
            return where + " holds the keyword separator (U+001F), which a name cannot hold.";
    }
    return std::nullopt;
}

std::optional<std::string> keywordPathRefusal(std::string_view joined, KeywordNames names)
{
    // Counted before splitting, so that a path of millions of separators is refused at once.
    size_t levels = 1;
    for (const char c : joined)
        levels += c == kKeywordSeparator ? 1 : 0;
    // One more level than separators: 63 separators make 64 levels and pass, 64 make 65 and are
    // refused. An empty text counts as one level with an empty name, which the checked mode
    // refuses, unlike an empty list of segments.
    if (levels > kDeepestKeywordPath)
        return "The keyword path has " + std::to_string(levels) + " levels; a keyword path can have at most " +
               std::to_string(kDeepestKeywordPath) + ".";
    std::vector<std::string> segments;
    size_t start = 0;
    while (true) {
        const size_t end = joined.find(kKeywordSeparator, start);
        // For "a", separator, "b" this takes one byte from 0, then everything from 2. After a
        // trailing separator, start equals the size, which substr allows, and an empty last
        // segment is kept.
        segments.emplace_back(joined.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return keywordSegmentsRefusal(segments, names);
}

bool refusedInput(std::string_view operation, const std::optional<std::string>& refusal)
{
    if (!refusal)
        return false;
    writeDiagnostic(std::string(operation) + ": refused: " + *refusal);
    return true;
}

}  // namespace ovelmere::core::boundary
