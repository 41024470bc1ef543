/*
 * Steps through a DuckDB result chunk by chunk and turns single values into C++ types, with a
 * failure text where a value does not fit. Rows owns the result and the one chunk fetched last; a
 * Row is only a pointer to its Rows plus a position in that chunk, so stepping or moving the Rows
 * ends its use. Reading a value takes two stages: the raw value is copied out of the chunk into a
 * Cell, then the Cell is converted to the wanted type. NULL is settled between the two, so the
 * conversions deal with present values only.
 */
#include "sql/Rows.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace ovelmere::core {
namespace {

// Values of a column as read from one row before conversion.
struct Cell {
    // The kind tells which field below holds the value; the others keep their defaults. FLOAT,
    // DOUBLE and DECIMAL all use `real`, and the kind keeps them apart, because a decimal is given
    // out as a double but not as an integer. For `null` and `other` no field is set.
    enum class Kind { null, signedInt, unsignedInt, hugeSigned, hugeUnsigned, real, decimal, text, blob, boolean, other };
    Kind kind = Kind::other;
    int64_t signedValue = 0;
    uint64_t unsignedValue = 0;
    duckdb_hugeint huge{};
    duckdb_uhugeint uhuge{};
    double real = 0;
    std::string text{};
    Bytes bytes{};
    bool boolean = false;
};

// Used in the failure text of a mismatch. A type without a name here appears by its number in
// DuckDB's enum, so the text still tells which type it was.
std::string typeName(duckdb_type type)
{
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN: return "BOOLEAN";
    case DUCKDB_TYPE_TINYINT: return "TINYINT";
    case DUCKDB_TYPE_SMALLINT: return "SMALLINT";
    case DUCKDB_TYPE_INTEGER: return "INTEGER";
    case DUCKDB_TYPE_BIGINT: return "BIGINT";
    case DUCKDB_TYPE_UTINYINT: return "UTINYINT";
    case DUCKDB_TYPE_USMALLINT: return "USMALLINT";
    case DUCKDB_TYPE_UINTEGER: return "UINTEGER";
    case DUCKDB_TYPE_UBIGINT: return "UBIGINT";
    case DUCKDB_TYPE_HUGEINT: return "HUGEINT";
    case DUCKDB_TYPE_UHUGEINT: return "UHUGEINT";
    case DUCKDB_TYPE_FLOAT: return "FLOAT";
    case DUCKDB_TYPE_DOUBLE: return "DOUBLE";
    case DUCKDB_TYPE_DECIMAL: return "DECIMAL";
    case DUCKDB_TYPE_VARCHAR: return "VARCHAR";
    case DUCKDB_TYPE_BLOB: return "BLOB";
    case DUCKDB_TYPE_TIMESTAMP: return "TIMESTAMP";
    case DUCKDB_TYPE_DATE: return "DATE";
    default: return "type " + std::to_string(static_cast<int>(type));
    }
}

// T must have exactly the width DuckDB stores for the column, since the row's offset is counted in
// sizeof(T): row 3 of an INTEGER column starts at byte 12. Copying the bytes avoids reading the
// untyped buffer through a pointer of another type.
template <class T>
T load(void* data, uint64_t row)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(data) + row * sizeof(T), sizeof(T));
    return value;
}

double hugeToDouble(duckdb_hugeint value)
{
    return static_cast<double>(value.upper) * 18446744073709551616.0 + static_cast<double>(value.lower);
}

// The upper half counts multiples of 2^64, so upper 1 and lower 0 give 18446744073709551616.0. A
// double has 53 bits of precision, so larger values may be rounded.
double uhugeToDouble(duckdb_uhugeint value)
{
    return static_cast<double>(value.upper) * 18446744073709551616.0 + static_cast<double>(value.lower);
}

// The two halves form one two's complement number, which fits in 64 bits when the upper half
// merely repeats the sign of the lower one.
std::optional<int64_t> hugeToInt64(duckdb_hugeint value)
{
    if (value.upper == 0 && value.lower <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(value.lower);
    // An upper half of -1 means lower - 2^64, which is at least INT64_MIN only when the top bit of
    // lower is set. For -5 the lower half is 2^64 - 5, and the cast keeps its bits and gives -5.
    if (value.upper == -1 && value.lower >= (uint64_t{1} << 63))
        return static_cast<int64_t>(value.lower);
    return std::nullopt;
}

// In range for int64 after truncation toward zero.
std::optional<int64_t> realToInt64(double value)
{
    // Infinity and NaN have no integer value, and casting them would be undefined behaviour.
    if (!std::isfinite(value))
        return std::nullopt;
    const double truncated = std::trunc(value);
    // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
    // INT64_MAX itself has no exact double and would round up to 2^63, which no longer fits.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(truncated);
}

std::optional<uint64_t> realToUInt64(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double truncated = std::trunc(value);
    // The sign is tested after truncation: -0.9 becomes -0.0, which is not below zero, and reads
    // as 0, while -1.0 gives nothing. The upper bound is 2^64, excluded because it is one more
    // than the largest value.
    if (truncated < 0 || truncated >= 18446744073709551616.0)
        return std::nullopt;
    return static_cast<uint64_t>(truncated);
}

}  // namespace

// Takes over the result, which release() destroys later. The column types and names are read once
// here, so that reading a value need not ask DuckDB for them again.
Rows::Rows(duckdb_result result) : m_result(result), m_hasResult(true)
{
    const idx_t count = duckdb_column_count(&m_result);
    m_columns.resize(count);
    for (idx_t i = 0; i < count; ++i) {
        Column& column = m_columns[i];
        column.type = duckdb_column_type(&m_result, i);
        const char* name = duckdb_column_name(&m_result, i);
        column.name = name ? name : "";
        // The type alone does not tell how a DECIMAL is stored: DuckDB picks an integer width by
        // the declared precision. Both the width and the scale are needed to read the value, and
        // the logical type they come from belongs to the caller and must be destroyed.
        if (column.type == DUCKDB_TYPE_DECIMAL) {
            duckdb_logical_type logical = duckdb_column_logical_type(&m_result, i);
            column.decimalStorage = duckdb_decimal_internal_type(logical);
            column.decimalScale = duckdb_decimal_scale(logical);
            duckdb_destroy_logical_type(&logical);
        }
    }
}

// The result struct is copied bit by bit, so both objects name the same DuckDB result for a
// moment. Clearing the flag and the chunk pointer of `other` leaves one owner; otherwise both
// destructors would free it. The source then has no rows: its next() gives false.
Rows::Rows(Rows&& other) noexcept
    : m_result(other.m_result),
      m_hasResult(std::exchange(other.m_hasResult, false)),
      m_columns(std::move(other.m_columns)),
      m_chunk(std::exchange(other.m_chunk, nullptr)),
      m_chunkSize(other.m_chunkSize),
      m_rowInChunk(other.m_rowInChunk),
      m_started(other.m_started)
{
}

Rows& Rows::operator=(Rows&& other) noexcept
{
    if (this != &other) {
        // What this object held must go before its handles are overwritten, or it would leak. The
        // self-assignment test above keeps this from destroying the very result being moved.
        release();
        m_result = other.m_result;
        m_hasResult = std::exchange(other.m_hasResult, false);
        m_columns = std::move(other.m_columns);
        m_chunk = std::exchange(other.m_chunk, nullptr);
        m_chunkSize = other.m_chunkSize;
        m_rowInChunk = other.m_rowInChunk;
        m_started = other.m_started;
    }
    return *this;
}

Rows::~Rows()
{
    release();
}

// Called by the destructor and by move assignment. The null pointer and the cleared flag make a
// second call do nothing.
void Rows::release()
{
    if (m_chunk)
        duckdb_destroy_data_chunk(&m_chunk);
    m_chunk = nullptr;
    if (m_hasResult)
        duckdb_destroy_result(&m_result);
    m_hasResult = false;
}

// Moves within the current chunk while rows are left in it, and otherwise fetches the next one.
// Fetching destroys the old chunk, which is why a Row must not be kept across a call.
bool Rows::next()
{
    if (!m_hasResult)
        return false;
    if (m_chunk && m_started && m_rowInChunk + 1 < m_chunkSize) {
        ++m_rowInChunk;
        return true;
    }
    m_started = true;
    // A chunk may hold no rows, so the loop goes on until one has some or the fetch gives none.
    // With chunks of 2, 0 and 1 rows, the third call passes over the empty chunk and lands on row
    // 0 of the last one.
    for (;;) {
        if (m_chunk)
            duckdb_destroy_data_chunk(&m_chunk);
        m_chunk = duckdb_fetch_chunk(m_result);
        // From here on there is no chunk, and reading a value fails with "no current row".
        if (!m_chunk) {
            m_chunkSize = 0;
            return false;
        }
        m_chunkSize = duckdb_data_chunk_get_size(m_chunk);
        m_rowInChunk = 0;
        if (m_chunkSize > 0)
            return true;
    }
}

// A position past the last column gives an empty name rather than a failure.
std::string Rows::columnName(uint64_t column) const
{
    return column < m_columns.size() ? m_columns[column].name : std::string();
}

uint64_t Row::columnCount() const
{
    return m_rows->columnCount();
}

namespace {

// Copies one value out of the chunk, so the Cell stays usable after the chunk is gone. It does not
// judge whether the type suits the caller; that is left to the conversions.
Expected<Cell> readCell(duckdb_data_chunk chunk, uint64_t row, uint64_t column, duckdb_type type,
                        duckdb_type decimalStorage, uint8_t decimalScale, uint64_t columnCount,
                        const std::string& name)
{
    // There is no chunk before the first next() and after the last row.
    if (!chunk)
        return fail("no current row");
    // Must come before the vector is asked for, as DuckDB's vectors are reached by this index.
    if (column >= columnCount)
        return fail("Invalid column index: " + std::to_string(column));
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunk, column);
    uint64_t* validity = duckdb_vector_get_validity(vector);
    Cell cell;
    // A null validity mask means that the column has no NULL in this chunk. The test comes before
    // the data is read because the slot of a NULL holds no meaningful value.
    if (validity && !duckdb_validity_row_is_valid(validity, row)) {
        cell.kind = Cell::Kind::null;
        return cell;
    }
    void* data = duckdb_vector_get_data(vector);
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN:
        cell.kind = Cell::Kind::boolean;
        cell.boolean = load<bool>(data, row);
        break;
    case DUCKDB_TYPE_TINYINT: cell.kind = Cell::Kind::signedInt; cell.signedValue = load<int8_t>(data, row); break;
    case DUCKDB_TYPE_SMALLINT: cell.kind = Cell::Kind::signedInt; cell.signedValue = load<int16_t>(data, row); break;
    case DUCKDB_TYPE_INTEGER: cell.kind = Cell::Kind::signedInt; cell.signedValue = load<int32_t>(data, row); break;
    case DUCKDB_TYPE_BIGINT: cell.kind = Cell::Kind::signedInt; cell.signedValue = load<int64_t>(data, row); break;
    case DUCKDB_TYPE_UTINYINT: cell.kind = Cell::Kind::unsignedInt; cell.unsignedValue = load<uint8_t>(data, row); break;
    case DUCKDB_TYPE_USMALLINT: cell.kind = Cell::Kind::unsignedInt; cell.unsignedValue = load<uint16_t>(data, row); break;
    case DUCKDB_TYPE_UINTEGER: cell.kind = Cell::Kind::unsignedInt; cell.unsignedValue = load<uint32_t>(data, row); break;
    case DUCKDB_TYPE_UBIGINT: cell.kind = Cell::Kind::unsignedInt; cell.unsignedValue = load<uint64_t>(data, row); break;
    case DUCKDB_TYPE_HUGEINT: cell.kind = Cell::Kind::hugeSigned; cell.huge = load<duckdb_hugeint>(data, row); break;
    case DUCKDB_TYPE_UHUGEINT: cell.kind = Cell::Kind::hugeUnsigned; cell.uhuge = load<duckdb_uhugeint>(data, row); break;
    case DUCKDB_TYPE_FLOAT: cell.kind = Cell::Kind::real; cell.real = load<float>(data, row); break;
    case DUCKDB_TYPE_DOUBLE: cell.kind = Cell::Kind::real; cell.real = load<double>(data, row); break;
    case DUCKDB_TYPE_DECIMAL: {
        cell.kind = Cell::Kind::decimal;
        double unscaled = 0;
        // The stored integer is the value without its decimal point. A DECIMAL(4,2) of 12.34 is
        // stored as the SMALLINT 1234 with scale 2, and 1234 / 10^2 gives 12.34 as the nearest
        // double.
        switch (decimalStorage) {
        case DUCKDB_TYPE_SMALLINT: unscaled = load<int16_t>(data, row); break;
        case DUCKDB_TYPE_INTEGER: unscaled = load<int32_t>(data, row); break;
        case DUCKDB_TYPE_BIGINT: unscaled = static_cast<double>(load<int64_t>(data, row)); break;
        case DUCKDB_TYPE_HUGEINT: unscaled = hugeToDouble(load<duckdb_hugeint>(data, row)); break;
        default: return fail("column " + std::to_string(column) + " (" + name + ") has an unreadable DECIMAL");
        }
        cell.real = unscaled / std::pow(10.0, decimalScale);
        break;
    }
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_BLOB: {
        auto* strings = static_cast<duckdb_string_t*>(data);
        // DuckDB keeps short strings inside the struct itself, so `bytes` may point into this
        // local copy. The copy has to live until the text or blob has been assigned below.
        duckdb_string_t value = strings[row];
        const char* bytes = duckdb_string_t_data(&value);
        const uint32_t length = duckdb_string_t_length(value);
        if (type == DUCKDB_TYPE_VARCHAR) {
            cell.kind = Cell::Kind::text;
            // The length is given explicitly because the bytes have no terminator and may contain
            // zeros.
            cell.text.assign(bytes, length);
        } else {
            cell.kind = Cell::Kind::blob;
            cell.bytes.assign(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
        }
        break;
    }
    // Types such as DATE and TIMESTAMP end here without a failure. A NULL in such a column was
    // already recognised above; a present value is refused by each conversion as a mismatch.
    default:
        cell.kind = Cell::Kind::other;
        break;
    }
    return cell;
}

// An INTEGER column read as text gives, for instance, "Invalid column type INTEGER at index: 2,
// name: width (wanted text)".
std::string mismatch(uint64_t column, const std::string& name, duckdb_type type, const char* wanted)
{
    return "Invalid column type " + typeName(type) + " at index: " + std::to_string(column) + ", name: " + name +
           " (wanted " + wanted + ")";
}

std::string outOfRange(uint64_t column, const std::string& name, const char* wanted)
{
    return "Value of column " + std::to_string(column) + " (" + name + ") is out of range for " + wanted;
}

// Fails in two ways: "out of range" when the kind is numeric but this value does not fit, and a
// mismatch when the kind is never accepted. DECIMAL belongs to the second group, even when its
// value is whole.
Expected<int64_t> toInt64(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    switch (cell.kind) {
    case Cell::Kind::signedInt: return cell.signedValue;
    case Cell::Kind::unsignedInt:
        if (cell.unsignedValue > static_cast<uint64_t>(INT64_MAX))
            return fail(outOfRange(column, name, "a signed 64-bit integer"));
        return static_cast<int64_t>(cell.unsignedValue);
    case Cell::Kind::hugeSigned:
        if (auto value = hugeToInt64(cell.huge))
            return *value;
        return fail(outOfRange(column, name, "a signed 64-bit integer"));
    case Cell::Kind::hugeUnsigned:
        if (cell.uhuge.upper == 0 && cell.uhuge.lower <= static_cast<uint64_t>(INT64_MAX))
            return static_cast<int64_t>(cell.uhuge.lower);
        return fail(outOfRange(column, name, "a signed 64-bit integer"));
    case Cell::Kind::real:
        if (auto value = realToInt64(cell.real))
            return *value;
        return fail(outOfRange(column, name, "a signed 64-bit integer"));
    default: return fail(mismatch(column, name, type, "a signed 64-bit integer"));
    }
}

Expected<uint64_t> toUInt64(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    switch (cell.kind) {
    case Cell::Kind::signedInt:
        if (cell.signedValue < 0)
            return fail(outOfRange(column, name, "an unsigned 64-bit integer"));
        return static_cast<uint64_t>(cell.signedValue);
    case Cell::Kind::unsignedInt: return cell.unsignedValue;
    case Cell::Kind::hugeSigned:
        // The upper half is signed, so this one test refuses both negative values (upper below 0)
        // and those of 2^64 and more (upper above 0).
        if (cell.huge.upper == 0)
            return cell.huge.lower;
        return fail(outOfRange(column, name, "an unsigned 64-bit integer"));
    case Cell::Kind::hugeUnsigned:
        if (cell.uhuge.upper == 0)
            return cell.uhuge.lower;
        return fail(outOfRange(column, name, "an unsigned 64-bit integer"));
    case Cell::Kind::real:
        if (auto value = realToUInt64(cell.real))
            return *value;
        return fail(outOfRange(column, name, "an unsigned 64-bit integer"));
    default: return fail(mismatch(column, name, type, "an unsigned 64-bit integer"));
    }
}

// Accepts every numeric kind and has no range failure; integers beyond 2^53 may lose their last
// digits.
Expected<double> toDouble(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    switch (cell.kind) {
    case Cell::Kind::signedInt: return static_cast<double>(cell.signedValue);
    case Cell::Kind::unsignedInt: return static_cast<double>(cell.unsignedValue);
    case Cell::Kind::hugeSigned: return hugeToDouble(cell.huge);
    case Cell::Kind::hugeUnsigned: return uhugeToDouble(cell.uhuge);
    case Cell::Kind::real:
    case Cell::Kind::decimal: return cell.real;
    default: return fail(mismatch(column, name, type, "a double"));
    }
}

// Has no general definition: only the specializations below exist, so a new result type needs one
// of its own. They let Row::get choose the conversion by type.
template <class T>
Expected<T> convert(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type);

template <>
Expected<int64_t> convert<int64_t>(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    return toInt64(cell, column, name, type);
}

template <>
Expected<uint64_t> convert<uint64_t>(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    return toUInt64(cell, column, name, type);
}

template <>
Expected<double> convert<double>(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    return toDouble(cell, column, name, type);
}

template <>
Expected<std::string> convert<std::string>(const Cell& cell, uint64_t column, const std::string& name,
                                           duckdb_type type)
{
    if (cell.kind != Cell::Kind::text)
        return fail(mismatch(column, name, type, "text"));
    return cell.text;
}

template <>
Expected<Bytes> convert<Bytes>(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    if (cell.kind != Cell::Kind::blob)
        return fail(mismatch(column, name, type, "a blob"));
    return cell.bytes;
}

template <>
Expected<bool> convert<bool>(const Cell& cell, uint64_t column, const std::string& name, duckdb_type type)
{
    if (cell.kind != Cell::Kind::boolean)
        return fail(mismatch(column, name, type, "a boolean"));
    return cell.boolean;
}

// Tells Row::get whether NULL is allowed, and through Inner which type the present value converts
// to.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};

}  // namespace

// Gives false also for a position past the last column and when there is no current row, so false
// alone does not prove that a value is there.
bool Row::isNull(uint64_t column) const
{
    if (column >= m_rows->m_columns.size() || !m_rows->m_chunk)
        return false;
    duckdb_vector vector = duckdb_data_chunk_get_vector(m_rows->m_chunk, column);
    uint64_t* validity = duckdb_vector_get_validity(vector);
    return validity && !duckdb_validity_row_is_valid(validity, m_row);
}

template <class T>
Expected<T> Row::get(uint64_t column) const
{
    // An index past the end cannot be used on m_columns, so an empty Column stands in for it.
    // readCell tests the index before it uses the type, and fails.
    const bool known = column < m_rows->m_columns.size();
    static const Rows::Column unknown{};
    const Rows::Column& info = known ? m_rows->m_columns[column] : unknown;
    Expected<Cell> cell = readCell(m_rows->m_chunk, m_row, column, info.type, info.decimalStorage, info.decimalScale,
                                   m_rows->m_columns.size(), info.name);
    if (!cell.ok())
        return fail(cell.error());
    if constexpr (IsOptional<T>::value) {
        using Inner = typename IsOptional<T>::Inner;
        // NULL is tested before conversion, so it gives an absent value whatever the column's
        // type, even one that Inner could not be read from.
        if (cell->kind == Cell::Kind::null)
            return T{};
        Expected<Inner> value = convert<Inner>(*cell, column, info.name, info.type);
        if (!value.ok())
            return fail(value.error());
        return T{std::move(value).value()};
    } else {
        if (cell->kind == Cell::Kind::null)
            return fail("Unexpected NULL in column " + std::to_string(column) + " (" + info.name + ")");
        return convert<T>(*cell, column, info.name, info.type);
    }
}

// The body of get is in this source file, so other files can use only the types instantiated here.
// A further type needs a line in this list as well as a convert specialization.
template Expected<int64_t> Row::get<int64_t>(uint64_t) const;
template Expected<uint64_t> Row::get<uint64_t>(uint64_t) const;
template Expected<double> Row::get<double>(uint64_t) const;
template Expected<std::string> Row::get<std::string>(uint64_t) const;
template Expected<Bytes> Row::get<Bytes>(uint64_t) const;
template Expected<bool> Row::get<bool>(uint64_t) const;
template Expected<std::optional<int64_t>> Row::get<std::optional<int64_t>>(uint64_t) const;
template Expected<std::optional<uint64_t>> Row::get<std::optional<uint64_t>>(uint64_t) const;
template Expected<std::optional<double>> Row::get<std::optional<double>>(uint64_t) const;
template Expected<std::optional<std::string>> Row::get<std::optional<std::string>>(uint64_t) const;
template Expected<std::optional<Bytes>> Row::get<std::optional<Bytes>>(uint64_t) const;
template Expected<std::optional<bool>> Row::get<std::optional<bool>>(uint64_t) const;

}  // namespace ovelmere::core
