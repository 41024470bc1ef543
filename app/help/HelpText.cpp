/*
 * Trims help text and extracts file names; a no-break space counts as white space here because it
 * is a Unicode space separator.
 */
#include "app/help/HelpText.h"

namespace ovelmere::help {

bool isHelpWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimHelpWhitespace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHelpWhitespace(text[begin]))
        ++begin;
    while (end > begin && isHelpWhitespace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// Trailing slashes are dropped first, so "a/b/" gives "b", while "/" alone gives an empty string.
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

}  // namespace ovelmere::help
