/*
 * Bakes an ordered list of heal spots into a 16-bit image. The list is first split into runs by
 * engine tag; a model run is then cut into square tiles, and each tile is resampled to 512 x 512,
 * inpainted and blended back through a feathered mask. Clone-healed spots can instead be shifted
 * to the level of their surroundings. The image is changed in place, so order matters: a later
 * tile or spot reads what earlier ones wrote. The dirty rectangles and the reach test repeat the
 * same geometry without touching pixels and must stay in step with the baking code.
 */
#include "EditingCore/ModelPasses/HealRuns.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

namespace ovelmere::editing {

namespace {

constexpr int kPatch = 512;
constexpr std::size_t kPatchPlane = std::size_t(kPatch) * kPatch;

bool endsWith(const std::string& text, const char* suffix)
{
    const std::string_view tail(suffix);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A radius of 0.001 in a 1000 pixel wide image gives 1 pixel and is raised to 1.5. A NaN radius
// passes through std::max unchanged, so callers test for finite values themselves.
double pixelRadius(const HealSpot& spot, int64_t width) { return std::max(spot.radius * double(width), 1.5); }

// Rounds halves away from zero after clamping. The value must be a number, since the clamp lets
// NaN through.
std::uint16_t toWord(double value) { return std::uint16_t(std::lround(std::clamp(value, 0.0, 65535.0))); }

// Turns the collected spots into one placed square. The square is centred on the bounding box of
// the spot centres, while its size also counts their radii. `placed` is false when size or centre
// is not finite, for example when no spot has a usable position.
HealTileGroup closedGroup(std::vector<HealSpot> spots, int64_t width, int64_t height, const HealWindowGeometry& geometry,
                          bool& placed)
{
    const double need = healWindowSide(spots, width, height, geometry.marginMultiplier);
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const HealSpot& spot : spots) {
        minX = std::min(minX, spot.x * double(width));
        maxX = std::max(maxX, spot.x * double(width));
        minY = std::min(minY, spot.y * double(height));
        maxY = std::max(maxY, spot.y * double(height));
    }
    const double centreX = (minX + maxX) / 2;
    const double centreY = (minY + maxY) / 2;
    placed = std::isfinite(need) && std::isfinite(centreX) && std::isfinite(centreY);
    if (!placed)
        return {};
    // The ceiling applies before the side becomes an integer: only a corrupt radius asks for a
    // side past the integer range, and it gets the ceiling too.
    double wanted = need <= 512 ? 512 : std::ceil(need);
    // A need of 300 becomes 512 and 700.2 becomes 701; with a ceiling of 2048, a need of 3000
    // becomes 2048.
    if (geometry.cropCeiling)
        wanted = std::min(wanted, double(*geometry.cropCeiling));
    // 9.0e18 lies just below the largest int64_t, so the conversion stays defined even without a
    // ceiling.
    const int64_t side = int64_t(std::min(wanted, 9.0e18));
    // The crop is a square inside the image, so the shorter image side limits it too.
    const int64_t cropSide = std::min({side, width, height});
    // Take a 3000 x 1000 image, a side of 1400 and a centre at x = 1500. The crop side is 1000;
    // the bounded choice starts it at 1000, centred on the spots, the other at 1500 - 700 = 800.
    const double originSide = double(geometry.originUsesImageBoundedSide ? cropSide : side);
    const auto origin = [&](double centre, int64_t length) {
        // The origin is at least 0 and origin plus crop side never passes the image edge, which
        // the cv::Rect in inpaintTile relies on.
        return std::min(std::max<int64_t>(length - int64_t(originSide), 0), std::max<int64_t>(std::llround(centre - originSide / 2), 0));
    };
    return {std::move(spots), origin(centreX, width), origin(centreY, height), cropSide};
}

// The feathered spot mask of one tile as bytes: 1 out to r + 2, falling to 0 at r + 6.
std::vector<std::uint8_t> featherMask(const std::vector<HealSpot>& spots, const HealTileGroup& tile, int64_t width,
                                      int64_t height, double scale)
{
    std::vector<std::uint8_t> mask(kPatchPlane, 0);
    for (const HealSpot& spot : spots) {
        const double cx = scale * (spot.x * double(width) - double(tile.cropX));
        const double cy = scale * (spot.y * double(height) - double(tile.cropY));
        // The radius is scaled to patch pixels but the 2 and 6 added below are not: at scale 0.5
        // the 4 pixel falloff covers 8 image pixels.
        const double r = scale * pixelRadius(spot, width);
        // A placed group can still hold a spot with a NaN position, because the min and max calls
        // that measure the group pass over NaN. Such a spot adds nothing to the mask.
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r))
            continue;
        const int first = std::max(0, int(std::floor(cy - r - 6)));
        const int last = std::min(kPatch - 1, int(std::ceil(cy + r + 6)));
        const int left = std::max(0, int(std::floor(cx - r - 6)));
        const int right = std::min(kPatch - 1, int(std::ceil(cx + r + 6)));
        for (int row = first; row <= last; ++row)
            for (int column = left; column <= right; ++column) {
                const double d = std::hypot(column + 0.5 - cx, row + 0.5 - cy);
                // With r = 10, a pixel centre at distance 14 gets (16 - 14) / 4 = 0.5, stored as
                // 128.
                const double value = d <= r + 2 ? 1.0 : d >= r + 6 ? 0.0 : (r + 6 - d) / 4;
                std::uint8_t& byte = mask[std::size_t(row) * kPatch + std::size_t(column)];
                // Overlapping spots keep the stronger value, so their order does not matter and a
                // falloff never weakens a neighbour's core.
                byte = std::max(byte, std::uint8_t(std::lround(value * 255)));
            }
    }
    return mask;
}

void inpaintTile(Raster16& image, const HealTileGroup& tile, HealMaskBehavior behavior, const TileInpainter& inpainter,
                 const PositiveDomainLUTs* positiveDomain)
{
    const int64_t width = image.width;
    const int64_t height = image.height;
    const int side = int(tile.cropSide);
    const double scale = double(kPatch) / double(side);
    // Both Mats are views on the image's own memory, so writing to `crop` at the end changes the
    // image directly.
    cv::Mat whole(image.height, image.width, CV_16UC4, image.pixels.data());
    cv::Mat crop = whole(cv::Rect(int(tile.cropX), int(tile.cropY), side, side));
    cv::Mat patch;
    // Area averaging avoids aliasing when shrinking; cubic is used to enlarge a crop smaller than
    // the patch, as in an image under 512 on one side.
    if (side == kPatch)
        patch = crop.clone();
    else
        cv::resize(crop, patch, cv::Size(kPatch, kPatch), 0, 0, side > kPatch ? cv::INTER_AREA : cv::INTER_CUBIC);

    // The model takes planar data: all red values, then green, then blue, scaled to 0..1. Alpha is
    // not passed on.
    std::vector<float> planes(3 * kPatchPlane);
    const float unit = 1.0f / 65535.0f;
    for (int row = 0; row < kPatch; ++row) {
        const auto* pixels = patch.ptr<cv::Vec4w>(row);
        for (int column = 0; column < kPatch; ++column)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t value = positiveDomain ? positiveDomain->forward[std::size_t(c)][pixels[column][c]] : pixels[column][c];
                planes[std::size_t(c) * kPatchPlane + std::size_t(row) * kPatch + std::size_t(column)] = float(value) * unit;
            }
    }
    const std::vector<std::uint8_t> feather = featherMask(tile.spots, tile, width, height, scale);
    std::vector<float> modelMask(kPatchPlane);
    // The full-feather mask reaches 8 pixels past the radius, beyond the blend's 6, so all blended
    // pixels lie in the filled area. The legacy mask stops near r + 2, where the feather byte
    // falls below 250, so the outer falloff blends in model output from outside the fill.
    if (behavior == HealMaskBehavior::fullFeather)
        modelMask = fullFeatherModelMask(tile.spots, tile.cropX, tile.cropY, width, height, scale);
    else
        for (std::size_t i = 0; i < kPatchPlane; ++i)
            modelMask[i] = feather[i] >= 250 ? 1.0f : 0.0f;
    // The result is indexed exactly like `planes`, so it must hold as many values.
    const std::vector<float> output = inpainter.inpaint(planes, modelMask);

    cv::Mat painted(kPatch, kPatch, CV_16UC4);
    for (int row = 0; row < kPatch; ++row) {
        const auto* input = patch.ptr<cv::Vec4w>(row);
        auto* pixels = painted.ptr<cv::Vec4w>(row);
        for (int column = 0; column < kPatch; ++column) {
            const std::size_t at = std::size_t(row) * kPatch + std::size_t(column);
            const double alpha = feather[at] / 255.0;
            for (int c = 0; c < 3; ++c) {
                const float v = output[std::size_t(c) * kPatchPlane + at];
                if (!positiveDomain) {
                    // A value the model did not answer with a number keeps the input's.
                    const double painted = std::isfinite(v) ? double(v) * 65535.0 : double(input[column][c]);
                    pixels[column][c] = toWord(painted * alpha);
                    continue;
                }
                // Only the model's change, measured through the inverse table, moves the input.
                const std::vector<std::uint16_t>& forward = positiveDomain->forward[std::size_t(c)];
                const std::vector<std::uint16_t>& inverse = positiveDomain->inverse[std::size_t(c)];
                const std::uint16_t original = input[column][c], before = forward[original];
                const std::uint16_t after = !std::isfinite(v) ? before : v <= 0 ? 0 : toWord(double(std::min(v, 1.0f)) * 65535.0);
                // Subtracting inverse[before] instead of `original` cancels the tables' round-trip
                // error. If original is 1000, inverse[before] 1002 and inverse[after] 1102, the
                // pixel moves to 1100; if the model changes nothing it stays exactly 1000.
                const double moved = std::clamp(double(original) + double(inverse[after]) - double(inverse[before]), 0.0, 65535.0);
                pixels[column][c] = toWord(alpha * moved);
            }
            // The feather itself goes into the alpha channel, so it is resampled together with the
            // colours it weights.
            pixels[column][3] = toWord(alpha * 65535.0);
        }
    }
    // Only the premultiplied patch is scaled back, so pixels well away from the spots keep their
    // own detail rather than a resampled copy.
    if (side != kPatch) {
        cv::Mat scaled;
        cv::resize(painted, scaled, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
        painted = scaled;
    }
    // Source over: the painted patch is premultiplied by its feather.
    for (int row = 0; row < side; ++row) {
        const auto* over = painted.ptr<cv::Vec4w>(row);
        auto* under = crop.ptr<cv::Vec4w>(row);
        for (int column = 0; column < side; ++column) {
            const double keep = 1.0 - over[column][3] / 65535.0;
            // Fully uncovered pixels are skipped and stay bit for bit the same.
            if (keep >= 1.0)
                continue;
            // Alpha is blended by the same formula, so an opaque pixel stays opaque: 32768 + 65535
            // x (1 - 32768 / 65535) = 65535.
            for (int c = 0; c < 4; ++c)
                under[column][c] = toWord(double(over[column][c]) + double(under[column][c]) * keep);
        }
    }
}

}  // namespace

HealRunPath healRunPath(const HealSpot& spot, bool modelAvailable, HealTagSet tags)
{
    if (!spot.engine)
        return HealRunPath::clone;
    // This branch returns in every case, so the donor and wide endings are never compared here. An
    // identifier ending in "-heal-full-feather-v3" gives mlLegacy for the engine's tags but
    // mlFullFeatherWideContext for the editor's.
    if (tags == HealTagSet::engine) {
        if (!modelAvailable)
            return HealRunPath::clone;
        return endsWith(*spot.engine, kFullFeatherSuffix) ? HealRunPath::mlFullFeather : HealRunPath::mlLegacy;
    }
    // Tested before model availability, because this path must not fall back to the clone heal
    // when no model can run.
    if (endsWith(*spot.engine, kDonorLevelSuffix))
        return HealRunPath::donorLevelMatch;
    if (!modelAvailable)
        return HealRunPath::clone;
    if (endsWith(*spot.engine, kFullFeatherWideSuffix))
        return HealRunPath::mlFullFeatherWideContext;
    if (endsWith(*spot.engine, kFullFeatherSuffix))
        return HealRunPath::mlFullFeather;
    return HealRunPath::mlLegacy;
}

std::vector<HealRun> healRuns(const std::vector<HealSpot>& spots, bool modelAvailable, HealTagSet tags)
{
    std::vector<HealRun> runs;
    for (const HealSpot& spot : spots) {
        const HealRunPath path = healRunPath(spot, modelAvailable, tags);
        // Only neighbours are joined: clone, clone, legacy, clone gives three runs. Merging the
        // outer clones would change the order in which spots are baked.
        if (runs.empty() || runs.back().path != path)
            runs.push_back({path, {}});
        runs.back().spots.push_back(spot);
    }
    return runs;
}

double healWindowSide(const std::vector<HealSpot>& spots, int64_t width, int64_t height, double marginMultiplier)
{
    // Minus infinity is not finite, so closedGroup would refuse to place an empty group.
    if (spots.empty())
        return -std::numeric_limits<double>::infinity();
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    // The margin is at least 96 pixels and otherwise follows the largest spot. At multiplier 1.5,
    // one spot of radius 10 needs 2 x 96 + 20 = 212, and one of radius 100 needs 2 x 150 + 200 =
    // 500.
    double margin = 96;
    for (const HealSpot& spot : spots) {
        const double r = pixelRadius(spot, width);
        const double cx = spot.x * double(width);
        const double cy = spot.y * double(height);
        minX = std::min(minX, cx - r);
        maxX = std::max(maxX, cx + r);
        minY = std::min(minY, cy - r);
        maxY = std::max(maxY, cy + r);
        margin = std::max(margin, marginMultiplier * r);
    }
    return 2 * margin + std::max(maxX - minX, maxY - minY);
}

std::vector<HealTileGroup> healTileGroups(const std::vector<HealSpot>& spots, int64_t width, int64_t height,
                                          const HealWindowGeometry& geometry)
{
    std::vector<HealTileGroup> groups;
    std::vector<HealSpot> open;
    int64_t previousStroke = 0;
    const auto close = [&] {
        bool placed = false;
        HealTileGroup group = closedGroup(std::move(open), width, height, geometry, placed);
        if (placed)
            groups.push_back(std::move(group));
        // After the move the vector's content is unspecified, so it is cleared before it collects
        // the next group.
        open.clear();
    };
    for (const HealSpot& spot : spots) {
        if (!open.empty() && spot.stroke != previousStroke)
            close();
        if (!open.empty()) {
            std::vector<HealSpot> candidate = open;
            candidate.push_back(spot);
            // Two spots of radius 10 whose centres are 300 pixels apart need 192 + 320 = 512 and
            // share a tile; at 301 they split. A single spot needing more than 512 is still
            // accepted, and closedGroup enlarges its window.
            if (healWindowSide(candidate, width, height, geometry.marginMultiplier) > 512)
                close();
        }
        open.push_back(spot);
        previousStroke = spot.stroke;
    }
    if (!open.empty())
        close();
    return groups;
}

std::vector<float> fullFeatherModelMask(const std::vector<HealSpot>& spots, int64_t cropX, int64_t cropY, int64_t width,
                                        int64_t height, double scale)
{
    std::vector<float> mask(kPatchPlane, 0.0f);
    for (const HealSpot& spot : spots) {
        const double cx = scale * (spot.x * double(width) - double(cropX));
        const double cy = scale * (spot.y * double(height) - double(cropY));
        const double reach = scale * pixelRadius(spot, width) + 8;
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(reach))
            continue;
        // The half pixel accounts for sampling at pixel centres. For cx = 100 and reach = 18 the
        // columns run from 81 to 118, and the distance test below drops those outside the disk.
        const int left = int(std::max(std::floor(cx - reach - 0.5), 0.0));
        const int right = int(std::min(std::ceil(cx + reach - 0.5), 511.0));
        const int top = int(std::max(std::floor(cy - reach - 0.5), 0.0));
        const int bottom = int(std::min(std::ceil(cy + reach - 0.5), 511.0));
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column) {
                const double dx = column + 0.5 - cx;
                const double dy = row + 0.5 - cy;
                if (dx * dx + dy * dy <= reach * reach)
                    mask[std::size_t(row) * kPatch + std::size_t(column)] = 1.0f;
            }
    }
    return mask;
}

void compositeHealModelRun(Raster16& image, const std::vector<HealSpot>& spots, HealMaskBehavior behavior,
                           const HealWindowGeometry& geometry, const TileInpainter& inpainter, const PositiveDomainLUTs* positiveDomain)
{
    const auto complete = [](const SharpenDomain::LUTSet& tables) {
        // The tables are indexed with any 16-bit value, so each needs all 65536 entries.
        return std::all_of(tables.begin(), tables.end(), [](const auto& table) { return table.size() == 65536; });
    };
    // Checked before the first tile, so this error leaves the image untouched.
    if (image.width < 1 || image.height < 1 || (positiveDomain && (!complete(positiveDomain->forward) || !complete(positiveDomain->inverse))))
        throw ModelPassError(ModelPassErrorKind::contextCreationFailed, "Heal compositing context could not be created");
    for (const HealTileGroup& tile : healTileGroups(spots, image.width, image.height, geometry))
        inpaintTile(image, tile, behavior, inpainter, positiveDomain);
}

bool donorReachTouchesImage(const std::vector<HealSpot>& spots, int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return false;
    for (const HealSpot& spot : spots) {
        const double cx = spot.x * double(width);
        const double cy = spot.y * double(height);
        const double r = pixelRadius(spot, width);
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r))
            continue;
        // Must equal the outer ring radius `f` in matchDonorLevels. For r = 10 it is 22 + 24 = 46,
        // for r = 100 it is 155 + 90 = 245. A true result is no promise of a change, as the level
        // match can still skip the spot for too few pixels.
        const double f = std::max(1.55 * r, r + 12) + std::max(0.9 * r, 24.0);
        if (std::ceil(cx + f) >= 0 && std::floor(cx - f) <= double(width - 1) && std::ceil(cy + f) >= 0 &&
            std::floor(cy - f) <= double(height - 1))
            return true;
    }
    return false;
}

// Compares the mean of each spot's core with the mean of a ring around it, then adds the
// difference to the spot, fading outwards. Spots are handled in order, so a later one measures
// pixels that earlier ones have already shifted.
void matchDonorLevels(Raster16& image, const std::vector<HealSpot>& spots)
{
    const int64_t width = image.width;
    const int64_t height = image.height;
    for (const HealSpot& spot : spots) {
        const double cx = spot.x * double(width);
        const double cy = spot.y * double(height);
        const double r = pixelRadius(spot, width);
        if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r))
            continue;
        // The ring starts at 1.55 r or further, outside the 1.5 r that the shift reaches, so a
        // spot's correction never alters its own reference.
        const double e = std::max(1.55 * r, r + 12);
        const double f = e + std::max(0.9 * r, 24.0);
        const double v = 1.5 * r;
        // Clips a square around the centre to the image and returns false when nothing is left.
        const auto window = [&](double reach, int64_t& x0, int64_t& x1, int64_t& y0, int64_t& y1) {
            y0 = std::max<int64_t>(int64_t(std::floor(cy - reach)), 0);
            y1 = std::min<int64_t>(int64_t(std::ceil(cy + reach)), height - 1);
            x0 = std::max<int64_t>(int64_t(std::floor(cx - reach)), 0);
            x1 = std::min<int64_t>(int64_t(std::ceil(cx + reach)), width - 1);
            return x0 <= x1 && y0 <= y1;
        };
        int64_t x0, x1, y0, y1;
        if (!window(f, x0, x1, y0, y1))
            continue;
        double core[3] = {0, 0, 0}, ring[3] = {0, 0, 0};
        int64_t coreCount = 0, ringCount = 0;
        for (int64_t j = y0; j <= y1; ++j)
            for (int64_t i = x0; i <= x1; ++i) {
                const double d2 = (i + 0.5 - cx) * (i + 0.5 - cx) + (j + 0.5 - cy) * (j + 0.5 - cy);
                const std::uint16_t* p = image.pixel(int(i), int(j));
                if (d2 <= r * r) {
                    for (int c = 0; c < 3; ++c)
                        core[c] += p[c];
                    ++coreCount;
                } else if (e * e <= d2 && d2 <= f * f) {
                    for (int c = 0; c < 3; ++c)
                        ring[c] += p[c];
                    ++ringCount;
                }
            }
        // A spot whose core misses the image, or whose ring has fewer than 64 pixels inside it, is
        // left alone; this also prevents a division by zero.
        if (coreCount < 1 || ringCount < 64)
            continue;
        double delta[3];
        // The shift is limited to a tenth of the 16-bit range. A ring mean of 30000 over a core
        // mean of 28000 gives +2000, while a gap of 9000 gives 6553.5.
        for (int c = 0; c < 3; ++c)
            delta[c] = std::clamp(ring[c] / double(ringCount) - core[c] / double(coreCount), -6553.5, 6553.5);
        if (delta[0] == 0 && delta[1] == 0 && delta[2] == 0)
            continue;
        if (!window(v, x0, x1, y0, y1))
            continue;
        for (int64_t j = y0; j <= y1; ++j)
            for (int64_t i = x0; i <= x1; ++i) {
                const double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
                if (d >= v)
                    continue;
                // Full strength inside r, then linear to 0 at 1.5 r: with r = 10 and d = 12.5 the
                // weight is 0.5, so a delta of 2000 adds 1000.
                const double weight = d <= r ? 1.0 : (v - d) / std::max(v - r, 1e-9);
                std::uint16_t* p = image.pixel(int(i), int(j));
                for (int c = 0; c < 3; ++c)
                    p[c] = toWord(std::round(weight * delta[c] + double(p[c])));
            }
    }
}

std::vector<RectD> healDirtyRects(const std::vector<HealSpot>& spots, int64_t width, int64_t height,
                                  const HealWindowGeometry& wideContext, HealTagSet tags)
{
    std::vector<RectD> rects;
    if (spots.empty() || width < 1 || height < 1)
        return rects;
    // Model availability is taken from the image size alone; in a smaller image model-tagged spots
    // are reported as clones.
    for (const HealRun& run : healRuns(spots, width >= 512 && height >= 512, tags)) {
        if (run.path == HealRunPath::clone || run.path == HealRunPath::donorLevelMatch) {
            for (const HealSpot& spot : run.spots) {
                // Covers the 1.5 r that matchDonorLevels can change plus 2 pixels: 17 for r = 10.
                const double reach = 1.5 * pixelRadius(spot, width) + 2;
                const double minX = std::max(std::floor(spot.x * double(width) - reach), 0.0);
                const double maxX = std::min(std::ceil(spot.x * double(width) + reach), double(width));
                const double minY = std::max(std::floor(spot.y * double(height) - reach), 0.0);
                const double maxY = std::min(std::ceil(spot.y * double(height) + reach), double(height));
                // Drops spots wholly outside the image, and also NaN ones, for which the
                // comparison is false.
                if (maxX - minX > 0 && maxY - minY > 0)
                    rects.push_back({minX, minY, maxX - minX, maxY - minY});
            }
            continue;
        }
        const HealWindowGeometry geometry =
            run.path == HealRunPath::mlFullFeatherWideContext ? wideContext : HealWindowGeometry::standard();
        // The tiles match the baked ones only if the run is composited with this same geometry.
        // The whole crop is reported although the feather limits the change to the area around the
        // spots.
        for (const HealTileGroup& tile : healTileGroups(run.spots, width, height, geometry))
            rects.push_back({double(tile.cropX), double(tile.cropY), double(tile.cropSide), double(tile.cropSide)});
    }
    return rects;
}

std::optional<std::vector<HealSpot>> healChangedTail(const std::vector<HealSpot>& from, const std::vector<HealSpot>& to)
{
    const std::size_t shared = std::min(from.size(), to.size());
    // Any difference within the common length, such as an edited or reordered spot, rules out a
    // plain append or removal.
    if (!std::equal(from.begin(), from.begin() + std::ptrdiff_t(shared), to.begin()))
        return std::nullopt;
    const std::vector<HealSpot>& longer = from.size() > to.size() ? from : to;
    // From [a, b] to [a, b, c] and back both give [c], so the caller must compare the sizes to
    // know the direction.
    return std::vector<HealSpot>(longer.begin() + std::ptrdiff_t(shared), longer.end());
}

}  // namespace ovelmere::editing
