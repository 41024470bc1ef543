/*
 * Finds which of the instances detected now correspond to the ones a semantic mask was saved with.
 * resolveInstances checks the stored evidence, picks the candidate instances and passes them to
 * matchAmong. There each stored anchor is scored against each candidate, the best overall
 * one-to-one assignment is computed, and the result is accepted only if each pair is both strong
 * and clearly ahead of its rivals. Failures come back as a status rather than an exception or a
 * partial match. The functions share no state, and results are indices into the caller's instance
 * list.
 */
#include "EditingCore/ConversionModels/SemanticReplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovelmere::editing::SemanticReplay {

namespace {

double area(const StoredRect& rect)
{
    // Absolute values keep the area positive for rectangles stored with a negative width or
    // height: -0.2 by 0.5 gives 0.1.
    return std::abs(rect.width) * std::abs(rect.height);
}

double ratio(double a, double b)
{
    const double larger = std::max(a, b);
    // Avoids dividing by zero when neither value is positive. Otherwise the result compares sizes
    // regardless of argument order, so 2 and 4 give 0.5 either way.
    if (!(larger > 0))
        return 0;
    return std::min(a, b) / larger;
}

// The mask value at a normalised point, each coordinate truncated to a whole pixel and
// clamped to the bitmap; 0 for a bitmap whose bytes do not match its size.
uint8_t maskValue(const DetectedInstance& instance, const MaskBrushPoint& point)
{
    if (instance.width < 1 || instance.height < 1
        || instance.mask.size() < static_cast<size_t>(instance.width * instance.height))
        return 0;
    const auto pixel = [](double fraction, int64_t size) {
        const double scaled = fraction * static_cast<double>(size);
        // Written as a negation so that NaN lands on pixel 0 together with negative coordinates.
        if (!(scaled >= 0))
            return int64_t{0};
        // The cap comes before the cast because converting a double beyond the int64_t range is
        // undefined. With a size of 4, 0.9 scales to 3.6 and gives pixel 3, and 1.0 scales to 4
        // and is clamped to 3.
        return std::min(size - 1, static_cast<int64_t>(std::min(scaled, 9.0e18)));
    };
    const int64_t x = pixel(point.x, instance.width);
    const int64_t y = pixel(point.y, instance.height);
    return instance.mask[static_cast<size_t>(y * instance.width + x)];
}

std::vector<SemanticInstanceAnchor> anchorsOf(const std::vector<DetectedInstance>& instances,
                                              const std::vector<size_t>& indices)
{
    std::vector<SemanticInstanceAnchor> anchors;
    anchors.reserve(indices.size());
    // Keeps the order of the index list, so position k here belongs to indices[k]. matchAmong
    // depends on this to translate its result.
    for (size_t index : indices)
        anchors.push_back(instances[index].anchor);
    return anchors;
}

ReplayResult matchAmong(const MaskComponent& component, const std::vector<DetectedInstance>& instances,
                        const std::vector<size_t>& candidateIndices)
{
    const std::optional<std::vector<size_t>> match =
        matchAnchors(component.semanticAnchors, anchorsOf(instances, candidateIndices));
    if (!match)
        return {.status = SemanticReplayStatus::unmatchedOrAmbiguous};
    ReplayResult result{.status = SemanticReplayStatus::resolved};
    // Matched columns are positions in the candidate list, not in instances. With candidates {2,
    // 5}, column 1 means instance 5. The output follows the order of the stored anchors.
    for (size_t column : *match)
        result.instances.push_back(candidateIndices[column]);
    return result;
}

}  // namespace

double anchorSimilarity(const SemanticInstanceAnchor& stored, const SemanticInstanceAnchor& candidate)
{
    const std::optional<RectD> overlap = stored.bounds.rect().intersection(candidate.bounds.rect());
    const double intersection = overlap ? overlap->width * overlap->height : 0;
    // Subtracting the intersection stops the shared part counting twice. Two 0.2 by 0.2 boxes
    // shifted by 0.1 share 0.02, so the union is 0.06 and the overlap score one third.
    const double unionArea = area(stored.bounds) + area(candidate.bounds) - intersection;
    const double iou = unionArea > 0 ? intersection / unionArea : 0;
    const double distance = std::hypot(stored.centroid.x - candidate.centroid.x, stored.centroid.y - candidate.centroid.y);
    // Falls in a straight line from 1 at the same centroid to 0 at a distance of 0.35 and stays 0
    // beyond that.
    const double nearness = std::max(0.0, 1 - distance / 0.35);
    const double areaRatio = ratio(stored.areaFraction, candidate.areaFraction);
    // A stored anchor without faces gets the full 0.1, since it has nothing to compare. Otherwise
    // face counts are compared, not positions: two stored against one found gives 0.05.
    const double faceTerm = stored.faceBounds.empty()
        ? 0.1
        : ratio(static_cast<double>(stored.faceBounds.size()), static_cast<double>(candidate.faceBounds.size())) * 0.1;
    // The weights add up to 1 with the face term. Equal boxes of 0.2 by 0.2 shifted by 0.1,
    // centroids included, without stored faces score 0.15 + 0.214 + 0.15 + 0.1 = 0.614, just under
    // the required 0.62.
    return 0.45 * iou + 0.3 * nearness + 0.15 * areaRatio + faceTerm;
}

// Gives each row its own column so that the total score is highest, which can differ from taking
// each row's best. For {0.9, 0.8} and {0.8, 0.1} the answer is {1, 0} with a total of 1.6, against
// 1.0 for the greedy choice. Rows must all be as long as the first. An empty result means that no
// assignment was made.
std::vector<size_t> optimalAssignment(const std::vector<std::vector<double>>& scores)
{
    const size_t rows = scores.size();
    if (rows == 0)
        return {};
    const size_t columns = scores[0].size();
    if (rows > columns)
        return {};
    // Hungarian method with row and column potentials on costs 1 - score (1-based arrays).
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> u(rows + 1, 0), v(columns + 1, 0);
    // p[j] is the row holding column j, with 0 for a free column, and way[j] is the column visited
    // before j on the search path. Index 0 is a helper column that carries the row being added.
    std::vector<size_t> p(columns + 1, 0), way(columns + 1, 0);
    for (size_t i = 1; i <= rows; ++i) {
        p[0] = i;
        size_t j0 = 0;
        std::vector<double> minimum(columns + 1, infinity);
        std::vector<bool> used(columns + 1, false);
        do {
            used[j0] = true;
            const size_t i0 = p[j0];
            double delta = infinity;
            size_t j1 = 0;
            for (size_t j = 1; j <= columns; ++j) {
                if (used[j])
                    continue;
                // The cost left after both potentials are taken off; minimum[j] keeps the lowest
                // one seen from the columns visited so far.
                const double cost = (1 - scores[i0 - 1][j - 1]) - u[i0] - v[j];
                if (cost < minimum[j]) {
                    minimum[j] = cost;
                    way[j] = j0;
                }
                if (minimum[j] < delta) {
                    delta = minimum[j];
                    j1 = j;
                }
            }
            // Without this exit the search would return to column 0, whose row is never 0, and
            // would not end.
            if (j1 == 0)
                return {};  // only non-finite scores left
            // Shifting the potentials by delta brings the next column to zero remaining cost while
            // pairs already matched stay at zero. Column 0 takes part so that the new row's
            // potential moves too.
            for (size_t j = 0; j <= columns; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minimum[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // A free column has been reached. Walking back along way moves each row on the path to the
        // next column, and the last step gives the new row its place.
        do {
            const size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    std::vector<size_t> assignment(rows, 0);
    for (size_t j = 1; j <= columns; ++j)
        if (p[j] != 0)
            assignment[p[j] - 1] = j - 1;
    // Rows and columns are zero-based again by now: p[2] = 3 has become assignment[2] = 1.
    return assignment;
}

std::optional<std::vector<size_t>> matchAnchors(const std::vector<SemanticInstanceAnchor>& stored,
                                                const std::vector<SemanticInstanceAnchor>& candidates)
{
    if (stored.empty() || candidates.size() < stored.size())
        return std::nullopt;
    std::vector<std::vector<double>> scores(stored.size(), std::vector<double>(candidates.size()));
    for (size_t i = 0; i < stored.size(); ++i)
        for (size_t j = 0; j < candidates.size(); ++j)
            scores[i][j] = anchorSimilarity(stored[i], candidates[j]);
    const std::vector<size_t> assignment = optimalAssignment(scores);
    // The solver returns an empty list when it gives up, and the size check catches that before
    // the assignment is indexed.
    if (assignment.size() != stored.size())
        return std::nullopt;
    for (size_t i = 0; i < stored.size(); ++i) {
        const double assigned = scores[i][assignment[i]];
        // The negated comparison also rejects a NaN score. One weak pair discards the whole match.
        if (!(assigned >= SemanticMaskSemantics::minimumMatchScore))
            return std::nullopt;
        // The lead is required over the other candidates in the row, even those assigned to
        // another stored anchor. A pair scoring 0.8 fails if another candidate scores 0.75,
        // because 0.85 would be needed.
        for (size_t j = 0; j < candidates.size(); ++j)
            if (j != assignment[i] && !(assigned >= scores[i][j] + SemanticMaskSemantics::minimumMatchMargin))
                return std::nullopt;
    }
    return assignment;
}

ReplayResult resolveInstances(const MaskComponent& component, const std::vector<DetectedInstance>& instances)
{
    // The order of the checks decides which status is reported when several apply. Past this point
    // the kind can only be person or object, as isCurrent is false for the rest.
    if (!SemanticMaskSemantics::isCurrent(component.semanticMaskVersion, component.kind))
        return {.status = SemanticReplayStatus::missingOrUnknownProvenance};
    if (component.semanticAnchors.empty())
        return {.status = SemanticReplayStatus::missingIdentityEvidence};

    if (component.kind == MaskKind::person) {
        if (instances.empty())
            return {.status = SemanticReplayStatus::noInstances};
        std::vector<size_t> all(instances.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        // Selecting everyone returns all the instances without scoring them, though the check
        // above still demands at least one stored anchor.
        if (component.selectsAllDetectedPeople)
            return {.instances = all, .status = SemanticReplayStatus::resolved};
        return matchAmong(component, instances, all);
    }

    // Only object masks get here, and they need exactly one click; zero or several count as
    // missing evidence.
    if (!component.objectGuidance || component.objectGuidance->points.size() != 1)
        return {.status = SemanticReplayStatus::missingIdentityEvidence};
    if (instances.empty())
        return {.status = SemanticReplayStatus::noInstances};
    const MaskBrushPoint click = component.objectGuidance->points.front();
    std::vector<size_t> underClick;
    // Only instances whose mask byte under the click is at least 128, the upper half of the byte
    // range, become candidates. Instances elsewhere therefore cannot spoil the margin test in
    // matchAnchors.
    for (size_t i = 0; i < instances.size(); ++i)
        if (maskValue(instances[i], click) >= 128)
            underClick.push_back(i);
    // If nothing lies under the click the candidate list is empty, and the result is
    // unmatchedOrAmbiguous rather than noInstances.
    return matchAmong(component, instances, underClick);
}

}  // namespace ovelmere::editing::SemanticReplay
