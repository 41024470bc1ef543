#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/help/HelpInlineText.h"

namespace ovelmere::help {

// One block of a help topic's body. A block is addressed by its position in the list that
// `parse` returns, so every caller must parse the same body the same way.
struct HelpBlock {
    enum class Kind { heading, paragraph, image, codeBlock, blockquote, unorderedList, orderedList, table, rule };

    Kind kind = Kind::paragraph;
    int level = 0;                   // heading: 1 to 6
    HelpInlineText text{};             // heading, paragraph, blockquote
    QString alt{};                     // image, as written
    QString reference{};               // image, as written
    QString code{};                    // codeBlock: the raw lines joined by LF
    std::vector<HelpInlineText> items{};    // lists
    std::vector<HelpInlineText> headers{};  // table
    std::vector<std::vector<HelpInlineText>> rows{};  // table; rows keep their own cell count

    // The blocks of a body in source order; the scale only sizes inline code. Never fails.
    static std::vector<HelpBlock> parse(const QString& body, double textScale);

    // Line tests, each on a trimmed line.
    static bool isRule(const QString& line);
    static std::optional<std::pair<int, QString>> headingParts(const QString& line);
    static std::optional<std::pair<QString, QString>> imageParts(const QString& line);
    static QStringList tableCells(const QString& line);
    static bool isTableSeparator(const QString& line);
    // The item text after "<number>. ", or the line itself when it is not an ordered item.
    static QString orderedItemText(const QString& line);
};

}  // namespace ovelmere::help
