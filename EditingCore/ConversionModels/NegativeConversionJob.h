#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ConversionModels/Uuid.h"

namespace ovelmere::editing {

// Progress of a job's on-screen preview.
struct ConversionPreviewState {
    enum class Case { failed, untouched, converting, converted, adjusted };
    Case state = Case::untouched;
    std::string message{};  // the failure's message; empty for the other cases

    static ConversionPreviewState failed(std::string message) { return {Case::failed, std::move(message)}; }
    // "Failed", "Untouched", "Converting…", "Converted", "Adjusted".
    std::string_view displayText() const;
    void hashInto(Hasher& hasher) const;
    // Member-wise; the message by canonical equivalence.
    friend bool operator==(const ConversionPreviewState& a, const ConversionPreviewState& b);
};

enum class ExportStage { reading, healing, denoising, sharpening, rendering, writing };
std::string_view displayText(ExportStage stage);

// Progress of a job's export.
struct ConversionExportState {
    struct Exporting {
        ExportStage stage = ExportStage::reading;
        double progress = 0;
        friend bool operator==(const Exporting&, const Exporting&) = default;
    };
    struct Exported {
        std::optional<std::filesystem::path> masterURL{};
        std::optional<std::filesystem::path> jpegURL{};
        friend bool operator==(const Exported&, const Exported&) = default;
    };
    struct Failed {
        std::string message{};
        // By canonical equivalence.
        friend bool operator==(const Failed& a, const Failed& b);
    };
    struct NotExported {
        friend bool operator==(const NotExported&, const NotExported&) = default;
    };

    std::variant<Exporting, Exported, Failed, NotExported> value = NotExported{};

    void hashInto(Hasher& hasher) const;
    friend bool operator==(const ConversionExportState&, const ConversionExportState&) = default;
};

// One conversion job: a source image (and optional companion raw file), bookmarks that
// reopen them, a name to show, the edit and two progress states. Never stored.
struct NegativeConversionJob {
    Uuid id = Uuid::random();
    std::optional<int64_t> sourceImageID{};
    std::filesystem::path sourceURL{};
    std::optional<std::filesystem::path> rawURL{};
    std::optional<std::vector<uint8_t>> sourceBookmark{};
    std::optional<std::vector<uint8_t>> rawBookmark{};
    std::string displayName{};
    NegativeConversionRecipe recipe{};
    ConversionPreviewState previewState{};
    ConversionExportState exportState{};

    NegativeConversionJob() = default;
    // A new id, the last path component as display name ("roll 3" for "/scans/roll 3/"), a
    // new recipe, untouched and not exported.
    NegativeConversionJob(std::filesystem::path sourceURL, std::optional<std::filesystem::path> rawURL);

    // Paths by their elements, as path's == compares them.
    void hashInto(Hasher& hasher) const;
    // Member-wise; the display name by canonical equivalence.
    friend bool operator==(const NegativeConversionJob& a, const NegativeConversionJob& b);
};

}  // namespace ovelmere::editing
