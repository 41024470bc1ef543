#pragma once

#include <map>
#include <vector>

#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

// The face pictures shown beside person names in the query sheet's keyword list: each named
// person's representative face cut from the cached thumbnail of the photo it was found on, with
// the face index's own crop. A person without a cached thumbnail or a usable crop gets no
// picture; a later record of the same name replaces an earlier one. Reads the disk; any thread.
std::map<QString, QImage> personFaceTiles(const std::vector<coreapi::PersonRepresentativeFaceRecord>& records,
                                          int side);

// Asks the core for the representative faces, then cuts the tiles off the window's thread.
// Reports no error: an empty map is a possible answer. Main thread.
QCoro::Task<std::map<QString, QImage>> loadPersonFaceTiles(int side);

}  // namespace ovelmere
