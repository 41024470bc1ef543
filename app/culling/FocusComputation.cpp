#include "app/culling/FocusComputation.h"

#include <algorithm>
#include <cmath>

#include "EditingCore/Analysis/FocusPixelMath.h"
#include "app/thumbnails/cache/ThumbnailCacheBuilder.h"

namespace ovelmere::FocusMeasure {

namespace {

// A 16-bit or float image as 8-bit RGBA.
platform::RasterImage convertedToRgba8(const platform::RasterImage& image)
{
    platform::RasterImage out = platform::RasterImage::make(image.width, image.height, platform::PixelType::uint8);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint8_t* target = out.pixel<uint8_t>(x, y);
            for (int c = 0; c < platform::RasterImage::channels; ++c) {
                double value = 0;
                if (image.pixelType == platform::PixelType::uint16)
                    value = image.pixel<uint16_t>(x, y)[c] / 65535.0;
                else
                    value = image.pixel<float>(x, y)[c];
                target[c] = uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
            }
        }
    return out;
}

// The 8-bit form of `image`: the image itself when it is 8-bit (no copy), else `converted`.
const platform::RasterImage& asRgba8(const platform::RasterImage& image, std::optional<platform::RasterImage>& converted)
{
    if (image.pixelType == platform::PixelType::uint8)
        return image;
    converted = convertedToRgba8(image);
    return *converted;
}

}  // namespace

std::optional<platform::RasterImage> loadThumbnailImage(const std::string& filePath)
{
    auto image = ThumbnailCacheBuilder::loadCachedThumbnail(filePath);
    if (!image || image->empty())
        return std::nullopt;
    if (image->pixelType != platform::PixelType::uint8)
        return convertedToRgba8(*image);
    return image;
}

std::optional<GreyRaster> greyRaster(const platform::RasterImage& source)
{
    if (source.width < 3 || source.height < 3 || source.empty())
        return std::nullopt;
    std::optional<platform::RasterImage> converted;
    const platform::RasterImage& image = asRgba8(source, converted);
    GreyRaster raster{image.width, image.height, std::vector<uint8_t>(size_t(image.width) * size_t(image.height))};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel<uint8_t>(x, y);
            // Integer Rec. 601 weights in thousandths; alpha composes over black.
            const uint32_t luma1000 = 299U * p[0] + 587U * p[1] + 114U * p[2];
            raster.pixels[size_t(y) * size_t(image.width) + size_t(x)] =
                uint8_t((uint64_t(luma1000) * p[3] + 127500U) / 255000U);
        }
    }
    return raster;
}

std::optional<FocusComputation> computeFocus(const platform::RasterImage& thumbnail,
                                             platform::VisionRequestHandler& vision)
{
    auto raster = greyRaster(thumbnail);
    if (!raster)
        return std::nullopt;
    std::optional<platform::RasterImage> converted;
    const platform::RasterImage& rgba = asRgba8(thumbnail, converted);
    const platform::RgbImageView view{rgba.bytes.data(), rgba.width, rgba.height, rgba.rowBytes(), 4};
    const VisionEnrichment enrichment = SubjectAnalysis::enrichWithVision(vision, view, *raster);
    const auto whole = editing::FocusPixelMath::laplacianVariance(raster->pixels, raster->width, raster->height);

    std::vector<std::string> keywords = enrichment.animal.keywords;
    keywords.insert(keywords.end(), enrichment.sceneKeywords.begin(), enrichment.sceneKeywords.end());

    const std::pair<const char*, std::optional<double>> subjects[] = {
        {"human_face", enrichment.face.score}, {"animal", enrichment.animal.score},
        {"animal_pose", enrichment.animalPoseScore}, {"foreground", enrichment.foregroundScore},
        {"saliency", enrichment.saliencyScore}, {"whole_image", whole},
    };
    FocusComputation computation;
    bool found = false;
    for (const auto& [basis, value] : subjects) {
        if (value) {
            computation.score = *value;
            computation.basis = basis;
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    computation.humanScore = enrichment.face.score;
    computation.animalScore = enrichment.animal.score;
    computation.foregroundScore = enrichment.foregroundScore;
    computation.saliencyScore = enrichment.saliencyScore;
    computation.animalPoseScore = enrichment.animalPoseScore;
    computation.wholeImageScore = whole;
    computation.faceCount = enrichment.face.count;
    computation.faceQualityBest = enrichment.face.qualityBest;
    computation.faceQualityAverage = enrichment.face.qualityAverage;
    computation.faceQualityMin = enrichment.face.qualityMin;
    computation.faceEyesOpenCount = enrichment.face.eyesOpenCount;
    computation.faceBlinkRiskCount = enrichment.face.blinkRiskCount;
    computation.autoKeywords = SubjectAnalysis::normalizedKeywords(keywords);
    computation.faceObservations = enrichment.face.observations;
    computation.visionAvailability = enrichment.availability;
    return computation;
}

std::optional<FocusComputation> computeFocus(const std::string& filePath, platform::VisionRequestHandler& vision)
{
    auto thumbnail = loadThumbnailImage(filePath);
    if (!thumbnail)
        return std::nullopt;
    return computeFocus(*thumbnail, vision);
}

FocusAnalysisDraft makeFocusAnalysisDraft(int64_t id, const std::string& algorithmVersion,
                                          const std::optional<FocusComputation>& computation)
{
    FocusAnalysisDraft draft;
    draft.id = id;
    draft.algorithmVersion = algorithmVersion;
    if (!computation) {
        draft.status = "unreadable";
        draft.faceCount = 0;
        return draft;
    }
    if (computation->visionAvailability.count > 0) {
        draft.status = "failed";
        draft.faceCount = 0;
        draft.visionUnavailableRequestCount = computation->visionAvailability.count;
        draft.visionErrorDescription = computation->visionAvailability.text;
        return draft;
    }
    draft.status = "complete";
    draft.focusScore = computation->score;
    draft.focusBasis = computation->basis;
    draft.focusHumanScore = computation->humanScore;
    draft.focusAnimalScore = computation->animalScore;
    draft.focusForegroundScore = computation->foregroundScore;
    draft.focusSaliencyScore = computation->saliencyScore;
    draft.focusAnimalPoseScore = computation->animalPoseScore;
    draft.focusWholeImageScore = computation->wholeImageScore;
    draft.faceCount = computation->faceCount;
    draft.faceQualityBest = computation->faceQualityBest;
    draft.faceQualityAverage = computation->faceQualityAverage;
    draft.faceQualityMin = computation->faceQualityMin;
    draft.faceEyesOpenCount = computation->faceEyesOpenCount;
    draft.faceBlinkRiskCount = computation->faceBlinkRiskCount;
    draft.autoKeywords = computation->autoKeywords;
    draft.faceObservations = computation->faceObservations;
    return draft;
}

}  // namespace ovelmere::FocusMeasure
