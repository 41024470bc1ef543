/*
 * Pins the wording of the write-failure texts, for one record and for several.
 */
#include "app/infrastructure/notices/CatalogWriteFailureTexts.h"

#include <gtest/gtest.h>

namespace ovelmere {

TEST(CatalogWriteFailureTexts, OneRecordIsSingularAndTheStatusLinePointsToTheLog)
{
    EXPECT_EQ(catalogWriteFailureStatusLine(1), "1 record could not be written \u2014 see View \u25B8 Logging");
    EXPECT_EQ(catalogWriteFailureStatusLine(12), "12 records could not be written \u2014 see View \u25B8 Logging");
    EXPECT_EQ(catalogWriteFailureSummary(2, "Trip"), "2 records could not be written to the catalog while importing Trip.");
    const std::string explained = catalogWriteFailureExplanation(1, "Trip", std::string("disk full"));
    // Only the start and the end of the explanation are checked, so its middle can be reworded
    // without touching this test.
    EXPECT_TRUE(explained.starts_with("1 record could not be written to the catalog while importing Trip. Each affected "
                                      "batch was rolled back"));
    EXPECT_TRUE(explained.ends_with(" First failure: disk full"));
    // An empty failure text must act like none: no "First failure" label may appear.
    EXPECT_EQ(catalogWriteFailureExplanation(1, "Trip", std::string()).find("First failure"), std::string::npos);
}

}  // namespace ovelmere
