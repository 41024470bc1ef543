#pragma once

#include <cstdint>

#include <QString>

namespace ovelmere {

// Counts with the locale's digit grouping ("1,001" in English and in the C locale), as command
// titles and confirmations show them. Any thread.
class GroupedCountFormatter {
public:
    static QString string(int64_t count);
    // "Copy with duplicates (1,204, JPEG only)": the title and the grouped count.
    static QString commandTitle(const QString& title, int64_t count, bool jpegOnly);
};

}  // namespace ovelmere
