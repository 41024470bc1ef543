#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scan/records/FileImportRecords.h"

namespace ovelmere {

// The saved scan's record of one wait for thumbnails: told when the build chain stops, and
// when it ended without settling the pass (the saved scan keeps what is still to do).
class ThumbnailCompletionTicket {
public:
    virtual ~ThumbnailCompletionTicket() = default;
    virtual void thumbnailsStopped(const std::string& message) = 0;
    // `scanReturnFailure` when the saved scan's returning photos failed, else the pass was not
    // verified; `owedMarkCleared` when the build cleared "thumbnailBuildInProgress".
    virtual void passUnsettled(const std::optional<std::string>& scanReturnFailure, bool owedMarkCleared) = 0;
};

// One caller waiting for the build that covers its request to end cleanly.
struct ThumbnailCompletionObserver {
    std::function<void()> action{};
    bool requiresVerifiedPass = false;
    std::shared_ptr<ThumbnailCompletionTicket> ticket{};
    bool verified = true;
    std::optional<std::string> scanReturnFailure{};
    // A saved scan whose returning photos the run brings back before it builds: its job id and
    // the catalogue binding it was made against. Taken out once, whatever follows.
    struct ScanReturns {
        std::string jobID{};
        std::optional<ScanCatalogueBindingValue> binding{};
    };
    std::optional<ScanReturns> scanReturns{};
};

// An observer at a clean finish: one with a scan-return failure is handed on unchanged; one
// not verified, or one that needs a verified pass of a catalogue run that had a file failure,
// is dropped without a ticket and handed on unverified with one.
std::optional<ThumbnailCompletionObserver> settleObserver(ThumbnailCompletionObserver observer, bool catalogueRun,
                                                          bool runHadFileFailure);

// What a preparation pass has read of the library, and what that stands for.
struct LibraryReading {
    bool wholeLibraryLoaded = false;
    bool verificationCovered = false;  // stands for the observers that need a verified pass
    bool coversWholeCatalogue = false;
};

// Whether a request taken by a preparation must read the whole library: a whole-catalogue
// request not read yet in the pass, or an observer that needs a verified pass the pass has not
// covered (`coveredNow`). When no read is needed, `reading` takes what the request stands for.
bool mustReadWholeLibrary(const std::vector<ThumbnailCompletionObserver>& completions, bool whole, bool coveredNow,
                          LibraryReading& reading);

}  // namespace ovelmere
