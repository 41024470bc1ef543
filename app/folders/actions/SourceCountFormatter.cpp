/*
 * Keeps one shared QLocale and compares it with the default on each call, so a QLocale::setDefault
 * takes effect at the next count.
 */
#include "app/folders/actions/SourceCountFormatter.h"

namespace ovelmere {

SourceCountFormatter& SourceCountFormatter::shared()
{
    static SourceCountFormatter formatter;
    return formatter;
}

QString SourceCountFormatter::string(int64_t count)
{
    if (m_locale != QLocale())
        m_locale = QLocale();
    const QString text = m_locale.toString(static_cast<qlonglong>(count));
    return text.isEmpty() ? QString::number(count) : text;
}

}  // namespace ovelmere
