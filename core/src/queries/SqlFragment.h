#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ovelmere::core {

// One value bound to a "?" placeholder. monostate binds SQL NULL.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, bool>;

// SQL text with its bound values: `params` holds one value per plain "?" in `text`, in
// the order the placeholders appear. Outside input only ever travels in `params`, so
// fragments can be joined, nested and repeated without quoting anything.
struct SqlFragment {
    std::string text{};
    std::vector<SqlValue> params{};

    bool empty() const { return text.empty(); }
    SqlFragment& operator+=(std::string_view sql);
    SqlFragment& operator+=(const SqlFragment& other);
    // Appends "?" and binds `value` to it.
    SqlFragment& bind(SqlValue value);
};

SqlFragment operator+(SqlFragment left, std::string_view sql);
SqlFragment operator+(SqlFragment left, const SqlFragment& right);
SqlFragment operator+(std::string_view sql, const SqlFragment& right);

bool operator==(const SqlFragment& a, const SqlFragment& b);

}  // namespace ovelmere::core
