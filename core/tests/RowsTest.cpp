// Statements and row reading on a real catalogue connection.
#include "sql/Rows.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/log/testing/LogLines.h"
#include "platform/testing/TempDir.h"
#include "sql/Connection.h"
#include "sql/RowCollect.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// Runs small SQL expressions and statements on a fresh database file and checks how values come
// back as C++ types, how parameters are bound and how unreadable rows are counted. SetUp opens the
// connection for each test, and the tests read single values through readOne or walk rows with
// next() before taking a row. Conversions that do not fit come back as errors, not as altered
// numbers. The failure counters last beyond one read, so tests compare them with an earlier value
// or use labels of their own.
class RowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Expected<Connection> opened = Connection::open((m_dir / "rows.db").string());
        // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences an
        // empty m_connection.
        ASSERT_TRUE(opened.ok()) << opened.error();
        m_connection.emplace(std::move(opened).value());
    }

    // The expression is simply put after SELECT, so it may bring its own FROM clause, as the SUM
    // case does.
    template <class T>
    Expected<T> readOne(const std::string& expression)
    {
        return m_connection->queryValue<T>("SELECT " + expression);
    }

    Connection& connection() { return *m_connection; }

private:
    // Members are destroyed in reverse order, so the connection goes first and the directory
    // holding its file after it. Swapping the two declarations would turn that round.
    ovelmere::testing::TempDir m_dir;
    std::optional<Connection> m_connection;
};

TEST_F(RowsTest, IntegerReadsAcceptWhatFitsAndTruncateDoubles)
{
    struct Case {
        const char* expression;
        std::optional<int64_t> expected;  // nothing: the read fails
    };
    // The limits are tested on both sides: 9223372036854775807 fits in int64_t and one more does
    // not, whatever the SQL type. Doubles are cut toward zero, so -2.9 gives -2 and not -3, while
    // 1e19 lies beyond the range and fails.
    const Case cases[] = {
        {"42::TINYINT", 42},
        {"-7::INTEGER", -7},
        {"9223372036854775807::BIGINT", INT64_MAX},
        {"9223372036854775807::UBIGINT", INT64_MAX},
        {"9223372036854775808::UBIGINT", std::nullopt},
        {"SUM(x) FROM (VALUES (4::BIGINT), (5::BIGINT)) t(x)", 9},  // HUGEINT
        {"170141183460469231731687303715884105727::HUGEINT", std::nullopt},
        {"2.9::DOUBLE", 2},
        {"-2.9::DOUBLE", -2},
        {"'nan'::DOUBLE", std::nullopt},
        {"'inf'::DOUBLE", std::nullopt},
        {"1e19::DOUBLE", std::nullopt},
        {"'12'", std::nullopt},  // text is not an integer
        {"TRUE", std::nullopt},
        {"NULL::BIGINT", std::nullopt},  // required read of NULL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Expected<int64_t> value = readOne<int64_t>(c.expression);
        // This has to be an ASSERT, because the comparison below dereferences the value and must
        // not run when the read failed unexpectedly.
        ASSERT_EQ(value.ok(), c.expected.has_value()) << (value.ok() ? std::to_string(*value) : value.error());
        if (c.expected) {
            EXPECT_EQ(*value, *c.expected);
        }
    }
}

TEST_F(RowsTest, OtherKindsConvertAsDeclared)
{
    // A negative number fails and does not wrap round to a huge unsigned one.
    EXPECT_FALSE(readOne<uint64_t>("-1::BIGINT").ok());
    EXPECT_EQ(*readOne<uint64_t>("18446744073709551615::UBIGINT"), UINT64_MAX);
    EXPECT_DOUBLE_EQ(*readOne<double>("12.5::DECIMAL(6,2)"), 12.5);
    EXPECT_DOUBLE_EQ(*readOne<double>("3::INTEGER"), 3.0);
    EXPECT_DOUBLE_EQ(*readOne<double>("0.25::FLOAT"), 0.25);
    EXPECT_FALSE(readOne<double>("'1.5'").ok());
    EXPECT_EQ(*readOne<std::string>("'it''s'"), "it's");
    EXPECT_FALSE(readOne<std::string>("1").ok());
    EXPECT_TRUE(*readOne<bool>("TRUE"));
    EXPECT_FALSE(readOne<bool>("1").ok());
    // The doubled backslashes leave \x00\xFF for SQL to read as two bytes. The leading zero byte
    // must not end the value early.
    EXPECT_EQ(*readOne<Bytes>("'\\x00\\xFF'::BLOB"), (Bytes{0x00, 0xFF}));
    // A long text (not stored inline) reads whole.
    EXPECT_EQ(readOne<std::string>("repeat('ab', 40)")->size(), 80u);
}

TEST_F(RowsTest, OptionalReadsGiveAbsentForNull)
{
    EXPECT_EQ(*readOne<std::optional<int64_t>>("NULL::INTEGER"), std::nullopt);
    EXPECT_EQ(*readOne<std::optional<int64_t>>("5::INTEGER"), 5);
    EXPECT_EQ(*readOne<std::optional<std::string>>("NULL::VARCHAR"), std::nullopt);
    EXPECT_EQ(*readOne<std::optional<double>>("NULL::DOUBLE"), std::nullopt);
    EXPECT_EQ(*readOne<std::optional<bool>>("NULL::BOOLEAN"), std::nullopt);
    // Optional covers NULL only; a value of the wrong kind is still an error and must not be
    // mistaken for absent.
    EXPECT_FALSE(readOne<std::optional<int64_t>>("'x'").ok());  // present but not convertible

    Expected<Rows> rows = connection().query("SELECT 1");
    ASSERT_TRUE(rows->next());
    // Columns count from 0, so index 1 of a one-column row is already outside and gives an error.
    EXPECT_FALSE(rows->row().get<int64_t>(1).ok());  // past the last column
}

TEST_F(RowsTest, ParametersAreBoundNeverSpliced)
{
    ASSERT_TRUE(connection().execute("CREATE TABLE t (id INTEGER, name TEXT, size BIGINT, flag BOOLEAN, blob BLOB)").ok());
    // Spliced into the statement, this text would end the VALUES list and drop the table. Bound,
    // it is stored as it is and compared with the original below.
    const std::string hostile = "x'); DROP TABLE t; --";
    Expected<uint64_t> inserted = connection().run("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
                                                   {1, hostile, int64_t{5'000'000'000}, true, Bytes{1, 2, 3}});
    ASSERT_TRUE(inserted.ok()) << inserted.error();
    EXPECT_EQ(*inserted, 1u);
    const std::optional<std::string> noName;
    // An empty optional, nullptr and nullopt all bind as NULL.
    ASSERT_TRUE(connection().run("INSERT INTO t VALUES (?1, ?2, ?3, ?4, NULL)", {2, noName, nullptr, std::nullopt}).ok());

    // Numbered parameters may repeat.
    Expected<Rows> rows = connection().query("SELECT id, name, size, flag, blob FROM t WHERE id = ?1 OR id = ?1 + 1 ORDER BY id",
                                             {1});
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_TRUE(rows->next());
    // RowReader returns plain values and remembers a failure, so several columns can be read first
    // and ok() asked once at the end.
    RowReader first(rows->row());
    EXPECT_EQ(first.get<std::string>(1), hostile);
    EXPECT_EQ(first.get<int64_t>(2), 5'000'000'000);
    EXPECT_TRUE(first.get<bool>(3));
    EXPECT_EQ(first.get<Bytes>(4), (Bytes{1, 2, 3}));
    EXPECT_TRUE(first.ok());
    ASSERT_TRUE(rows->next());
    RowReader second(rows->row());
    EXPECT_EQ(second.get<std::optional<std::string>>(1), std::nullopt);
    // The optional read of a NULL leaves the reader in order; the required read of the same column
    // on the next line is what turns ok() false.
    EXPECT_EQ(second.get<std::optional<int64_t>>(2), std::nullopt);
    EXPECT_EQ(second.get<int64_t>(2), 0);  // required NULL: the reader keeps the failure
    EXPECT_FALSE(second.ok());
    EXPECT_FALSE(rows->next());

    Expected<uint64_t> badSql = connection().run("INSERT INTO missing VALUES (?)", {1});
    ASSERT_FALSE(badSql.ok());
    // The error text must name the table that was not found.
    EXPECT_NE(badSql.error().find("missing"), std::string::npos);
}

TEST_F(RowsTest, DropAndCountKeepsReadableRowsAndReportsOnce)
{
    // Rows across more than one chunk, every fifth value NULL.
    Expected<Rows> rows = connection().query(
        "SELECT CASE WHEN i % 5 = 0 THEN NULL ELSE i END FROM range(1, 5001) t(i) ORDER BY i");
    ASSERT_TRUE(rows.ok());
    const std::string label = "rows_test.null_values";
    // The counter may already hold drops under this label, so the test checks the increase and not
    // the total.
    const uint64_t before = failureCount(label);
    platform::testing::startLogLines();
    CollectedRows<int64_t> read =
        collectReadableRows<int64_t>(*rows, label, [](const Row& row) { return row.get<int64_t>(0); });
    const std::string diagnostics = platform::testing::takeLogLines();

    // range(1, 5001) gives 1 to 5000, of which 1000 are multiples of 5 and become NULL. That
    // leaves 4000 values, the last being 4999 because 5000 is dropped.
    EXPECT_EQ(read.values.size(), 4000u);
    EXPECT_EQ(read.values.front(), 1);
    EXPECT_EQ(read.values.back(), 4999);
    EXPECT_EQ(read.dropped, 1000u);
    EXPECT_EQ(failureCount(label), before + 1000);
    // A position of 0 means the log begins with this message, and the single newline counted next
    // shows that 1000 drops produced one line.
    EXPECT_EQ(diagnostics.find(label + ": dropped 1000 row(s); first error: "), 0u) << diagnostics;
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
}

TEST(FailureCounters, SaturateAndReportInKeyOrder)
{
    // Recording zero drops must not create an entry in the report.
    recordDroppedRows("zz_counter_test.query_failed", 0);
    for (const std::string& name : droppedRowReport().siteNames)
        EXPECT_NE(name, "zz_counter_test.query_failed");

    recordDroppedRows("zz_counter_test.b", UINT64_MAX - 1);
    // Plain addition would wrap here, since UINT64_MAX - 1 + 5 comes out as 3. The counter stops
    // at UINT64_MAX instead.
    recordDroppedRows("zz_counter_test.b", 5);
    recordDroppedRows("zz_counter_test.a", 1);
    EXPECT_EQ(failureCount("zz_counter_test.b"), UINT64_MAX);
    const DroppedRowReport report = droppedRowReport();
    // The total saturates as well, even though the drop recorded under "a" comes on top of a full
    // counter.
    EXPECT_EQ(report.totalDropped, UINT64_MAX);
    const auto a = std::find(report.siteNames.begin(), report.siteNames.end(), "zz_counter_test.a");
    const auto b = std::find(report.siteNames.begin(), report.siteNames.end(), "zz_counter_test.b");
    ASSERT_NE(a, report.siteNames.end());
    ASSERT_NE(b, report.siteNames.end());
    // "b" was recorded before "a", so finding "a" first shows that the names are sorted and not
    // kept in order of arrival.
    EXPECT_LT(a, b);
    // siteCounts runs parallel to siteNames, so the position of a name is also the index of its
    // count.
    EXPECT_EQ(report.siteCounts[b - report.siteNames.begin()], UINT64_MAX);
}

}  // namespace
}  // namespace ovelmere::core
