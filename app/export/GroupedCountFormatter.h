#pragma once

#include <cstdint>

#include <QString>

namespace ovelmere {

// Counts with the locale's digit grouping ("1,001" in English and in the C locale), as command
// titles and confirmations show them. Any thread.
class GroupedCountFormatter {
public:
    static QString string(int64_t count);
    // "Copy 1,234 Photos to…" style titles: the title's "%1" replaced by the grouped count,
    // with " (JPEG only)" appended when asked.
    static QString commandTitle(const QString& title, int64_t count, bool jpegOnly);
};

}  // namespace ovelmere
