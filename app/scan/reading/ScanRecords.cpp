/*
 * Turns a floating-point time into whole seconds, checking the range before the cast, which would
 * be undefined outside it; -1.5 gives -1.
 */
#include "app/scan/reading/ScanRecords.h"

#include <cmath>
#include <limits>

namespace ovelmere {

int64_t wholeSecondsSince1970(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    if (seconds >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (seconds < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(std::trunc(seconds));
}

}  // namespace ovelmere
