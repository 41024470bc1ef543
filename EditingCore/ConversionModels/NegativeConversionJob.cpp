#include "EditingCore/ConversionModels/NegativeConversionJob.h"

namespace ovelmere::editing {

namespace {

void combinePath(Hasher& hasher, const std::optional<std::filesystem::path>& path)
{
    hasher.combine(path.has_value());
    if (path)
        hasher.combine(std::string_view(path->native()));
}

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
    if (state == Case::failed)
        hasher.combine(std::string_view(message));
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
    hasher.combine(static_cast<int64_t>(value.index()));
    if (const auto* exporting = std::get_if<Exporting>(&value)) {
        hasher.combine(displayText(exporting->stage));
        hasher.combine(exporting->progress);
    } else if (const auto* exported = std::get_if<Exported>(&value)) {
        combinePath(hasher, exported->masterURL);
        combinePath(hasher, exported->jpegURL);
    } else if (const auto* failed = std::get_if<Failed>(&value)) {
        hasher.combine(std::string_view(failed->message));
    }
}

NegativeConversionJob::NegativeConversionJob(std::filesystem::path sourceURL,
                                             std::optional<std::filesystem::path> rawURL)
    : sourceURL(std::move(sourceURL)), rawURL(std::move(rawURL))
{
    displayName = this->sourceURL.filename().string();
}

void NegativeConversionJob::hashInto(Hasher& hasher) const
{
    hasher.combine(id);
    hasher.combine(sourceImageID);
    hasher.combine(std::string_view(sourceURL.native()));
    combinePath(hasher, rawURL);
    hasher.combine(sourceBookmark.has_value());
    if (sourceBookmark)
        hasher.combine(std::string_view(reinterpret_cast<const char*>(sourceBookmark->data()), sourceBookmark->size()));
    hasher.combine(rawBookmark.has_value());
    if (rawBookmark)
        hasher.combine(std::string_view(reinterpret_cast<const char*>(rawBookmark->data()), rawBookmark->size()));
    hasher.combine(std::string_view(displayName));
    hasher.combine(recipe);
    hasher.combine(previewState);
    hasher.combine(exportState);
}

}  // namespace ovelmere::editing
