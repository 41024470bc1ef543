/*
 * Splits a help topic's body into blocks, working line by line. parse tries the block kinds in a
 * fixed order on the line at i, lets the matching branch take the lines that belong to it, and
 * moves i past them; a line that no branch claims starts a paragraph. stopsItem and stopsParagraph
 * reuse the same line tests to decide where running text ends, so a new block kind that should
 * interrupt text must be added there as well as in parse.
 */
#include "app/help/HelpBlock.h"

#include "app/help/HelpText.h"

#include <unicode/uchar.h>

namespace ovelmere::help {

namespace {

const QString kFence = QStringLiteral("```");

bool startsUnorderedItem(const QString& t)
{
    return t.startsWith(QStringLiteral("- ")) || t.startsWith(QStringLiteral("* ")) ||
           t.startsWith(QStringLiteral("+ "));
}

// orderedItemText returns its input unchanged when there is no number, and a match removes at
// least three characters, so a difference proves an item.
bool isOrderedItem(const QString& t)
{
    return HelpBlock::orderedItemText(t) != t;
}

// Whether a continuation line ends the current list item.
bool stopsItem(const QString& t)
{
    return t.isEmpty() || startsUnorderedItem(t) || isOrderedItem(t) || HelpBlock::headingParts(t) ||
           t.startsWith(u'>') || t.startsWith(kFence) || HelpBlock::isRule(t);
}

// Unlike a list item, a paragraph also ends at an image line. Tables are not tested for, so a
// table header right below text joins the paragraph.
bool stopsParagraph(const QString& t)
{
    return t.isEmpty() || t.startsWith(kFence) || t.startsWith(u'>') || HelpBlock::headingParts(t) ||
           HelpBlock::isRule(t) || startsUnorderedItem(t) || isOrderedItem(t) || HelpBlock::imageParts(t);
}

}  // namespace

// Three or more of one mark and nothing else: "***" is a rule, "--" and "- - -" are not.
bool HelpBlock::isRule(const QString& line)
{
    if (line.size() < 3)
        return false;
    const QChar mark = line[0];
    if (mark != u'-' && mark != u'*' && mark != u'_')
        return false;
    for (QChar c : line)
        if (c != mark)
            return false;
    return true;
}

// "## Setup" gives {2, "Setup"}. "#Setup", a bare "##" and seven marks give nothing, because one
// to six marks must be followed by a space.
std::optional<std::pair<int, QString>> HelpBlock::headingParts(const QString& line)
{
    qsizetype marks = 0;
    while (marks < line.size() && line[marks] == u'#')
        ++marks;
    if (marks < 1 || marks > 6 || marks >= line.size() || line[marks] != u' ')
        return std::nullopt;
    return std::pair{int(marks), trimHelpWhitespace(QStringView(line).mid(marks))};
}

std::optional<std::pair<QString, QString>> HelpBlock::imageParts(const QString& line)
{
    if (!line.startsWith(QStringLiteral("![")) || !line.endsWith(u')'))
        return std::nullopt;
    // For "![Map](map.png)" split is 5, so alt is the 3 characters from position 2 and the
    // reference the 7 from position 7.
    const qsizetype split = line.indexOf(QStringLiteral("]("), 2);
    if (split < 0 || split + 2 > line.size() - 1)
        return std::nullopt;
    QString alt = line.mid(2, split - 2);
    QString reference = line.mid(split + 2, line.size() - 1 - (split + 2));
    // Turns away two images on one line: "![a](b) ![c](d)" would leave "b) ![c](d" as the
    // reference.
    if (alt.contains(u']') || reference.contains(u'('))
        return std::nullopt;
    return std::pair{alt, reference};
}

// Drops one outer pipe on each side, so "| a | b |" gives " a " and " b ". Cells come back
// untrimmed, and an empty one between two pipes is kept.
QStringList HelpBlock::tableCells(const QString& line)
{
    QString inner = line;
    if (inner.startsWith(u'|'))
        inner.remove(0, 1);
    if (inner.endsWith(u'|'))
        inner.chop(1);
    return inner.split(u'|');
}

// Each cell needs a dash and may add colons, as in "|---|:-:|". The pipe is required, so a plain
// "---" stays a rule.
bool HelpBlock::isTableSeparator(const QString& line)
{
    if (!line.contains(u'-') || !line.contains(u'|'))
        return false;
    for (const QString& cell : tableCells(line)) {
        const QString t = trimHelpWhitespace(cell);
        if (t.isEmpty() || !t.contains(u'-'))
            return false;
        for (QChar c : t)
            if (c != u'-' && c != u':')
                return false;
    }
    return true;
}

QString HelpBlock::orderedItemText(const QString& line)
{
    // Numerals outside the first plane (mathematical digits, say) are two UTF-16 units.
    qsizetype digits = 0;
    while (digits < line.size()) {
        const bool pair = line[digits].isHighSurrogate() && digits + 1 < line.size() &&
                          line[digits + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(line[digits], line[digits + 1]) : line[digits].unicode();
        // Any character with a numeric value: digits, fractions, and ideographic numerals.
        if (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE)
            break;
        digits += pair ? 2 : 1;
    }
    if (digits == 0 || !QStringView(line).mid(digits).startsWith(QStringLiteral(". ")))
        return line;
    // For "12. Open" digits is 2, and skipping the dot and the space as well gives "Open".
    return line.mid(digits + 2);
}

std::vector<HelpBlock> HelpBlock::parse(const QString& body, double textScale)
{
    const QStringList lines = body.split(u'\n');
    const qsizetype count = lines.size();
    auto trimmed = [&lines](qsizetype i) { return trimHelpWhitespace(lines[i]); };
    auto inlineText = [textScale](const QString& text) { return parseInlineText(text, textScale); };

    std::vector<HelpBlock> blocks;
    qsizetype i = 0;
    while (i < count) {
        const QString t = trimmed(i);
        if (t.isEmpty()) {
            ++i;
            continue;
        }
        if (t.startsWith(kFence)) {
            QStringList code;
            qsizetype j = i + 1;
            // Code lines are taken untrimmed to keep their indentation. Without a closing fence
            // the block runs to the end of the body.
            while (j < count && !trimmed(j).startsWith(kFence))
                code.append(lines[j++]);
            blocks.push_back({.kind = Kind::codeBlock, .code = code.join(u'\n')});
            i = j + 1;
            continue;
        }
        if (isRule(t)) {
            blocks.push_back({.kind = Kind::rule});
            ++i;
            continue;
        }
        if (const auto heading = headingParts(t)) {
            blocks.push_back({.kind = Kind::heading, .level = heading->first, .text = inlineText(heading->second)});
            ++i;
            continue;
        }
        if (const auto image = imageParts(t)) {
            blocks.push_back({.kind = Kind::image, .alt = image->first, .reference = image->second});
            ++i;
            continue;
        }
        // A pipe alone does not make a table: the next line must be a separator, which the rows
        // then skip by starting at i + 2.
        if (t.contains(u'|') && i + 1 < count && isTableSeparator(trimmed(i + 1))) {
            HelpBlock table{.kind = Kind::table};
            for (const QString& cell : tableCells(t))
                table.headers.push_back(inlineText(trimHelpWhitespace(cell)));
            qsizetype j = i + 2;
            for (; j < count; ++j) {
                const QString row = trimmed(j);
                if (!row.contains(u'|'))
                    break;
                std::vector<HelpInlineText> cells;
                for (const QString& cell : tableCells(row))
                    cells.push_back(inlineText(trimHelpWhitespace(cell)));
                table.rows.push_back(std::move(cells));
            }
            blocks.push_back(std::move(table));
            i = j;
            continue;
        }
        if (t.startsWith(u'>')) {
            QStringList quoted;
            qsizetype j = i;
            for (; j < count; ++j) {
                const QString line = trimmed(j);
                if (!line.startsWith(u'>'))
                    break;
                quoted.append(trimHelpWhitespace(QStringView(line).mid(1)));
            }
            // The quoted lines become one run of text: "> a" and "> b" give "a b".
            blocks.push_back({.kind = Kind::blockquote, .text = inlineText(quoted.join(u' '))});
            i = j;
            continue;
        }
        const bool unordered = startsUnorderedItem(t);
        if (unordered || isOrderedItem(t)) {
            // The first item fixes the list's kind. A blank line or a marker of the other kind
            // ends the list, and a later item starts a new one. Since lines are trimmed, indented
            // items land in the same flat list.
            HelpBlock list{.kind = unordered ? Kind::unorderedList : Kind::orderedList};
            qsizetype j = i;
            while (j < count) {
                const QString m = trimmed(j);
                QString item;
                if (unordered) {
                    if (!startsUnorderedItem(m))
                        break;
                    item = m.mid(2);
                } else {
                    item = orderedItemText(m);
                    if (item == m)
                        break;
                }
                ++j;
                // Plain lines that follow belong to the item: "- a" and then "b" give "a b".
                while (j < count && !stopsItem(trimmed(j)))
                    item += u' ' + trimmed(j++);
                list.items.push_back(inlineText(item));
            }
            blocks.push_back(std::move(list));
            i = j;
            continue;
        }
        // The first line is taken without a test, so i moves on by at least one line and the loop
        // ends.
        QStringList collected{t};
        qsizetype j = i + 1;
        while (j < count && !stopsParagraph(trimmed(j)))
            collected.append(trimmed(j++));
        blocks.push_back({.kind = Kind::paragraph, .text = inlineText(collected.join(u' '))});
        i = j;
    }
    return blocks;
}

}  // namespace ovelmere::help
