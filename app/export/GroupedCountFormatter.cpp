#include "app/export/GroupedCountFormatter.h"

#include <mutex>

#include <QLocale>

namespace ovelmere {

namespace {

// One formatter for the process, made again only when the user's locale changes.
struct SharedFormatter {
    std::mutex lock;
    bool built = false;
    QLocale locale;
    QLocale grouping;
};

SharedFormatter& sharedFormatter()
{
    static SharedFormatter formatter;
    return formatter;
}

}  // namespace

QString GroupedCountFormatter::string(int64_t count)
{
    SharedFormatter& formatter = sharedFormatter();
    const std::lock_guard guard(formatter.lock);
    const QLocale current;
    if (!formatter.built || current != formatter.locale) {
        formatter.locale = current;
        formatter.grouping = current;
        // The C locale omits grouping by default; counts are always grouped.
        formatter.grouping.setNumberOptions(QLocale::DefaultNumberOptions);
        formatter.built = true;
    }
    const QString text = formatter.grouping.toString(static_cast<qlonglong>(count));
    return text.isEmpty() ? QString::number(count) : text;
}

QString GroupedCountFormatter::commandTitle(const QString& title, int64_t count, bool jpegOnly)
{
    return title + QStringLiteral(" (") + string(count) +
           (jpegOnly ? QStringLiteral(", JPEG only)") : QStringLiteral(")"));
}

}  // namespace ovelmere
