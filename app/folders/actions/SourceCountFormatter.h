#pragma once

#include <cstdint>

#include <QLocale>
#include <QString>

namespace ovelmere {

// Row and photo counts with the grouping of the current locale ("1,234" in English), made
// again when the locale changes between uses. Main thread.
class SourceCountFormatter {
public:
    static SourceCountFormatter& shared();
    QString string(int64_t count);

private:
    QLocale m_locale;
};

}  // namespace ovelmere
