// The shared frame of catalogue operations: fault texts, the gallery read-failure slot,
// dropped-row reports and lock recovery with no catalogue open.
#include "catalogue/OperationGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "catalogue/CatalogueLock.h"
#include "catalogue/GalleryReadFailure.h"
#include "platform/log/testing/LogLines.h"
#include "sql/RowCollect.h"
#include "support/FailureCounters.h"

namespace ovelmere::core {
namespace {

// Provokes faults and compares the texts, log lines and failure counters they leave behind. The
// helper throws a value and asks for its text while the exception is still being handled, since
// std::current_exception is null outside a handler. Counters and captured log lines outlive a
// single call, so the tests start a new capture before each check, and either take a counter's
// earlier value or use a key that is their own.
template <class Thrown>
std::string textOfFault(Thrown thrown)
{
    try {
        throw thrown;
    } catch (...) {
        return faultMessageText(std::current_exception());
    }
}

TEST(OperationFrame, FaultTextsAndTheInternalErrorReport)
{
    EXPECT_EQ(textOfFault(std::runtime_error("row 3 out of range")), "row 3 out of range");
    EXPECT_EQ(textOfFault("static text"), "static text");
    EXPECT_EQ(textOfFault(std::string("owned text")), "owned text");
    // A thrown value that is neither an exception nor a string has no text to show, and a null
    // exception pointer is answered in the same way.
    EXPECT_EQ(textOfFault(12), "unknown panic");
    EXPECT_EQ(faultMessageText(nullptr), "unknown panic");
    EXPECT_EQ(internalErrorReport("read the catalogue", "row 3 out of range"),
              "Ovelmere hit an internal error and could not read the catalogue. (row 3 out of range)");
    EXPECT_EQ(faultCounterKey("get_image_count"), "get_image_count.panic.query_failed");
    EXPECT_EQ(workerFailureKey("image_records_after_checked"), "image_records_after_checked.worker.query_failed");
}

TEST(OperationFrame, FaultWithNoCatalogueOpenIsRecoveredWithoutRollback)
{
    // Other tests in the same process may already have raised this counter, so only the difference
    // is checked.
    const uint64_t before = failureCount("catalogue_lock.poison_recovered.query_failed");
    platform::testing::startLogLines();
    const int answer = guardCatalogueOperation(
        "frame_test.panic.query_failed",
        []() -> int { throw std::runtime_error("fault before the open check"); },
        [](Catalogue&) { return 1; }, [](const std::string&) { return -1; });
    EXPECT_EQ(answer, -1);
    {
        CatalogueGuard guard = lockCatalogue();
        EXPECT_FALSE(guard.isOpen());
    }
    EXPECT_EQ(platform::testing::takeLogLines(),
              "frame_test.panic.query_failed: a panic was caught at the FFI boundary: fault before the open check\n"
              "lock_catalogue: recovered the catalogue lock after a panic under it (the catalogue is not open, so "
              "there was nothing to roll back)\n");
    EXPECT_EQ(failureCount("catalogue_lock.poison_recovered.query_failed"), before + 1);
    EXPECT_EQ(failureCount("frame_test.panic.query_failed"), 1u);

    // The path lock recovers the same way under its own counter.
    try {
        // Unwinding destroys the guard while the exception is in flight, and that leaves the path
        // lock marked as faulted.
        CataloguePathGuard guard = lockCataloguePath();
        throw std::runtime_error("fault under the path lock");
    } catch (const std::runtime_error&) {
    }
    platform::testing::startLogLines();
    // The capture began after the fault, yet the recovery line is in it, so it is the next locking
    // that recovers. The unnamed guard is released at the end of this statement.
    lockCataloguePath();
    EXPECT_EQ(platform::testing::takeLogLines(),
              "lock_catalogue_path: recovered the catalogue-path lock after a panic under it\n");
    EXPECT_EQ(failureCount("catalogue_path_lock.poison_recovered.query_failed"), 1u);
}

TEST(OperationFrame, GalleryFailureSlotKeepsTheLastTextAndCountsEveryFailure)
{
    const uint64_t before = catalogueReadFailureCount();
    recordGalleryQueryError("the count of photos could not be read", "Binder Error: no column x");
    recordGalleryQueryError("the page of photos could not be read", "IO Error: disk");
    // The slot holds the description and the error joined by a colon, and the second failure has
    // replaced the first. The counter still rises by two.
    EXPECT_EQ(catalogueLastReadFailure(), "the page of photos could not be read: IO Error: disk");
    EXPECT_EQ(catalogueReadFailureCount(), before + 2);
}

TEST(OperationFrame, DroppedRowsWithoutAKeptTextReportUnknown)
{
    platform::testing::startLogLines();
    reportDroppedRows("frame_test.rows", 3, std::nullopt);
    // With no rows dropped, neither a log line nor a count is written, even though an error text
    // is given. The counter therefore stays at the 3 rows of the first call.
    reportDroppedRows("frame_test.rows", 0, std::string("never written"));
    EXPECT_EQ(platform::testing::takeLogLines(), "frame_test.rows: dropped 3 row(s); first error: unknown\n");
    EXPECT_EQ(failureCount("frame_test.rows"), 3u);
}

}  // namespace
}  // namespace ovelmere::core
