/*
 * Copies the tracked downloads into plain states and cancels one by its position in that same
 * order.
 */
#include "app/browse/SinglePhotoDownloadStates.h"

#include "app/cloud/SinglePhotoDownload.h"

namespace ovelmere {

std::vector<SinglePhotoDownloadState> singlePhotoDownloadStates(const SinglePhotoDownloadTracker& tracker)
{
    std::vector<SinglePhotoDownloadState> states;
    // The bytes done are set to 0 for each download, and an unknown size becomes a total of 0.
    for (const auto& download : tracker.downloads())
        states.push_back({.name = download->fileName(),
                          .bytesDone = 0,
                          .bytesTotal = download->byteCount().value_or(0),
                          .isCancelRequested = download->isCancelRequested()});
    return states;
}

void cancelListedSinglePhotoDownload(SinglePhotoDownloadTracker& tracker, size_t index)
{
    // An index past the end of the tracker's current list does nothing.
    if (index < tracker.downloads().size())
        tracker.downloads()[index]->requestCancel();
}

}  // namespace ovelmere
