#pragma once

#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/export/ScopeLoading.h"
#include "app/ovelmerecore/OvelmereCoreRecords.h"

class QWidget;

namespace ovelmere {

namespace platform {
class Preferences;
}

// The still photos a Copy Resized export takes from whole folders and capture days, and the
// reduction of RAW+JPEG pairs to one photo. Main thread.
namespace ResizedPhotoSources {

struct ScopeAnswer {
    std::vector<coreapi::ImageRecord> records{};
    // Filled when a scope could not be read in full; `records` is then empty and nothing may be
    // exported. The caller reports it (operation log "paged_scope_shortfall" and an alert).
    std::optional<ScopeTally> shortfall{};
};

// Folders as path-prefix scopes, then days as capture-prefix scopes, read in that order. With
// "resizedExportVisibleOnly" the scopes are read as the gallery shows them (pairs and stacks
// collapsed); otherwise every still photo is read and RAW+JPEG pairs are reduced.
QCoro::Task<ScopeAnswer> scopeRecords(const platform::Preferences& preferences, std::vector<std::string> folders,
                                      std::vector<std::string> days, ScopeCatalogue catalogue = ScopeCatalogue::core());

// Keeps one photo of each RAW+JPEG pair (same folder, same stem ignoring case): the first whose
// path is preferred, else the first rendered (JPEG/HEIF) one. Other photos stay, in order.
std::vector<coreapi::ImageRecord> collapsingRawJpegPairs(const std::vector<coreapi::ImageRecord>& records,
                                                         const std::set<std::string>& preferring);

// "No Still Photos to Export" (informational, OK).
void presentNoStillPhotosAlert(QWidget* parent);

}  // namespace ResizedPhotoSources

}  // namespace ovelmere
