#pragma once

#include <QString>

namespace ovelmere {

// The order a file manager lists names in: runs of digits by their value ("Photos 2" before
// "Photos 10"), the rest without regard to letter case; names equal that way fall back to their
// plain order, so the order is total.
bool fileManagerOrderLess(const QString& a, const QString& b);

}  // namespace ovelmere
