/*
 * Builds conversion jobs and gives them, with their preview and export states, hashing, equality
 * and display texts. A job's hash runs through its fields and hands the recipe and both states to
 * their own hashes, while its equality compares a tuple of references to the same fields. Whatever
 * compares equal has to hash alike, which is why paths are hashed by element and messages as
 * canonical text.
 */
#include "EditingCore/ConversionModels/NegativeConversionJob.h"

#include <iterator>
#include <tuple>

#include "EditingCore/ConversionModels/CanonicalText.h"

namespace ovelmere::editing {

namespace {

// Element by element, as path's == compares: "/a//b" and "/a/b" hash alike.
void combinePath(Hasher& hasher, const std::filesystem::path& path)
{
    // The element count goes in first, so that a path cannot run into whatever is hashed next. The
    // view below needs native() to be a char string, as it is on POSIX systems.
    hasher.combine(static_cast<int64_t>(std::distance(path.begin(), path.end())));
    for (const std::filesystem::path& element : path)
        hasher.combine(std::string_view(element.native()));
}

void combinePath(Hasher& hasher, const std::optional<std::filesystem::path>& path)
{
    // The flag keeps an absent path apart from an empty one.
    hasher.combine(path.has_value());
    if (path)
        combinePath(hasher, *path);
}

// The last non-empty element: a trailing separator leaves an empty one behind.
std::string lastPathComponent(const std::filesystem::path& path)
{
    // "/scans/roll 3/" splits into "/", "scans", "roll 3" and an empty element, which is skipped.
    // An empty path gives an empty name.
    std::string last;
    for (const std::filesystem::path& element : path)
        if (!element.empty())
            last = element.string();
    return last;
}

auto storedFields(const NegativeConversionJob& j)
{
    return std::tie(j.id, j.sourceImageID, j.sourceURL, j.rawURL, j.sourceBookmark, j.rawBookmark, j.displayName,
                    j.recipe, j.previewState, j.exportState);
}

// Fixed names for hashing, separate from displayText(), so that rewording what users see leaves
// the hash of a preview state unchanged.
std::string_view rawValue(ConversionPreviewState::Case state)
{
    switch (state) {
    case ConversionPreviewState::Case::failed: return "failed";
    case ConversionPreviewState::Case::untouched: return "untouched";
    case ConversionPreviewState::Case::converting: return "converting";
    case ConversionPreviewState::Case::converted: return "converted";
    case ConversionPreviewState::Case::adjusted: return "adjusted";
    }
    return {};
}

}  // namespace

std::string_view ConversionPreviewState::displayText() const
{
    switch (state) {
    case Case::failed: return "Failed";
    case Case::untouched: return "Untouched";
    case Case::converting: return "Converting\u2026";
    case Case::converted: return "Converted";
    case Case::adjusted: return "Adjusted";
    }
    return {};
}

void ConversionPreviewState::hashInto(Hasher& hasher) const
{
    hasher.combine(rawValue(state));
    // Equality compares the message in every state. Leaving it out of the hash for the others can
    // only cause a collision, never different hashes for equal states.
    if (state == Case::failed)
        hasher.combineText(message);
}

bool operator==(const ConversionPreviewState& a, const ConversionPreviewState& b)
{
    return a.state == b.state && canonicallyEqual(a.message, b.message);
}

std::string_view displayText(ExportStage stage)
{
    switch (stage) {
    case ExportStage::reading: return "Reading original";
    case ExportStage::healing: return "Healing";
    case ExportStage::denoising: return "Denoising";
    case ExportStage::sharpening: return "Sharpening";
    case ExportStage::rendering: return "Rendering";
    case ExportStage::writing: return "Writing file";
    }
    return {};
}

void ConversionExportState::hashInto(Hasher& hasher) const
{
    // The index separates the alternatives and is all that NotExported contributes. Reordering the
    // variant's types changes the hashes.
    hasher.combine(static_cast<int64_t>(value.index()));
    if (const auto* exporting = std::get_if<Exporting>(&value)) {
        hasher.combine(displayText(exporting->stage));
        hasher.combine(exporting->progress);
    } else if (const auto* exported = std::get_if<Exported>(&value)) {
        combinePath(hasher, exported->masterURL);
        combinePath(hasher, exported->jpegURL);
    } else if (const auto* failed = std::get_if<Failed>(&value)) {
        hasher.combineText(failed->message);
    }
}

// The defaulted comparison of ConversionExportState reaches this through the variant when both
// sides hold Failed.
bool operator==(const ConversionExportState::Failed& a, const ConversionExportState::Failed& b)
{
    return canonicallyEqual(a.message, b.message);
}

NegativeConversionJob::NegativeConversionJob(std::filesystem::path sourceURL,
                                             std::optional<std::filesystem::path> rawURL)
    : sourceURL(std::move(sourceURL)), rawURL(std::move(rawURL))
{
    // Needs this->, because the plain name means the parameter, which has already been moved from.
    displayName = lastPathComponent(this->sourceURL);
}

void NegativeConversionJob::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combine(sourceImageID);
    combinePath(hasher, sourceURL);
    combinePath(hasher, rawURL);
    // The presence flag keeps a missing bookmark apart from an empty one. The bytes are viewed
    // with an explicit length, so a zero byte does not end them early.
    hasher.combine(sourceBookmark.has_value());
    if (sourceBookmark)
        hasher.combine(std::string_view(reinterpret_cast<const char*>(sourceBookmark->data()), sourceBookmark->size()));
    hasher.combine(rawBookmark.has_value());
    if (rawBookmark)
        hasher.combine(std::string_view(reinterpret_cast<const char*>(rawBookmark->data()), rawBookmark->size()));
    hasher.combineText(displayName);
    hasher.combine(recipe);
    hasher.combine(previewState);
    hasher.combine(exportState);
}

bool operator==(const NegativeConversionJob& a, const NegativeConversionJob& b)
{
    return sameFields(storedFields(a), storedFields(b));
}

}  // namespace ovelmere::editing
