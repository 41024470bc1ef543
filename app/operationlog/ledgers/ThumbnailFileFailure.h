#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovelmere {

// Why a thumbnail build made or kept no thumbnail for one file. The first five set the file
// aside (it never blocks the build), the next five mark it as not reached (a later build tries
// again), the last one counts a thumbnail that was made and not saved.
enum class ThumbnailFileFailure {
    notAPicture,
    pictureNotDecoded,
    videoFrameNotMade,
    emptyFile,
    onlyInICloud,
    driveNotConnected,
    fileMissing,
    noAccess,
    couldNotBeRead,
    stateNotSettled,
    thumbnailNotSaved,
};

enum class ThumbnailFailureClass { setAside, notReached, notSaved };

inline constexpr std::array<ThumbnailFileFailure, 11> kAllThumbnailFileFailures = {
    ThumbnailFileFailure::notAPicture,      ThumbnailFileFailure::pictureNotDecoded,
    ThumbnailFileFailure::videoFrameNotMade, ThumbnailFileFailure::emptyFile,
    ThumbnailFileFailure::onlyInICloud,     ThumbnailFileFailure::driveNotConnected,
    ThumbnailFileFailure::fileMissing,      ThumbnailFileFailure::noAccess,
    ThumbnailFileFailure::couldNotBeRead,   ThumbnailFileFailure::stateNotSettled,
    ThumbnailFileFailure::thumbnailNotSaved,
};

// The stable reason code stored with operation-log events.
std::string_view reasonCode(ThumbnailFileFailure failure);
std::optional<ThumbnailFileFailure> thumbnailFileFailureFromCode(std::string_view code);
// The sentence for the user.
std::string_view message(ThumbnailFileFailure failure);
ThumbnailFailureClass failureClass(ThumbnailFileFailure failure);

// The build step that failed.
enum class ThumbnailFailureStep { videoFrame, openAsPicture, decodePicture, saveThumbnail };

// The state of a skipped photo's cached thumbnail, as culling found it.
enum class CachedThumbnailState { missing, unreadable, readable };

// What the builder found about a file right after its thumbnail failed.
struct ThumbnailFileExamination {
    enum class PathState { present, missing, notAFile, noAccess, failed };
    enum class CloudState { local, damaged, placeholder, unknownAllocation, absent };
    enum class ContentState { readable, empty, noAccess, readFailed, notChecked };

    bool driveConnected = true;
    PathState pathState = PathState::present;
    CloudState cloudState = CloudState::local;
    ContentState contentState = ContentState::readable;
    bool photosOriginal = false;       // the missing path is an original inside a Photos library
    std::optional<int32_t> systemError{};
};

// The first rule that applies decides; a failed save wins over everything.
ThumbnailFileFailure classifyThumbnailFailure(ThumbnailFailureStep step,
                                              const std::optional<ThumbnailFileExamination>& examination);

}  // namespace ovelmere
