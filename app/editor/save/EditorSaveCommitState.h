#pragma once

#include <optional>

#include "app/gallery/common/GalleryThumbnailWriteFence.h"

namespace ovelmere {

// What a save commit holds on the thumbnail-cache fence: the exclusive update over the cache
// paths it fenced, handed back at most once. Main thread.
struct EditorSaveCommitState {
    std::optional<GalleryThumbnailWriteFence::ExclusiveUpdate> thumbnailWriteFence{};

    // Ends the held update (paths a later update fenced again stay blocked); true when one was
    // held, false, touching nothing, when none was (or it was handed back already).
    bool releaseThumbnailWriteFence(GalleryThumbnailWriteFence& fence = GalleryThumbnailWriteFence::shared())
    {
        if (!thumbnailWriteFence)
            return false;
        const GalleryThumbnailWriteFence::ExclusiveUpdate update = std::move(*thumbnailWriteFence);
        thumbnailWriteFence.reset();  // before the fence is called: no second release can reach it
        fence.endExclusiveUpdate(update);
        return true;
    }
};

}  // namespace ovelmere
