#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/Rows.h"
#include "support/Diagnostics.h"
#include "support/Expected.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {

// A stored count read back: a negative value reads as 0.
inline uint64_t nonNegativeCount(int64_t value)
{
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

template <class T>
struct CollectedRows {
    std::vector<T> values{};
    uint64_t dropped = 0;
    std::optional<std::string> firstError{};
};

// Writes "<label>: dropped <n> row(s); first error: <text>" ("unknown" when no text was
// kept) and raises the counter named by the label by n. Nothing when n is 0.
inline void reportDroppedRows(std::string_view label, uint64_t dropped, const std::optional<std::string>& firstError)
{
    if (dropped == 0)
        return;
    writeDiagnostic(std::string(label) + ": dropped " + std::to_string(dropped) +
                    " row(s); first error: " + firstError.value_or("unknown"));
    recordDroppedRows(label, dropped);
}

// Drop-and-count reading: every row that `readRow(const Row&) -> Expected<T>` reads is
// kept in row order; a row it cannot read is left out and counted, and the first
// failure's text kept. After the last row the drops are reported once under `label`.
template <class T, class ReadRow>
CollectedRows<T> collectReadableRows(Rows& rows, std::string_view label, ReadRow&& readRow)
{
    CollectedRows<T> collected;
    while (rows.next()) {
        Expected<T> value = readRow(rows.row());
        if (value.ok()) {
            collected.values.push_back(std::move(value).value());
            continue;
        }
        collected.dropped = saturatingAdd(collected.dropped, 1);
        if (!collected.firstError)
            collected.firstError = value.error();
    }
    reportDroppedRows(label, collected.dropped, collected.firstError);
    return collected;
}

}  // namespace ovelmere::core
