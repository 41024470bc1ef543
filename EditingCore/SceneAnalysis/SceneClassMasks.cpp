/*
 * Turns a finished analysis result into 8-bit grey masks for selected scene-class tokens. Tokens
 * are first resolved to class ids; water then reads the surface subtypes, while other kinds read
 * the resolved classes and leave out water-surface cells. Both paths end in makeMaskImage, which
 * checks the byte count against the grid.
 */
#include "EditingCore/SceneAnalysis/SceneClassMasks.h"

#include "EditingCore/SceneAnalysis/SceneClasses.h"

namespace ovelmere::editing {

namespace QXSceneAnalysis {

std::vector<uint8_t> classMask(const Result& result, const std::set<int32_t>& classIDs)
{
    std::vector<uint8_t> mask(result.resolvedClassIDs.size(), 0);
    if (classIDs.empty())
        return mask;
    for (size_t i = 0; i < mask.size(); ++i) {
        // A subtype list that is short or empty means no surface for the cells past its end. A
        // cell resolved as 192 with subtype 155 stays 0 here and belongs to the water mask.
        const bool surface = i < result.waterSurfaceSubtypes.size() && result.waterSurfaceSubtypes[i] != -1;
        if (!surface && classIDs.count(result.resolvedClassIDs[i]))
            mask[i] = 255;
    }
    return mask;
}

std::vector<uint8_t> waterSubtypeMask(const Result& result, const std::set<int32_t>& subtypes)
{
    std::vector<uint8_t> mask(result.waterSurfaceSubtypes.size(), 0);
    for (size_t i = 0; i < mask.size(); ++i) {
        const int32_t subtype = result.waterSurfaceSubtypes[i];
        if (subtype != -1 && subtypes.count(subtype))
            mask[i] = 255;
    }
    return mask;
}

GreyMaskImage makeMaskImage(std::vector<uint8_t> bytes, int64_t width, int64_t height)
{
    int64_t count = 0;
    if (width < 1 || height < 1 || __builtin_mul_overflow(width, height, &count) || count != int64_t(bytes.size()))
        throw QXSceneAnalysisError();
    return {width, height, std::move(bytes)};
}

}  // namespace QXSceneAnalysis

namespace QXSemanticMask {

GreyMaskImage mask(const std::vector<std::string>& tokens, MaskKind kind, const QXSceneAnalysis::Result& analysis)
{
    const std::set<int32_t> ids = classIDs(tokens, kind);
    std::vector<uint8_t> bytes;
    // No matching token gives a blank mask sized from the grid, even for water without subtypes;
    // an empty grid still throws below.
    if (ids.empty())
        bytes.assign(size_t(std::max<int64_t>(0, analysis.width) * std::max<int64_t>(0, analysis.height)), 0);
    else if (kind == MaskKind::water)
        bytes = QXSceneAnalysis::waterSubtypeMask(analysis, ids);
    else
        bytes = QXSceneAnalysis::classMask(analysis, ids);
    return QXSceneAnalysis::makeMaskImage(std::move(bytes), analysis.width, analysis.height);
}

}  // namespace QXSemanticMask

}  // namespace ovelmere::editing
