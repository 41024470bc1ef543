#pragma once

#include <vector>

#include <QString>

namespace ovelmere {

enum class QueryHeaderStep { full, middle, compact };

// The widths of the owner's trailing items in the full and the middle step.
struct QueryHeaderTrailingWidths {
    double full = 0;
    double middle = 0;
    bool operator==(const QueryHeaderTrailingWidths&) const = default;

    // The item widths plus 10 × scale per gap; an empty row gives −10 × scale.
    static double rowWidth(const std::vector<double>& widths, double scale);
};

// The width of `text` in the system font of 13 × scale points, rounded up to a whole point.
double queryHeaderTextWidth(const QString& text, double scale);

// What the full and the middle step need before the media control's share, at text scale s.
double fullStepWidth(double scale, double trailingWidth);
double middleStepWidth(double scale, double trailingWidth);

// The step for an available width: the full step when its need fits, else the middle, else compact.
// `mediaControlWidth` is the media control's ideal width at the scale (0 when it cannot be measured).
QueryHeaderStep queryHeaderStep(double availableWidth, double scale, QueryHeaderTrailingWidths trailing,
                                double mediaControlWidth);

}  // namespace ovelmere
