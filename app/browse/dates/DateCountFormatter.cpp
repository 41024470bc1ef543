/*
 * Turns a count into text with the current locale's digit grouping.
 */
#include "app/browse/dates/DateCountFormatter.h"

namespace ovelmere {

DateCountFormatter::DateCountFormatter() = default;

DateCountFormatter& DateCountFormatter::shared()
{
    static DateCountFormatter formatter;
    return formatter;
}

QString DateCountFormatter::format(int64_t count)
{
    // A default-constructed QLocale is the application's default, so a change made with setDefault
    // is picked up at the next call.
    const QLocale current;
    if (current != m_locale) {
        m_locale = current;
        ++m_generation;
    }
    const QString text = m_locale.toString(static_cast<qlonglong>(count));
    return text.isEmpty() ? QString::number(count) : text;
}

}  // namespace ovelmere
