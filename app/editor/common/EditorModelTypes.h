#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUuid>

#include "EditingCore/ConversionModels/Geometry.h"
#include "EditingCore/ConversionModels/NegativeConversionRecipe.h"
#include "EditingCore/ModelPasses/HistogramService.h"

namespace ovelmere {

enum class EditorTool { crop, heal, detail, whiteBalance, mask };
enum class RecipePersistencePhase { loading, ready, failed, closed };
enum class EditorZoomMode { fit, actual };
enum class EditorCompareMode { original, edited, split };
// Every case in the pickers' order.
inline constexpr EditorCompareMode kEditorCompareModes[] = {EditorCompareMode::original, EditorCompareMode::edited,
                                                            EditorCompareMode::split};
inline constexpr EditorZoomMode kEditorZoomModes[] = {EditorZoomMode::fit, EditorZoomMode::actual};
// The modes' text forms, which the pickers show: "Original", "Edited", "Split"; "Fit", "1:1".
// A text outside the table, in any other case included, gives no mode.
const char* rawValue(EditorCompareMode mode);
const char* rawValue(EditorZoomMode mode);
std::optional<EditorCompareMode> compareModeFromRawValue(std::string_view raw);
std::optional<EditorZoomMode> zoomModeFromRawValue(std::string_view raw);
enum class EditorRenderTier { proxy, settle };

enum class EditorCropAspect {
    free, original, square, fourByFive, fiveBySeven, twoByThree, sixteenByNine, fiveByFour, sevenByFive, threeByTwo, nineBySixteen
};
// The same aspect turned a quarter: none for free and square, original for original.
std::optional<EditorCropAspect> flippedAspect(EditorCropAspect aspect);
// What the aspect picker shows: "Free", "Original", "1 : 1", "4 : 5" and so on.
const char* cropAspectLabel(EditorCropAspect aspect);
// Width ÷ height: the photo's own for original (none without a height), none for free.
std::optional<double> cropAspectRatio(EditorCropAspect aspect, double imageWidth, double imageHeight);

// What the canvas needs to map between display and source unit points: the recipe's quarter
// turn and straighten angle over the loaded proxy source, and the crop in display space.
struct EditorDisplayTransform {
    int degrees = 0;
    double straighten = 0;
    editing::SizeD turnedSize{};
    editing::SizeD boundingSize{};
    editing::RectD crop{0, 0, 1, 1};
    bool operator==(const EditorDisplayTransform&) const = default;
};

// Builds the transform for a proxy source of `proxyWidth` × `proxyHeight`; none without a source.
std::optional<EditorDisplayTransform> displayTransform(const editing::NegativeConversionRecipe& recipe, int proxyWidth,
                                                       int proxyHeight);
// Unit point on the displayed image → unit point of the unrotated source, and back; none without
// a transform (and source → display none for a crop without area). Never clamped.
std::optional<editing::PointD> sourceUnitPoint(const std::optional<EditorDisplayTransform>& transform, editing::PointD display);
std::optional<editing::PointD> displayUnitPoint(const std::optional<EditorDisplayTransform>& transform, editing::PointD source);
// The bounding box of a rectangle's four mapped corners: display → source is not clipped (none
// when it has no area), source → display is clipped to the displayed image (none when nothing of
// it shows).
std::optional<editing::RectD> sourceUnitRect(const std::optional<EditorDisplayTransform>& transform, editing::RectD display);
std::optional<editing::RectD> displayUnitRect(const std::optional<EditorDisplayTransform>& transform, editing::RectD source);

// The same 16 bytes as the other kind of identifier.
QUuid toQUuid(const editing::Uuid& id);
editing::Uuid fromQUuid(const QUuid& id);

// `rotation` reduced into 0…359.
int normalizedDegrees(int64_t rotation);

// The size the canvas fits: the rendered output after quarter turn, straighten and crop.
std::optional<editing::SizeD> displayedOutputSize(const editing::NegativeConversionRecipe& previewRecipe, int64_t fullWidth,
                                                  int64_t fullHeight);

// Counts of the preview's 8-bit channels and luminance; an empty image counts nothing.
using HistogramData = editing::HistogramData;
HistogramData computeHistogram(const uint8_t* rgba, int width, int height, int bytesPerLine);

// The recipe as stored: machine-learning model versions stamped for passes that are loaded
// (a version already present is kept; no runtime, no stamp).
editing::NegativeConversionRecipe recipeForStoring(const editing::NegativeConversionRecipe& recipe,
                                                   const std::optional<std::string>& denoiseModelIdentifier,
                                                   const std::optional<std::string>& sharpenModelIdentifier);
bool recipeUsesPresence(const editing::NegativeConversionRecipe& recipe);
bool recipeUsesDehaze(const editing::NegativeConversionRecipe& recipe);
bool hasSameTone(const editing::NegativeConversionRecipe& a, const editing::NegativeConversionRecipe& b);
bool hasSameColor(const editing::NegativeConversionRecipe& a, const editing::NegativeConversionRecipe& b);

}  // namespace ovelmere
