#pragma once

#include <cstddef>
#include <vector>

#include "app/operationlog/records/StripServiceStates.h"

namespace ovelmere {

class SinglePhotoDownloadTracker;

// What the status entries show of the listed single-photo downloads, oldest first.
std::vector<SinglePhotoDownloadState> singlePhotoDownloadStates(const SinglePhotoDownloadTracker& tracker);
// The status entry's Cancel for the download at that place of the list.
void cancelListedSinglePhotoDownload(SinglePhotoDownloadTracker& tracker, size_t index);

}  // namespace ovelmere
