#include "EditingCore/ConversionModels/NegativeConversionJob.h"

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(NegativeConversionJobTest, NewJobFromASourceFile)
{
    const NegativeConversionJob job("/scans/roll 3/frame 12.tif", std::nullopt);
    EXPECT_EQ(job.displayName, "frame 12.tif");
    EXPECT_FALSE(job.rawURL.has_value());
    EXPECT_FALSE(job.sourceBookmark.has_value());
    EXPECT_FALSE(job.rawBookmark.has_value());
    EXPECT_FALSE(job.sourceImageID.has_value());
    EXPECT_EQ(job.recipe, NegativeConversionRecipe{});
    EXPECT_EQ(job.previewState.state, ConversionPreviewState::Case::untouched);
    EXPECT_TRUE(std::holds_alternative<ConversionExportState::NotExported>(job.exportState.value));

    const NegativeConversionJob twin("/scans/roll 3/frame 12.tif", std::nullopt);
    EXPECT_NE(job, twin);  // different ids
}

TEST(NegativeConversionJobTest, StateTextsAndEquality)
{
    EXPECT_EQ(ConversionPreviewState::failed("disk full").displayText(), "Failed");
    EXPECT_EQ(ConversionPreviewState{ConversionPreviewState::Case::converting}.displayText(), "Converting\u2026");
    EXPECT_EQ(displayText(ExportStage::reading), "Reading original");
    EXPECT_EQ(displayText(ExportStage::writing), "Writing file");

    const ConversionExportState half{ConversionExportState::Exporting{ExportStage::writing, 0.5}};
    const ConversionExportState quarter{ConversionExportState::Exporting{ExportStage::writing, 0.25}};
    EXPECT_NE(half, quarter);
    EXPECT_EQ(half, (ConversionExportState{ConversionExportState::Exporting{ExportStage::writing, 0.5}}));
    EXPECT_NE(ConversionPreviewState::failed("a"), ConversionPreviewState::failed("b"));
}
