#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/folders/access/FolderAccessRequest.h"
#include "app/gallery/common/EditorSaveDestinationCoordinator.h"

namespace ovelmere {

class FolderAccessGrant;

// Whether a save writes its companions (the recipe sidecar, the catalogue) or only the image.
struct EditorSaveCompanionPolicy {
    std::optional<std::string> sidecarURL{};  // none: the image only
    bool full() const { return sidecarURL.has_value(); }
};

// The folders a save may keep its companions in, and how it asks for another.
struct EditorSaveFolderAccess {
    QPointer<FolderAccessGrant> grants{};  // none: every folder counts as granted
    FolderAccessPanel panel{};             // none: the system's folder panel
};

namespace EditorSaveCompanionPlan {

// Full at once when the destination's folder lies in an active folder; otherwise, holding the
// coordinator's prompt lease, asks "Allow Ovelmere to finish this save" until the folder is
// granted, the user saves the image only (offered only for an untracked destination) or cancels.
// Throws EditorSaveCancelled on Cancel, and the noLongerActive text when the reservation ended.
// The save is cancelled, also while it waits for the lease or between two prompts, once
// `cancelled` is set or the window it was given is gone. Main thread.
QCoro::Task<EditorSaveCompanionPolicy> companionPolicy(EditorSaveDestinationCoordinator::Reservation reservation,
                                                       bool destinationIsUntracked, bool stripAllMetadata,
                                                       QPointer<QWidget> window,
                                                       QPointer<EditorSaveDestinationCoordinator> coordinator,
                                                       EditorSaveFolderAccess access,
                                                       std::shared_ptr<const std::atomic<bool>> cancelled = {});

}  // namespace EditorSaveCompanionPlan

}  // namespace ovelmere
