/*
 * Trims blanks from both ends of a string by moving two indices inward and returning what lies
 * between them.
 */
#include "app/infrastructure/widgets/TypedText.h"

namespace ovelmere {

QString trimmedOfBlanks(const QString& text)
{
    // A tab is a control character, not a space separator, so it is named here; a line break is
    // neither and stops the trimming.
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

}  // namespace ovelmere
