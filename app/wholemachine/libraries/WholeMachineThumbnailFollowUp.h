#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/ovelmerecore/OvelmereCoreRecords.h"
#include "app/savedscan/ScanFollowUpServices.h"

namespace ovelmere {

// The thumbnail pass that follows a library import run, through the application's shared builder.
struct WholeMachineThumbnailFollowUp {
    static constexpr const char* kOwedRoute = "whole-machine import";

    // Every photo record of the catalogue, or why they could not be read. Main thread.
    std::function<QCoro::Task<FollowUpRecords>()> loadWholeLibraryRecords{};
    // One pass over the whole catalogue with `records`, user-initiated, no completion, a writer
    // wait of at most 200 s; `statusJobIdentity` is handed on unchanged. The builder starts it or
    // queues it behind a running build.
    std::function<void(std::vector<coreapi::ImageRecord> records, std::optional<std::string> statusJobIdentity)>
        startWholeCatalogueThumbnailPass{};
    // The records could not be read: the pass stays owed, reported under `route`.
    std::function<void(const std::string& route, const std::string& detail)> reportOwedThumbnailPass{};
};

}  // namespace ovelmere
