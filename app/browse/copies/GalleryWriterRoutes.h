#pragma once

#include "app/export/ResizedExportSpec.h"
#include "app/gallery/menus/GalleryActionRoutes.h"

namespace ovelmere {

// Points the gallery's copy and ZIP routes at the Browse tab's writers: copies that never replace
// a file and a ZIP archive moved into place without replacing one. Each runs on a worker thread;
// the route returns when the files are written. Copy and Import writes the copies only. Copy
// Resized is the resized export service's, which the application routes itself.
void fillGalleryWriterRoutes(GalleryActionRoutes& routes);

// The resized export service's settings for the gallery's: a long edge of 0 or less is full
// resolution.
ResizedExportSpec resizedExportSpec(const GalleryResizedSettings& settings);

}  // namespace ovelmere
