#include "app/export/GroupedCountFormatter.h"

#include <QLocale>

namespace ovelmere {

QString GroupedCountFormatter::string(int64_t count)
{
    QLocale locale;
    // The C locale omits grouping by default; counts are always grouped.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(static_cast<qlonglong>(count));
}

QString GroupedCountFormatter::commandTitle(const QString& title, int64_t count, bool jpegOnly)
{
    return title + QStringLiteral(" (") + string(count) +
           (jpegOnly ? QStringLiteral(", JPEG only)") : QStringLiteral(")"));
}

}  // namespace ovelmere
