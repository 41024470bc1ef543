/*
 * Decides from a source result whether a tile shows a badge or a placeholder, and gives the words
 * for each. An image, new or already shown, leads to badgeFor; without one the placeholder is
 * chosen and the badge stays none.
 */
#include "app/gallery/grid/GalleryTileSourceResult.h"

namespace ovelmere {

namespace {

GalleryCloudBadge badgeFor(const GalleryTileSourceResult& result, bool appleManaged)
{
    // Only here does the default become inICloud: a missing original classed local gets that badge
    // inside a library package and none outside it.
    if (appleManaged && result.originalMissing) {
        switch (result.cloudClass) {
        case CloudFileClass::damagedOrNeverUploaded: return GalleryCloudBadge::damaged;
        case CloudFileClass::placeholder: return GalleryCloudBadge::onlineOnly;
        default: return GalleryCloudBadge::inICloud;
        }
    }
    switch (result.cloudClass) {
    case CloudFileClass::damagedOrNeverUploaded: return GalleryCloudBadge::damaged;
    case CloudFileClass::placeholder: return GalleryCloudBadge::onlineOnly;
    default: return GalleryCloudBadge::none;
    }
}

}  // namespace

GalleryTileAppearance galleryTileAppearance(const GalleryTileSourceResult& result, bool imageShown, bool appleManaged)
{
    // A result may come without an image for a tile that already shows one; imageShown keeps that
    // tile from turning into a placeholder.
    if (!result.image.isNull() || imageShown)
        return {.badge = badgeFor(result, appleManaged)};
    // Tested before the damaged class, so a missing file classed damagedOrNeverUploaded shows
    // cloudOriginal, not damaged.
    if (result.cloudClass == CloudFileClass::placeholder || result.originalMissing)
        return {.placeholder = GalleryTilePlaceholder::cloudOriginal};
    if (result.cloudClass == CloudFileClass::damagedOrNeverUploaded)
        return {.placeholder = GalleryTilePlaceholder::damaged};
    return {};
}

QString galleryTilePlaceholderDescription(GalleryTilePlaceholder placeholder)
{
    switch (placeholder) {
    case GalleryTilePlaceholder::cloudOriginal: return QStringLiteral("iCloud original not on this computer");
    case GalleryTilePlaceholder::damaged: return QStringLiteral("Empty or damaged file — not viewable");
    case GalleryTilePlaceholder::none: break;
    }
    return {};
}

QString galleryCloudBadgeDescription(GalleryCloudBadge badge)
{
    switch (badge) {
    case GalleryCloudBadge::inICloud: return QStringLiteral("In iCloud — not on this computer");
    case GalleryCloudBadge::onlineOnly: return QStringLiteral("Online only — not on this computer");
    case GalleryCloudBadge::damaged: return QStringLiteral("Empty or damaged file — not viewable");
    case GalleryCloudBadge::none: break;
    }
    return {};
}

}  // namespace ovelmere
