/*
 * Keeps SQL text and its bound values in step while pieces are joined: "a = ?" holding 1, followed
 * by " AND b = ?" holding 2, ends with params 1, 2, so each value still meets its own placeholder.
 */
#include "queries/SqlFragment.h"

namespace ovelmere::core {

// Adds text only; a plain "?" in `sql` would get no value, which is what bind() is for.
SqlFragment& SqlFragment::operator+=(std::string_view sql)
{
    text += sql;
    return *this;
}

SqlFragment& SqlFragment::operator+=(const SqlFragment& other)
{
    text += other.text;
    params.insert(params.end(), other.params.begin(), other.params.end());
    return *this;
}

SqlFragment& SqlFragment::bind(SqlValue value)
{
    text += '?';
    params.push_back(std::move(value));
    return *this;
}

SqlFragment operator+(SqlFragment left, std::string_view sql)
{
    left += sql;
    return left;
}

SqlFragment operator+(SqlFragment left, const SqlFragment& right)
{
    left += right;
    return left;
}

SqlFragment operator+(std::string_view sql, const SqlFragment& right)
{
    SqlFragment result{.text = std::string(sql)};
    result += right;
    return result;
}

bool operator==(const SqlFragment& a, const SqlFragment& b)
{
    return a.text == b.text && a.params == b.params;
}

}  // namespace ovelmere::core
