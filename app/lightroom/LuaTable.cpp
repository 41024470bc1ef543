/*
 * Reads one rule text in two passes: the UTF-8 bytes are first grouped into Characters, then a
 * recursive-descent parser walks that vector with one cursor, m_at. A parse method that fails
 * returns nothing, and the failure passes up through the enclosing tables, so one bad entry
 * refuses the whole text. Where a name may or may not be present, the cursor is saved and put back
 * when the guess was wrong. The parser also remembers whether depth was the cause of a refusal,
 * which read hands on to its caller.
 */
#include "app/lightroom/LuaTable.h"

#include <charconv>
#include <cmath>

#include <QChar>

namespace ovelmere {

namespace {

// One user-perceived character, close enough for these texts: a code point with the combining
// marks, variation selectors and zero-width-joined code points that follow it; CR LF is one.
// Properties are those of its first code point, as for a character of the text.
struct Character {
    char32_t first = 0;
    bool single = true;  // nothing joined to `first`
    std::string text{};  // the UTF-8 bytes as written
};

// Decodes the code point at `at`, which must lie inside the text, and moves `at` past it. The lead
// byte gives the length and each further byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 =
// 0xE9. Malformed input yields U+FFFD and moves on by one byte, so the loop in characters() always
// advances.
char32_t decodeOne(std::string_view text, size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    int length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    }
    // Checked before the loop below, which would otherwise read past the end when a three-byte
    // lead has one byte left.
    if (length == 0 || at + static_cast<size_t>(length) > text.size()) {
        ++at;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    at += static_cast<size_t>(length);
    return value;
}

bool joinsPrevious(char32_t c)
{
    return QChar::isMark(c) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

// Bytes are kept as written even where they decode to U+FFFD, so the texts put end to end give
// back the input.
std::vector<Character> characters(std::string_view text)
{
    std::vector<Character> out;
    size_t at = 0;
    bool afterJoiner = false;
    while (at < text.size()) {
        const size_t start = at;
        const char32_t c = decodeOne(text, at);
        const std::string_view bytes = text.substr(start, at - start);
        // Only a CR with nothing joined takes the LF. In CR LF LF the first LF clears `single`, so
        // the second one starts a new Character.
        const bool crAfterLf = c == U'\n' && !out.empty() && out.back().single && out.back().first == U'\r';
        if (!out.empty() && (joinsPrevious(c) || afterJoiner || crAfterLf)) {
            out.back().single = false;
            out.back().text += bytes;
        } else {
            out.push_back(Character{c, true, std::string(bytes)});
        }
        // A joiner also binds the code point after it, whatever that is.
        afterJoiner = c == 0x200D;
    }
    return out;
}

// Serves for one text: neither the cursor nor m_tooDeep is ever reset.
class LuaTableParser {
public:
    explicit LuaTableParser(std::string_view text)
        : m_chars(characters(text))
    {
    }

    std::optional<LuaTable> parseEntry()
    {
        skipWhitespace();
        const size_t start = m_at;
        if (readIdentifier()) {
            // A word without "=" is put back and read again as a value. A lone "true" then parses
            // as a boolean and is refused below for not being a table.
            if (!consume(U'='))
                m_at = start;
        }
        std::optional<LuaValue> value = parseValue();
        if (!value || !value->table())
            return std::nullopt;
        return *value->table();
    }

    bool nestedTooDeeply() const { return m_tooDeep; }

private:
    bool atEnd() const { return m_at >= m_chars.size(); }
    // Needs a position before the end; callers test atEnd() first or use peekIs, which does.
    const Character& peek() const { return m_chars[m_at]; }
    // A Character with something joined never matches, so a quote carrying a combining mark does
    // not end a string.
    bool peekIs(char32_t c) const { return !atEnd() && peek().single && peek().first == c; }

    void skipWhitespace()
    {
        while (!atEnd() && QChar::isSpace(peek().first))
            ++m_at;
    }

    // Whitespace stays skipped even when the expected character is absent; callers that need the
    // old position save it themselves.
    bool consume(char32_t expected)
    {
        skipWhitespace();
        if (!peekIs(expected))
            return false;
        ++m_at;
        return true;
    }

    // A digit may come first, so "12" also reads as a name until no "=" follows it.
    static bool isIdentifierCharacter(const Character& c)
    {
        return QChar::isLetter(c.first) || QChar::isNumber(c.first) || (c.single && c.first == U'_');
    }

    std::optional<std::string> readIdentifier()
    {
        skipWhitespace();
        std::string name;
        while (!atEnd() && isIdentifierCharacter(peek()))
            name += m_chars[m_at++].text;
        if (name.empty())
            return std::nullopt;
        return name;
    }

    std::optional<LuaValue> parseValue()
    {
        skipWhitespace();
        if (atEnd())
            return std::nullopt;
        const Character& next = peek();
        if (peekIs(U'{')) {
            std::optional<LuaTable> table = parseTable();
            if (!table)
                return std::nullopt;
            return LuaValue{std::move(*table)};
        }
        if (peekIs(U'"')) {
            std::optional<std::string> text = parseString();
            if (!text)
                return std::nullopt;
            return LuaValue{std::move(*text)};
        }
        if (QChar::isNumber(next.first) || peekIs(U'-')) {
            std::optional<double> number = parseNumber();
            if (!number)
                return std::nullopt;
            return LuaValue{*number};
        }
        if (QChar::isLetter(next.first)) {
            const std::optional<std::string> word = readIdentifier();
            if (word == "true")
                return LuaValue{true};
            if (word == "false")
                return LuaValue{false};
        }
        return std::nullopt;
    }

    std::optional<LuaTable> parseTable()
    {
        if (!consume(U'{'))
            return std::nullopt;
        // m_depth counts the tables already open: the hundredth is still read, and one inside it
        // is refused before any recursion.
        if (m_depth == LuaTable::maxDepth) {
            m_tooDeep = true;
            return std::nullopt;
        }
        const DepthStep step(m_depth);
        LuaTable table;
        for (;;) {
            skipWhitespace();
            if (peekIs(U'}')) {
                ++m_at;
                return table;
            }
            const size_t entryStart = m_at;
            std::optional<std::string> name = readIdentifier();
            if (name && consume(U'=')) {
                std::optional<LuaValue> value = parseValue();
                if (!value)
                    return std::nullopt;
                table.keyed.insert_or_assign(std::move(*name), std::move(*value));
            } else {
                // Not a "name =" pair. The cursor goes back to before the word, because a value
                // such as true or 12 has been consumed as a name by now.
                m_at = entryStart;
                std::optional<LuaValue> value = parseValue();
                if (!value)
                    return std::nullopt;
                table.items.push_back(std::move(*value));
            }
            // A trailing comma is fine, as the loop then meets "}". A second comma in a row begins
            // no value and refuses the text, and so does the end of the text, through parseValue.
            skipWhitespace();
            if (peekIs(U','))
                ++m_at;
        }
    }

    std::optional<std::string> parseString()
    {
        if (!consume(U'"'))
            return std::nullopt;
        std::string text;
        while (!atEnd()) {
            const Character& c = m_chars[m_at++];
            if (c.single && c.first == U'"')
                return text;
            if (!(c.single && c.first == U'\\')) {
                text += c.text;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            // Apart from n and t, an escaped Character stands for itself, which is how a quote or
            // a backslash gets into a string.
            const Character& escaped = m_chars[m_at++];
            if (escaped.single && escaped.first == U'n')
                text += '\n';
            else if (escaped.single && escaped.first == U't')
                text += '\t';
            else
                text += escaped.text;
        }
        return std::nullopt;
    }

    // Gathers whatever may belong to a number and leaves the verdict to from_chars: "-1.5e+3"
    // gives -1500.
    std::optional<double> parseNumber()
    {
        skipWhitespace();
        std::string literal;
        if (peekIs(U'-'))
            literal += m_chars[m_at++].text;
        while (!atEnd() && (QChar::isNumber(peek().first) || peekIs(U'.')))
            literal += m_chars[m_at++].text;
        if (peekIs(U'e') || peekIs(U'E')) {
            literal += m_chars[m_at++].text;
            if (peekIs(U'+') || peekIs(U'-'))
                literal += m_chars[m_at++].text;
            while (!atEnd() && QChar::isNumber(peek().first))
                literal += m_chars[m_at++].text;
        }
        if (literal.empty())
            return std::nullopt;
        // Only a whole decimal literal of ASCII digits converts: "2.5.1", "-" and "1e" do not.
        double value = 0;
        const char* const last = literal.data() + literal.size();
        const auto [end, error] = std::from_chars(literal.data(), last, value);
        if (error != std::errc{} || end != last || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

    // Counts one open table for as long as it lives, so every way out of parseTable, failures
    // included, lowers the depth again. A copy would lower it twice, hence the deleted copying.
    struct DepthStep {
        explicit DepthStep(int& depth)
            : m_depth(++depth)
        {
        }
        ~DepthStep() { --m_depth; }
        DepthStep(const DepthStep&) = delete;
        DepthStep& operator=(const DepthStep&) = delete;
        int& m_depth;
    };

    std::vector<Character> m_chars;
    size_t m_at = 0;
    int m_depth = 0;
    bool m_tooDeep = false;
};

}  // namespace

std::optional<LuaTable> LuaTable::parse(std::string_view text)
{
    return read(text).table;
}

LuaTableRead LuaTable::read(std::string_view text)
{
    LuaTableParser parser(text);
    std::optional<LuaTable> table = parser.parseEntry();
    // The flag is set only when the table is empty, since reaching the limit fails each table
    // around it.
    return {.table = std::move(table), .nestedTooDeeply = parser.nestedTooDeeply()};
}

}  // namespace ovelmere
