#include "app/infrastructure/files/FileByteCount.h"

#include <cassert>

#include <QLocale>

namespace ovelmere {

namespace {

struct Unit {
    const char* name;
    uint64_t size;  // bytes
    int decimals;
};

// Indexed by ByteUnit.
constexpr Unit kUnits[] = {
    {"bytes", 1, 0},
    {"KB", 1'000, 0},
    {"MB", 1'000'000, 1},
    {"GB", 1'000'000'000, 2},
    {"TB", 1'000'000'000'000, 2},
    {"PB", 1'000'000'000'000'000, 2},
    {"EB", 1'000'000'000'000'000'000, 2},
};

constexpr uint64_t tenToThe(int power)
{
    uint64_t value = 1;
    while (power-- > 0)
        value *= 10;
    return value;
}

// ASCII digits in the locale's own, so that a fraction matches the whole part before it.
QString localeDigits(const QLocale& locale, const std::string& digits)
{
    QString text;
    for (const char digit : digits)
        text += locale.toString(digit - '0');
    return text;
}

}  // namespace

std::string fileByteCountText(int64_t bytes, ByteUnit smallest, ByteUnit largest)
{
    assert(smallest <= largest);
    if (bytes == 0)
        return largest == ByteUnit::bytes ? "Zero bytes" : "Zero KB";
    const std::string sign = bytes < 0 ? "-" : "";
    // Unsigned, so that the smallest int64 has a magnitude too.
    const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
    // Whole numbers of the unit's last shown decimal, rounded in integers: a double would round
    // 2,500 bytes to "2 KB" and 24,150,000 to either side. A count that rounds up to 1000 of a
    // unit is written in the next one ("1 MB", never "1000 KB") unless it is the largest allowed.
    auto unit = static_cast<size_t>(smallest);
    uint64_t scaled = 0;
    for (;; ++unit) {
        const uint64_t step = kUnits[unit].size / tenToThe(kUnits[unit].decimals);
        scaled = (magnitude + step / 2) / step;
        if (scaled < 1000 * tenToThe(kUnits[unit].decimals) || unit >= static_cast<size_t>(largest))
            break;
    }
    const QLocale locale;
    const uint64_t fractionBase = tenToThe(kUnits[unit].decimals);
    QString number = locale.toString(static_cast<qulonglong>(scaled / fractionBase));
    if (fractionBase > 1) {
        std::string fraction = std::to_string(scaled % fractionBase + fractionBase).substr(1);  // leading zeros kept
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        if (!fraction.empty())
            number += locale.decimalPoint() + localeDigits(locale, fraction);
    }
    const bool one = unit == static_cast<size_t>(ByteUnit::bytes) && bytes == 1;
    return sign + number.toStdString() + " " + (one ? "byte" : kUnits[unit].name);
}

}  // namespace ovelmere
