#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/operationlog/ledgers/ThumbnailFileFailureLedger.h"

namespace ovelmere {

// The one notice a thumbnail build leaves for the user when it did not end cleanly. Counts in
// its texts use the locale's grouping.
struct ThumbnailFailureNotice {
    enum class Kind { diskFull, writeStorm, recordLookup, writerWait, filesSetAside };
    Kind kind = Kind::diskFull;
    int64_t writeFailures = 0;
    int64_t built = 0;
    std::string message{};
    bool operator==(const ThumbnailFailureNotice&) const = default;

    static ThumbnailFailureNotice recordLookup(int64_t built);
    static ThumbnailFailureNotice preparationTimedOut(int64_t built);
    static ThumbnailFailureNotice writerWaitEnded();

    // `made`: the thumbnails there now, those of earlier builds included.
    static std::string diskFullMessage(int64_t made);
    // 10 or more failed writes halt the build; fewer get the milder text, with `suffix`.
    static std::string writeStormMessage(int64_t writeFailures, const std::string& suffix);
    static std::string filesSetAsideMessage(int64_t unreadable, int64_t onlineOnly, int64_t unreachable);
};

// The notice after a run, first rule first: a full disk (counting the `made` thumbnails there
// now), failed writes (the set-aside sentence added unless stopped), nothing new after a stop,
// none when every file got its thumbnail, else the set-aside notice. Outer nothing: the
// previous notice stays.
std::optional<std::optional<ThumbnailFailureNotice>> thumbnailNoticeAfterRun(
    bool diskGateTripped, int64_t writeFailures, int64_t built, int64_t made, bool stopped,
    const std::optional<ThumbnailFilesWithoutThumbnail>& files);

}  // namespace ovelmere
