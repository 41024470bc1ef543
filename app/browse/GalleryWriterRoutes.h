#pragma once

#include "app/gallery/GalleryActionRoutes.h"

namespace ovelmere {

// Points the gallery's copy, ZIP and resized-copy routes at the Browse tab's writers: copies
// that never replace a file, a ZIP archive moved into place without replacing one, and upright
// sRGB JPEGs at the settings' long edge with their suffix. Each runs on a worker thread; the route
// returns when the files are written. Copy and Import writes the copies only.
void fillGalleryWriterRoutes(GalleryActionRoutes& routes);

}  // namespace ovelmere
