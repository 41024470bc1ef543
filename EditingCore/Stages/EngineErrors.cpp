/*
 * Turns engine failure codes into fixed English text. Each error enum has its own overload that
 * switches over its cases, and the overload for the EngineFailure variant forwards to the one
 * matching the enum it holds. The returned views point at string literals, which live as long as
 * the program, so callers may keep them without copying. A value outside the named cases gives an
 * empty view.
 */
#include "EditingCore/Stages/EngineErrors.h"

namespace ovelmere::editing {

std::string_view errorDescription(RangeMaskSampleError error)
{
    // There is no default label, so compilers that check enum switches can report a case added
    // without a text.
    switch (error) {
    case RangeMaskSampleError::insufficientSupport:
        return "Choose a point farther inside the photograph.";
    case RangeMaskSampleError::clipped:
        return "That patch is clipped. Choose an area with recoverable detail.";
    case RangeMaskSampleError::tooDark:
        return "That patch is too dark to measure reliably.";
    case RangeMaskSampleError::nonFinite:
        return "That patch could not be measured.";
    case RangeMaskSampleError::regionTooSmall:
        return "That rectangle is too small to measure. Draw a larger one.";
    case RangeMaskSampleError::regionUnreadable:
        return "Not enough readable detail in that area to measure.";
    }
    // Reached only by a value that matches no named case, such as one cast from an integer.
    return {};
}

// measureFilmBase reports the first four cases. The last concerns a sample that is already stored,
// so its text asks for clearing it, not for another patch.
std::string_view errorDescription(FilmBaseSampleError error)
{
    switch (error) {
    case FilmBaseSampleError::rectangleTooSmall:
        return "Drag over a larger patch of clear, unexposed film.";
    case FilmBaseSampleError::clipped:
        return "That patch contains clipped black or white pixels. Choose film stock, not the light table or frame edge.";
    case FilmBaseSampleError::uneven:
        return "That patch varies too much to be film base. Choose a clean, even area without picture detail, dust, or a "
               "frame edge.";
    case FilmBaseSampleError::tooDense:
        return "That patch looks like picture content rather than clear film. Choose an unexposed film border.";
    case FilmBaseSampleError::invalidStoredSample:
        return "The stored film-base sample is invalid. Clear it and pick the film base again.";
    }
    return {};
}

std::string_view errorDescription(EngineError error)
{
    switch (error) {
    case EngineError::renderFailed:
        return "Preview render failed";
    case EngineError::analysisFailed:
        return "Scan analysis failed";
    }
    return {};
}

std::string_view errorDescription(DehazeError error)
{
    switch (error) {
    case DehazeError::invalidExtent:
        return "The Dehaze input has no usable extent.";
    case DehazeError::evidenceRenderFailed:
        return "The fixed-resolution Dehaze evidence could not be rendered.";
    case DehazeError::missingEvidence:
        return "Dehaze requires fixed-resolution airlight evidence.";
    case DehazeError::mismatchedEvidence:
        return "The supplied Dehaze evidence belongs to a different replay version.";
    case DehazeError::kernelUnavailable:
        return "The Dehaze kernel could not be compiled.";
    }
    return {};
}

std::string_view errorDescription(const EngineFailure& failure)
{
    // Every enum in the variant needs its own overload above. An enum without one would convert
    // implicitly back to EngineFailure, pick this same overload and recurse without end, and it
    // would still compile.
    return std::visit([](auto error) { return errorDescription(error); }, failure);
}

}  // namespace ovelmere::editing
