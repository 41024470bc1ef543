#pragma once

#include <cstdint>

#include <QLocale>
#include <QString>

namespace ovelmere {

// Counts of the date tree in the current locale, with its digit grouping. One shared instance
// keeps one locale and makes a new one only when the process locale has changed. Main thread.
class DateCountFormatter {
public:
    static DateCountFormatter& shared();
    QString format(int64_t count);
    // How many times the locale was taken up (tests see reuse through it).
    int localeGeneration() const { return m_generation; }

private:
    DateCountFormatter();
    QLocale m_locale;
    int m_generation = 1;
};

}  // namespace ovelmere
