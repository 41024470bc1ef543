/*
 * Pins the user-visible text of the failures listed here and checks the two states of
 * EngineResult. An EngineFailure can hold values of several error enums, so one table and one
 * errorDescription call serve them all.
 */
#include "EditingCore/Stages/EngineErrors.h"

#include <string>

#include <gtest/gtest.h>

using namespace ovelmere::editing;

TEST(EngineErrors, EveryCaseHasItsExactText)
{
    struct Case { EngineFailure failure; const char* text; };
    // Both sampling enums have a case called clipped with a different text, so the enum type has
    // to be part of the lookup, not just the case name.
    const Case cases[] = {
        {RangeMaskSampleError::insufficientSupport, "Choose a point farther inside the photograph."},
        {RangeMaskSampleError::clipped, "That patch is clipped. Choose an area with recoverable detail."},
        {RangeMaskSampleError::tooDark, "That patch is too dark to measure reliably."},
        {RangeMaskSampleError::nonFinite, "That patch could not be measured."},
        {RangeMaskSampleError::regionTooSmall, "That rectangle is too small to measure. Draw a larger one."},
        {RangeMaskSampleError::regionUnreadable, "Not enough readable detail in that area to measure."},
        {FilmBaseSampleError::rectangleTooSmall, "Drag over a larger patch of clear, unexposed film."},
        {FilmBaseSampleError::clipped,
         "That patch contains clipped black or white pixels. Choose film stock, not the light table or frame edge."},
        {FilmBaseSampleError::uneven,
         "That patch varies too much to be film base. Choose a clean, even area without picture detail, dust, or a frame "
         "edge."},
        {FilmBaseSampleError::tooDense,
         "That patch looks like picture content rather than clear film. Choose an unexposed film border."},
        {FilmBaseSampleError::invalidStoredSample,
         "The stored film-base sample is invalid. Clear it and pick the film base again."},
        {EngineError::renderFailed, "Preview render failed"},
        {EngineError::analysisFailed, "Scan analysis failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Building a std::string makes this a comparison of characters; two plain char pointers
        // would be compared by address.
        EXPECT_EQ(std::string(errorDescription(c.failure)), c.text);
    }
}

TEST(EngineErrors, ResultHoldsEitherValueOrFailure)
{
    const EngineResult<int> good(7);
    // Stops the test here on failure, since the next line dereferences the value.
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good.value, 7);
    const EngineResult<int> bad(FilmBaseSampleError::uneven);
    EXPECT_FALSE(bad.ok());
    // The expected error is wrapped in EngineFailure so that both sides have the same type. The
    // comparison covers the enum type as well as the case, as the next line shows with an error of
    // another enum.
    EXPECT_EQ(*bad.error, EngineFailure{FilmBaseSampleError::uneven});
    EXPECT_NE(*bad.error, EngineFailure{RangeMaskSampleError::clipped});
}
