/*
 * Checks what a new conversion job starts with, how its display name is derived from the source
 * path, and how jobs and their preview and export states are compared and hashed. Equality is
 * looser than a byte comparison: canonically equivalent text and paths that differ by a doubled
 * separator count as the same. Hashes must follow that same looser rule, or equal jobs would land
 * in different places of a hashed container.
 */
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

    // Same arguments, yet unequal: the id takes part in equality, so a job equals its own copy but
    // not a second job made from the same file.
    const NegativeConversionJob twin("/scans/roll 3/frame 12.tif", std::nullopt);
    EXPECT_NE(job, twin);  // different ids
}

TEST(NegativeConversionJobTest, DisplayNameIsTheLastPathComponent)
{
    struct Case { const char* source; const char* name; };
    // Trailing separators are skipped before the last component is taken. The filename() of a
    // standard path is empty for "/scans/roll 3/", so it would not do alone. The root has no
    // component to take and keeps "/".
    const Case cases[] = {
        {"/scans/roll 3/frame 12.tif", "frame 12.tif"},
        {"frame 12.tif",               "frame 12.tif"},
        {"/scans/roll 3/",             "roll 3"},
        {"/scans/roll 3//",            "roll 3"},
        {"/",                          "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(NegativeConversionJob(c.source, std::nullopt).displayName, c.name);
    }
}

TEST(NegativeConversionJobTest, StateTextsAndEquality)
{
    // The failure message stays out of the short text, although it does take part in equality, as
    // the last check of this test shows.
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

TEST(NegativeConversionJobTest, EqualValuesHashAlike)
{
    // "\u00e9" and "e\u0301" are canonically equivalent spellings of one text.
    NegativeConversionJob base("/scans/a/b.tif", std::filesystem::path("/scans/a/b.dng"));
    base.displayName = "Caf\u00e9";
    base.previewState = ConversionPreviewState::failed("Caf\u00e9 is gone");
    base.exportState = {ConversionExportState::Failed{"Caf\u00e9 is gone"}};

    struct Case { const char* name; void (*change)(NegativeConversionJob&); bool equal; };
    // The changes are lambdas without captures, which convert to the plain function pointer in
    // Case. The true rows alter only the spelling of a text or path; the false rows alter its
    // meaning or remove it.
    const Case cases[] = {
        {"decomposed display name", [](NegativeConversionJob& j) { j.displayName = "Cafe\u0301"; }, true},
        {"decomposed preview failure",
         [](NegativeConversionJob& j) { j.previewState = ConversionPreviewState::failed("Cafe\u0301 is gone"); },
         true},
        {"decomposed export failure",
         [](NegativeConversionJob& j) { j.exportState = {ConversionExportState::Failed{"Cafe\u0301 is gone"}}; },
         true},
        {"doubled separator in source", [](NegativeConversionJob& j) { j.sourceURL = "/scans//a/b.tif"; }, true},
        {"doubled separator in raw", [](NegativeConversionJob& j) { j.rawURL = "/scans/a//b.dng"; }, true},
        {"other display name", [](NegativeConversionJob& j) { j.displayName = "Cafe"; }, false},
        {"other preview failure",
         [](NegativeConversionJob& j) { j.previewState = ConversionPreviewState::failed("Cafe is gone"); }, false},
        {"other source", [](NegativeConversionJob& j) { j.sourceURL = "/scans/a/c.tif"; }, false},
        {"no raw file", [](NegativeConversionJob& j) { j.rawURL.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copying keeps the id, so the one change applied next is all that can make the two jobs
        // differ.
        NegativeConversionJob other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal);
        // Hashes are compared for equal jobs alone, since unequal values may share a hash.
        if (c.equal) {
            EXPECT_EQ(hashOf(other), hashOf(base));
        }
    }

    // The path rule must also hold inside an export state, where the output path is nested one
    // level down.
    const ConversionExportState exported{ConversionExportState::Exported{"/out//a.tif", std::nullopt}};
    const ConversionExportState sameExported{ConversionExportState::Exported{"/out/a.tif", std::nullopt}};
    EXPECT_EQ(exported, sameExported);
    EXPECT_EQ(hashOf(exported), hashOf(sameExported));
}
