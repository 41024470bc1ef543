#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"

namespace ovelmere {

class PhotosView;

// The photo that stands for `record` in a new scope: the one already found for it, itself
// when still in scope, else its RAW or JPEG partner when that is in scope; none otherwise.
// What it finds is remembered in `kept`. Main thread.
QCoro::Task<std::optional<coreapi::ImageRecord>> substituteRecord(
    coreapi::ImageRecord record, std::shared_ptr<std::map<int64_t, coreapi::ImageRecord>> kept,
    std::shared_ptr<const std::set<int64_t>> inScope);

// After the RAW+JPEG pairing preference changed: keeps every selected photo that is still in
// scope, puts the photo that now stands for it in place of one that left, and loads the page
// of the photo that was in view (or the nearest one still in scope). A query change while it
// waits stops it with nothing more changed. Main thread.
QCoro::Task<void> carryOverSelectionAcrossPairing(QPointer<PhotosView> view);

}  // namespace ovelmere
