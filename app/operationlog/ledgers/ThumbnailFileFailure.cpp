/*
 * Decides why a photo or video got no thumbnail and gives each reason a code, a message and a
 * class. `classifyThumbnailFailure` combines the step that failed with what an examination of the
 * file found, and the reason it returns is the key to everything else here. Codes and messages
 * come from one shared switch, and the way back from a code searches through the same codes, so
 * the two directions cannot drift apart.
 */
#include "app/operationlog/ledgers/ThumbnailFileFailure.h"

namespace ovelmere {
namespace {

struct FailureText {
    std::string_view code;
    std::string_view message;
};

// Keeps the code and the message of a reason side by side, so a new reason gets both in one place.
// The views point at string literals, which live as long as the program, and may be kept by
// callers.
FailureText text(ThumbnailFileFailure failure)
{
    switch (failure) {
    case ThumbnailFileFailure::notAPicture:
        return {"thumbnail_file_not_a_picture",
                "No thumbnail: the file is on its drive and the app read it, but it does not open as a picture."};
    case ThumbnailFileFailure::pictureNotDecoded:
        return {"thumbnail_picture_not_decoded",
                "No thumbnail: the file is on its drive and the app read it, but no picture could be decoded from it "
                "(it may be damaged, cut short, or in a format this computer cannot read)."};
    case ThumbnailFileFailure::videoFrameNotMade:
        return {"thumbnail_video_frame_not_made",
                "No thumbnail: the video file is on its drive and the app read it, but no frame could be taken from it."};
    case ThumbnailFileFailure::emptyFile:
        return {"thumbnail_file_empty", "No thumbnail: the file is there and has no bytes at all."};
    case ThumbnailFileFailure::onlyInICloud:
        return {"thumbnail_original_only_in_icloud",
                "No thumbnail: this Apple Photos original is not on this computer. Apple Photos normally keeps such an "
                "original in iCloud; it can also have been removed from the library since it was imported, and the app "
                "cannot tell the two apart. Apple Photos kept no preview of it that could be reused, and a thumbnail "
                "build never downloads originals."};
    case ThumbnailFileFailure::driveNotConnected:
        return {"thumbnail_drive_not_connected", "No thumbnail: the drive this file is on is not connected."};
    case ThumbnailFileFailure::fileMissing:
        return {"thumbnail_file_missing",
                "No thumbnail: the drive is connected, and no file is at this path. It may have been moved, renamed or "
                "deleted outside Ovelmere."};
    case ThumbnailFileFailure::noAccess:
        return {"thumbnail_no_access_to_file",
                "No thumbnail: the system did not let the app open this file, so the app has no access to its folder or "
                "drive right now."};
    case ThumbnailFileFailure::couldNotBeRead:
        return {"thumbnail_file_could_not_be_read",
                "No thumbnail: the file could not be read (a read error, or a drive that stopped answering)."};
    case ThumbnailFileFailure::stateNotSettled:
        return {"thumbnail_file_state_not_settled",
                "No thumbnail: what is at this path could not be settled (the system would not say, it changed while it "
                "was looked at, or it is not a file)."};
    case ThumbnailFileFailure::thumbnailNotSaved:
        return {"thumbnail_could_not_be_saved",
                "No thumbnail: one was made, but it could not be saved to the thumbnail folder, or did not read back."};
    }
    // Reached only by a value without a case; both views are then empty.
    return {};
}

}  // namespace

std::string_view reasonCode(ThumbnailFileFailure failure)
{
    return text(failure).code;
}

std::string_view message(ThumbnailFileFailure failure)
{
    return text(failure).message;
}

// The search covers the reasons in `kAllThumbnailFileFailures`, so a reason left out of that list
// is not found by its code. Unknown codes give an empty result.
std::optional<ThumbnailFileFailure> thumbnailFileFailureFromCode(std::string_view code)
{
    for (ThumbnailFileFailure failure : kAllThumbnailFileFailures)
        if (reasonCode(failure) == code)
            return failure;
    return std::nullopt;
}

// The class depends on the order of the enum: every reason declared up to and including
// `onlyInICloud` is set aside, and later ones count as not reached. Inserting or moving a reason
// can change its class without any change here. The save failure is tested first, so its own
// position does not matter.
ThumbnailFailureClass failureClass(ThumbnailFileFailure failure)
{
    if (failure == ThumbnailFileFailure::thumbnailNotSaved)
        return ThumbnailFailureClass::notSaved;
    if (static_cast<int>(failure) <= static_cast<int>(ThumbnailFileFailure::onlyInICloud))
        return ThumbnailFailureClass::setAside;
    return ThumbnailFailureClass::notReached;
}

// Checks go from the outside in: drive, path, cloud state, content, and last the failed step. An
// earlier finding makes the later ones meaningless, so the order must stay.
ThumbnailFileFailure classifyThumbnailFailure(ThumbnailFailureStep step,
                                              const std::optional<ThumbnailFileExamination>& examination)
{
    using Path = ThumbnailFileExamination::PathState;
    using Cloud = ThumbnailFileExamination::CloudState;
    using Content = ThumbnailFileExamination::ContentState;
    // By this step a thumbnail had been made, so the state of the original explains nothing and is
    // not looked at.
    if (step == ThumbnailFailureStep::saveThumbnail)
        return ThumbnailFileFailure::thumbnailNotSaved;
    if (!examination)
        return ThumbnailFileFailure::stateNotSettled;
    const ThumbnailFileExamination& found = *examination;
    // Comes before the path check because a file on a disconnected drive would otherwise be
    // reported as missing.
    if (!found.driveConnected)
        return ThumbnailFileFailure::driveNotConnected;
    switch (found.pathState) {
    case Path::notAFile: return ThumbnailFileFailure::stateNotSettled;
    case Path::noAccess: return ThumbnailFileFailure::noAccess;
    case Path::failed: return ThumbnailFileFailure::couldNotBeRead;
    case Path::missing:
        // An absent Photos original gets its own reason, as its absence does not show that
        // somebody moved or deleted it.
        return found.photosOriginal ? ThumbnailFileFailure::onlyInICloud : ThumbnailFileFailure::fileMissing;
    case Path::present: break;
    }
    // In these cloud states the content result is not consulted, even if it says readable.
    if (found.cloudState == Cloud::placeholder || found.cloudState == Cloud::unknownAllocation
        || found.cloudState == Cloud::absent)
        return ThumbnailFileFailure::stateNotSettled;
    switch (found.contentState) {
    case Content::noAccess: return ThumbnailFileFailure::noAccess;
    case Content::readFailed: return ThumbnailFileFailure::couldNotBeRead;
    case Content::notChecked: return ThumbnailFileFailure::stateNotSettled;
    case Content::empty: return ThumbnailFileFailure::emptyFile;
    case Content::readable: break;
    }
    // Tested after the content, so a damaged file that is empty or fails to read gets that more
    // exact reason. One that reads well ends up here as not settled.
    if (found.cloudState == Cloud::damaged)
        return ThumbnailFileFailure::stateNotSettled;
    // The file is now known to be present and readable, so the failed step itself names the
    // reason.
    switch (step) {
    case ThumbnailFailureStep::videoFrame: return ThumbnailFileFailure::videoFrameNotMade;
    case ThumbnailFailureStep::openAsPicture: return ThumbnailFileFailure::notAPicture;
    case ThumbnailFailureStep::decodePicture: return ThumbnailFileFailure::pictureNotDecoded;
    // The save step has already returned at the top; the case is here to keep the switch complete.
    case ThumbnailFailureStep::saveThumbnail: break;
    }
    return ThumbnailFileFailure::thumbnailNotSaved;
}

}  // namespace ovelmere
