/*
 * Turns a string of inline Markdown into a flat list of styled runs, and such a list into plain
 * text or HTML. A recursive scan hands the current intent bits and link target down into nested
 * spans, and a single append step gives each piece its colours and joins it to its neighbour where
 * it can. Nesting therefore ends up as bits on a run, not as a tree. A delimiter that finds no
 * partner stays in the text as written, so no input is rejected. The HTML writer needs only the
 * runs and escapes both their text and their link targets.
 */
#include "app/help/HelpInlineText.h"

#include <algorithm>

#include "app/help/HelpPalette.h"

namespace ovelmere::help {

namespace {

constexpr double kCodePointSize = 13;

// Qt counts characters such as "<", "~" and the backquote as symbols, not punctuation, so both
// tests are needed for a backslash to escape them. The limit of 128 leaves a backslash before a
// non-ASCII sign in the text.
bool isAsciiPunctuation(QChar c)
{
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

// Good for one parse: run() moves the collected runs out. All recursion levels append to the same
// m_runs, which keeps the runs in reading order.
class InlineParser {
public:
    explicit InlineParser(double textScale)
        : m_scale(textScale)
    {
    }

    HelpInlineText run(QStringView text)
    {
        parse(text, 0, QString());
        return std::move(m_runs);
    }

private:
    void append(QString text, unsigned intent, const QString& link)
    {
        if (text.isEmpty())
            return;
        HelpRun run{.text = std::move(text), .link = link, .intent = intent};
        if (!link.isEmpty())
            run.foreground = HelpPalette::link();
        // Comes after the link colour on purpose: code inside a link keeps its link target but
        // shows the code colours.
        if (intent & helpCode) {
            run.codePointSize = kCodePointSize * m_scale;
            run.foreground = HelpPalette::inlineCodeText();
            run.background = HelpPalette::inlineCodeBackground();
        }
        if (!m_runs.empty()) {
            HelpRun& last = m_runs.back();
            // Colours and code size follow from link, intent and the fixed scale, so these two
            // comparisons are enough to know that the runs look alike. An escape or a stray
            // delimiter thus does not split a run.
            if (last.link == run.link && last.intent == run.intent) {
                last.text += run.text;
                return;
            }
        }
        m_runs.push_back(std::move(run));
    }

    // The end of a code span opened by `ticks` backquotes at `from`, or -1.
    static qsizetype codeSpanEnd(QStringView text, qsizetype from, qsizetype ticks)
    {
        qsizetype i = from;
        while (i < text.size()) {
            if (text[i] != u'`') {
                ++i;
                continue;
            }
            qsizetype run = 0;
            while (i + run < text.size() && text[i + run] == u'`')
                ++run;
            // Only a run of exactly the opening length closes. In "``a`b``" the single backquote
            // at 3 is passed over and 5 is returned.
            if (run == ticks)
                return i;
            // Skips the run as a whole, so that the tail of a longer run is not taken for a
            // shorter closer.
            i += run;
        }
        return -1;
    }

    // The closing "]" matching the "[" at `open`, or -1.
    static qsizetype closingBracket(QStringView text, qsizetype open)
    {
        // The "[" at `open` itself raises the depth to 1. In "[a[b]c]" the bracket at 4 brings it
        // from 2 to 1, and the one at 6 brings it to 0 and is returned.
        int depth = 0;
        for (qsizetype i = open; i < text.size(); ++i) {
            if (text[i] == u'\\') {
                ++i;
                continue;
            }
            if (text[i] == u'`') {
                qsizetype ticks = 0;
                while (i + ticks < text.size() && text[i + ticks] == u'`')
                    ++ticks;
                const qsizetype end = codeSpanEnd(text, i + ticks, ticks);
                // Lands on the last backquote of the code span, or of the unmatched run, and the
                // loop's own step moves past it. A "]" inside code is thereby not counted.
                i = end < 0 ? i + ticks - 1 : end + ticks - 1;
                continue;
            }
            if (text[i] == u'[')
                ++depth;
            else if (text[i] == u']' && --depth == 0)
                return i;
        }
        return -1;
    }

    // The closing delimiter `mark` for an emphasis opened before `from`, or -1. The closer
    // follows a non-blank character; "_" must not be inside a word.
    static qsizetype closingDelimiter(QStringView text, qsizetype from, QStringView mark)
    {
        // Starts at the first character of the content, so text[i - 1] is within the view. A
        // closer found right there means an empty span, which the callers turn down.
        for (qsizetype i = from + 1; i + mark.size() <= text.size(); ++i) {
            if (text[i] == u'\\') {
                ++i;
                continue;
            }
            if (text[i] == u'`') {
                qsizetype ticks = 0;
                while (i + ticks < text.size() && text[i + ticks] == u'`')
                    ++ticks;
                const qsizetype end = codeSpanEnd(text, i + ticks, ticks);
                if (end >= 0)
                    i = end + ticks - 1;
                continue;
            }
            if (text.mid(i, mark.size()) != mark || text[i - 1].isSpace())
                continue;
            const qsizetype after = i + mark.size();
            if (mark.size() == 1 && after < text.size() && text[after] == mark[0])
                continue;  // part of a longer run
            // In "_a_b_" the mark at 2 is followed by a letter and skipped, so the one at 4
            // closes.
            if (mark[0] == u'_' && after < text.size() && text[after].isLetterOrNumber())
                continue;
            return i;
        }
        return -1;
    }

    // Handles one nesting level: everything in `text` gets `intent` and `link`, and a span found
    // inside goes through another call with its bit or target added. The inner view is shorter
    // than the outer one, so the recursion ends.
    void parse(QStringView text, unsigned intent, const QString& link)
    {
        // Literal text of this level waits here. It must be flushed before a code run or a nested
        // parse is added, or it would land after text that it precedes.
        QString pending;
        auto flush = [&] {
            append(pending, intent, link);
            pending.clear();
        };
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            // Tested first, so an escaped delimiter never reaches the checks below. A backslash
            // before a letter, or at the very end, falls through and is kept.
            if (c == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
                pending += text[i + 1];
                i += 2;
                continue;
            }
            if (c == u'`') {
                qsizetype ticks = 0;
                while (i + ticks < text.size() && text[i + ticks] == u'`')
                    ++ticks;
                const qsizetype end = codeSpanEnd(text, i + ticks, ticks);
                if (end < 0) {
                    pending += text.mid(i, ticks);
                    i += ticks;
                    continue;
                }
                QString code = text.mid(i + ticks, end - i - ticks).toString();
                // The one blank taken off each end lets code begin or end with a backquote: "``
                // `a` ``" gives "`a`". Code made only of blanks is left whole.
                if (code.size() >= 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty())
                    code = code.mid(1, code.size() - 2);
                flush();
                append(code, intent | helpCode, link);
                i = end + ticks;
                continue;
            }
            // Links do not nest: once `link` is set, "<" and "[" are ordinary characters.
            if (c == u'<' && link.isEmpty()) {
                const qsizetype close = text.indexOf(u'>', i + 1);
                if (close > i) {
                    const QString target = text.mid(i + 1, close - i - 1).toString();
                    const qsizetype colon = target.indexOf(u':');
                    // Asks for at least two characters before the colon: "<ab:c>" becomes a link,
                    // "<a:b>" stays text.
                    if (colon > 1 && !target.contains(u' ') && !target.contains(u'<')) {
                        flush();
                        append(target, intent, target);
                        i = close + 1;
                        continue;
                    }
                }
            }
            if (c == u'[' && link.isEmpty()) {
                const qsizetype close = closingBracket(text, i);
                if (close > i && close + 1 < text.size() && text[close + 1] == u'(') {
                    const qsizetype end = text.indexOf(u')', close + 2);
                    if (end > close) {
                        QString target = text.mid(close + 2, end - close - 2).toString().trimmed();
                        const qsizetype space = target.indexOf(u' ');
                        if (space > 0)
                            target = target.left(space);  // drops a link title
                        // Works only once the title is gone: the target part <b> "t" is first cut
                        // to <b>, and then to b.
                        if (target.startsWith(u'<') && target.endsWith(u'>'))
                            target = target.mid(1, target.size() - 2);
                        flush();
                        // An empty link means "no link" to append() and to the nested parse, so an
                        // empty target is replaced to keep the text marked as a link.
                        parse(text.mid(i + 1, close - i - 1), intent, target.isEmpty() ? QStringLiteral("#") : target);
                        i = end + 1;
                        continue;
                    }
                }
            }
            if (c == u'~' && i + 1 < text.size() && text[i + 1] == u'~' && i + 2 < text.size() && !text[i + 2].isSpace()) {
                const qsizetype close = closingDelimiter(text, i + 1, u"~~");
                // Turns down an empty span: in "~~~~" the closer is found at 2, so the tildes stay
                // as text.
                if (close > i + 2) {
                    flush();
                    parse(text.mid(i + 2, close - i - 2), intent | helpStrikethrough, link);
                    i = close + 2;
                    continue;
                }
            }
            if (c == u'*' || c == u'_') {
                const bool strong = i + 1 < text.size() && text[i + 1] == c;
                const qsizetype width = strong ? 2 : 1;
                // "_" directly after a letter or digit opens nothing, which keeps names like a_b_c
                // intact; "*" may open within a word.
                const bool opens = i + width < text.size() && !text[i + width].isSpace() &&
                                   !(c == u'_' && i > 0 && text[i - 1].isLetterOrNumber());
                if (opens) {
                    const QString mark(width, c);
                    const qsizetype close = closingDelimiter(text, i + width - 1, mark);
                    if (close > i + width) {
                        flush();
                        parse(text.mid(i + width, close - i - width),
                              intent | (strong ? helpStronglyEmphasized : helpEmphasized), link);
                        i = close + width;
                        continue;
                    }
                }
                // Takes both characters of an unmatched double mark, so the second is not tried
                // again as a single one.
                pending += text.mid(i, width);
                i += width;
                continue;
            }
            pending += c;
            ++i;
        }
        flush();
    }

    double m_scale;
    HelpInlineText m_runs;
};

QString escaped(const QString& text)
{
    // Escaping has to come before the blanks are replaced, or the "&" of the inserted entity would
    // be escaped too.
    QString html = text.toHtmlEscaped();
    // Keeps runs of blanks as written.
    html.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
    return html;
}

}  // namespace

HelpInlineText parseInlineText(const QString& text, double textScale)
{
    return InlineParser(textScale).run(text);
}

QString plainText(const HelpInlineText& text)
{
    QString plain;
    for (const HelpRun& run : text)
        plain += run.text;
    return plain;
}

bool hasLink(const HelpInlineText& text)
{
    return std::any_of(text.begin(), text.end(), [](const HelpRun& run) { return !run.link.isEmpty(); });
}

QString inlineTextHtml(const HelpInlineText& text, double bodyPointSize)
{
    QString html;
    for (const HelpRun& run : text) {
        QString style;
        // Code is tested before strong, so a run with both bits is written with normal weight.
        if (run.intent & helpCode) {
            // A body of 13 points gives code of 11; a body of 10 gives 9, the lower bound.
            const double size = bodyPointSize > 0 ? std::max(9.0, bodyPointSize - 2) : run.codePointSize;
            style += QStringLiteral("font-family:monospace;font-size:%1pt;font-weight:normal;").arg(size);
        } else if (run.intent & helpStronglyEmphasized) {
            style += QStringLiteral("font-weight:600;");
        }
        const bool linkedText = bodyPointSize > 0;
        if ((run.intent & helpEmphasized) && !(run.intent & helpCode) && !linkedText)
            style += QStringLiteral("font-style:italic;");
        if ((run.intent & helpStrikethrough) && !linkedText)
            style += QStringLiteral("text-decoration:line-through;");
        if (run.foreground.isValid())
            style += QStringLiteral("color:%1;").arg(run.foreground.name());
        if (run.background.isValid())
            style += QStringLiteral("background-color:%1;").arg(run.background.name());
        // Both values go in with one arg() call: with two chained calls, a "%1" or "%2" in the
        // help text could be taken for a placeholder.
        QString piece = QStringLiteral("<span style=\"%1\">%2</span>").arg(style, escaped(run.text));
        if (!run.link.isEmpty())
            piece = QStringLiteral("<a href=\"%1\" style=\"text-decoration:underline;color:%2;\">%3</a>")
                        .arg(run.link.toHtmlEscaped(), HelpPalette::link().name(), piece);
        html += piece;
    }
    return html;
}

}  // namespace ovelmere::help
