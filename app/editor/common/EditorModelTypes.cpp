#include "app/editor/common/EditorModelTypes.h"

#include <algorithm>
#include <cmath>

#include <QByteArray>

#include "EditingCore/ConversionModels/CropGeometry.h"

namespace ovelmere {

using editing::NegativeConversionRecipe;
using editing::PointD;
using editing::RectD;
using editing::SizeD;
namespace CropGeometry = editing::CropGeometry;

std::optional<EditorCropAspect> flippedAspect(EditorCropAspect aspect)
{
    switch (aspect) {
    case EditorCropAspect::free:
    case EditorCropAspect::square: return std::nullopt;
    case EditorCropAspect::original: return EditorCropAspect::original;
    case EditorCropAspect::fourByFive: return EditorCropAspect::fiveByFour;
    case EditorCropAspect::fiveByFour: return EditorCropAspect::fourByFive;
    case EditorCropAspect::fiveBySeven: return EditorCropAspect::sevenByFive;
    case EditorCropAspect::sevenByFive: return EditorCropAspect::fiveBySeven;
    case EditorCropAspect::twoByThree: return EditorCropAspect::threeByTwo;
    case EditorCropAspect::threeByTwo: return EditorCropAspect::twoByThree;
    case EditorCropAspect::sixteenByNine: return EditorCropAspect::nineBySixteen;
    case EditorCropAspect::nineBySixteen: return EditorCropAspect::sixteenByNine;
    }
    return std::nullopt;
}

int normalizedDegrees(int64_t rotation)
{
    const int64_t remainder = rotation % 360;
    return static_cast<int>(remainder < 0 ? remainder + 360 : remainder);
}

std::optional<EditorDisplayTransform> displayTransform(const NegativeConversionRecipe& recipe, int proxyWidth, int proxyHeight)
{
    if (proxyWidth <= 0 || proxyHeight <= 0)
        return std::nullopt;
    EditorDisplayTransform transform;
    transform.degrees = normalizedDegrees(recipe.rotationDegrees);
    const bool turned = transform.degrees == 90 || transform.degrees == 270;
    transform.turnedSize = turned ? SizeD{double(proxyHeight), double(proxyWidth)} : SizeD{double(proxyWidth), double(proxyHeight)};
    transform.straighten = CropGeometry::clampedStraightenDegrees(recipe.straightenDegrees);
    RectD crop{0, 0, 1, 1};
    if (recipe.cropRect)
        if (std::optional<RectD> valid = CropGeometry::validatedCropRect(recipe.cropRect->rect()))
            crop = CropGeometry::rotatedRect(*valid, transform.degrees);
    if (transform.straighten != 0) {
        crop = CropGeometry::straightenedCropRect(crop, transform.straighten, transform.turnedSize);
        transform.boundingSize = CropGeometry::straightenedCanvasSize(transform.turnedSize, transform.straighten);
    } else {
        transform.boundingSize = transform.turnedSize;
    }
    transform.crop = crop;
    return transform;
}

std::optional<PointD> sourceUnitPoint(const std::optional<EditorDisplayTransform>& transform, PointD display)
{
    if (!transform)
        return std::nullopt;
    PointD point{transform->crop.x + display.x * transform->crop.width, transform->crop.y + display.y * transform->crop.height};
    if (transform->straighten != 0)
        point = CropGeometry::straightenedPoint(point, transform->straighten, transform->turnedSize);
    return CropGeometry::unrotatedPoint(point, transform->degrees);
}

std::optional<PointD> displayUnitPoint(const std::optional<EditorDisplayTransform>& transform, PointD source)
{
    if (!transform)
        return std::nullopt;
    PointD point = CropGeometry::rotatedPoint(source, transform->degrees);
    if (transform->straighten != 0)
        point = CropGeometry::unstraightenedPoint(point, transform->straighten, transform->turnedSize);
    if (transform->crop.width <= 0 || transform->crop.height <= 0)
        return std::nullopt;
    return PointD{(point.x - transform->crop.x) / transform->crop.width, (point.y - transform->crop.y) / transform->crop.height};
}

namespace {

// The bounding box of the four corners of `rect` mapped by `map`; none when one does not map.
template <typename Map>
std::optional<RectD> mappedBoundingBox(RectD rect, Map map)
{
    const RectD r = rect.standardized();
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool first = true;
    for (const PointD corner : {PointD{r.minX(), r.minY()}, PointD{r.maxX(), r.minY()}, PointD{r.minX(), r.maxY()},
                                PointD{r.maxX(), r.maxY()}}) {
        const std::optional<PointD> mapped = map(corner);
        if (!mapped)
            return std::nullopt;
        minX = first ? mapped->x : std::min(minX, mapped->x);
        minY = first ? mapped->y : std::min(minY, mapped->y);
        maxX = first ? mapped->x : std::max(maxX, mapped->x);
        maxY = first ? mapped->y : std::max(maxY, mapped->y);
        first = false;
    }
    return RectD{minX, minY, maxX - minX, maxY - minY};
}

}  // namespace

std::optional<RectD> sourceUnitRect(const std::optional<EditorDisplayTransform>& transform, RectD display)
{
    const std::optional<RectD> box = mappedBoundingBox(display, [&](PointD p) { return sourceUnitPoint(transform, p); });
    if (!box || !(box->width > 0) || !(box->height > 0))
        return std::nullopt;
    return box;
}

std::optional<RectD> displayUnitRect(const std::optional<EditorDisplayTransform>& transform, RectD source)
{
    const std::optional<RectD> box = mappedBoundingBox(source, [&](PointD p) { return displayUnitPoint(transform, p); });
    if (!box)
        return std::nullopt;
    const std::optional<RectD> visible = box->intersection(RectD{0, 0, 1, 1});
    if (!visible || !(visible->width > 0) || !(visible->height > 0))
        return std::nullopt;
    return visible;
}

QUuid toQUuid(const editing::Uuid& id)
{
    const std::array<uint8_t, 16>& bytes = id.bytes();
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

editing::Uuid fromQUuid(const QUuid& id)
{
    const QByteArray raw = id.toRfc4122();
    std::array<uint8_t, 16> bytes{};
    std::copy_n(reinterpret_cast<const uint8_t*>(raw.constData()), std::min<qsizetype>(raw.size(), 16), bytes.begin());
    return editing::Uuid(bytes);
}

std::optional<SizeD> displayedOutputSize(const NegativeConversionRecipe& previewRecipe, int64_t fullWidth, int64_t fullHeight)
{
    if (fullWidth < 1 || fullHeight < 1)
        return std::nullopt;
    const int degrees = normalizedDegrees(previewRecipe.rotationDegrees);
    const SizeD turned = (degrees == 90 || degrees == 270) ? SizeD{double(fullHeight), double(fullWidth)}
                                                           : SizeD{double(fullWidth), double(fullHeight)};
    std::optional<RectD> crop;
    if (previewRecipe.cropRect)
        crop = CropGeometry::validatedCropRect(previewRecipe.cropRect->rect());
    const double angle = CropGeometry::clampedStraightenDegrees(previewRecipe.straightenDegrees);
    SizeD box = turned;
    if (angle != 0) {  // the straightened box in whole pixels (std::round: halves away from zero)
        const SizeD straightened = CropGeometry::straightenedCanvasSize(turned, angle);
        box = {std::round(straightened.width), std::round(straightened.height)};
    }
    const std::optional<RectD> effective = CropGeometry::effectiveCropRect(crop, degrees, angle, turned);
    if (!effective)
        return box;
    const RectD r = effective->standardized();
    const RectD outward = RectD{r.x * box.width, r.y * box.height, r.width * box.width, r.height * box.height}.integral();
    if (const std::optional<RectD> pixels = outward.intersection({0, 0, box.width, box.height}))
        if (pixels->width >= 1 && pixels->height >= 1)
            return SizeD{pixels->width, pixels->height};
    return box;
}

HistogramData computeHistogram(const uint8_t* rgba, int width, int height, int bytesPerLine)
{
    return editing::HistogramService::histogram(rgba, width, height, bytesPerLine).value_or(HistogramData{});
}

NegativeConversionRecipe recipeForStoring(const NegativeConversionRecipe& recipe, const std::optional<std::string>& denoiseModelIdentifier,
                                          const std::optional<std::string>& sharpenModelIdentifier)
{
    NegativeConversionRecipe stamped = recipe;
    if (stamped.denoiseAmount > 0 && !stamped.denoiseModelVersion && denoiseModelIdentifier)
        stamped.denoiseModelVersion = *denoiseModelIdentifier + "-denoise-first-v1";
    if (stamped.sharpenAmount > 0 && !stamped.sharpenModelVersion && sharpenModelIdentifier)
        stamped.sharpenModelVersion = *sharpenModelIdentifier;
    return stamped;
}

bool recipeUsesPresence(const NegativeConversionRecipe& recipe)
{
    if (recipe.texture != 0 || recipe.clarity != 0)
        return true;
    return std::any_of(recipe.maskLayers.begin(), recipe.maskLayers.end(),
                       [](const auto& layer) { return layer.texture != 0 || layer.clarity != 0; });
}

bool recipeUsesDehaze(const NegativeConversionRecipe& recipe)
{
    if (recipe.dehaze != 0)
        return true;
    return std::any_of(recipe.maskLayers.begin(), recipe.maskLayers.end(), [](const auto& layer) { return layer.dehaze != 0; });
}

bool hasSameTone(const NegativeConversionRecipe& a, const NegativeConversionRecipe& b)
{
    return a.exposure == b.exposure && a.blackPoint == b.blackPoint && a.whitePoint == b.whitePoint && a.midpoint == b.midpoint &&
           a.shadows == b.shadows && a.darks == b.darks && a.lights == b.lights && a.highlights == b.highlights &&
           a.contrast == b.contrast && a.toneCurve == b.toneCurve;
}

bool hasSameColor(const NegativeConversionRecipe& a, const NegativeConversionRecipe& b)
{
    return a.temperature == b.temperature && a.tint == b.tint && a.redBalance == b.redBalance && a.greenBalance == b.greenBalance &&
           a.blueBalance == b.blueBalance;
}

const char* rawValue(EditorCompareMode mode)
{
    switch (mode) {
    case EditorCompareMode::original: return "Original";
    case EditorCompareMode::edited: return "Edited";
    case EditorCompareMode::split: return "Split";
    }
    return "Edited";
}

const char* rawValue(EditorZoomMode mode)
{
    return mode == EditorZoomMode::actual ? "1:1" : "Fit";
}

std::optional<EditorCompareMode> compareModeFromRawValue(std::string_view raw)
{
    for (EditorCompareMode mode : kEditorCompareModes)
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

std::optional<EditorZoomMode> zoomModeFromRawValue(std::string_view raw)
{
    for (EditorZoomMode mode : kEditorZoomModes)
        if (raw == rawValue(mode))
            return mode;
    return std::nullopt;
}

const char* cropAspectLabel(EditorCropAspect aspect)
{
    switch (aspect) {
    case EditorCropAspect::free: return "Free";
    case EditorCropAspect::original: return "Original";
    case EditorCropAspect::square: return "1 : 1";
    case EditorCropAspect::fourByFive: return "4 : 5";
    case EditorCropAspect::fiveBySeven: return "5 : 7";
    case EditorCropAspect::twoByThree: return "2 : 3";
    case EditorCropAspect::sixteenByNine: return "16 : 9";
    case EditorCropAspect::fiveByFour: return "5 : 4";
    case EditorCropAspect::sevenByFive: return "7 : 5";
    case EditorCropAspect::threeByTwo: return "3 : 2";
    case EditorCropAspect::nineBySixteen: return "9 : 16";
    }
    return "Free";
}

std::optional<double> cropAspectRatio(EditorCropAspect aspect, double imageWidth, double imageHeight)
{
    switch (aspect) {
    case EditorCropAspect::free: return std::nullopt;
    case EditorCropAspect::original: return imageHeight > 0 ? std::optional(imageWidth / imageHeight) : std::nullopt;
    case EditorCropAspect::square: return 1.0;
    case EditorCropAspect::fourByFive: return 0.8;
    case EditorCropAspect::fiveBySeven: return 5.0 / 7.0;
    case EditorCropAspect::twoByThree: return 2.0 / 3.0;
    case EditorCropAspect::sixteenByNine: return 16.0 / 9.0;
    case EditorCropAspect::fiveByFour: return 1.25;
    case EditorCropAspect::sevenByFive: return 1.4;
    case EditorCropAspect::threeByTwo: return 1.5;
    case EditorCropAspect::nineBySixteen: return 0.5625;
    }
    return std::nullopt;
}

}  // namespace ovelmere
