/*
 * Builds the pieces of SQL text that statements are put together from: literals, id lists, column
 * lists, assignments and value rows, plus the filters that choose what goes in. Most functions
 * give one piece per kept input, in input order, and joinTexts can make one text of them. Text
 * values pass through quoteTextLiteral, whereas column names and aliases are inserted unquoted and
 * so must be valid SQL identifiers. Empty input gives an empty result, or no value from idInList.
 */
#include "sql/SqlLists.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ovelmere::core {
namespace {

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Decodes one UTF-8 code point at `at`; advances `at`. Malformed bytes give U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& at)
{
    const auto byte = static_cast<unsigned char>(text[at]);
    // The leading bits of the first byte give the sequence length; 0 marks a byte that cannot
    // start one. `at` must lie inside the text.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    // Advancing by a single byte lets the caller go on after a bad or cut-off sequence.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask removes the length bits, and each further byte adds six bits. For C2 A0 the first
    // byte leaves 2, and (2 << 6) | 0x20 is U+00A0.
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at += length;
    return point;
}

// The zero-width space U+200B is not in this set, nor is the U+FFFD given for malformed bytes, so
// trimming stops at either.
bool isUnicodeWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimUnicode(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end) {
        size_t at = begin;
        if (!isUnicodeWhiteSpace(decodeUtf8(text, at)))
            break;
        begin = at;
    }
    while (end > begin) {
        size_t start = end - 1;
        // Going backwards, the continuation bytes (10xxxxxx) are skipped to reach the byte where
        // the last character starts, since decoding works only forwards.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        size_t at = start;
        if (!isUnicodeWhiteSpace(decodeUtf8(text, at)))
            break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// Gives the shortest text that reads back as the same double, with no influence from the locale.
// to_chars writes no terminator, so the end comes from result.ptr.
std::string shortestDouble(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool finiteNotNegative(double value)
{
    return std::isfinite(value) && value >= 0;
}

}  // namespace

// Doubles each single quote, so that it does not end the literal: it's becomes 'it''s'. Other
// characters are copied as they are.
std::string quoteTextLiteral(std::string_view value)
{
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'')
            quoted.push_back('\'');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string idLiteralList(const std::vector<int64_t>& ids)
{
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(ids[i]);
    }
    return text;
}

// SQL's IN needs at least one value, so an empty list gives no condition and the caller must
// decide what that means. Ids 3 and 7 give "id IN (3, 7)".
std::optional<std::string> idInList(const std::vector<int64_t>& ids)
{
    if (ids.empty())
        return std::nullopt;
    return "id IN (" + idLiteralList(ids) + ")";
}

std::vector<std::string> columnsExcept(const std::vector<std::string>& columns,
                                       const std::vector<std::string>& excluded)
{
    std::vector<std::string> kept;
    for (const std::string& column : columns)
        if (!contains(excluded, column))
            kept.push_back(column);
    return kept;
}

// The statement must bind the alias b. The extension is lowercased here and in backupValues alike;
// changing one alone would make updated and inserted rows differ.
std::vector<std::string> backupAssignments(const std::vector<std::string>& columns)
{
    std::vector<std::string> out;
    for (const std::string& c : columns)
        out.push_back(c + " = " + (c == "file_extension" ? std::string("LOWER(b.file_extension)") : "b." + c));
    return out;
}

std::vector<std::string> backupValues(const std::vector<std::string>& columns)
{
    std::vector<std::string> out;
    for (const std::string& c : columns)
        out.push_back(c == "file_extension" ? std::string("LOWER(b.file_extension)") : "b." + c);
    return out;
}

std::vector<std::string> prefixedColumns(const std::vector<std::string>& columns, std::string_view alias)
{
    std::vector<std::string> out;
    for (const std::string& c : columns)
        out.push_back(std::string(alias) + "." + c);
    return out;
}

std::vector<std::string> assignmentsFromAlias(const std::vector<std::string>& columns)
{
    std::vector<std::string> out;
    for (const std::string& c : columns)
        out.push_back(c + " = g." + c);
    return out;
}

// A plain = between two NULLs gives NULL, not true; this comparison counts them as equal.
std::vector<std::string> notDistinctFromAlias(const std::vector<std::string>& columns)
{
    std::vector<std::string> out;
    for (const std::string& c : columns)
        out.push_back("r." + c + " IS NOT DISTINCT FROM g." + c);
    return out;
}

// The prefix is put in front unchanged, so a table alias must bring its own dot, unlike in
// prefixedColumns.
std::vector<std::string> nullChecksExcept(const std::vector<std::string>& columns, std::string_view excluded,
                                          std::string_view prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : columns)
        if (c != excluded)
            out.push_back(std::string(prefix) + c + " IS NULL");
    return out;
}

// "id, directory_path, , name" gives id and name. The text is cut at each comma, even one inside
// parentheses.
std::vector<std::string> ingestColumnList(std::string_view columnText)
{
    std::vector<std::string> items;
    size_t start = 0;
    // After a trailing comma `start` equals the size; the empty item found there is dropped and
    // the loop ends.
    while (start <= columnText.size()) {
        const size_t comma = columnText.find(',', start);
        const size_t end = comma == std::string_view::npos ? columnText.size() : comma;
        std::string item = trimUnicode(columnText.substr(start, end - start));
        if (!item.empty() && item != "directory_path")
            items.push_back(std::move(item));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// The match is exact, including case; other labels are left out.
std::vector<std::string> negativeLabelLiterals(const std::vector<std::string>& labels)
{
    std::vector<std::string> out;
    for (const std::string& label : labels)
        if (label == "negative" || label == "film negative")
            out.push_back(quoteTextLiteral(label));
    return out;
}

// Score 0.25 of id 7 gives "(7, CAST('0.25' AS DOUBLE))". The cast fixes the type as DOUBLE, and
// infinite or NaN scores lose their row.
std::vector<std::string> finiteScoreRows(const std::vector<std::pair<int64_t, double>>& scores)
{
    std::vector<std::string> out;
    for (const auto& [id, score] : scores)
        if (std::isfinite(score))
            out.push_back("(" + std::to_string(id) + ", CAST('" + shortestDouble(score) + "' AS DOUBLE))");
    return out;
}

// The second value is the position from 0, which lets a query restore the given order: ids 40 and
// 12 give "(40, 0)" and "(12, 1)".
std::vector<std::string> orderedIdRows(const std::vector<int64_t>& ids)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < ids.size(); ++i)
        out.push_back("(" + std::to_string(ids[i]) + ", " + std::to_string(i) + ")");
    return out;
}

// Gives one group id per accepted member, so a group with several members is repeated. A missing
// distance is accepted; a negative or non-finite one is not.
std::vector<int64_t> validMemberGroupIds(const std::vector<SimilarPhotoGroupMember>& members)
{
    std::vector<int64_t> out;
    for (const SimilarPhotoGroupMember& m : members) {
        if (m.imageId < 1 || m.groupId < 1 || m.representativeId < 1)
            continue;
        if (!finiteNotNegative(m.threshold))
            continue;
        if (m.distanceToRepresentative && !finiteNotNegative(*m.distanceToRepresentative))
            continue;
        out.push_back(m.groupId);
    }
    return out;
}

// Follows the order of `ids`, not of the map; ids without a score are skipped.
std::vector<std::pair<int64_t, double>> scoresForIds(const std::vector<int64_t>& ids,
                                                     const std::map<int64_t, double>& scores)
{
    std::vector<std::pair<int64_t, double>> out;
    for (const int64_t id : ids)
        if (const auto found = scores.find(id); found != scores.end())
            out.emplace_back(id, found->second);
    return out;
}

std::string joinTexts(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace ovelmere::core
