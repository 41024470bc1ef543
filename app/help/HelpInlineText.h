#pragma once

#include <vector>

#include <QColor>
#include <QString>

namespace ovelmere::help {

// Inline presentation bits, as the inline Markdown parse marks a run.
enum HelpIntent : unsigned {
    helpEmphasized = 1,
    helpStronglyEmphasized = 2,
    helpCode = 4,
    helpStrikethrough = 32,
};

// One run of inline help text with its attributes.
struct HelpRun {
    QString text{};
    QString link{};             // empty: not a link
    unsigned intent = 0;      // HelpIntent bits
    QColor foreground{};        // invalid: the block's own colour
    QColor background{};        // invalid: none
    double codePointSize = 0;  // above 0: monospaced at this size

    friend bool operator==(const HelpRun&, const HelpRun&) = default;
};

using HelpInlineText = std::vector<HelpRun>;

// Parses inline Markdown (emphasis, strong, code spans, strikethrough, links, autolinks and
// backslash escapes) keeping white space as written. Links get the link colour; code runs the
// code font at 13 × `textScale` points and the code colours, also inside a link.
HelpInlineText parseInlineText(const QString& text, double textScale);

QString plainText(const HelpInlineText& text);
bool hasLink(const HelpInlineText& text);
// Rich text for a Qt text widget; runs without a colour of their own take the widget's.
// `bodyPointSize` above 0 applies the rules of linked text: inline code 2 points smaller, 9 at least;
// strong runs semibold; emphasis and strikethrough keep the block's font.
QString inlineTextHtml(const HelpInlineText& text, double bodyPointSize = 0);

}  // namespace ovelmere::help
