/*
 * Offers whole counts in a combo box and reads a condition's text as one of them. setCount parses
 * the text, rebuilds the entries with countOptions and selects the parsed count; a user's choice
 * goes out as text through countChosen.
 */
#include "app/query/QueryCountPicker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/infrastructure/widgets/TypedText.h"

namespace ovelmere {

QueryCountPicker::QueryCountPicker(const QString& help, QWidget* parent)
    : QComboBox(parent)
{
    setToolTip(help);
    setAccessibleName(QStringLiteral("Count"));
    setFixedWidth(76);
    // activated fires for a choice by the user and not for setCurrentIndex, so setCount never
    // echoes as countChosen.
    connect(this, &QComboBox::activated, this, [this](int index) { emit countChosen(itemText(index)); });
}

void QueryCountPicker::setCount(const QString& text, const std::vector<double>& recorded)
{
    const int64_t current = parseCount(text);
    clear();
    for (const int64_t n : countOptions(recorded, current))
        addItem(QString::number(n));
    // The entries run from 0 without gaps, so a count is its own index; countOptions reaches at
    // least `current`, so the index exists.
    setCurrentIndex(static_cast<int>(current));
}

int64_t QueryCountPicker::parseCount(const QString& text)
{
    const QString trimmed = trimmedOfBlanks(text);
    if (trimmed.isEmpty())
        return 0;
    const qsizetype from = (trimmed[0] == QLatin1Char('+') || trimmed[0] == QLatin1Char('-')) ? 1 : 0;
    if (from == trimmed.size())
        return 0;
    // Digits only after an optional sign: "+12" gives 12, while "1e3" and "-3" give 0.
    for (qsizetype i = from; i < trimmed.size(); ++i)
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    if (!ok || value < 0)
        return 0;
    return std::min<qlonglong>(value, 10000);
}

std::vector<int64_t> QueryCountPicker::countOptions(const std::vector<double>& recorded, int64_t current)
{
    // Recorded {12.5} with a current count of 4 gives an upper end of 13, hence 14 entries.
    int64_t upper = std::max<int64_t>(10, current);
    for (const double value : recorded) {
        if (!std::isfinite(value))
            continue;
        const double rounded = std::round(value);
        // Outside the signed 64-bit range, [-2^63, 2^63), a value is passed over.
        if (rounded < -9223372036854775808.0 || rounded >= 9223372036854775808.0)
            continue;
        upper = std::max(upper, static_cast<int64_t>(rounded));
    }
    upper = std::min<int64_t>(upper, 10000);
    std::vector<int64_t> options;
    for (int64_t n = 0; n <= upper; ++n)
        options.push_back(n);
    return options;
}

}  // namespace ovelmere
