#include "vector_records/SourceLocations.h"

#include <gtest/gtest.h>

namespace ovelmere::core {
namespace {

TEST(StripSourceLocations, RemovesOnlyWellFormedLocations)
{
    struct Case {
        const char* text;
        const char* cleaned;
    };
    const Case cases[] = {
        {"delete failed (index out of range, src/lib/VectorStore.cpp:120:7)", "delete failed (index out of range)"},
        {"a, x.cpp:1 and b, y.cpp:22:3.", "a and b."},
        {"x.cpp:12 at the start", "x.cpp:12 at the start"},
        {"after a colon: x.cpp:12", "after a colon: x.cpp:12"},
        {"quoted, \"x.cpp:12", "quoted, \"x.cpp:12"},
        {"no line, x.cpp: here", "no line, x.cpp: here"},
        // A refused match ends what a later location may reach back over.
        {"Failed (a, b.cpp:x c.cpp:3)", "Failed (a, b.cpp:x c.cpp:3)"},
        {"line only, a/b.cpp:9)", "line only)"},
        {"column needs digits, a.cpp:9:x", "column needs digits:x"},
        {"header, a.h:9", "header, a.h:9"},
        {"", ""},
        // Removing the inner location exposes an outer one, taken by the next pass.
        {"outer, a, b.cpp:1.cpp:2", "outer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripSourceLocations(c.text), c.cleaned) << c.text;
}

TEST(StripSourceLocations, CleansBothRetryMessagesAndNothingElse)
{
    FaceVectorDeleteRetryResult result{.status = FaceVectorDeleteRetryStatus::failed,
                                       .pendingCount = 3,
                                       .acknowledgedCount = 1,
                                       .remainingCount = 2,
                                       .message = "store failed (busy, core/src/x.cpp:4:2)",
                                       .orphansEnqueued = 5,
                                       .orphanScanRan = true,
                                       .imageVectorCleanup = ImageVectorDeleteRetryResult{
                                           .status = FaceVectorDeleteRetryStatus::deferred,
                                           .pendingCount = 7,
                                           .message = "later, y.cpp:8"}};
    FaceVectorDeleteRetryResult expected = result;
    expected.message = "store failed (busy)";
    expected.imageVectorCleanup->message = "later";
    EXPECT_EQ(faceVectorDeleteRetryResultForUser(result), expected);

    result.imageVectorCleanup.reset();
    expected.imageVectorCleanup.reset();
    EXPECT_EQ(faceVectorDeleteRetryResultForUser(result), expected);
}

}  // namespace
}  // namespace ovelmere::core
