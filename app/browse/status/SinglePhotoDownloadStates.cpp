/*
 * Turns the tracker's list of downloads into plain state values for display, and passes a cancel
 * back to a download by its place in that same list.
 */
#include "app/browse/status/SinglePhotoDownloadStates.h"

#include "app/cloud/SinglePhotoDownload.h"

namespace ovelmere {

std::vector<SinglePhotoDownloadState> singlePhotoDownloadStates(const SinglePhotoDownloadTracker& tracker)
{
    std::vector<SinglePhotoDownloadState> states;
    // How many others are listed beside any one download: 2 for a list of 3. An empty list gives
    // -1, which the loop then never uses.
    const int more = static_cast<int>(tracker.downloads().size()) - 1;
    for (const auto& download : tracker.downloads())
        states.push_back({.name = download->fileName(),
                          .bytesDone = 0,
                          .bytesTotal = download->byteCount().value_or(0),
                          .isCancelRequested = download->isCancelRequested(),
                          .stripLabel = singlePhotoDownloadStripLabel(*download, more).toStdString(),
                          .estimatedSeconds = singlePhotoDownloadEstimateSeconds(download->byteCount()),
                          .startedAtMilliseconds = download->startedAt().toMSecsSinceEpoch()});
    return states;
}

void cancelListedSinglePhotoDownload(SinglePhotoDownloadTracker& tracker, size_t index)
{
    // An index past the end does nothing, so a stale place is harmless.
    if (index < tracker.downloads().size())
        tracker.downloads()[index]->requestCancel();
}

}  // namespace ovelmere
