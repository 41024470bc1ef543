#pragma once

#include <string>

#include <QImage>
#include <QString>

#include "app/scan/common/CloudFileClass.h"

namespace ovelmere {

// What a tile's source work found: the image it made (null when none), whether no file exists
// at the photo's path, the photo's cloud class (local when it was not asked), and why no
// thumbnail could be saved (empty when nothing stood in the way).
struct GalleryTileSourceResult {
    QImage image{};
    bool originalMissing = false;
    CloudFileClass cloudClass = CloudFileClass::local;
    std::string unsavedReason{};
};

// The large symbol a tile shows in place of a thumbnail it cannot have.
enum class GalleryTilePlaceholder { none, cloudOriginal, damaged };
// The small badge over a tile's image that says where its original is.
enum class GalleryCloudBadge { none, inICloud, onlineOnly, damaged };

struct GalleryTileAppearance {
    GalleryTilePlaceholder placeholder = GalleryTilePlaceholder::none;
    GalleryCloudBadge badge = GalleryCloudBadge::none;
    bool operator==(const GalleryTileAppearance&) const = default;
};

// How a tile looks once its source work answered: with an image, or with one already shown,
// the badge explains where the original is; without any image the placeholder does, and no
// badge shows. `appleManaged`: the photo lies inside a photo library package. Pure.
GalleryTileAppearance galleryTileAppearance(const GalleryTileSourceResult& result, bool imageShown, bool appleManaged);

// The words a screen reader says for a placeholder or a badge; "" for none.
QString galleryTilePlaceholderDescription(GalleryTilePlaceholder placeholder);
QString galleryCloudBadgeDescription(GalleryCloudBadge badge);

}  // namespace ovelmere
